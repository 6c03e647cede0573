// The report list over HTTP against the private test database: what each user
// sees and may do, sorting, paging, the report file operations, opening a
// report for editing and the database selection page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/SessionKeys.h"
#include "model/WrenReport.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// Drives the report list through real HTTP requests and checks three things: the HTML that comes
// back, the cookies it sets and the files left in the home folder. A test writes its report files
// first, then Start runs a server on that folder and signs in two browsers, root and clerk, so
// each right can be seen from both sides. Rows cuts a page into rows by its exact markup, and
// RowOf and Names read from that; a change to the list's HTML therefore has to be matched here.
// Cookies go out only as a test names them, which keeps one request's sort key or page from
// leaking into the next.
constexpr const char* kClerk = "clerk";
constexpr const char* kClerkPassword = "clerk-pass";
constexpr const char* kListTitle = "<title>Report Master List</title>";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One signed-in browser. Cookies are sent explicitly with every request, so a
// test decides which of the list's cookies the browser holds. Its requests
// are the links and forms of the pages it got: they carry the page's token.
struct TBrowser {
  // Owning the client makes a browser movable but not copyable, which is why tables of cases refer
  // to browsers by pointer.
  std::unique_ptr<httplib::Client> client;
  // The value of the session cookie; it also decides the name of the browser's session folder, see
  // SessionDir.
  std::string session;

  // Builds the whole Cookie header by hand: the session first, then the test's own cookies after
  // "; ". With "sort=database" the header reads "session=<value>; sort=database". An empty query
  // asks for "/", the plain list.
  httplib::Result Get(const std::string& query, const std::string& cookies = "") const {
    std::string cookie = "session=" + session;
    if (!cookies.empty()) cookie += "; " + cookies;
    return FollowLink(*client, "/" + query, {{"Cookie", cookie}});
  }
  // The query item the page's state-changing links end with, as written in markup.
  std::string LinkToken() const { return "&amp;csrftoken=" + TokenOf(*client); }
  // Sends the session cookie alone, so a posted form cannot depend on a sort or page cookie.
  httplib::Result Post(const std::vector<std::pair<std::string, std::string>>& fields) const {
    return PostForm(*client, "/", fields, {{"Cookie", "session=" + session}});
  }
};

// What the list shows of one report.
struct TRow {
  // False only in the default row that RowOf returns for a name not on the page. The other flags
  // are then false too, so a table of cases can compare a missing report field by field.
  bool present = false;
  bool runnable = false;
  bool editable = false;
  bool deletable = false;
  // True for a publish as well as an unpublish link, since a row offers the one that fits the
  // report's current state.
  bool publishable = false;
  // The row's markup from its opening to its closing tag, for checks the flags do not cover.
  std::string text;
};

// The rows of the list by report name, in page order.
std::vector<std::pair<std::string, TRow>> Rows(const std::string& body) {
  // Kept as a list of pairs, not a map, because the order of the rows is what the sorting and
  // paging tests compare.
  std::vector<std::pair<std::string, TRow>> rows;
  // The start matches only a row tag without attributes. The second line of a report, "<tr
  // class=\"reportdetails\">", is therefore not taken for a report of its own.
  const std::string start = "<tr><td>", end = "</td></tr>";
  // Searching from the end of the table head skips the column titles. A page without a table, such
  // as the designer's, gives no rows.
  const size_t head = body.find("</thead>");
  if (head == std::string::npos) return rows;
  // The search resumes one character after the last match, so it finds the next row start wherever
  // the previous row ended.
  for (size_t at = body.find(start, head); at != std::string::npos; at = body.find(start, at + 1)) {
    const size_t stop = body.find(end, at);
    // A row that is never closed ends the scan; the rows found so far are returned.
    if (stop == std::string::npos) break;
    TRow r;
    r.present = true;
    r.text = body.substr(at, stop + end.size() - at);
    // The name cell: the plain name, or the name inside its run link.
    std::string cell = r.text.substr(start.size(), r.text.find("</td>") - start.size());
    // Takes what stands between the first ">" and the first "</a>", so a PDF marker after the link
    // is left out: "<a href=...>Alpha</a> <span ...>" gives "Alpha". The name stays as escaped in
    // the markup.
    if (cell.rfind("<a ", 0) == 0)
      cell = cell.substr(cell.find('>') + 1, cell.find("</a>") - cell.find('>') - 1);
    // The closing quote and bracket belong to the pattern: the links to single outputs go on with
    // "&amp;outputformat=" and must not count as the run link.
    r.runnable = Contains(r.text, "&amp;previewtype=print\">");
    r.editable = Contains(r.text, "alt=\"Edit Report\"");
    r.deletable = Contains(r.text, "alt=\"Delete Report\"");
    // Looks for the link with its token and not for the picture, because a user without the right
    // still sees a bulb, only without a link around it.
    r.publishable = Contains(r.text, "reportoption=publish&amp;csrftoken=") ||
                    Contains(r.text, "reportoption=unpublish&amp;csrftoken=");
    rows.emplace_back(cell, r);
  }
  return rows;
}

