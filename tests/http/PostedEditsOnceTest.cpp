// The designer's posted edits over HTTP, once a request whatever path the
// request takes: Save, Save As, Save under a name, Report Preview, a preview
// that fails (error 806), the report settings save, and a command posted
// together with a program button. Each path gets the same edit: the first
// of three report-header fields deleted and the second dropped on the
// report footer. Applied twice, the second pass would find the renumbered
// items under the posted names and delete or move the wrong ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/WrenReport.h"
#include "tests/http/DesignerSession.h"

using namespace orv;
using namespace orv::test;
namespace fs = std::filesystem;

namespace {

class PostedEditsOnceTest : public TDesignerSession {
 protected:
  // "Once.xml": part_id, name and price of parts in the report header and
  // the part's name and the stock's quantity in the body. linked: parts is linked to stock;
  // without that link the quantity cannot be queried (error 806).
  void WriteOnce(bool linked) {
    TWrenReport report;
    report.ApplyNewReportDefaults();
    report.name = "Once";
    report.author = kRootUser;
    report.database = kDatabase;
    report.tables.Add().tablename = "suppliers";
    report.tables.Add().tablename = "parts";
    report.tables.Add().tablename = "stock";
    report.tables.ItemAt(0)->links.Add("parts", "supplier_id", "join", "supplier_id");
    if (linked) report.tables.ItemAt(1)->links.Add("stock", "part_id", "join", "part_id");
    int x = 0;
    for (const char* name : {"part_id", "name", "price"}) {
      TWRDataField& item = report.header.datafields.Add();
      item.table = "parts";
      item.name = name;
      item.xpos = std::to_string(x += 100);
      item.ypos = "0";
    }
    for (const char* table : {"parts", "stock"}) {
      TWRDataField& item = report.body.datafields.Add();
      item.table = table;
      item.name = table == std::string("parts") ? "name" : "qty";
      item.xpos = std::to_string(x += 100);
      item.ypos = "0";
    }
    ASSERT_TRUE(report.WriteWorkingCopy(Reports()));
    fs::rename(Reports() + "TempReport.xml", Reports() + "Once.xml");
  }

  // Opens "Once.xml" for editing.
  void OpenOnce(bool linked = true) {
    Start();
    WriteOnce(linked);
    auto res = Get("?reportname=Once.xml&reportoption=edit");
    ASSERT_TRUE(res);
    ASSERT_TRUE(Has(res->body, "<title>Report Create</title>"));
  }

  // The layout page's fields: headerfield1 deleted, headerfield2 dropped on
  // the report footer, headerfield3 where it was; with the extra fields.
  static TFields DeleteAndMove(TFields extra) {
    TFields fields = {
        {"mainpage", "layout"}, {"headerfield1delete", "true"},    {"headerfield1x", "130"},
        {"headerfield1y", "0"}, {"headerfield1section", "header"}, {"headerfield2x", "230"},
        {"headerfield2y", "4"}, {"headerfield2section", "footer"}, {"headerfield3x", "330"},
        {"headerfield3y", "0"}, {"headerfield3section", "header"}};
    fields.insert(fields.end(), extra.begin(), extra.end());
    return fields;
  }

  // The report after the edit applied once: price alone in the header, name
  // alone in the report footer.
  static void ExpectAppliedOnce(const TWrenReport& report) {
    std::vector<std::string> header, footer;
    for (const auto& item : report.header.datafields) header.push_back(item->name);
    for (const auto& item : report.footer.datafields) footer.push_back(item->name);
    EXPECT_EQ(header, std::vector<std::string>{"price"});
    EXPECT_EQ(footer, std::vector<std::string>{"name"});
    EXPECT_EQ(report.body.datafields.Count(), 2);
  }

  static std::unique_ptr<TWrenReport> Read(const std::string& path) {
    auto report = std::make_unique<TWrenReport>();
    EXPECT_TRUE(report->ReadFile(path)) << path;
    return report;
  }
};

TEST_F(PostedEditsOnceTest, SaveAppliesThemOnce) {
  OpenOnce();
  const std::string page = Post(DeleteAndMove({{"programbutton", "save"}}));
  EXPECT_TRUE(Has(page, kListTitle));
  ExpectAppliedOnce(*Read(Reports() + "Once.xml"));
}

TEST_F(PostedEditsOnceTest, SaveAsPageAppliesThemOnce) {
  OpenOnce();
  const std::string page = Post(DeleteAndMove({{"programbutton", "saveas"}}));
  EXPECT_TRUE(Has(page, "<title>Save Report Data</title>"));
  ExpectAppliedOnce(*Model());
}

TEST_F(PostedEditsOnceTest, SaveUnderANameAppliesThemOnce) {
  OpenOnce();
  const std::string page =
      Post(DeleteAndMove({{"programbutton", "savereport"}, {"reportfilename", "Twice"}}));
  EXPECT_TRUE(Has(page, kListTitle));
  ExpectAppliedOnce(*Read(Reports() + "Twice.xml"));
}

TEST_F(PostedEditsOnceTest, PreviewAppliesThemOnce) {
  OpenOnce();
  const std::string page = Post(DeleteAndMove({{"programbutton", "preview"}}));
  EXPECT_TRUE(Has(page, "id=\"reportstatus\"")) << page.substr(page.find("rror"), 300);
  ExpectAppliedOnce(*Model());
}

TEST_F(PostedEditsOnceTest, FailedPreviewAppliesThemOnce) {
  OpenOnce(false);
  const std::string page = Post(DeleteAndMove({{"programbutton", "preview"}}));
  EXPECT_TRUE(Has(page, "Error 806")) << page.substr(page.find("rror"), 300);
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  ExpectAppliedOnce(*Model());
}

TEST_F(PostedEditsOnceTest, SettingsSaveAppliesThemOnce) {
  OpenOnce();
  const std::string page = Post(
      DeleteAndMove({{"programbutton", "savesettings"}, {"reportcommentsedit", "Checked once"}}));
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  auto model = Model();
  ExpectAppliedOnce(*model);
  EXPECT_EQ(model->comments, "Checked once");
}

// A command posted with a program button is carried out once: one label, a
// suppress toggle that stays toggled.
TEST_F(PostedEditsOnceTest, ACommandWithAProgramButtonIsCarriedOutOnce) {
  OpenOnce();
  Post({{"programbutton", "save"}, {"newfieldtype", "label"}, {"labelname", "Once"}});
  auto saved = Read(Reports() + "Once.xml");
  int labels = 0;
  for (const auto& item : saved->header.labelfields) labels += item->usertext == "Once";
  EXPECT_EQ(labels, 1);

  Get("?reportname=Once.xml&reportoption=edit");
  Post({{"programbutton", "save"}, {"suppress", "body"}});
  EXPECT_TRUE(Read(Reports() + "Once.xml")->body.suppressgroup);

  Get("?reportname=Once.xml&reportoption=edit");
  Post({{"programbutton", "saveas"}, {"suppress", "footer"}});
  EXPECT_TRUE(Model()->footer.suppressgroup);
}

}  // namespace
