// Where the designer's saves go, over HTTP: Save writes back to the report
// file that was opened (not to a file named after the report's internal
// name), a new report's first Save asks for a name, the list then says where
// the work went; and who may replace a saved report: Save and Save As over
// an existing file need the right to replace it (its author, the
// administrator, anyone when it has no author and is not read-only), saving
// never changes an existing report's author, and "loadlink" loads only from
// reports the user sees. Opening another report while the working copy holds
// unsaved work asks first, and the list names the report that is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/WrenReport.h"
#include "tests/http/DesignerSession.h"

using namespace orv;
using namespace orv::test;
namespace fs = std::filesystem;

namespace {

class SaveTargetTest : public TDesignerSession {
 protected:
  // A report file of the shop database with its customers table (and
  // orders linked to it when linked), written as reports/fileName.
  void WriteShopReport(const std::string& fileName, const std::string& internalName,
                       const std::string& author, bool published, bool readonly = false,
                       bool linked = false) {
    TWrenReport report;
    report.ApplyNewReportDefaults();
    report.name = internalName;
    report.author = author;
    report.database = "shop";
    report.published = published;
    report.readonly = readonly;
    report.tables.Add().tablename = "customers";
    if (linked) {
      report.tables.Add().tablename = "orders";
      report.tables.ItemAt(0)->links.Add("orders", "customer_id", "join", "customer_id");
    }
    TWRDataField& item = report.body.datafields.Add();
    item.table = "customers";
    item.name = "name";
    item.xpos = "0";
    item.ypos = "0";
    const std::string folder = Reports() + "writing/";
    fs::create_directories(folder);
    ASSERT_TRUE(report.WriteWorkingCopy(folder));
    fs::rename(folder + "TempReport.xml", Reports() + fileName);
    fs::remove(folder);
  }
  std::unique_ptr<TWrenReport> Saved(const std::string& fileName) {
    auto report = std::make_unique<TWrenReport>();
    EXPECT_TRUE(report->ReadFile(Reports() + fileName)) << fileName;
    return report;
  }
  std::string Open(const std::string& fileName) {
    auto res = Get("?reportname=" + fileName + "&reportoption=edit");
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }
  std::string AddLabel(const std::string& text) {
    return Post({{"mainpage", "layout"}, {"newfieldtype", "label"}, {"labelname", text}});
  }
  static bool HasLabel(const TWrenReport& report, const std::string& text) {
    for (const auto& item : report.header.labelfields)
      if (item->usertext == text) return true;
    return false;
  }
  // The report files of the reports folder.
  int ReportFileCount() const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(Reports()))
      n += entry.path().extension() == ".xml";
    return n;
  }
};

TEST_F(SaveTargetTest, SaveWritesBackToTheFileThatWasOpened) {
  Start();
  WriteShopReport("Customers.xml", "Customer List", kRootUser, true);
  EXPECT_TRUE(Has(Open("Customers.xml"), "<title>Report Create</title>"));
  AddLabel("Edited");
  const std::string page = Post({{"programbutton", "save"}});
  EXPECT_TRUE(Has(page, kListTitle));
  EXPECT_TRUE(Has(page, "<p id=\"reportnotice\">Saved as Customers</p>"));
  EXPECT_TRUE(HasLabel(*Saved("Customers.xml"), "Edited"));
  EXPECT_FALSE(fs::exists(Reports() + "Customer List.xml"));
  EXPECT_EQ(ReportFileCount(), 1);

  // Opened in another letter case, the file keeps its own name.
  Open("CUSTOMERS.XML");
  AddLabel("Again");
  EXPECT_TRUE(Has(Post({{"programbutton", "save"}}), "Saved as Customers"));
  EXPECT_TRUE(HasLabel(*Saved("Customers.xml"), "Again"));
  EXPECT_EQ(ReportFileCount(), 1);
}

TEST_F(SaveTargetTest, ANewReportsFirstSaveAsksForItsName) {
  Start();
  CreateReport();
  AddLabel("Fresh");
  std::string page = Post({{"programbutton", "save"}});
  EXPECT_TRUE(Has(page, "<title>Save Report Data</title>"));
  EXPECT_TRUE(Has(page, "name=\"reportfilename\""));
  EXPECT_EQ(ReportFileCount(), 0);
  page = Post({{"programbutton", "savereport"}, {"reportfilename", "Fresh Report"}});
  EXPECT_TRUE(Has(page, "<p id=\"reportnotice\">Saved as Fresh Report</p>"));
  EXPECT_TRUE(HasLabel(*Saved("Fresh Report.xml"), "Fresh"));
}

// The takeover replayed as the clerk: root's published report may be opened
// and changed, but not saved over; Save As under a new name makes the
// clerk's own report.
TEST_F(SaveTargetTest, AnotherUsersReportIsNotReplacedNorTakenOver) {
  Start("", "clerk", "clerk-pass");
  WriteShopReport("Shared.xml", "Shared", kRootUser, true);
  const std::string before = ReadFile(Reports() + "Shared.xml");
  EXPECT_TRUE(Has(Open("Shared.xml"), "<title>Report Create</title>"));
  AddLabel("Clerk was here");

  std::string page = Post({{"programbutton", "save"}});
  EXPECT_TRUE(Has(page, "Error 903 : Unable to copy report file; you may not replace Shared.xml"));
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  page = Post({{"programbutton", "savereport"}, {"reportfilename", "shared"}});
  EXPECT_TRUE(Has(page, "Error 903"));
  EXPECT_EQ(ReadFile(Reports() + "Shared.xml"), before);
  EXPECT_TRUE(fs::exists(WorkingCopy())) << "the work is kept for a save under another name";

  page = Post({{"programbutton", "savereport"}, {"reportfilename", "Mine"}});
  EXPECT_TRUE(Has(page, "Saved as Mine"));
  auto mine = Saved("Mine.xml");
  EXPECT_EQ(mine->author, "clerk");
  EXPECT_TRUE(HasLabel(*mine, "Clerk was here"));
  EXPECT_EQ(ReadFile(Reports() + "Shared.xml"), before);

  // Marked read-only and without an author, a report is nobody's to replace.
  WriteShopReport("Frozen.xml", "Frozen", "", true, true);
  const std::string frozen = ReadFile(Reports() + "Frozen.xml");
  Open("Mine.xml");
  page = Post({{"programbutton", "savereport"}, {"reportfilename", "Frozen"}});
  EXPECT_TRUE(Has(page, "Error 903"));
  EXPECT_EQ(ReadFile(Reports() + "Frozen.xml"), frozen);
}