// Returns the first row whose cell equals the name exactly, case included. The comparison is with
// the escaped markup, so a name with "&" or "<" would have to be passed in its escaped form.
TRow RowOf(const std::string& body, const std::string& name) {
  for (auto& [n, r] : Rows(body))
    if (n == name) return r;
  return {};
}

// Names in page order with duplicates kept, so one comparison checks both which reports are shown
// and how they are sorted.
std::vector<std::string> Names(const std::string& body) {
  std::vector<std::string> names;
  for (auto& [n, r] : Rows(body)) names.push_back(n);
  return names;
}

// Each test gets its own home folder, server and pair of browsers. SetUp prepares the folder, the
// test adds its reports, and Start comes last; the browsers hold no client before it, so no
// request can be made earlier.
class ReportListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test's body from running, so nothing tries to reach a
    // database that is not there.
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    // WriteReport writes straight into this folder, before a server exists that could create it.
    fs::create_directories(Reports());
  }

  // Not part of SetUp, so that a test can lay out its files before the server starts. The server
  // has to exist first, as both browsers get their clients from it.
  void Start() {
    server_ = std::make_unique<TTestServer>(home_.Path());
    root_ = Browser(kRootUser, kRootPassword);
    clerk_ = Browser(kClerk, kClerkPassword);
  }

  TBrowser Browser(const std::string& user, const std::string& password) {
    TBrowser b{server_->Client(), {}};
    b.session = SignIn(*b.client, user, password);
    // An EXPECT, because the function returns a value and gtest's ASSERT macros work only in
    // functions returning void.
    EXPECT_FALSE(b.session.empty()) << user;
    // Drops any default headers from the client, leaving the Cookie header that Get and Post build
    // as the only one sent.
    b.client->set_default_headers({});
    return b;
  }

  std::string Reports() const { return home_.Path() + "reports/"; }
  // The browser's session folder, relative to the home folder.
  std::string SessionDir(const TBrowser& b) const {
    // The folder name is computed from the home folder and the session, so it is known only after
    // the browser has signed in.
    return "sessions/" + SessionFolderName(home_.Path(), b.session);
  }
  // Adds the extension itself: pass "ClerkOwn", not "ClerkOwn.xml".
  std::string ReportPath(const std::string& name) const { return Reports() + name + ".xml"; }

  // Writes through the report model and not through the server, so a test can create reports of
  // any author or database without needing the rights for it. An ASSERT that fails here leaves
  // only this helper, which is why the tests check HasFatalFailure before they go on.
  void WriteReport(const std::string& name, const std::string& author, const std::string& database,
                   bool published = false, bool readonly = false,
                   const std::string& created = "01/01/2025") {
    TWrenReport r;
    r.author = author;
    r.database = database;
    r.published = published;
    r.readonly = readonly;
    r.createdate = created;
    ASSERT_TRUE(r.WriteFile(ReportPath(name))) << r.Status().detail();
  }

  // Members are destroyed in reverse order: the browsers, then the server, then the home folder
  // the server works in. Keep this order when adding members.
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  TBrowser root_;
  TBrowser clerk_;
};

