// The designer's Undo and Redo over HTTP against the private test database:
// a change undone restores the working copy byte for byte and redone applies
// it again; the page's other fields posted with Undo are not applied; a new
// change drops the redo steps; the last 50 steps are kept; the layout page's
// Save is one step, choosing items is none; Save, Save As, clearing the
// working copy and opening a report start a new history; the toolbar shows
// what can be stepped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/WrenReport.h"
#include "tests/http/DesignerSession.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

constexpr const char* kUndoEnabled =
    "<a class=\"mainbutton\" id=\"undobutton\" href=\"javascript: mainSubmit('undo');\" "
    "title=\"Undo the last change (Ctrl+Z)\">Undo</a>";
constexpr const char* kUndoDisabled =
    "<span class=\"mainbutton disabledbutton\" id=\"undobutton\" aria-disabled=\"true\" "
    "title=\"Nothing to undo\">Undo</span>";
constexpr const char* kRedoEnabled =
    "<a class=\"mainbutton\" id=\"redobutton\" href=\"javascript: mainSubmit('redo');\" "
    "title=\"Redo the change undone last (Ctrl+Shift+Z)\">Redo</a>";
constexpr const char* kRedoDisabled =
    "<span class=\"mainbutton disabledbutton\" id=\"redobutton\" aria-disabled=\"true\" "
    "title=\"Nothing to redo\">Redo</span>";

class DesignerUndoTest : public TDesignerSession {
 protected:
  std::string Undo(TFields fields = {}) {
    fields.emplace_back("programbutton", "undo");
    return Post(fields);
  }
  std::string Redo(TFields fields = {}) {
    fields.emplace_back("programbutton", "redo");
    return Post(fields);
  }
  // The box of suppliers moved to x on the Tables tab: one change each.
  std::string MoveBox(int x) {
    return Post({{"suppliers_xpos", std::to_string(x)}, {"suppliers_ypos", "20"}});
  }
  // How many versions the session's history keeps on disk.
  int KeptVersions() const {
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(SessionFolder() + "history", ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("v") && name.ends_with(".xml")) ++n;
    }
    return n;
  }
  // Whether the page's toolbar offers Undo and Redo.
  static void ExpectToolbar(const std::string& page, bool undo, bool redo) {
    EXPECT_TRUE(Has(page, undo ? kUndoEnabled : kUndoDisabled)) << "undo " << undo;
    EXPECT_TRUE(Has(page, redo ? kRedoEnabled : kRedoDisabled)) << "redo " << redo;
  }
};

TEST_F(DesignerUndoTest, UndoRestoresTheFileByteForByteAndRedoAppliesTheChangeAgain) {
  Start();
  std::string page = CreateReport();
  ExpectToolbar(page, false, false);
  // A report written by hand, as the designer never writes it: Undo gives
  // back these very bytes.
  const std::string handWritten =
      ReportWithStructure(Table("suppliers", "", "30", "20"), kDatabase) + "\r\n\r\n";
  WriteWorkingCopy(handWritten);
  page = Command("addtable", {{"indexselector", "parts"}});
  ExpectToolbar(page, true, false);
  const std::string changed = WorkingCopyText();
  ASSERT_NE(changed, handWritten);
  EXPECT_EQ(Model()->tables.Count(), 2);

  // The fields posted with Undo belong to the page it leaves: none applies.
  page = Undo({{"newfieldtype", "addtable"}, {"indexselector", "stock"}, {"suppliers_xpos", "99"}});
  EXPECT_EQ(WorkingCopyText(), handWritten);
  ExpectToolbar(page, false, true);
  EXPECT_TRUE(Has(page, "<span> </span>")) << "no error";
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Tables</a></li>"));

  page = Redo({{"newfieldtype", "addtable"}, {"indexselector", "stock"}});
  EXPECT_EQ(WorkingCopyText(), changed);
  ExpectToolbar(page, true, false);

  // With nothing left to step, the buttons change nothing.
  Redo();
  EXPECT_EQ(WorkingCopyText(), changed);
  Undo();
  page = Undo();
  EXPECT_EQ(WorkingCopyText(), handWritten);
  ExpectToolbar(page, false, true);

  // Undo and Redo are changes: without the page's token they are refused.
  auto refused = PostForm(*client_, "/", {{"programbutton", "redo"}, {"csrftoken", "forged"}},
                          {{"Cookie", Cookies()}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(Has(refused->body, "<title>Report Create</title>"));
  EXPECT_EQ(WorkingCopyText(), handWritten);
}

// The criteria editor shows what was typed while it is open; after Undo it
// shows the criteria of the version stepped to, not the text posted with it.
TEST_F(DesignerUndoTest, ThePageAfterAStepShowsTheVersionSteppedTo) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "parts"}});
  const TFields criteria = {{"mainpage", "fields"},
                            {"formulaselectpage", "criteria"},
                            {"formulatype", "criteria"},
                            {"criteriaedit", "t"}};
  auto save = [&](const std::string& text) {
    TFields fields = criteria;
    fields.emplace_back("formulaedittype", "savecriteria");
    fields.emplace_back("formulaeditor", text);
    return Post(fields);
  };
  save("{parts.price} > 1");
  save("{parts.price} > 2");
  const auto editorWith = [](const std::string& text) { return ">" + text + "</textarea>"; };
  TFields typed = criteria;
  typed.emplace_back("formulaeditor", "{parts.price} > 99");
  EXPECT_TRUE(Has(Post(typed), editorWith("{parts.price} &gt; 99"))) << "typed, not saved";
  std::string page = Undo(typed);
  EXPECT_EQ(Model()->RecordCriteria, "{parts.price} > 1");
  EXPECT_TRUE(Has(page, editorWith("{parts.price} &gt; 1")));
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Fields</a></li>"));
  page = Redo(typed);
  EXPECT_TRUE(Has(page, editorWith("{parts.price} &gt; 2")));
}

