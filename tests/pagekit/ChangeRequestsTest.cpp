// Which requests change something, whether a request comes from this origin,
// the change token in the forms and links of a page, and the server paths an
// error detail must not show — all without a socket.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/SessionKeys.h"
#include "pagekit/ChangeRequests.h"
#include "pagekit/PageContext.h"
#include "tests/support/TestHome.h"

namespace orv {
namespace {

using TItems = std::vector<std::pair<std::string, std::string>>;

// Keeps the query twice, raw and parsed: parsing gives "reset" and "reset=" the same empty value,
// so only the raw text can tell a bare item. Posted fields and headers are added as given, without
// decoding, so the cases write them in plain form.
TWebRequest Request(const std::string& method, const std::string& query, const TItems& posted = {},
                    const TItems& headers = {}) {
  TWebRequest r;
  r.method = method;
  r.query = query;
  ParseFormFields(query, r.queryFields);
  for (const auto& [n, v] : posted) r.contentFields.Add(n, v);
  for (const auto& [n, v] : headers) r.headers.Add(n, v);
  return r;
}

// What counts is what the request asks for, not its method alone: a GET with reportoption=delete
// is a change, a posted preview is not. Fields are read from the body in a POST and from the query
// otherwise, so reportoption=delete in a POST's query is ignored. Logout is the exception and
// counts there too.
TEST(ChangeRequestsTest, TheRuleTableNamesEveryChange) {
  // Near-equal cases mark the limits of the rules: logout needs the value t, createreport=t only
  // shows a page until a databasename comes with it, savesettings must be posted, and reset counts
  // only without a value.
  struct Case {
    const char* name;
    TWebRequest request;
    bool changes;
  } cases[] = {
      {"the report list", Request("GET", ""), false},
      {"a page of the list", Request("GET", "view=2&sort=name"), false},
      {"a run", Request("GET", "reportname=a.xml&previewtype=print"), false},
      {"the settings page", Request("GET", "programsettings=fonts"), false},
      {"the log viewer", Request("GET", "viewlog=application"), false},
      {"a new report's database page", Request("GET", "createreport=t"), false},
      {"logout", Request("GET", "logout=t"), true},
      {"logout in a post's query", Request("POST", "logout=t", {{"x", "1"}}), true},
      {"logout=f", Request("GET", "logout=f"), false},
      {"delete", Request("GET", "reportoption=delete&reportname=a"), true},
      {"publish", Request("GET", "reportoption=publish&reportname=a"), true},
      {"unpublish", Request("GET", "reportoption=unpublish&reportname=a"), true},
      {"open for editing", Request("GET", "reportoption=edit&reportname=a"), true},
      {"delete posted", Request("POST", "", {{"reportoption", "delete"}}), true},
      {"delete in a post's query", Request("POST", "reportoption=delete", {{"x", "1"}}), false},
      {"clear the working copy", Request("GET", "cleartemp=t"), true},
      {"a new report with its database", Request("GET", "createreport=t&databasename=shop"), true},
      {"clear the log", Request("GET", "programsettings=application&clearlog=application"), true},
      {"save the notes", Request("POST", "", {{"viewlog", "changes"}, {"savelog", "t"}}), true},
      {"a settings save", Request("POST", "", {{"savesettings", "t"}}), true},
      {"a settings save in the query", Request("GET", "savesettings=t"), false},
      {"the bare reset", Request("POST", "x=1&reset", {{"x", "1"}}), true},
      {"reset with a value", Request("GET", "reset=1"), false},
      {"save", Request("POST", "", {{"programbutton", "save"}}), true},
      {"save as", Request("POST", "", {{"programbutton", "saveas"}}), true},
      {"save under a name", Request("POST", "", {{"programbutton", "savereport"}}), true},
      {"the report settings", Request("POST", "", {{"programbutton", "savesettings"}}), true},
      {"undo", Request("POST", "", {{"programbutton", "undo"}}), true},
      {"the preview", Request("POST", "", {{"programbutton", "preview"}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsChangeRequest(c.request), c.changes);
  }
}

TEST(ChangeRequestsTest, OnlyThisOriginOrNoBrowserEvidencePasses) {
  // An Origin of "null" is what browsers send when they have no origin to name; it equals no Host
  // and is refused.
  struct Case {
    TItems headers;
    bool same;
  } cases[] = {
      {{}, true},  // not from a browser: the token decides
      {{{"Sec-Fetch-Site", "same-origin"}}, true},
      {{{"Sec-Fetch-Site", "none"}}, true},
      {{{"Sec-Fetch-Site", "same-site"}}, false},  // another port of this host
      {{{"Sec-Fetch-Site", "cross-site"}}, false},
      {{{"Sec-Fetch-Site", "same-site"}, {"Origin", "http://127.0.0.1:8152"}}, false},
      {{{"Host", "127.0.0.1:8152"}, {"Origin", "http://127.0.0.1:8152"}}, true},
      {{{"Host", "127.0.0.1:8152"}, {"Origin", "http://127.0.0.1:9152"}}, false},
      {{{"Host", "127.0.0.1:8152"}, {"Origin", "null"}}, false},
      {{{"Host", "127.0.0.1:8152"}, {"Referer", "http://127.0.0.1:8152/?view=1"}}, true},
      {{{"Host", "127.0.0.1:8152"}, {"Referer", "http://127.0.0.1:9152/x"}}, false},
      {{{"Host", "localhost:8152"}, {"Referer", "http://LOCALHOST:8152/"}}, true},
      // The Origin is asked before the Referer.
      {{{"Host", "h:1"}, {"Origin", "http://e:2"}, {"Referer", "http://h:1/"}}, false},
  };
  for (const Case& c : cases) {
    TWebRequest r = Request("GET", "", {}, c.headers);
    std::string trace;
    // The cases have no names, so their headers label a failure.
    for (const auto& [n, v] : c.headers) trace += n + ": " + v + "; ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(IsSameOriginRequest(r), c.same);
  }
}

// Where the server knows its origin (behind a proxy, or from --public-url),
// the scheme counts too, and the Host header no longer does.
TEST(ChangeRequestsTest, AKnownOriginIsComparedWithItsSchemeAndPort) {
  struct Case {
    TItems headers;
    bool same;
  } cases[] = {
      {{{"Origin", "https://reports.example.com"}}, true},
      {{{"Origin", "HTTPS://Reports.Example.com"}}, true},
      {{{"Origin", "http://reports.example.com"}}, false},
      {{{"Origin", "https://reports.example.com:8443"}}, false},
      {{{"Origin", "https://reports.example.com.evil.test"}}, false},
      {{{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:8080"}}, false},
      {{{"Referer", "https://reports.example.com/reports/?x=1"}}, true},
      {{{"Referer", "https://reports.example.com"}}, true},
      {{{"Referer", "https://reports.example.community/"}}, false},
  };
  for (const Case& c : cases) {
    TWebRequest r = Request("POST", "", {}, c.headers);
    r.origin = "https://reports.example.com";
    std::string trace;
    for (const auto& [n, v] : c.headers) trace += n + ": " + v + "; ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(IsSameOriginRequest(r), c.same);
  }
}

TEST(ChangeRequestsTest, EveryFormAndChangeLinkCarriesTheSessionsToken) {
  test::TTestHome home;
  const std::string token = ChangeToken(home.Path(), "abcdefghijkmnop");
  // Stops the test when no token was made, as comparing with an empty one below would prove
  // little.
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(token, ChangeToken(home.Path(), "abcdefghijkmnoP"));  // ids compare exactly
  // A malformed id gives an empty token, and an empty token is refused below even for a valid id,
  // so a missing token does not pass as a match.
  EXPECT_EQ(ChangeToken(home.Path(), "not an id"), "");
  EXPECT_TRUE(IsChangeToken(home.Path(), "abcdefghijkmnop", token));
  EXPECT_FALSE(IsChangeToken(home.Path(), "abcdefghijkmnop", ""));
  EXPECT_FALSE(IsChangeToken(home.Path(), "abcdefghijkmnoP", token));
  // Another installation's key makes other tokens.
  test::TTestHome other;
  EXPECT_NE(ChangeToken(other.Path(), "abcdefghijkmnop"), token);

  TWebRequest request;
  TWebResponse response;
  TPageContext context(request, response);
  context.formUrl = "/";
  EXPECT_EQ(context.FormStart(), "<form action=\"/\" method=\"post\">\n");
  // Without a token both leave csrftoken out altogether; they do not write it with an empty value.
  EXPECT_EQ(context.ChangeLinkItem(), "");
  // The context does not work out the token itself. It must be set before FormStart or
  // ChangeLinkItem is called, since each call uses the value it finds.
  context.changeToken = token;
  EXPECT_EQ(context.FormStart(),
            "<form action=\"/\" method=\"post\">\n"
            "<input type=\"hidden\" name=\"csrftoken\" value=\"" +
                token + "\"/>\n");
  // The item starts with "&", so it fits only behind an address that already has a query. It is
  // plain text; Link escapes the "&" when it writes the address.
  EXPECT_EQ(context.ChangeLinkItem(), "&csrftoken=" + token);
}

TEST(ChangeRequestsTest, ErrorDetailsNameFilesNotWhereTheServerKeepsThem) {
  // A path is cut to its last name if it starts with a slash and has at least two parts:
  // "/srv/home/sessions/0a1b/" becomes "0a1b", without the closing slash. Quotes, ":" and ";" end
  // a path and stay. "/root" has only one part, "a/b" and "1/2" do not start with a slash, and the
  // slash in "10 / 2" stands alone, so these remain as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"Report folder not found /srv/home/sessions/0a1b/", "Report folder not found 0a1b"},
      {"/tmp/h/reports/a.xml: No such file", "a.xml: No such file"},
      {"cannot start \"/usr/bin/x\" (2)", "cannot start \"x\" (2)"},
      {"/srv/reports/x.xml;2", "x.xml;2"},
      {"a/b and 1/2 stay", "a/b and 1/2 stay"},
      {"10 / 2 = 5", "10 / 2 = 5"},
      {"/root alone", "/root alone"},
      {"", ""},
  };
  for (const auto& [detail, shown] : cases) {
    SCOPED_TRACE(detail);
    EXPECT_EQ(HideServerPaths(detail), shown);
  }
  TWebRequest request;
  TWebResponse response;
  TPageContext context(request, response);
  // The detail is handed over with its full path; ErrorLine shows it already cut, so the caller
  // need not call HideServerPaths.
  context.SetError(915, "/home/orvandel/sessions/ab/TempReport.xml");
  EXPECT_EQ(context.ErrorLine(), "<span id=\"reporterror\"> Error 915 : " +
                                     TPageContext::ErrorMessage(915) + "; TempReport.xml</span>");
}

}  // namespace
}  // namespace orv