TEST_F(ReportListTest, IconsFollowTheRightsOfEachUser) {
  WriteReport("RootPrivate", "root", "shop");
  WriteReport("ClerkOwn", "clerk", "shop");
  WriteReport("Published", "root", "shop", true);
  // The database is written in capitals on purpose: clerk is still expected to run the report, so
  // the case of the name must not matter.
  WriteReport("PublishedReadonly", "root", "SHOP", true, true);
  // Without an author the report belongs to nobody, and clerk may edit and delete it; running it
  // is refused because that depends on the database.
  WriteReport("NoAuthor", "", "hr");
  WriteReport("HrPublished", "root", "hr", true);
  WriteReport("FileReadOnly", "clerk", "shop");
  // The file's own permissions outrank the account: with writing taken away, neither root nor the
  // author clerk is offered editing or deleting.
  fs::permissions(ReportPath("FileReadOnly"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  home_.WriteFile("reports/Broken.xml", "");  // cannot be read: never listed
  home_.WriteFile("reports/.xml", "<report></report>");
  // Has the wrong extension, so it must not be listed whatever it contains.
  home_.WriteFile("reports/notes.txt", "<author></author>");
  Start();
  if (HasFatalFailure()) return;

  struct Case {
    const char* name;
    bool present, runnable, editable, deletable;
  };
  const Case asRoot[] = {
      {"RootPrivate", true, true, true, true},    {"ClerkOwn", true, true, true, true},
      {"Published", true, true, true, true},      {"PublishedReadonly", true, true, true, true},
      {"NoAuthor", true, true, true, true},       {"HrPublished", true, true, true, true},
      {"FileReadOnly", true, true, false, false},
  };
  // Published shows that editing and deleting are separate rights: clerk may change another
  // author's published report but not remove it. The readonly mark takes the editing away as well.
  const Case asClerk[] = {
      {"RootPrivate", false, false, false, false}, {"ClerkOwn", true, true, true, true},
      {"Published", true, true, true, false},      {"PublishedReadonly", true, true, false, false},
      {"NoAuthor", true, false, true, true},  // hr is not clerk's database
      {"HrPublished", false, false, false, false}, {"FileReadOnly", true, true, false, false},
  };
  // The pair keeps only a pointer to each table, so the loop below takes its length from asRoot.
  // Both tables must list the same reports, or at least the same number of them.
  const std::pair<const TBrowser*, const Case*> users[] = {{&root_, asRoot}, {&clerk_, asClerk}};
  for (const auto& [browser, cases] : users) {
    auto res = browser->Get("");
    ASSERT_TRUE(res);
    ASSERT_TRUE(Contains(res->body, kListTitle));
    EXPECT_FALSE(Contains(res->body, ">Broken<"));
    EXPECT_FALSE(Contains(res->body, "notes"));
    for (size_t i = 0; i < std::size(asRoot); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(browser == &root_ ? "root: " : "clerk: ") + c.name);
      TRow row = RowOf(res->body, c.name);
      EXPECT_EQ(row.present, c.present);
      EXPECT_EQ(row.runnable, c.runnable);
      EXPECT_EQ(row.editable, c.editable);
      EXPECT_EQ(row.deletable, c.deletable);
      // Publishing needs the same right as deleting, so the deletable column serves for both.
      EXPECT_EQ(row.publishable, c.deletable);
      if (row.present && !row.editable) {
        EXPECT_TRUE(Contains(row.text, "alt=\"Cannot Edit Report\""));
      }
    }
  }
  auto clerkList = clerk_.Get("");
  ASSERT_TRUE(clerkList);
  // Clerk's five are ClerkOwn, Published, PublishedReadonly, NoAuthor and FileReadOnly. The count
  // also proves that the file named just ".xml" is not listed.
  EXPECT_TRUE(Contains(clerkList->body, "<p id=\"reportcount\">5 reports found</p>"));
  // The exact markup of one row the clerk may do everything with.
  EXPECT_TRUE(Contains(
      clerkList->body,
      "<tr><td><a href=\"/?reportname=ClerkOwn.xml&amp;previewtype=print\">ClerkOwn</a></td>\n"
      "<td>shop</td>\n<td>clerk</td>\n<td class=\"reportoptions\">"
      "<a href=\"/?reportname=ClerkOwn.xml&amp;reportoption=edit" +
          clerk_.LinkToken() +
          "\" title=\"Edit Report\">"
          "<img src=\"edit.png\" height=\"16\" width=\"16\" alt=\"Edit Report\"></img></a>"
          "<a href=\"javascript: deletereport('ClerkOwn');\" title=\"Delete Report\">"
          "<img src=\"delete.png\" height=\"16\" width=\"16\" alt=\"Delete Report\"></img></a>"
          "<a href=\"/?reportname=ClerkOwn.xml&amp;reportoption=publish" +
          clerk_.LinkToken() +
          "\" title=\"Publish Report\">"
          "<img src=\"lightbulb_off.png\" height=\"16\" width=\"16\" alt=\"Publish "
          "Report\"></img></a>"
          "</td></tr>\n"));
  // A published report the clerk may not publish keeps its lit bulb as a plain picture.
  EXPECT_TRUE(Contains(RowOf(clerkList->body, "Published").text,
                       "<img src=\"lightbulb.png\" height=\"16\" width=\"16\" "
                       "alt=\"Cannot Publish Report\"></img>"));
}

TEST_F(ReportListTest, NamesAreEscapedInMarkupLinksAndScript) {
  // The name already contains "&amp;" as plain text, so correct escaping must turn it into
  // "&amp;amp;"; a page that took it for finished markup would show a bare "&".
  WriteReport("Tom's <b>&amp; \"50%\"", "root", "shop");
  Start();
  if (HasFatalFailure()) return;
  auto res = root_.Get("");
  ASSERT_TRUE(res);
  EXPECT_FALSE(Contains(res->body, "<b>&amp;"));
  EXPECT_TRUE(Contains(res->body, ">Tom's &lt;b&gt;&amp;amp; &quot;50%&quot;</a>"));
  // In the link every special character is percent-encoded. The "&" must become %26, or it would
  // end the reportname value early.
  EXPECT_TRUE(Contains(res->body, "?reportname=Tom%27s%20%3Cb%3E%26amp%3B%20%2250%25%22.xml"));
  // This name passes through three layers. The browser first resolves &quot; in the attribute,
  // then percent-decodes the javascript: address, then reads the script string. So "50%" is
  // written 50%25, and the quotes and angle brackets carry backslash escapes for the last step.
  EXPECT_TRUE(
      Contains(res->body, "deletereport('Tom\\'s \\x3cb\\x3e\\x26amp; \\&quot;50%25\\&quot;')"));
}

TEST_F(ReportListTest, SortingByEveryKey) {
  // Names and authors mix capitals and small letters: a plain byte order would put "alpha" after
  // "Charlie" and "Yan" before "xavier". The expected orders hold only when case is ignored.
  WriteReport("Bravo", "zed", "shop", false, false, "03/01/2025");
  WriteReport("alpha", "Yan", "hr", false, false, "01/01/2025");
  WriteReport("Charlie", "xavier", "Accounts", false, false, "02/01/2025");
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* query;
    const char* cookies;
    std::vector<std::string> order;
  } cases[] = {
      {"", "", {"alpha", "Bravo", "Charlie"}},
      {"?sort=name", "", {"alpha", "Bravo", "Charlie"}},
      {"?sort=database", "", {"Charlie", "alpha", "Bravo"}},
      {"?sort=author", "", {"Charlie", "alpha", "Bravo"}},
      {"?sort=created", "", {"alpha", "Charlie", "Bravo"}},
      {"", "sort=database", {"Charlie", "alpha", "Bravo"}},
      {"?sort=name", "sort=database", {"alpha", "Bravo", "Charlie"}},
      {"?sort=x%22y", "sort=created", {"alpha", "Charlie", "Bravo"}},
  };
  // The cases fix which key wins: the one in the query, else the cookie's, else the name. A query
  // key that is not usable counts as absent, so "x%22y" with the cookie sort=created sorts by
  // creation date.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " cookies " + c.cookies);
    auto res = root_.Get(c.query, c.cookies);
    ASSERT_TRUE(res);
    EXPECT_EQ(Names(res->body), c.order);
  }
  auto sorted = root_.Get("?sort=author");
  ASSERT_TRUE(sorted);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // expiry date after it changes with each run and is left out.
  EXPECT_EQ(SetCookieOf(*sorted, "sort").rfind("sort=author; Expires=", 0), 0u);
  EXPECT_TRUE(Contains(sorted->body,
                       "<a href=\"/?sort=database\" title=\"Sort By Database\">Database</a>"));
  // A key that is not a plain word is neither echoed nor kept.
  auto odd = root_.Get("?sort=x%22y");
  ASSERT_TRUE(odd);
  EXPECT_EQ(SetCookieOf(*odd, "sort"), "");
  EXPECT_FALSE(Contains(odd->body, "x\"y"));
}

