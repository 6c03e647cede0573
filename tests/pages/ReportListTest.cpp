// The report list's rules without a socket: who may see, run, edit, delete
// and publish a report, and which file a report name from a request stands for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Settings.h"
#include "pages/PageController.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// Four rights are worked out from the user, the report's author, database and flags, the file's
// own state and the databases the user can see. They are separate: the author of a report in
// "other" has it listed and may edit and delete it, yet cannot run it.
TEST(ReportRightsTest, TheTableOfRights) {
  struct Case {
    const char* what;
    const char* user;
    const char* author;
    const char* database;
    // "readonly" is the mark stored in the report, which leaves its author free to edit.
    // "fileReadOnly" is the state of the file on disk, which stops editing and deleting for
    // everyone, the administrator included.
    bool published, readonly, fileReadOnly;
    bool listed, runnable, mayEdit, mayDelete;
  } cases[] = {
      {"the administrator sees everything", "root", "clerk", "hr", false, true, false,  //
       true, true, true, true},
      // MySQL compares user names exactly: Root and ROOT are other accounts.
      {"a user named Root is not the administrator", "Root", "clerk", "other", false, true, false,
       false, false, false, false},
      {"nor one named ROOT", "ROOT", "clerk", "hr", false, false, false,  //
       false, false, false, false},
      {"an account named at start is", "dba", "clerk", "hr", false, true, false,  //
       true, true, true, true},
      {"the author of a report in another database", "clerk", "clerk", "other", false, true, false,
       true, false, true, true},
      {"the author name matches exactly", "clerk", "Clerk", "shop", false, false, false,  //
       false, false, false, false},
      {"no author: everybody's", "clerk", "", "other", false, true, false,  //
       true, false, true, true},
      {"published in the user's database", "clerk", "root", "SHOP", true, false, false,  //
       true, true, true, false},
      {"published but marked read-only", "clerk", "root", "shop", true, true, false,  //
       true, true, false, false},
      {"published in another database", "clerk", "root", "hr", true, false, false,  //
       false, false, false, false},
      {"unpublished and someone else's", "clerk", "root", "shop", false, false, false,  //
       false, false, false, false},
      {"a read-only file stops even the author", "clerk", "clerk", "shop", false, false, true, true,
       true, false, false},
      {"a read-only file stops the administrator", "root", "clerk", "shop", false, false, true,
       true, true, false, false},
  };
  // The report published in "SHOP" must be found through "shop" here: database names are compared
  // without regard to case, while user names are compared exactly.
  const std::vector<std::string> databases = {"information_schema", "shop"};
  // These names are added to the built-in "root" and do not replace it, as the last check of this
  // test shows.
  SetAdministrators({"dba"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWrenReport report;
    report.author = c.author;
    report.database = c.database;
    report.published = c.published;
    report.readonly = c.readonly;
    std::vector<std::string> dbs = databases;
    // Only administrators see "hr". That is why "root" and "dba" can run a report of that
    // database, while one published there stays hidden from "clerk".
    if (IsAdministrator(c.user)) dbs.push_back("hr");
    const TReportRights r = ReportRights(report, c.fileReadOnly, c.user, dbs);
    EXPECT_EQ(r.listed, c.listed);
    EXPECT_EQ(r.runnable, c.runnable);
    EXPECT_EQ(r.mayEdit, c.mayEdit);
    EXPECT_EQ(r.mayDelete, c.mayDelete);
  }
  // The list is process-wide, so it is cleared for later tests; "dba" then loses the role at once.
  SetAdministrators({});
  EXPECT_FALSE(IsAdministrator("dba"));
  EXPECT_TRUE(IsAdministrator("root"));
}

// Opening a report to edit it is not the right to save over it.
TEST(ReportRightsTest, TheRightToReplaceASavedReport) {
  struct Case {
    const char* what;
    const char* user;
    const char* author;
    bool published, readonly, fileReadOnly;
    // For someone else's published report these two differ: "clerk" may open root's report in the
    // designer but may not save over it.
    bool mayEdit, mayReplace;
  } cases[] = {
      {"the author", "clerk", "clerk", false, true, false, true, true},
      {"someone else's published report", "clerk", "root", true, false, false, true, false},
      {"the administrator", "root", "clerk", false, true, false, true, true},
      {"no author: anyone's", "clerk", "", true, false, false, true, true},
      {"no author but marked read-only", "clerk", "", true, true, false, true, false},
      {"the author's name matches exactly", "clerk", "Clerk", true, false, false, true, false},
      {"a read-only file", "clerk", "clerk", false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWrenReport report;
    report.author = c.author;
    report.database = "shop";
    report.published = c.published;
    report.readonly = c.readonly;
    // Every report here is in "shop", which every user sees, so the database never decides a row.
    const TReportRights r = ReportRights(report, c.fileReadOnly, c.user, {"shop"});
    EXPECT_EQ(r.mayEdit, c.mayEdit);
    EXPECT_EQ(r.mayReplace, c.mayReplace);
  }
}

TEST(ReportRightsTest, ReportNamesFromRequests) {
  test::TTestHome home;
  const std::string folder = home.Path() + "reports/";
  // The mixed case matters: "sales.xml" and "SALES" must both lead to this file, with the name
  // returned as it is spelled on disk.
  home.WriteFile("reports/Sales.XML", "x");
  home.WriteFile("reports/sales.2024.xml", "x");
  home.WriteFile("reports/plain", "x");
  home.WriteFile("reports/.xml", "x");
  // This file really exists one level above the folder, so "../outside" has to be refused for its
  // path and not because nothing is there.
  home.WriteFile("outside.xml", "x");
  struct Case {
    const char* name;
    const char* file;  // "" for none
  } cases[] = {
      {"Sales.XML", "Sales.XML"},
      {"sales.xml", "Sales.XML"},
      {"SALES", "Sales.XML"},
      // The extension is added, never put in place of a dot in the name.
      {"sales.2024", "sales.2024.xml"},
      {"plain", ""},
      {"", ""},
      {".xml", ""},
      {"../outside", ""},
      {"..", ""},
      {"a/b", ""},
      {"a\\b", ""},
      {"c:d", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> file = ReportFileOf(folder, c.name);
    if (*c.file) {
      ASSERT_TRUE(file);
      // Only the last part is compared, because the test home's path is not known in advance.
      EXPECT_EQ(fs::path(*file).filename().string(), c.file);
    } else {
      EXPECT_FALSE(file);
    }
  }
  EXPECT_FALSE(ReportFileOf("", "Sales"));  // no reports folder: no file
}

TEST(ReportRightsTest, AFileWithoutWriteBitIsReadOnly) {
  test::TTestHome home;
  home.WriteFile("r.xml", "x");
  const std::string path = home.Path() + "r.xml";
  EXPECT_FALSE(IsFileReadOnly(path));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(IsFileReadOnly(path));
  // A file that does not exist counts as read-only too, and by the table of rights above that
  // means neither editing nor deleting.
  EXPECT_TRUE(IsFileReadOnly(home.Path() + "missing.xml"));
}

}  // namespace
