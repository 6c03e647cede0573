// The order of the dispatcher's route table, without a socket: which rows a
// request runs through (RouteOf), and for the rows that answer with a page of
// their own, that the dispatcher runs that very row.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "pages/PageController.h"
#include "tests/support/TestHome.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// Used both for the folder that Prepare fills and for the store that SignIn sets up. The two must
// agree, or the controller would not find the working copy.
constexpr const char* kSessionId = "abcdefghijkmnop";

using TFields = std::vector<std::pair<std::string, std::string>>;

// One request and the rows it must run through, in order. The cases are filled by position, so the
// flags after rows are post, editingCookie and workingCopy, and a new member in between would
// shift them.
struct TRouteCase {
  const char* name;
  TFields fields;
  std::vector<int> rows;
  bool post = false;
  bool editingCookie = false;
  bool workingCopy = false;
  TFields query = {};  // for a POST: query-string fields, which it must ignore
};

class DispatcherRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cases ask for this report as both "Here.xml" and "here.xml", so the name's spelling here
    // matters: the second shows that the print finds it whatever the case of its letters.
    home_.WriteFile("reports/Here.xml", "<report>\r\n<database>shop</database>\r\n</report>\r\n");
    TModuleSettings module;
    module.homeFolder = home_.Path();
    // Loads the settings for the temporary home, so that the controllers built later work with
    // that folder.
    LoadSettings(module);
  }

  // A controller for the case's request, signed in with a configured host.
  void Prepare(const TRouteCase& c, TWebRequest& request) const {
    request.method = c.post ? "POST" : "GET";
    // A case's fields go where its method carries them: into the posted fields for a POST, into
    // the query string otherwise.
    for (const auto& [name, value] : c.fields)
      (c.post ? request.contentFields : request.queryFields).Add(name, value);
    for (const auto& [name, value] : c.query) request.queryFields.Add(name, value);
    if (c.editingCookie) request.cookieFields.Add("editing", "true");
    const std::string session = SessionFolderOf(home_.Path(), kSessionId);
    std::error_code ec;
    // All cases of a test share one home folder, so a working copy left by the case before must go
    // first, or a case without one would be routed as editing. The error code keeps a failed
    // removal from throwing.
    fs::remove_all(session, ec);
    // WriteFile is given a path relative to the home folder, hence the conversion of the session
    // folder's path.
    if (c.workingCopy)
      home_.WriteFile(fs::relative(session, home_.Path()).string() + "/TempReport.xml",
                      "<report>\r\n<database>shop</database>\r\n</report>\r\n");
  }
  // Sets what a signed-in request would have. The route is empty without a configured server, so
  // this has to run before RouteOf or Dispatch.
  static void SignIn(TPageController& processor, const std::string& home) {
    TPageContext& context = processor.Context();
    context.formUrl = "/";
    context.homeFolder = home;
    TTableStore& store = context.DatabaseStore();
    // A closed loopback port: the designer rows connect, and fail at once.
    store.host = "127.0.0.1";
    store.port = 9;
    store.user = "someone";
    store.databases = {"shop"};
    // Leads the controller to the same session folder in which Prepare put the working copy.
    store.sessionId = kSessionId;
  }

  orv::test::TTestHome home_;
};

// What answered: the working copy's source, the colour selector's page, the
// designer page, the save-as page, or any other page.
std::string AnswerOf(const TWebResponse& response) {
  // A download is known by its file and not by a title, so it is tested before the body is
  // searched.
  if (!response.contentFile.empty()) return "download";
  const std::string& body = response.content;
  if (body.find("<title>Colour Selector</title>") != std::string::npos) return "colour";
  if (body.find("<title>Report Create</title>") != std::string::npos) return "designer";
  if (body.find("<title>Save Report Data</title>") != std::string::npos) return "saveas";
  return "other";
}