TEST_F(ReportListTest, PagingThroughTwentySixReports) {
  // One report more than the 25 a page holds, the smallest number that gives a second page. The
  // two digits make the order by name equal the order by number, so page 2 holds R25 alone.
  for (int i = 0; i < 26; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "R%02d", i);
    WriteReport(name, "root", "shop");
  }
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* query;
    const char* cookies;
    size_t rows;
    const char* first;
    const char* pageCookie;  // the "page" cookie sent back, "" for none
  } cases[] = {
      {"", "", 25, "R00", ""},
      {"?view=2", "", 1, "R25", "2"},
      {"?view=1", "page=2", 25, "R00", "1"},
      {"", "page=2", 1, "R25", "2"},
      {"", "page=5", 25, "R00", "5"},  // no such page: the first one
      {"?view=abc", "page=2", 25, "R00", ""},
      {"?view=-3", "", 25, "R00", "-3"},
      {"?view=99999999999", "", 25, "R00", ""},
  };
  // A page number that parses is sent back as the cookie even when no such page exists: 5 and -3
  // are kept while the first page is shown. Text or a number too large sets no cookie, and unlike
  // a bad sort key it does not fall back on the cookie: "view=abc" with page=2 shows page 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " cookies " + c.cookies);
    auto res = root_.Get(c.query, c.cookies);
    ASSERT_TRUE(res);
    std::vector<std::string> names = Names(res->body);
    EXPECT_EQ(names.size(), c.rows);
    if (!names.empty()) {
      EXPECT_EQ(names.front(), c.first);
    }
    EXPECT_TRUE(Contains(res->body, "<p id=\"reportcount\">26 reports found</p>"));
    const std::string cookie = SetCookieOf(*res, "page");
    // Tests for an empty string. The pattern includes "; Expires=" so that an expected 2 cannot
    // match a longer number such as 25.
    if (*c.pageCookie) {
      EXPECT_EQ(cookie.rfind(std::string("page=") + c.pageCookie + "; Expires=", 0), 0u) << cookie;
    } else {
      EXPECT_EQ(cookie, "");
    }
  }
  auto second = root_.Get("?sort=name&view=2");
  ASSERT_TRUE(second);
  // The links to other pages repeat the sort key of the request, so turning the page does not
  // change the order.
  EXPECT_TRUE(Contains(second->body,
                       "<div id=\"reportlistnav\">Page <a href=\"/?sort=name&amp;view=1\">1</a>"));
  EXPECT_TRUE(Contains(second->body, "[<b>2</b>]"));
}