// Saving never changes an existing report's author: a report without one
// stays without one, and the administrator's save keeps the clerk's name.
TEST_F(SaveTargetTest, SavingKeepsTheAuthorOfAnExistingReport) {
  Start("", "clerk", "clerk-pass");
  WriteShopReport("Common.xml", "Common", "", true);
  Open("Common.xml");
  AddLabel("Anyone's");
  EXPECT_TRUE(Has(Post({{"programbutton", "save"}}), "Saved as Common"));
  auto common = Saved("Common.xml");
  EXPECT_EQ(common->author, "");
  EXPECT_TRUE(HasLabel(*common, "Anyone's"));

  WriteShopReport("Clerks.xml", "Clerks", "clerk", false);
  session_ = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(session_.empty());
  client_->set_default_headers({});
  Open("Clerks.xml");
  AddLabel("Seen by root");
  EXPECT_TRUE(Has(Post({{"programbutton", "save"}}), "Saved as Clerks"));
  auto clerks = Saved("Clerks.xml");
  EXPECT_EQ(clerks->author, "clerk");
  EXPECT_TRUE(HasLabel(*clerks, "Seen by root"));
  // Save As onto it as well.
  Open("Common.xml");
  EXPECT_TRUE(Has(Post({{"programbutton", "savereport"}, {"reportfilename", "clerks"}}),
                  "Saved as Clerks"));
  EXPECT_EQ(Saved("Clerks.xml")->author, "clerk");
}

// "loadlink" as the clerk: the links of root's unpublished report are
// neither offered nor loaded; a published one's are.
TEST_F(SaveTargetTest, LinksLoadOnlyFromReportsTheUserSees) {
  Start("", "clerk", "clerk-pass");
  WriteShopReport("Hidden.xml", "Hidden", kRootUser, false, false, true);
  WriteShopReport("Open.xml", "Open", kRootUser, true, false, true);
  WriteShopReport("Mine.xml", "Mine", "clerk", false);
  Open("Mine.xml");
  const std::string page = Post({{"mainpage", "tables"}, {"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "<option>Open.xml</option>"));
  EXPECT_FALSE(Has(page, "Hidden.xml"));

  Command("loadlink", {{"relatedreportlist", "Hidden.xml"}});
  EXPECT_EQ(Model()->tables.Count(), 1);
  Command("loadlink", {{"relatedreportlist", "open.xml"}});
  EXPECT_EQ(Model()->tables.Count(), 2);
}

TEST_F(SaveTargetTest, OpeningAnotherReportWithUnsavedWorkAsksFirst) {
  Start();
  WriteShopReport("Customers.xml", "Customers", kRootUser, true);
  WriteShopReport("Other.xml", "Other", kRootUser, true);
  Open("Customers.xml");
  // Opened and not changed: nothing is at stake.
  auto list = Get("?view=1");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body, "<p id=\"openreport\">In the designer: <b>Customers</b></p>"));
  AddLabel("Unsaved");
  list = Get("?view=1");
  ASSERT_TRUE(list);
  EXPECT_TRUE(Has(list->body,
                  "<p id=\"openreport\">In the designer: <b>Customers</b> (unsaved changes)</p>"));

  // Edit on another report: a page names the open one, the work stays.
  std::string page = Open("Other.xml");
  EXPECT_TRUE(Has(page, "<title>Unsaved Changes</title>"));
  EXPECT_TRUE(Has(page, "<b>Customers</b> has changes in the designer that are not saved"));
  EXPECT_TRUE(Has(page, "<b>Other</b>"));
  EXPECT_TRUE(Has(page, "reportoption=edit&amp;discard=t"));
  EXPECT_TRUE(Has(page, "?editing=t&amp;programbutton=save"));
  EXPECT_TRUE(HasLabel(*Model(), "Unsaved"));
  // Edit on the open report goes back to it with its work.
  page = Open("customers.xml");
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  EXPECT_TRUE(HasLabel(*Model(), "Unsaved"));

  // Save from the question: written back to the open report's file.
  auto saved = Get("?editing=t&programbutton=save");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Has(saved->body, "Saved as Customers"));
  EXPECT_TRUE(HasLabel(*Saved("Customers.xml"), "Unsaved"));

  // Discard: the other report replaces the work.
  Open("Customers.xml");
  AddLabel("Dropped");
  EXPECT_TRUE(Has(Open("Other.xml"), "<title>Unsaved Changes</title>"));
  page = Open("Other.xml&discard=t");
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  EXPECT_FALSE(HasLabel(*Model(), "Dropped"));
  EXPECT_EQ(Model()->name, "Other");
  EXPECT_FALSE(HasLabel(*Saved("Customers.xml"), "Dropped"));
}

}  // namespace