TEST_F(DispatcherRoutesTest, EveryRowInItsOrder) {
  // Many cases carry the fields of two rows, and the earlier row must win: "view" with
  // "backtoreports" gives row 8, although row 9 answers the second field alone. Swapping two rows
  // of the table would therefore fail here. Rows 1 and 11 can hand the request on, so they also
  // appear before the row that answers.
  const TRouteCase cases[] = {
      {"a run's cancel before everything",
       {{"cancelrun", "r1"}, {"programbutton", "download"}, {"previewtype", "print"}},
       {24}},
      {"a run's progress before everything",
       {{"runprogress", "r1"}, {"programbutton", "download"}, {"previewtype", "print"}},
       {25}},
      {"download before everything",
       {{"programbutton", "download"}, {"reportoption", "delete"}, {"viewlog", "1"}},
       {0},
       false,
       false,
       true},
      {"report settings go on to the delete",
       {{"programbutton", "savesettings"}, {"reportoption", "delete"}},
       {1, 2}},
      {"report settings go on to the log",
       {{"programbutton", "savesettings"}, {"viewlog", "1"}, {"view", "1"}},
       {1, 7}},
      {"delete", {{"reportoption", "delete"}, {"managedatabase", "shop"}}, {2}},
      {"publish", {{"reportoption", "publish"}, {"view", "1"}}, {3}},
      {"unpublish", {{"reportoption", "unpublish"}, {"view", "1"}}, {4}},
      {"manage database", {{"managedatabase", "shop"}, {"databasesettings", "t"}}, {5}},
      {"database settings", {{"databasesettings", "t"}, {"viewlog", "application"}}, {6}},
      {"log viewer before the list", {{"viewlog", "application"}, {"view", "1"}}, {7}},
      {"report list", {{"view", "1"}, {"backtoreports", "1"}}, {8}},
      {"back to the reports", {{"backtoreports", "1"}, {"cleartemp", "t"}}, {9}},
      {"clear the working copy", {{"cleartemp", "t"}, {"programsettings", "fonts"}}, {10}},
      {"a new report without a database", {{"createreport", "t"}, {"pickcolour", "1"}}, {11}},
      {"the print of a report that is not there",
       {{"previewtype", "print"}, {"reportname", "nosuch.xml"}},
       {11}},
      {"the print of a refused name",
       {{"previewtype", "print"}, {"reportname", "../Here.xml"}},
       {11}},
      {"the print of a report", {{"previewtype", "print"}, {"reportname", "here.xml"}}, {11, 14}},
      {"a new report with a database",
       {{"createreport", "t"}, {"databasename", "shop"}, {"pickcolour", "1"}},
       {11, 12}},
      {"colour selector",
       {{"pickcolour", "1"}, {"programsettings", "fonts"}},
       {11, 12},
       false,
       true,
       true},
      {"program settings", {{"programsettings", "fonts"}, {"previewtype", "edit"}}, {11, 13}},
      {"preview", {{"previewtype", "edit"}, {"programbutton", "preview"}}, {11, 14}},
      {"preview of the working copy",
       {{"programbutton", "preview"}, {"cancelpreview", "1"}},
       {11, 15}},
      {"cancel the preview", {{"cancelpreview", "1"}, {"canceltemppreview", "1"}}, {11, 16}},
      {"exit the designer", {{"programbutton", "mainpage"}}, {11, 16}},
      {"back to the designer",
       {{"canceltemppreview", "1"}, {"pagereport", "1"}},
       {11, 17},
       false,
       true,
       true},
      {"show all", {{"singlepage", "1"}, {"programbutton", "save"}}, {11, 18}},
      {"show pages", {{"pagereport", "1"}}, {11, 18}},
      {"another output of the preview", {{"outputformat", "csv"}}, {11, 18}},
      {"save", {{"programbutton", "save"}}, {11, 19}, false, true, true},
      {"save as", {{"programbutton", "saveas"}}, {11, 20}, false, true, true},
      {"save under a name", {{"programbutton", "savereport"}}, {11, 21}, false, true, true},
      {"editing", {}, {11, 22}, false, true, true},
      {"the editing cookie without a working copy", {}, {11, 23}, false, true, false},
      {"a working copy without the editing cookie", {}, {11, 23}, false, false, true},
      {"continue editing", {{"editing", "t"}}, {11, 22}, false, false, true},
      {"continue editing without a working copy", {{"editing", "t"}}, {11, 23}},
      {"open a report for editing",
       {{"reportoption", "edit"}, {"reportname", "Here.xml"}},
       {11, 22}},
      {"open a report that is not there",
       {{"reportoption", "edit"}, {"reportname", "No.xml"}},
       {11, 23}},
      {"start a new report", {{"createreport", "t"}, {"databasename", "shop"}}, {11, 22}},
      {"nothing", {}, {11, 23}},
      {"a POST reads its posted fields", {{"viewlog", "application"}}, {7}, true},
      {"a POST ignores its query string",
       {{"x", "1"}},
       {11, 23},
       true,
       false,
       false,
       {{"viewlog", "application"}}},
  };
  for (const TRouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TWebRequest request;
    TWebResponse response;
    // The request is filled and the session folder made ready before the controller is built on
    // them.
    Prepare(c, request);
    TPageController processor(request, response);
    SignIn(processor, home_.Path());
    // Compares the whole list, so an extra row, a missing row and a wrong order all fail.
    EXPECT_EQ(processor.RouteOf(), c.rows);

    // The rows that answer with a page of their own: the dispatcher runs the
    // same row (Save of a new report asks for its name; the save under a name
    // without one shows the designer with error 901).
    const int last = c.rows.empty() ? -1 : c.rows.back();
    // Pairs a row with the answer that AnswerOf should name. Cases that end in a row not listed
    // here are checked by their route alone.
    const std::pair<int, const char*> answers[] = {
        {0, "download"}, {12, "colour"},   {17, "designer"}, {19, "saveas"},
        {20, "saveas"},  {21, "designer"}, {22, "designer"}};
    for (auto [row, answer] : answers) {
      // Each row number occurs once in the list, so Dispatch runs at most once for a case.
      if (row != last) continue;
      processor.Dispatch();
      EXPECT_EQ(AnswerOf(response), answer);
      // Rows 17, 21 and 22 all show the designer's title, so the error number is needed to tell
      // that the save under a name was the one that ran.
      if (row == 21) {
        EXPECT_NE(response.content.find("Error 901"), std::string::npos);
      }
    }
  }
}

// SignIn is left out on purpose, so the store has no host.
TEST_F(DispatcherRoutesTest, WithoutAServerOnlyTheAdministratorSettingsAnswer) {
  TWebRequest request;
  // With a server this field would lead to row 0, the first of the table, so the empty route shows
  // that the check for a server comes before all rows.
  request.queryFields.Add("programbutton", "download");
  TWebResponse response;
  TPageController processor(request, response);
  EXPECT_TRUE(processor.RouteOf().empty());
  processor.Dispatch();
  // The input for the MySQL host belongs to the administrator's form, so finding it shows that
  // this form was sent in place of the download.
  EXPECT_NE(response.content.find("name=\"mysqlhost\""), std::string::npos);
}

}  // namespace