TEST_F(ReportListTest, OneReportHasAnEmptyNavigation) {
  WriteReport("Only", "root", "shop");
  Start();
  if (HasFatalFailure()) return;
  auto res = root_.Get("");
  ASSERT_TRUE(res);
  // The markup is matched as one piece from the end of the table to the count, which proves that
  // nothing stands inside the navigation. The count uses the singular for one report.
  EXPECT_TRUE(Contains(res->body,
                       "</table></div><div id=\"reportlistnav\"></div>"
                       "<p id=\"reportcount\">1 report found</p>\n"));
}

TEST_F(ReportListTest, DeletePublishAndUnpublishNeedTheRight) {
  WriteReport("ClerkOwn", "clerk", "shop");
  WriteReport("RootPublished", "root", "shop", true);
  WriteReport("Orphan", "", "shop");
  home_.WriteFile("reports/Garbled.xml", "");
  Start();
  if (HasFatalFailure()) return;
  // Reads the file on disk and not the list, so a page that only claims the change would fail. The
  // line must match whole, with its line ends.
  auto published = [&](const std::string& name) {
    return Contains(home_.ReadFile("reports/" + name + ".xml"),
                    "\r\n<published>yes</published>\r\n");
  };

  struct Case {
    const TBrowser* who;
    const char* query;
    const char* report;
    bool exists;     // afterwards
    bool published;  // afterwards, when it exists
  } cases[] = {
      {&clerk_, "?reportoption=publish&reportname=RootPublished.xml", "RootPublished", true, true},
      {&clerk_, "?reportoption=unpublish&reportname=RootPublished.xml", "RootPublished", true,
       true},
      {&clerk_, "?reportoption=delete&reportname=RootPublished.xml", "RootPublished", true, true},
      {&clerk_, "?reportoption=publish&reportname=clerkown.XML", "ClerkOwn", true, true},
      {&clerk_, "?reportoption=unpublish&reportname=ClerkOwn", "ClerkOwn", true, false},
      {&clerk_, "?reportoption=delete&reportname=Garbled.xml", "Garbled", true, false},
      {&root_, "?reportoption=unpublish&reportname=RootPublished.xml", "RootPublished", true,
       false},
      {&clerk_, "?reportoption=delete&reportname=Orphan.xml", "Orphan", false, false},
      {&root_, "?reportoption=delete&reportname=Garbled.xml", "Garbled", false, false},
  };
  // The cases run in order on the same files and build on each other: clerk publishes ClerkOwn,
  // then the next such case takes it back. Moving a case changes what the later ones find.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = c.who->Get(c.query);
    ASSERT_TRUE(res);
    EXPECT_TRUE(Contains(res->body, kListTitle));
    // A refused request is answered with the ordinary list and no error text; only the state of
    // the file tells it from one that was carried out.
    EXPECT_TRUE(Contains(res->body, "<span> </span>"));  // no error
    EXPECT_EQ(fs::exists(ReportPath(c.report)), c.exists);
    // Garbled holds no report text, so only its existence is checked.
    if (c.exists && std::string(c.report) != "Garbled") {
      EXPECT_EQ(published(c.report), c.published);
    }
  }
  // The page script posts the bare name.
  auto posted = clerk_.Post({{"reportoption", "delete"}, {"reportname", "ClerkOwn"}});
  ASSERT_TRUE(posted);
  EXPECT_FALSE(fs::exists(ReportPath("ClerkOwn")));
  EXPECT_FALSE(Contains(posted->body, ">ClerkOwn<"));
}

TEST_F(ReportListTest, RefusedNamesChangeNothing) {
  WriteReport("Keep", "root", "shop");
  // Files where the refused names would lead.
  TWrenReport outside;
  // Root is the author and root sends the requests, so a refusal below can come only from the name
  // and not from a missing right.
  outside.author = "root";
  ASSERT_TRUE(outside.WriteFile(home_.Path() + "x.xml"));
  ASSERT_TRUE(outside.WriteFile(home_.Path() + "x"));
  fs::create_directories(Reports() + "a");
  ASSERT_TRUE(outside.WriteFile(Reports() + "a/b.xml"));
  ASSERT_TRUE(outside.WriteFile(Reports() + "c:d.xml"));
  ASSERT_TRUE(outside.WriteFile(Reports() + "notes"));
  Start();
  if (HasFatalFailure()) return;
  const std::vector<std::string> files = {home_.Path() + "x.xml", home_.Path() + "x",
                                          Reports() + "a/b.xml",  Reports() + "c:d.xml",
                                          Reports() + "notes",    home_.Path() + "settings.ini"};
  // Maps each file to its full text, with "-" for a missing one, so that a deleted file differs
  // from one that was emptied.
  auto snapshot = [&] {
    std::map<std::string, std::string> texts;
    for (const std::string& f : files)
      texts[f] = fs::exists(f) ? home_.ReadFile(fs::relative(f, home_.Path()).string()) : "-";
    return texts;
  };
  const auto before = snapshot();
  // Four operations with twelve names each. Separators appear both plain and percent-encoded,
  // since "..%2Fx" becomes "../x" once the query is decoded.
  for (const char* option : {"delete", "publish", "unpublish", "edit"}) {
    for (const char* name : {"../x", "../x.xml", "..%2Fx", "a/b", "a%2Fb.xml", "a%5Cb", "c:d",
                             "c%3Ad.xml", "notes", "../settings.ini", "", ".xml"}) {
      SCOPED_TRACE(std::string(option) + " " + name);
      auto res = root_.Get(std::string("?reportoption=") + option + "&reportname=" + name);
      ASSERT_TRUE(res);
      EXPECT_TRUE(Contains(res->body, kListTitle));
      // No editing cookie may be set, or the browser would go on to a working copy that was never
      // opened.
      EXPECT_EQ(SetCookieOf(*res, "editing"), "");
    }
  }
  EXPECT_EQ(snapshot(), before);
  // Covers the edit operation, which would leave its trace in the session folder and not in the
  // files compared above.
  EXPECT_FALSE(fs::exists(home_.Path() + SessionDir(root_) + "/TempReport.xml"));
}