// A history changed outside the designer is not trusted: Undo changes
// nothing, and the page says the history was started anew.
TEST_F(DesignerUndoTest, ATamperedHistoryIsResetAndThePageSaysSo) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "parts"}});
  Command("addtable", {{"indexselector", "stock"}});
  const std::string before = WorkingCopyText();
  for (const auto& entry : fs::directory_iterator(SessionFolder() + "history")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("v") && name.ends_with(".xml"))
      std::ofstream(entry.path()) << "<report><name>planted</name></report>";
  }
  const std::string page = Undo();
  EXPECT_EQ(WorkingCopyText(), before) << "nothing was undone";
  EXPECT_TRUE(Has(page,
                  "Error 904 : Cannot read from file; the undo history was damaged and "
                  "has been started anew"))
      << page;
  ExpectToolbar(page, false, false);
}

TEST_F(DesignerUndoTest, ANewChangeAfterAnUndoDropsTheRedoSteps) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});
  MoveBox(100);
  MoveBox(200);
  const std::string at100 = [&] {
    Undo();
    return WorkingCopyText();
  }();
  EXPECT_EQ(Model()->tables.FindByName("suppliers")->left, "100");
  std::string page = MoveBox(300);
  ExpectToolbar(page, true, false);
  page = Redo();
  EXPECT_EQ(Model()->tables.FindByName("suppliers")->left, "300") << "the step to 200 is gone";
  page = Undo();
  EXPECT_EQ(WorkingCopyText(), at100);
  ExpectToolbar(page, true, true);
}

TEST_F(DesignerUndoTest, TheLast50StepsAreKeptAndTheOldestDropped) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});
  MoveBox(1000);
  const std::string first = WorkingCopyText();  // the oldest step that stays
  for (int x = 1; x <= 50; ++x) MoveBox(1000 + x);
  EXPECT_EQ(Model()->tables.FindByName("suppliers")->left, "1050");

  int undone = 0;
  for (; undone < 60; ++undone) {
    const std::string before = WorkingCopyText();
    Undo();
    if (WorkingCopyText() == before) break;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(WorkingCopyText(), first) << "the table added and the first move are out of reach";
  int redone = 0;
  while (redone < 60) {
    const std::string before = WorkingCopyText();
    Redo();
    if (WorkingCopyText() == before) break;
    ++redone;
  }
  EXPECT_EQ(redone, 50);
  EXPECT_EQ(Model()->tables.FindByName("suppliers")->left, "1050");
}