TEST_F(ReportListTest, EditOpensTheWorkingCopyOnlyWithTheRight) {
  WriteReport("ClerkOwn", "clerk", "shop");
  WriteReport("Readonly", "root", "shop", true, true);
  WriteReport("Hidden", "root", "shop");
  Start();
  if (HasFatalFailure()) return;
  // Valid only after Start, because the path depends on clerk's session.
  const std::string workingCopy = home_.Path() + SessionDir(clerk_) + "/TempReport.xml";

  // A report clerk may not edit, one clerk may not see and one that does not exist all end the
  // same way: the list, no cookie, no copy.
  for (const char* name : {"Readonly.xml", "Hidden.xml", "Missing.xml"}) {
    SCOPED_TRACE(name);
    auto res = clerk_.Get(std::string("?reportoption=edit&reportname=") + name);
    ASSERT_TRUE(res);
    EXPECT_TRUE(Contains(res->body, kListTitle));
    EXPECT_EQ(SetCookieOf(*res, "editing"), "");
    EXPECT_FALSE(fs::exists(workingCopy));
  }
  auto list = clerk_.Get("");
  ASSERT_TRUE(list);
  // Without a working copy the toolbar offers Create; once there is one, Edit and Clear take its
  // place, as checked further down.
  EXPECT_TRUE(Contains(list->body, "title=\"Create\">Create</a>"));
  EXPECT_FALSE(Contains(list->body, "?cleartemp=t"));

  // The name is given in small letters but the file is ClerkOwn.xml; the comparison of the two
  // files below shows that the right one was found.
  auto opened = clerk_.Get("?reportoption=edit&reportname=clerkown.xml");
  ASSERT_TRUE(opened);
  EXPECT_FALSE(Contains(opened->body, kListTitle));  // the designer follows
  EXPECT_EQ(SetCookieOf(*opened, "editing").rfind("editing=true; Expires=", 0), 0u);
  EXPECT_EQ(SetCookieOf(*opened, "mainpage").rfind("mainpage=tables; Expires=", 0), 0u);
  // Sent empty and without an expiry, so a field page left over from an earlier report does not
  // carry over.
  EXPECT_EQ(SetCookieOf(*opened, "fieldpage"), "fieldpage=; SameSite=Lax");
  ASSERT_TRUE(fs::exists(workingCopy));
  // The session's folder and files are the server's alone.
  EXPECT_EQ(fs::status(workingCopy).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(home_.Path() + SessionDir(clerk_)).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(home_.ReadFile(SessionDir(clerk_) + "/TempReport.xml"),
            home_.ReadFile("reports/ClerkOwn.xml"));
  // The session folder also records the account it belongs to, by its plain name.
  EXPECT_EQ(home_.ReadFile(SessionDir(clerk_) + "/owner"), "clerk");

  // Back on the list the working copy can be edited or cleared.
  auto back = clerk_.Get("?backtoreports=t");
  ASSERT_TRUE(back);
  EXPECT_TRUE(Contains(back->body, "<a class=\"mainbutton\" href=\"/?editing=t" +
                                       clerk_.LinkToken() +
                                       "\" title=\"Edit Current Report\">Edit</a>"));
  EXPECT_TRUE(Contains(back->body, "<a class=\"mainbutton\" href=\"/?cleartemp=t" +
                                       clerk_.LinkToken() +
                                       "\" title=\"Clear Current Report\">Clear</a>"));
  EXPECT_FALSE(Contains(back->body, "?createreport=t"));
  auto cleared = clerk_.Get("?cleartemp=t");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(Contains(cleared->body, kListTitle));
  EXPECT_FALSE(fs::exists(workingCopy));
  EXPECT_EQ(SetCookieOf(*cleared, "mainpage").rfind("mainpage=tables; Expires=", 0), 0u);
  // With the working copy gone the toolbar returns to Create, which closes the round begun above.
  EXPECT_TRUE(Contains(cleared->body, "?createreport=t"));
}

TEST_F(ReportListTest, TheDatabaseSelectionPageStartsANewReport) {
  Start();
  if (HasFatalFailure()) return;
  auto res = clerk_.Get("?createreport=t");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Contains(res->body, "<title>Select Database</title>"));
  EXPECT_TRUE(Contains(res->body,
                       "<div id=\"menutoolbar\">\n<div class=\"mainbuttonouter\"><a "
                       "class=\"mainbutton\" href=\"/\">Cancel</a></div>\n</div>\n"));
  EXPECT_TRUE(Contains(res->body,
                       "<thead><tr><td>Database</td><td>Table Count</td></tr></thead>\n<tr><td>"));
  EXPECT_TRUE(Contains(res->body, "<tr><td><a href=\"/?databasename=shop&amp;createreport=true" +
                                      clerk_.LinkToken() + "\">shop</a></td><td>4</td></tr>\n"));
  EXPECT_FALSE(Contains(res->body, "databasename=hr"));  // not the clerk's
  EXPECT_EQ(SetCookieOf(*res, "mainpage").rfind("mainpage=tables; Expires=", 0), 0u);
  // Looking at the databases does not yet begin a report, so the browser is not marked as editing.
  EXPECT_EQ(SetCookieOf(*res, "editing"), "");

  // The same page for root lists hr, which shows that its absence above is due to clerk's rights
  // and not to the database. The link carries root's own token.
  auto asRoot = root_.Get("?createreport=t");
  ASSERT_TRUE(asRoot);
  EXPECT_TRUE(Contains(asRoot->body,
                       "?databasename=hr&amp;createreport=true" + root_.LinkToken() + "\">hr</a>"));
}

}  // namespace

namespace {

TEST_F(ReportListTest, TheSearchFindsReportsByNameAndDescription) {
  // Stands in for WriteReport, which sets neither the description nor the output format the search
  // and the PDF marker need.
  auto write = [&](const std::string& name, const std::string& comments, bool pdf = false) {
    TWrenReport r;
    r.author = "root";
    r.database = "shop";
    r.comments = comments;
    r.output = pdf ? TOutputFormat::kPdf : TOutputFormat::kHtml;
    ASSERT_TRUE(r.WriteFile(ReportPath(name))) << r.Status().detail();
  };
  write("Alpha", "Monthly sales figures", true);
  write("Beta", "Stock levels\nby depot");
  // Has no description and matches none of the searches, so it shows up if a filter lets too much
  // through.
  write("Gamma", "");
  write("Sales Summary", "");
  Start();
  if (HasFatalFailure()) return;
  struct Case {
    const char* query;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"Alpha", "Beta", "Gamma", "Sales Summary"}},
      {"?search=sales", {"Alpha", "Sales Summary"}},
      {"?search=SALES%20monthly", {"Alpha"}},  // every word, in the name or the description
      {"?search=%20depot%20", {"Beta"}},
      {"?search=nothing", {}},
  };
  // "sales" finds Alpha by its description and Sales Summary by its name. "SALES monthly" leaves
  // only Alpha, as the words may come in any order and case but must all occur. Blanks around
  // "depot" are ignored, and the word is found on the description's second line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto res = root_.Get(c.query);
    ASSERT_TRUE(res);
    EXPECT_EQ(Names(res->body), c.names);
    if (c.names.empty()) {
      EXPECT_TRUE(Contains(res->body, "<p id=\"reportcount\">0 reports found</p>"));
    }
  }
  // The box shows the search; the form posts it.
  auto posted = root_.Post({{"search", "levels"}, {"view", "1"}});
  ASSERT_TRUE(posted);
  EXPECT_EQ(Names(posted->body), std::vector<std::string>{"Beta"});
  EXPECT_TRUE(Contains(posted->body,
                       "<div id=\"reportsearch\"><input type=\"text\" name=\"search\" "
                       "id=\"searchedit\" value=\"levels\""));
  auto quoted = root_.Get("?search=a%22b%3C");
  // The search text is written back into an attribute, where a bare quote would end the value.
  ASSERT_TRUE(quoted);
  EXPECT_TRUE(Contains(quoted->body, "value=\"a&quot;b&lt;\""));

  // The description is the report's second line, with the outputs it runs
  // as; a report that opens as PDF is marked.
  auto all = root_.Get("");
  ASSERT_TRUE(all);
  const std::string outputs =
      "<span class=\"reportoutputs\">"
      "<a href=\"/?reportname=Alpha.xml&amp;previewtype=print&amp;outputformat=pdf\" "
      "class=\"outputlink\" title=\"Open as PDF\">PDF</a>"
      "<a href=\"/?reportname=Alpha.xml&amp;previewtype=print&amp;outputformat=csv\" "
      "class=\"outputlink\" title=\"Download as CSV\">CSV</a>"
      "<a href=\"/?reportname=Alpha.xml&amp;previewtype=print&amp;outputformat=xlsx\" "
      "class=\"outputlink\" title=\"Download as an Excel workbook\">Excel</a></span>";
  EXPECT_TRUE(Contains(all->body,
                       "<tr><td><a href=\"/?reportname=Alpha.xml&amp;previewtype=print\">Alpha</a> "
                       "<span class=\"pdfmarker\" title=\"Opens as PDF\">PDF</span></td>\n"))
      << all->body;
  EXPECT_TRUE(Contains(all->body,
                       "</td></tr>\n<tr class=\"reportdetails\"><td colspan=\"4\">"
                       "<span class=\"reportdescription\">Monthly sales figures</span>" +
                           outputs + "</td></tr>\n"));
  // Beta opens as HTML, so its row must carry no marker.
  EXPECT_FALSE(Contains(RowOf(all->body, "Beta").text, "pdfmarker"));
  EXPECT_TRUE(
      Contains(all->body, "<span class=\"reportdescription\">Stock levels\nby depot</span>"));
  EXPECT_TRUE(Contains(all->body, "src=\"reportrun.js\""));
}