TEST_F(DesignerUndoTest, TheLayoutSaveIsOneStepAndChoosingItemsNone) {
  Start();
  CreateReport();
  TWrenReport report;
  report.ApplyNewReportDefaults();
  report.author = kRootUser;
  report.database = kDatabase;
  report.tables.Add().tablename = "parts";
  report.body.height = "8";
  for (const char* name : {"name", "price"}) {
    TWRDataField& item = report.body.datafields.Add();
    item.table = "parts";
    item.name = name;
    item.xpos = "10";
    item.ypos = "0";
  }
  WriteWorkingCopy(report);
  const std::string start = WorkingCopyText();
  const TFields layout = {{"mainpage", "layout"}};

  // The moves made on the page arrive in one Save: one Undo takes them back.
  TFields save = layout;
  for (auto [field, value] :
       std::vector<std::pair<const char*, const char*>>{{"bodyfield1x", "130"},
                                                        {"bodyfield1y", "4"},
                                                        {"bodyfield1section", "body"},
                                                        {"bodyfield2x", "330"},
                                                        {"bodyfield2y", "0"},
                                                        {"bodyfield2section", "body"},
                                                        {"bodyfield2bold", "true"},
                                                        {"savechanges", "true"}})
    save.emplace_back(field, value);
  std::string page = Post(save);
  auto model = Model();
  EXPECT_EQ(model->body.datafields.ItemAt(0)->xpos, "100");
  EXPECT_EQ(model->body.datafields.ItemAt(1)->xpos, "300");
  ExpectToolbar(page, true, false);

  // An item chosen on the page is written, but is no step of its own.
  TFields choose = layout;
  choose.emplace_back("bodyfield1selected", "true");
  choose.emplace_back("savechanges", "true");
  Post(choose);
  EXPECT_TRUE(Model()->body.datafields.ItemAt(0)->selected);
  const std::string chosen = WorkingCopyText();

  TFields undo = layout;
  undo.emplace_back("bodyfield1x", "500");
  page = Undo(undo);
  EXPECT_EQ(WorkingCopyText(), start);
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Layout</a></li>"));
  ExpectToolbar(page, false, true);
  Redo(layout);
  EXPECT_EQ(WorkingCopyText(), chosen);
}

// Each way of ending or replacing the working copy forgets its steps.
TEST_F(DesignerUndoTest, SaveSaveAsClearingAndOpeningStartANewHistory) {
  Start();
  home_.WriteFile("reports/Kept.xml", ReportWithStructure(Table("parts"), kDatabase));
  struct Case {
    const char* name;
    TFields fields;  // the request that ends the history
    bool query;      // sent as a link rather than posted
  } cases[] = {
      {"save", {{"programbutton", "save"}}, false},
      {"save as", {{"programbutton", "savereport"}, {"reportfilename", "Other"}}, false},
      {"clear", {{"cleartemp", "t"}}, true},
      // Over unsaved work, once the user chose to discard it.
      {"open", {{"reportname", "Kept.xml"}, {"reportoption", "edit"}, {"discard", "t"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (fs::exists(WorkingCopy())) fs::remove(WorkingCopy());
    CreateReport();
    Post({{"programbutton", "savesettings"}, {"reportcommentsedit", "a note"}});
    Command("addtable", {{"indexselector", "suppliers"}});
    Undo();
    ExpectToolbar(Post({}), true, true);
    ASSERT_GT(KeptVersions(), 0);
    // Save writes back to the report the working copy was opened from; the
    // others name their report themselves.
    if (std::string(c.name) == "save")
      home_.WriteFile(fs::relative(SessionFolder(), home_.Path()).string() + "/TempReport.opened",
                      "Named.xml");
    if (c.query) {
      std::string query = "?";
      for (const auto& [name, value] : c.fields) query += name + "=" + value + "&";
      ASSERT_TRUE(Get(query));
    } else {
      Post(c.fields);
    }
    EXPECT_EQ(fs::exists(WorkingCopy()), std::string(c.name) == "open");
    EXPECT_EQ(KeptVersions(), 0);
    if (!fs::exists(WorkingCopy())) continue;
    const std::string text = WorkingCopyText();
    ExpectToolbar(Post({}), false, false);
    Undo();
    EXPECT_EQ(WorkingCopyText(), text);
  }
}

}  // namespace