TEST_F(ReportListTest, TheSearchStaysWithSortingAndPaging) {
  // Even numbers belong to amy and odd ones to zed, 13 each, so sorting by author visibly
  // separates them. Other does not match the search and would raise the count to 27 if the filter
  // were lost.
  for (int i = 0; i < 26; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Paged%02d", i);
    WriteReport(name, i % 2 ? "zed" : "amy", "shop");
  }
  WriteReport("Other", "root", "shop");
  Start();
  if (HasFatalFailure()) return;
  auto first = root_.Get("?search=paged");
  ASSERT_TRUE(first);
  EXPECT_TRUE(Contains(first->body, "<p id=\"reportcount\">26 reports found</p>"));
  EXPECT_EQ(Names(first->body).size(), 25u);
  // The request named no sort key, yet the link spells out sort=name, the order in use.
  EXPECT_TRUE(Contains(first->body, "<a href=\"/?sort=name&amp;search=paged&amp;view=2\">2</a>"));
  EXPECT_TRUE(Contains(first->body,
                       "<a href=\"/?sort=author&amp;search=paged\" title=\"Sort By Author\">"));
  // Page 2 of the search, and the search sorted by author.
  auto second = root_.Get("?sort=name&search=paged&view=2");
  ASSERT_TRUE(second);
  EXPECT_EQ(Names(second->body), std::vector<std::string>{"Paged25"});
  auto byAuthor = root_.Get("?sort=author&search=paged&view=1");
  ASSERT_TRUE(byAuthor);
  const std::vector<std::string> names = Names(byAuthor->body);
  // Must stop the test on a mismatch, as the next check steps 13 names into the list.
  ASSERT_EQ(names.size(), 25u);
  // Amy's 13 reports come first, so the first 13 names must all end in an even digit: Paged00,
  // Paged02 and so on to Paged24.
  EXPECT_EQ(std::count_if(names.begin(), names.begin() + 13,
                          [](const std::string& n) { return (n.back() - '0') % 2 == 0; }),
            13);
  EXPECT_TRUE(Contains(byAuthor->body, "&amp;search=paged&amp;view=2\">2</a>"));
  // Without a search the links are as they always were.
  auto plain = root_.Get("?sort=name");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(Contains(plain->body, "<p id=\"reportcount\">27 reports found</p>"));
  EXPECT_TRUE(Contains(plain->body, "<a href=\"/?sort=name&amp;view=2\">2</a>"));
  // An unused search must not leave an empty "search=" in the links.
  EXPECT_FALSE(Contains(plain->body, "search="));
}

TEST_F(ReportListTest, AWorkingCopyThatCannotBeWrittenGivesItsError) {
  WriteReport("ClerkOwn", "clerk", "shop");
  Start();
  if (HasFatalFailure()) return;
  // A folder where the working copy belongs: the copy cannot replace it.
  home_.WriteFile(SessionDir(clerk_) + "/TempReport.xml/keep", "x");
  // Clerk has every right to this report, so the request gets as far as writing the copy and fails
  // there.
  auto res = clerk_.Get("?reportoption=edit&reportname=ClerkOwn.xml");
  ASSERT_TRUE(res);
  EXPECT_TRUE(
      Contains(res->body, "<span id=\"reporterror\"> Error 915 : OS Error while copying file; "))
      << res->body;
  // After the failure the browser is not put into editing, and the file inside the folder is still
  // there: nothing was cleared away to make room for the copy.
  EXPECT_EQ(SetCookieOf(*res, "editing"), "");
  EXPECT_EQ(home_.ReadFile(SessionDir(clerk_) + "/TempReport.xml/keep"), "x");
}

}  // namespace
