// The designer over HTTP against the private test database: a new report on
// the Tables tab, tables and links with every refusal, validation, the
// diagram's layout and boxes, related reports, the report settings, field
// repair after a column is dropped, save, save as, View Source and Exit.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "tests/http/DesignerSession.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

using DesignerTest = TDesignerSession;

// The requests of one session take turns at its working copy: none of many
// changes made at once is lost.
TEST_F(DesignerTest, ManyChangesOfOneSessionAtOnceAreAllKept) {
  Start();
  // The working copy must exist before the threads start, because each post reads it, adds to it
  // and writes it back.
  CreateReport();
  // 80 posts from 16 connections at once (below the server's cap on the
  // connections of one address).
  constexpr int kConnections = 16, kPostsEach = 5, kPosts = kConnections * kPostsEach;
  std::vector<std::thread> posts;
  std::atomic<int> answered{0};
  for (int i = 0; i < kConnections; ++i) {
    posts.emplace_back([&] {
      // A client per thread lets the posts overlap. The new client has not signed in, so it
      // borrows the change token of client_, while Cookies() supplies the session. The threads
      // only read the fixture's members and count in an atomic, so they need no lock.
      auto client = server_->Client();
      SetToken(*client, TokenOf(*client_));
      for (int n = 0; n < kPostsEach; ++n) {
        auto res = PostForm(*client, "/", {{"newfieldtype", "addbox"}}, {{"Cookie", Cookies()}});
        if (res && res->status == 200) ++answered;
      }
    });
  }
  // All threads are joined before the results are read, since the working copy is final only then.
  // A std::thread destroyed while still joinable would also end the program.
  for (std::thread& post : posts) post.join();
  // 16 connections times 5 posts makes 80. This count comes first so that a refused post can be
  // told from a lost change: 80 answers with fewer than 80 boxes means that one post overwrote
  // another's work.
  EXPECT_EQ(answered.load(), kPosts);
  EXPECT_EQ(Model()->header.boxfields.Count(), kPosts);
  // Each change is a step of the history.
  EXPECT_TRUE(Has(Post({{"mainpage", "layout"}}), "Undo the last change (Ctrl+Z)"));
}

// A saved report is the server's alone; the working copy's name is no
// report's.
TEST_F(DesignerTest, ASavedReportIsPrivateAndTempReportIsNoName) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});
  // The name is tried bare, with its extension and in capitals, so the refusal must ignore both
  // case and a given ".xml".
  for (const char* name : {"TempReport", "tempreport.xml", "TEMPREPORT.XML"}) {
    SCOPED_TRACE(name);
    const std::string page = Post({{"programbutton", "savereport"}, {"reportfilename", name}});
    EXPECT_TRUE(Has(page, "Error 903 : ")) << page;
    // The page's error alone does not prove that nothing was written, so the folder is searched
    // after each name for a report file of any name.
    for (const auto& entry : fs::directory_iterator(Reports()))
      EXPECT_FALSE(EndsText(entry.path().string(), ".xml")) << entry.path();
  }
  Post({{"programbutton", "savereport"}, {"reportfilename", "Mine"}});
  ASSERT_TRUE(fs::exists(Reports() + "Mine.xml"));
  // The mask keeps the nine permission bits and drops special bits such as setuid. The rest must
  // equal 0600 exactly, so one readable bit for the group or for others fails the test.
  EXPECT_EQ(fs::status(Reports() + "Mine.xml").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The first half checks the page and the stored report of a new design, the second half the
// refusal of a database name that cannot be opened.
TEST_F(DesignerTest, ANewReportOpensOnTheTablesTab) {
  Start();
  const std::string page = CreateReport();
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Tables</a></li>"));
  EXPECT_TRUE(Has(page, "<body onload=\"updatelinking()\">"));
  EXPECT_TRUE(Has(page, "src=\"linkImages.js\""));
  EXPECT_TRUE(Has(page, "<option value=\"suppliers\">suppliers</option>"));
  EXPECT_TRUE(Has(page, "title=\"View report preview\" accesskey=\"p\">Report Preview</a>"));
  // An empty span is how the page shows that there is no error. The later tests use the same text
  // as their sign of success.
  EXPECT_TRUE(Has(page, "<span> </span>")) << "no error";
  // The model is read from the file on disk, so these checks cover what was stored and not what
  // the page displays.
  auto model = Model();
  EXPECT_EQ(model->database, kDatabase);
  EXPECT_EQ(model->author, kRootUser);

  // A database the user does not have is refused; a database the server
  // cannot open shows error 100 with its name.
  fs::remove(WorkingCopy());
  // The encoded name decodes to a closing database tag, which would end the element early if it
  // were stored as it is. The working copy was removed just before, so its absence afterwards
  // shows that the refused request created none. The page must show the name escaped.
  auto res = Get("?createreport=t&databasename=%3C%2Fdatabase%3E");
  ASSERT_TRUE(res);
  EXPECT_FALSE(fs::exists(WorkingCopy()));
  EXPECT_TRUE(Has(res->body, "Error 100 : Unknown Database Error; &lt;/database&gt;"));
}

// One report is carried through the whole test, so the order of the steps matters: the links need
// the tables added before them, and the later checks count what the earlier commands left.
TEST_F(DesignerTest, TablesAndLinksWithTheirErrors) {
  Start();
  CreateReport();
  // Each step builds on the ones before it. A selector such as "parts.byid" names a table and an
  // index, and "Parts" is refused after it because table names are compared without regard to
  // case. The error is matched as the start of the message, so "Error 311" leaves the rest of the
  // text open.
  struct Step {
    const char* name;
    std::string command;
    TFields fields;
    std::string error;  // "" for none
  } steps[] = {
      {"add suppliers", "addtable", {{"indexselector", "suppliers"}}, ""},
      {"add parts", "addtable", {{"indexselector", "parts.byid"}}, ""},
      {"a table twice",
       "addtable",
       {{"indexselector", "Parts"}},
       "Error 310 : Table already exists; Parts"},
      {"a table the database lacks", "addtable", {{"indexselector", "nosuch"}}, "Error 311"},
      {"add stock", "addtable", {{"indexselector", "stock"}}, ""},
      {"an empty selection",
       "addlink",
       {{"linkfromselector", "suppliers.supplier_id"}},
       "Error 302 : Error in link selection; suppliers.supplier_id to "},
      {"a field to itself",
       "addlink",
       {{"linkfromselector", "parts.name"}, {"linktoselector", "parts.name"}},
       "Error 303"},
      {"a table to itself",
       "addlink",
       {{"linkfromselector", "parts.name"}, {"linktoselector", "parts.part_id"}},
       "Error 303"},
      {"mismatched types",
       "addlink",
       {{"linkfromselector", "suppliers.name"}, {"linktoselector", "parts.price"}},
       "Error 304 : Mismatched field type; suppliers.name and parts.price"},
      {"a link",
       "addlink",
       {{"linkfromselector", "suppliers.supplier_id"},
        {"linktoselector", "parts.supplier_id"},
        {"linktypeselector", "left"}},
       ""},
      {"the next level",
       "addlink",
       {{"linkfromselector", "parts.part_id"}, {"linktoselector", "stock.part_id"}},
       ""},
      {"a target with a parent",
       "addlink",
       {{"linkfromselector", "suppliers.supplier_id"}, {"linktoselector", "stock.qty"}},
       "Error 309 : Target already linked"},
      {"a table the report lacks",
       "addlink",
       {{"linkfromselector", "suppliers.city"}, {"linktoselector", "depots.city"}},
       "Error 300"},
      {"a value that could break the file",
       "addlink",
       {{"linkfromselector", "suppliers.a</thisfield>"}, {"linktoselector", "parts.name"}},
       "Error 302"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The file is kept from before the command, to be compared after a refusal. The comparison
    // starts at byte 200, so both texts must be at least that long, or substr throws.
    const std::string before = WorkingCopyText();
    const std::string page = Command(s.command, s.fields);
    if (s.error.empty()) {
      EXPECT_TRUE(Has(page, "<span> </span>"));
    } else {
      EXPECT_TRUE(Has(page, "<span id=\"reporterror\"> " + s.error)) << s.error;
      // A refused command changes nothing.
      EXPECT_EQ(WorkingCopyText().substr(200), before.substr(200));
    }
  }
  auto model = Model();
  // Three of the four addtable selections that differ were accepted: suppliers, parts and stock,
  // kept in the order they were added. Item 1 is therefore parts, with its index split from the
  // selector.
  ASSERT_EQ(model->tables.Count(), 3);
  EXPECT_EQ(model->tables.ItemAt(1)->index, "byid");
  TWRTable* suppliers = model->tables.FindByName("suppliers");
  // A link is kept by the table it starts from, so the link from parts to stock is not counted
  // here. One link also shows that the refused commands left nothing behind.
  ASSERT_EQ(suppliers->links.Count(), 1);
  EXPECT_EQ(suppliers->links.ItemAt(0)->JoinTypeName(), "left");

  // A link in the same direction replaces the old one.
  Command("addlink", {{"linkfromselector", "suppliers.name"}, {"linktoselector", "parts.name"}});
  // Assigning the new model destroys the old one and every table in it, so the suppliers pointer
  // has to be looked up again before it is used.
  model = Model();
  suppliers = model->tables.FindByName("suppliers");
  ASSERT_EQ(suppliers->links.Count(), 1);
  // The direction is decided by the pair of tables and not by the fields: supplier_id with a left
  // join gives way to name. As no link type was posted, the new link becomes a plain join.
  EXPECT_EQ(suppliers->links.ItemAt(0)->thisfield, "name");
  EXPECT_EQ(suppliers->links.ItemAt(0)->JoinTypeName(), "join");

  // The diagram: one box per table with its link picture.
  std::string page = Post({{"linkingpage", "linking"}});
  EXPECT_EQ(Count(page, "class=\"linktable\""), 3);
  EXPECT_TRUE(Has(page, "<li class=\"linktablekey\">supplier_id</li>"));
  // The box's picture passes the link's two fields and its join type to the script, so the values
  // must be those of the replacement.
  EXPECT_TRUE(Has(page, "onclick=\"showLinking('suppliers.name', 'parts.name', 'join')\""));
  EXPECT_TRUE(
      Has(page, "<select name=\"linkfromselector\" id=\"linkfromselector\"><option></option>"));
  EXPECT_TRUE(Has(page, "<option value=\"stock.qty\">stock.qty</option>"));

  // A box stored above the diagram's top (older files place boxes at 20) is
  // drawn at its top, not hidden behind the toolbars.
  page = Post({{"linkingpage", "linking"}, {"parts_xpos", "30"}, {"parts_ypos", "20"}});
  // The lower limit applies to drawing only. The posted 20 is stored unchanged, while the box is
  // drawn at 145; the left value of 30 needs no such limit and is used as it is.
  EXPECT_EQ(Model()->tables.FindByName("parts")->top, "20");
  EXPECT_TRUE(Has(page, "id=\"parts\" style=\"top : 145px; left : 30px;"));

  // Validation: a tree, then an unlinked table, then missing fields.
  page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "<span id=\"reporterror\">No Errors Found</span>"));
  // A fourth table without a link gives the diagram a second root, which is what error 306
  // reports.
  Command("addtable", {{"indexselector", "depots"}});
  page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "Error 306 : Tables not linked"));
  EXPECT_FALSE(Has(page, "No Errors Found"));
  // A link to a field the database lacks is refused; one a file brings is
  // found by the check.
  page =
      Command("addlink", {{"linkfromselector", "stock.qty"}, {"linktoselector", "depots.nosuch"}});
  EXPECT_TRUE(Has(page, "Error 312 : ")) << page;
  model = Model();
  // The refusal must have left stock without links, or the link put in by hand below would not be
  // the only cause of the next error.
  ASSERT_EQ(model->tables.FindByName("stock")->links.Count(), 0);
  // The link goes straight into the model, past the checks of "addlink". The arguments are the
  // target table, the target field, the join type and the table's own field. It also ties depots
  // to the tree, so validation gets past error 306 and reaches the missing field.
  model->tables.FindByName("stock")->links.Add("depots", "nosuch", "join", "qty");
  WriteWorkingCopy(*model);
  page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "Error 315 : Missing link fields or tables"));

  // A table goes by its box's link; then all links; then all tables.
  auto res = Get("?page=linking&removetable=depots");
  ASSERT_TRUE(res);
  model = Model();
  EXPECT_EQ(model->tables.FindByName("depots"), nullptr);
  // Removing a table also removes the links that point to it. Otherwise stock would keep a link to
  // a table the report no longer has.
  EXPECT_EQ(model->tables.FindByName("stock")->links.Count(), 0);
  Command("deletelink",
          {{"linkfromselector", "parts.part_id"}, {"linktoselector", "stock.part_id"}});
  // Only the link between the two posted fields goes. The one from suppliers to parts is still
  // there, which gives "clearalllinks" below something to clear.
  EXPECT_EQ(Model()->tables.FindByName("parts")->links.Count(), 0);
  Command("clearalllinks");
  model = Model();
  for (const auto& table : model->tables) EXPECT_EQ(table->links.Count(), 0);
  // Clearing the links leaves the tables alone: suppliers, parts and stock remain after depots was
  // removed.
  EXPECT_EQ(model->tables.Count(), 3);
  Command("removealltables");
  EXPECT_EQ(Model()->tables.Count(), 0);
  page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "No Errors Found")) << "no tables are valid";
}

// Tables sharing a key column are offered their join, made by one click;
// a join made, or a target linked already, is offered no more.
TEST_F(DesignerTest, JoinsOnSharedKeyColumnsAreProposed) {
  Start();
  CreateReport();
  std::string page;
  // Only the page of the last command is kept, as it is the one that shows the proposals for all
  // four tables together.
  for (const char* table : {"suppliers", "parts", "stock", "depots"})
    page = Command("addtable", {{"indexselector", table}});
  // Collects the text of each proposal in page order: from the '>' that ends the opening tag up to
  // the closing "</a>". The search then goes on one character after the last match, so it ends
  // when no further marker is found.
  const auto proposals = [](const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find("class=\"proposedlink\""); at != std::string::npos;
         at = text.find("class=\"proposedlink\"", at + 1)) {
      const size_t start = text.find('>', at) + 1;
      found.push_back(text.substr(start, text.find("</a>", start) - start));
    }
    return found;
  };
  // The whole list is compared, so an extra proposal fails too. Suppliers and parts also share the
  // column "name", and it must not be offered because it is not a key. The arrow runs from the
  // table that refers to the key to the table that owns it.
  EXPECT_EQ(proposals(page),
            (std::vector<std::string>{"Join parts.supplier_id &rarr; suppliers.supplier_id",
                                      "Join stock.part_id &rarr; parts.part_id"}));
  // One click: the proposal's own address makes the join.
  const size_t at = page.find("class=\"proposedlink\" href=\"") + 28;
  // The marker is 27 characters long and the offset is 28, so one character of the address is
  // skipped as well. What is left must begin with "?", because Get puts the "/" in front of the
  // query itself.
  std::string href = page.substr(at, page.find('"', at) - at);
  // The address is escaped inside the attribute. A browser would turn "&amp;" back into "&" before
  // following the link, so the test does the same; 5 is the length of the escaped form.
  for (size_t amp = href.find("&amp;"); amp != std::string::npos; amp = href.find("&amp;", amp))
    href.replace(amp, 5, "&");
  ASSERT_EQ(href.rfind("?", 0), 0u) << href;
  auto res = Get(href);
  ASSERT_TRUE(res);
  auto model = Model();
  const TWRTable* parts = model->tables.FindByName("parts");
  ASSERT_EQ(parts->links.Count(), 1);
  EXPECT_EQ(parts->links.ItemAt(0)->linktable + "." + parts->links.ItemAt(0)->linkfield,
            "suppliers.supplier_id");
  EXPECT_EQ(parts->links.ItemAt(0)->thisfield, "supplier_id");
  EXPECT_EQ(parts->links.ItemAt(0)->JoinTypeName(), "join");
  // The join just made is gone from the list in either direction, while the proposal it does not
  // touch stays.
  EXPECT_EQ(proposals(res->body),
            (std::vector<std::string>{"Join stock.part_id &rarr; parts.part_id"}));
}

// Circular links cannot be built here with the designer's own commands, so each case is written
// into the working copy as a file. The page must find the circle and still finish drawing, with
// one box for each table.
TEST_F(DesignerTest, CircularLinksAreReportedAndDrawnOnce) {
  Start();
  CreateReport();
  // Two tables linking each other: no root.
  WriteWorkingCopy(
      ReportWithStructure(Table("suppliers", Link("parts", "supplier_id", "supplier_id")) +
                              Table("parts", Link("suppliers", "supplier_id", "supplier_id")),
                          kDatabase));
  // Each of the two tables is the target of the other, so there is no table to start from. Both
  // must still be drawn, or the user could not remove the link at fault.
  std::string page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "Error 307 : Circular linking not allowed"));
  EXPECT_EQ(Count(page, "class=\"linktable\""), 2);
  // A cycle below the root, and a link to a table the report lacks.
  WriteWorkingCopy(
      ReportWithStructure(Table("suppliers", Link("parts", "supplier_id", "supplier_id")) +
                              Table("parts", Link("stock", "part_id", "part_id")) +
                              Table("stock", Link("parts", "part_id", "part_id")),
                          kDatabase));
  // Here suppliers is a root, and the circle is met on the way down: suppliers, parts, stock and
  // parts again. The message names parts, the table reached a second time.
  page = Command("validatelinks", {{"linkingpage", "tools"}});
  EXPECT_TRUE(Has(page, "Error 307 : Circular linking not allowed; parts"));
  WriteWorkingCopy(ReportWithStructure(
      Table("suppliers", Link("parts", "supplier_id", "supplier_id")) +
          Table("parts", Link("stock", "part_id", "part_id") + Link("nosuch", "x", "part_id")) +
          Table("stock", Link("parts", "part_id", "part_id")),
      kDatabase));
  // Placing the boxes follows the links as validation does, so it too must stop at a table already
  // placed. The link to "nosuch" has no box to lead to and is reported instead.
  page = Command("linklayout", {{"linkingpage", "tools"}});
  EXPECT_EQ(Count(page, "class=\"linktable\""), 3);
  EXPECT_EQ(Count(page, "id=\"stock\""), 1);
  EXPECT_TRUE(Has(page, "Error 300 : Unknown Linking Error; nosuch"));
  // The levels: the root, then parts, then stock.
  EXPECT_TRUE(Has(page, "id=\"suppliers\" " + BoxStyle(145, 30, 120, 120)));
  // The levels are 145 pixels apart, a box width of 120 and a gap of 25: the root at 30, parts at
  // 175, stock at 320. The first argument of BoxStyle is the top, the second the left.
  EXPECT_TRUE(Has(page, "id=\"parts\" " + BoxStyle(145, 175, 120, 120)));
  EXPECT_TRUE(Has(page, "id=\"stock\" " + BoxStyle(145, 320, 120, 120)));
}

// Follows a box from having no stored place, through a posted place, to a fresh layout. The inode
// of the working copy shows along the way which requests write the file.
TEST_F(DesignerTest, BoxesKeepTheirPlaceUntilLaidOutAfresh) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});
  Command("addtable", {{"indexselector", "parts"}});
  Command("addlink",
          {{"linkfromselector", "suppliers.supplier_id"}, {"linktoselector", "parts.supplier_id"}});
  // A new table has no place: the page places it by the level rule.
  std::string page = Post({});
  // A box without a stored place is drawn 100 pixels high, whereas "linklayout" at the end of the
  // test makes it 120.
  EXPECT_TRUE(Has(page, "id=\"suppliers\" " + BoxStyle(145, 30, 120, 100)));
  EXPECT_TRUE(Has(page, "id=\"parts\" " + BoxStyle(145, 175, 120, 100)));
  // The page carries the box's computed place in a field of the name that a post uses to store it.
  EXPECT_TRUE(Has(page, "name=\"parts_xpos\" id=\"parts_xpos\" value=\"175\""));

  page = Post({{"suppliers_xpos", "300"},
               {"suppliers_ypos", "220"},
               {"suppliers_width", "150"},
               {"suppliers_height", "180"},
               {"parts_xpos", "12px"},
               {"parts_ypos", "40"}});
  auto model = Model();
  // The four posted numbers of suppliers are stored as text, each in its own member.
  TWRTable* suppliers = model->tables.FindByName("suppliers");
  EXPECT_EQ(suppliers->left, "300");
  EXPECT_EQ(suppliers->top, "220");
  EXPECT_EQ(suppliers->width, "150");
  EXPECT_EQ(suppliers->height, "180");
  // The value "12px" is dropped as a whole and not read as 12, so parts stays without a left
  // position.
  EXPECT_EQ(model->tables.FindByName("parts")->left, "") << "text where a number belongs";
  // An empty post draws the page from the stored values. The stored place now wins over the level
  // rule, which would give 145 and 30.
  page = Post({});
  EXPECT_TRUE(Has(page, "id=\"suppliers\" " + BoxStyle(220, 300, 150, 180)));

  // A request that changes nothing leaves the file alone.
  const ino_t before = Inode(WorkingCopy());
  // These are the values stored already. Together with a plain view and a validation they must not
  // cause a write; a write would give the file a new inode, even with the same content.
  Post({{"suppliers_xpos", "300"}, {"suppliers_ypos", "220"}});
  Get("?editing=t");
  Command("validatelinks");
  EXPECT_EQ(Inode(WorkingCopy()), before);

  // The layout page's Save skips the tables page's commands and boxes.
  Post({{"savechanges", "true"},
        {"newfieldtype", "addtable"},
        {"indexselector", "stock"},
        {"suppliers_xpos", "5"},
        {"suppliers_ypos", "5"}});
  // With "savechanges" in the post, neither the command nor the boxes count: stock is not added
  // and the left position stays 300, not 5.
  model = Model();
  EXPECT_EQ(model->tables.Count(), 2);
  EXPECT_EQ(model->tables.FindByName("suppliers")->left, "300");
  EXPECT_EQ(Inode(WorkingCopy()), before);

  // "linklayout" places every box afresh and stores nothing.
  page = Command("linklayout");
  EXPECT_TRUE(Has(page, "id=\"suppliers\" " + BoxStyle(145, 30, 120, 120)));
  // The fresh layout was only drawn. The stored 300 and the unchanged inode show that it is not
  // kept by the command itself.
  EXPECT_EQ(Model()->tables.FindByName("suppliers")->left, "300");
  EXPECT_EQ(Inode(WorkingCopy()), before);
}

TEST_F(DesignerTest, LoadsTheLinkingOfAnotherReport) {
  Start();
  // Three files differ in one respect each: Related.xml is in the reports folder and on the same
  // database, Other.xml is on the database "shop", and outside.xml has the right database but lies
  // one folder above.
  home_.WriteFile(
      "reports/Related.xml",
      ReportWithStructure(Table("stock") + Table("parts", Link("stock", "part_id", "part_id")),
                          kDatabase));
  home_.WriteFile("reports/Other.xml", ReportWithStructure(Table("customers"), "shop"));
  home_.WriteFile("outside.xml", ReportWithStructure(Table("depots"), kDatabase));
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});
  std::string page = Post({{"linkingpage", "tools"}});
  // The select is compared from its opening to its closing tag, so Related.xml must be the only
  // choice.
  EXPECT_TRUE(Has(page,
                  "<select name=\"relatedreportlist\" "
                  "id=\"relatedreportlist\"><option>Related.xml</option></select>"));
  EXPECT_FALSE(Has(page, "Other.xml"));

  // Names outside the reports folder, and a report of another database, load nothing.
  for (const char* name : {"../outside.xml", "Other.xml", "nosuch.xml", "/etc/passwd"}) {
    SCOPED_TRACE(name);
    // The list offers none of these names, but a post can carry any text, so the command has to
    // check the name again for itself.
    Command("loadlink", {{"relatedreportlist", name}});
    auto model = Model();
    ASSERT_EQ(model->tables.Count(), 1);
    EXPECT_EQ(model->tables.ItemAt(0)->tablename, "suppliers");
  }
  // The boxes posted with it belong to the tables it replaces.
  Command("loadlink",
          {{"relatedreportlist", "related.xml"}, {"stock_xpos", "400"}, {"stock_ypos", "400"}});
  // The name was posted in lower case and still found Related.xml. The loaded tables replace the
  // old ones and are not added to them: two remain and suppliers is gone.
  auto model = Model();
  ASSERT_EQ(model->tables.Count(), 2);
  EXPECT_EQ(model->tables.ItemAt(0)->tablename, "stock");
  // The posted 400 was meant for a box of the page before, so stock starts without a place, though
  // it has the name the post used.
  EXPECT_EQ(model->tables.ItemAt(0)->left, "");
  EXPECT_EQ(model->tables.FindByName("parts")->links.Count(), 1);
}

// Follows one report from its first save to a later edit. The stages depend on each other: a
// report without a name must ask for one, and only the saved file makes the overwrite warning and
// the direct Save possible.
TEST_F(DesignerTest, SaveSaveAsViewSourceAndExit) {
  Start();
  CreateReport();
  Command("addtable", {{"indexselector", "suppliers"}});

  // View Source: the working copy byte for byte, as text a browser shows and
  // never runs.
  auto res = Get("?programbutton=download");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, WorkingCopyText());
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  // Only the designer's own View Source gets it: a link without the
  // session's token (another port's page navigating there) or a request of
  // another site is refused, and so is the working copy as a session file.
  for (const auto& [name, forged] :
       {std::pair{"no token", client_->Get("/?programbutton=download", {{"Cookie", Cookies()}})},
        std::pair{"another port",
                  FollowLink(*client_, "/?programbutton=download",
                             {{"Cookie", Cookies()}, {"Sec-Fetch-Site", "same-site"}})},
        std::pair{"as a session file",
                  client_->Get(
                      ("/sessions/" + SessionFolderName(home_.Path(), session_) + "/TempReport.xml")
                          .c_str(),
                      {{"Cookie", Cookies()}})}}) {
    // The three requests were already sent when the list was built, and the loop only looks at the
    // answers. They are bound by reference because a httplib::Result owns its response and cannot
    // be copied.
    SCOPED_TRACE(name);
    ASSERT_TRUE(forged);
    EXPECT_NE(forged->status, 200);
    // The body is checked besides the status, so report text sent along with an error status fails
    // as well.
    EXPECT_EQ(forged->body.find("<report>"), std::string::npos);
  }

  // A new report's first Save asks for its name, as Save As does.
  std::string page = Post({{"programbutton", "save"}});
  EXPECT_TRUE(Has(page, "<title>Save Report Data</title>"));
  // Nothing has been saved yet, so the user's work must still be there while the name is asked
  // for.
  EXPECT_TRUE(fs::exists(WorkingCopy()));

  page = Post({{"programbutton", "saveas"}});
  EXPECT_TRUE(Has(page, "<title>Save Report Data</title>"));
  EXPECT_TRUE(Has(page, "name=\"reportfilename\""));
  EXPECT_FALSE(Has(page, "overwritewarning"));
  // The names try a parent folder, a subfolder, a colon and a double dot inside a name. All get
  // the same error, while an empty name has its own, 901.
  for (const char* name : {"../Escape", "a/b", "c:d", "x..y"}) {
    SCOPED_TRACE(name);
    page = Post({{"programbutton", "savereport"}, {"reportfilename", name}});
    EXPECT_TRUE(Has(page, "Error 903 : Unable to copy report file"));
  }
  // This is where "../Escape" would end up if the name were simply joined to the reports folder.
  EXPECT_FALSE(fs::exists(home_.Path() + "Escape.xml"));
  page = Post({{"programbutton", "savereport"}, {"reportfilename", ""}});
  EXPECT_TRUE(Has(page, "Error 901"));

  // Post returns only the body. This request is made directly because the test also needs the
  // cookie in the answer's headers.
  auto saved =
      PostForm(*client_, "/", {{"programbutton", "savereport"}, {"reportfilename", "Parts List"}},
               {{"Cookie", Cookies()}});
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Has(saved->body, kListTitle));
  EXPECT_EQ(SetCookieOf(*saved, "editing"), "editing=; SameSite=Lax");
  // After this save the report lives in its own file, and the working copy is removed along with
  // the editing state.
  EXPECT_FALSE(fs::exists(WorkingCopy()));
  TWrenReport report;
  ASSERT_TRUE(report.ReadFile(Reports() + "Parts List.xml"));
  // The report had no name until now; it takes the chosen file name, without the extension.
  EXPECT_EQ(report.name, "Parts List");
  EXPECT_EQ(report.author, kRootUser);
  EXPECT_EQ(report.tables.Count(), 1);

  // Opened again, the save-as page warns of the file of the report's name,
  // and Save writes it under that name.
  res = Get("?reportname=Parts%20List.xml&reportoption=edit");
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<title>Report Create</title>"));
  page = Post({{"programbutton", "saveas"}});
  EXPECT_TRUE(Has(page, "<p id=\"overwritewarning\">Current File Name : Parts List</p>"));
  Command("addtable", {{"indexselector", "parts"}});
  // The report has a name now, so Save goes to the master list without asking for one, unlike the
  // first Save above.
  page = Post({{"programbutton", "save"}});
  EXPECT_TRUE(Has(page, kListTitle));
  // The same object is read a second time, so ReadFile must replace its old contents: two tables
  // are expected, not the earlier one added to them.
  ASSERT_TRUE(report.ReadFile(Reports() + "Parts List.xml"));
  EXPECT_EQ(report.tables.Count(), 2);

  // Exit keeps the working copy and clears the editing cookie.
  Get("?reportname=Parts%20List.xml&reportoption=edit");
  // The report is opened again first, so there is a working copy for Exit to keep. The master list
  // then offers to go on editing it.
  auto exit = PostForm(*client_, "/", {{"programbutton", "mainpage"}}, {{"Cookie", Cookies()}});
  ASSERT_TRUE(exit);
  EXPECT_TRUE(Has(exit->body, kListTitle));
  EXPECT_TRUE(Has(exit->body, "title=\"Edit Current Report\""));
  EXPECT_EQ(SetCookieOf(*exit, "editing"), "editing=; SameSite=Lax");
  EXPECT_TRUE(fs::exists(WorkingCopy()));
}

// The first half saves settings as the author, the second half as a user who is not. The report is
// carried over as a file in the reports folder, because each session has a working copy of its
// own.
TEST_F(DesignerTest, ReportSettingsAsTheAuthorAndAsAnotherUser) {
  // The path leads to nothing, so the server finds no renderer. The page must then leave out PDF
  // and disable the page header and footer.
  Start("PrincePath=" + home_.Path() + "no-such-renderer\r\n");
  CreateReport();
  // Without a renderer the output is a web page only.
  std::string page = Post({{"programbutton", "settings"}});
  EXPECT_TRUE(Has(page, "<table id=\"settingstable\">"));
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Tables</a></li>"));
  EXPECT_TRUE(Has(page, "<option value=\"html\" selected=\"selected\">Web Page</option></select>"));
  EXPECT_FALSE(Has(page, "<option value=\"pdf\""));
  EXPECT_TRUE(Has(page,
                  "name=\"pageheaderfooter\" id=\"pageheaderfooter\" value=\"true\" "
                  "title=\"Show Page Header and Footer\" disabled=\"disabled\""));
  EXPECT_FALSE(Has(page,
                   "name=\"publishreport\" id=\"publishreport\" value=\"true\" title=\"Publish "
                   "Report\" disabled"));

  // The post mixes accepted and ignored values: "TRUE" in capitals counts as true, an empty author
  // is ignored, an empty grid size is taken as it is, and the comments hold markup characters that
  // must come back unchanged.
  page = Post({{"programbutton", "savesettings"},
               {"publishreport", "true"},
               {"readonlyreport", "TRUE"},
               {"reportauthoredit", ""},
               {"reportgridsizeedit", ""},
               {"reportcommentsedit", "Parts <&> stock"},
               {"pagesize", "Letter"},
               {"landscapelayout", "true"},
               {"pageheaderfooter", "true"},
               {"outputoption", "pdf"}});
  EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
  auto model = Model();
  EXPECT_TRUE(model->published);
  EXPECT_TRUE(model->readonly);
  EXPECT_TRUE(model->landscape);
  EXPECT_EQ(model->author, kRootUser) << "an empty author keeps the author";
  EXPECT_EQ(model->gridsize, "") << "an empty grid size empties it";
  EXPECT_EQ(model->comments, "Parts <&> stock");
  EXPECT_EQ(model->PageSizeName(), "Letter");
  EXPECT_FALSE(model->showpageheader) << "no renderer";
  // The report as another user: Publish and Read Only cleared, author kept.
  fs::copy_file(WorkingCopy(), Reports() + "Shared.xml");
  // The settings above stored Read Only, so it is set to "no" in the copy before the clerk opens
  // it for editing. Publish stays set, and the database becomes "shop".
  ASSERT_TRUE(ReplaceTagLine(Reports() + "Shared.xml", "readonly", "no"));
  ASSERT_TRUE(ReplaceTagLine(Reports() + "Shared.xml", "database", "shop"));
  // Cookies(), SessionFolder() and WorkingCopy() all follow session_. From here on they belong to
  // the clerk, so the root session's copy had to be taken before this line.
  session_ = SignIn(*client_, "clerk", "clerk-pass");
  ASSERT_FALSE(session_.empty());
  client_->set_default_headers({});
  auto res = Get("?reportname=Shared.xml&reportoption=edit");
  ASSERT_TRUE(res);
  page = Post({{"programbutton", "settings"}});
  // The clerk sees that the report is published but cannot change it. The author is likewise
  // shown, in a field that is read only.
  EXPECT_TRUE(Has(page,
                  "name=\"publishreport\" id=\"publishreport\" value=\"true\" title=\"Publish "
                  "Report\" checked=\"checked\" disabled=\"disabled\""));
  EXPECT_TRUE(Has(
      page,
      "name=\"reportauthoredit\" id=\"reportauthoredit\" value=\"root\" readonly=\"readonly\""));
  // A post can send fields that the page disables, so the server must decide again. Of these
  // values only the page size takes effect.
  Post({{"programbutton", "savesettings"},
        {"publishreport", "true"},
        {"reportauthoredit", "clerk"},
        {"databaseselector", "orv_design"},
        {"pagesize", "A3"}});
  model = Model();
  EXPECT_FALSE(model->published);
  EXPECT_FALSE(model->readonly);
  EXPECT_EQ(model->author, kRootUser);
  EXPECT_EQ(model->database, "shop") << "not one of the clerk's databases";
  EXPECT_EQ(model->PageSizeName(), "A3");
}

TEST_F(DesignerTest, TheRendererOffersPdfOutput) {
  // The renderer comes from the source tree, whose path is fixed when the test is built.
  Start("PrincePath=" + std::string(ORVANDEL_SOURCE_DIR) + "/tools/render-pdf\r\n");
  CreateReport();
  std::string page = Post({{"programbutton", "settings"}});
  EXPECT_TRUE(Has(page, "<option value=\"pdf\">PDF</option>"));
  Post({{"programbutton", "savesettings"},
        {"outputoption", "pdf"},
        {"pageheaderfooter", "true"},
        {"pagesize", "A4"}});
  auto model = Model();
  // The three values depend on the renderer. The single field for the page header and footer sets
  // both members.
  EXPECT_EQ(model->output, TOutputFormat::kPdf);
  EXPECT_TRUE(model->showpageheader);
  EXPECT_TRUE(model->showpagefooter);
}

TEST_F(DesignerTest, FieldRepairAfterAColumnIsDropped) {
  Start();
  // The table is replaced if it exists, since a run before this one left it without the column
  // "oldname".
  Sql("CREATE OR REPLACE TABLE repairs (repair_id INT NOT NULL PRIMARY KEY, oldname VARCHAR(20), "
      "newname VARCHAR(20), cost INT)");
  // The body uses "oldname" in three places, a formula, a group and a data field, and "cost" in a
  // data field and a footer summary. The formula holds its braces and dot as character references,
  // so it stands for {repairs.oldname}. The repair has to find each of these forms.
  const std::string body =
      "  <formulae>\r\n    <formula>\r\n      <formulaname>f1</formulaname>\r\n"
      "      <formulatext>&#123;repairs&#46;oldname&#125;</formulatext>\r\n    </formula>\r\n"
      "  </formulae>\r\n  <groups>\r\n    <group>\r\n      <table>repairs</table>\r\n"
      "      <field>oldname</field>\r\n    <groupheader>\r\n    <height>8</height>\r\n"
      "    </groupheader>\r\n    <groupfooter>\r\n    <height>8</height>\r\n    </groupfooter>\r\n"
      "    </group>\r\n  </groups>\r\n  <header>\r\n    <height>8</height>\r\n  </header>\r\n"
      "  <body>\r\n    <fields>\r\n    <height>8</height>\r\n    <datafield>\r\n"
      "      <name>oldname</name>\r\n      <table>repairs</table>\r\n    </datafield>\r\n"
      "    <datafield>\r\n      <name>cost</name>\r\n      <table>repairs</table>\r\n"
      "    </datafield>\r\n    </fields>\r\n  </body>\r\n  <footer>\r\n    <fields>\r\n"
      "    <height>8</height>\r\n    <summaryfield>\r\n      <table>repairs</table>\r\n"
      "      <name>cost</name>\r\n      <type>sum</type>\r\n    </summaryfield>\r\n"
      "    </fields>\r\n  </footer>\r\n";
  CreateReport();
  WriteWorkingCopy(ReportWithStructure(Table("repairs"), kDatabase, body));
  // With all columns in place there is no error and no repair tab. This shows that what appears
  // later comes from the dropped column alone.
  std::string page = Post({});
  EXPECT_TRUE(Has(page, "<span> </span>"));
  EXPECT_FALSE(Has(page, "Fix Fields"));

  Sql("ALTER TABLE repairs DROP COLUMN oldname");
  // Nothing in the report has changed. The fields are compared with the database again when the
  // page is made, so an empty post is enough to reveal the loss.
  page = Post({});
  EXPECT_TRUE(Has(page, "Error 601 : Fields/tables not found; repairs.oldname"));
  EXPECT_TRUE(
      Has(page, "<li><a href=\"javascript: linkingSubmit('fixfields');\">Fix Fields</a></li>"));
  page = Post({{"linkingpage", "fixfields"}});
  EXPECT_TRUE(Has(page, "<li class=\"selected\"><a href=\"#\">Fix Fields</a></li>"));
  EXPECT_TRUE(Has(
      page, "<option value=\"repairs.oldname\" selected=\"selected\">repairs.oldname</option>"));
  EXPECT_TRUE(Has(page, "<option value=\"newname\">newname</option>"));
  // The broken field is listed with its table, as "repairs.oldname". A bare "oldname" would be an
  // entry of the other list, the columns offered as replacements, and it no longer exists there.
  EXPECT_FALSE(Has(page, "<option value=\"oldname\">"));

  page = Command("fieldinfo", {{"linkingpage", "fixfields"}, {"fielderror", "repairs.oldname"}});
  EXPECT_TRUE(
      Has(page, "<h5>Report Groups</h5><ul><li>Field grouped in report group #1</li></ul>"));
  EXPECT_TRUE(Has(page, "<h5>Report Fields</h5><ul><li>Field present in report body</li></ul>"));
  EXPECT_TRUE(Has(page, "<h5>Formula Fields</h5><ul><li>Formula : f1</li></ul>"));
  // A heading appears only for places where the field is used, and "oldname" is in no summary.
  EXPECT_FALSE(Has(page, "Report Summaries"));
  // The information is not limited to broken fields: "cost" still exists in the table and can be
  // asked about too.
  page = Command("fieldinfo", {{"linkingpage", "fixfields"}, {"fielderror", "repairs.cost"}});
  EXPECT_TRUE(Has(page, "<li>Field summarized in report footers</li>"));

  // The cases cover a missing target, a field without a dot, an unknown table and an unknown
  // target column. They run before the real repair, which then succeeds only if the refusals left
  // the broken field in the report.
  struct Refusal {
    TFields fields;
    const char* error;
  } refusals[] = {
      {{{"fielderror", "repairs.oldname"}}, "Error 314 : Target not selected; "},
      {{{"fielderror", "nodot"}, {"datafields", "newname"}},
       "Error 313 : Cannot update field; nodot"},
      {{{"fielderror", "nosuch.oldname"}, {"datafields", "newname"}},
       "Error 311 : Table not found; nosuch"},
      {{{"fielderror", "repairs.oldname"}, {"datafields", "zzz"}},
       "Error 312 : Field not found; repairs.zzz"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.error);
    TFields fields = r.fields;
    fields.emplace_back("linkingpage", "fixfields");
    page = Command("updatefield", fields);
    EXPECT_TRUE(Has(page, r.error));
  }
  page = Command(
      "updatefield",
      {{"linkingpage", "fixfields"}, {"fielderror", "repairs.oldname"}, {"datafields", "newname"}});
  EXPECT_TRUE(Has(page, "<span> </span>"));
  EXPECT_FALSE(Has(page, "Fix Fields")) << "nothing left to repair";
  const std::string text = WorkingCopyText();
  // Searching the whole file also catches a reference in a part of the report that the model
  // checks below do not look at.
  EXPECT_FALSE(Has(text, "oldname"));
  auto model = Model();
  EXPECT_EQ(model->groups.ItemAt(0)->field, "newname");
  EXPECT_EQ(model->body.datafields.ItemAt(0)->name, "newname");
  EXPECT_EQ(model->formulas.ItemAt(0)->formulatext, "{repairs.newname}");

  // "deletefield" removes the items of a field.
  Command("deletefield", {{"fielderror", "repairs.cost"}});
  // Both uses of "cost" are gone, the data field and the footer's summary, while the repaired
  // field "newname" remains.
  model = Model();
  EXPECT_EQ(model->body.datafields.Count(), 1);
  EXPECT_EQ(model->footer.summaryfields.Count(), 0);
}

// Field repair with a table and columns named beyond ASCII: the lists, the
// message and the repaired references keep every character.
TEST_F(DesignerTest, FieldRepairOfNamesBeyondAscii) {
  Start();
  // The literal is split because a hexadecimal escape takes every hex digit that follows, and the
  // "e" after "\x9F" would become part of it.
  const std::string table =
                        "Stra\xC3\x9F"
                        "en",
                    oldName = "alt_\xE5\x90\x8D", newName = "neu_\xE5\x90\x8D";
  Sql("CREATE OR REPLACE TABLE `" + table + "` (id INT NOT NULL PRIMARY KEY, `" + oldName +
      "` VARCHAR(20), `" + newName + "` VARCHAR(20)) CHARACTER SET utf8mb4");
  // The file's own form: the names as latin1 bytes and references.
  const std::string fileTable =
      "Stra\xDF"
      "en";
  // The same table name is written as a single latin1 byte in the data field and as the reference
  // 223 in the formula. The character 21517 does not fit latin1, so it can only be a reference.
  // All forms must decode to the UTF-8 names that the database gives.
  const std::string body =
      "  <formulae>\r\n    <formula>\r\n      <formulaname>f1</formulaname>\r\n"
      "      <formulatext>&#123;Stra&#223;en&#46;alt&#95;&#21517;&#125;</formulatext>\r\n"
      "    </formula>\r\n  </formulae>\r\n  <header>\r\n    <height>8</height>\r\n  </header>\r\n"
      "  <body>\r\n    <fields>\r\n    <height>8</height>\r\n    <datafield>\r\n"
      "      <name>alt_&#21517;</name>\r\n      <table>" +
      fileTable + "</table>\r\n    </datafield>\r\n    </fields>\r\n  </body>\r\n";
  CreateReport();
  WriteWorkingCopy(ReportWithStructure(Table(fileTable), kDatabase, body));
  std::string page = Post({});
  // No repair tab before the column is dropped means that the decoded names matched those of the
  // database.
  EXPECT_FALSE(Has(page, "Fix Fields")) << page;

  Sql("ALTER TABLE `" + table + "` DROP COLUMN `" + oldName + "`");
  page = Post({});
  EXPECT_TRUE(Has(page, "Error 601 : Fields/tables not found; " + table + "." + oldName));
  page = Post({{"linkingpage", "fixfields"}});
  EXPECT_TRUE(Has(page, "<option value=\"" + newName + "\">" + newName + "</option>"));
  // The page and the post use UTF-8, while the file keeps its own form. The repair therefore has
  // to convert in both directions.
  page = Command("updatefield", {{"linkingpage", "fixfields"},
                                 {"fielderror", table + "." + oldName},
                                 {"datafields", newName}});
  EXPECT_FALSE(Has(page, "Fix Fields")) << "nothing left to repair";
  auto model = Model();
  EXPECT_EQ(model->body.datafields.ItemAt(0)->name, newName);
  EXPECT_EQ(model->formulas.ItemAt(0)->formulatext, "{" + table + "." + newName + "}");
  // On writing, the character becomes a reference again, so the file stays in the encoding it had.
  EXPECT_TRUE(Has(WorkingCopyText(), "<name>neu_&#21517;</name>"));
}

// The open tab is chosen from the posted field, then from the cookie. The answer sets the cookie
// anew, so the checks look at both the page and the header.
TEST_F(DesignerTest, TabsAreKeptInCookiesAndReset) {
  Start();
  CreateReport();
  auto res = PostForm(*client_, "/", {{"mainpage", "layout"}}, {{"Cookie", Cookies()}});
  ASSERT_TRUE(res);
  // A search backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the cookie's attributes open.
  EXPECT_EQ(SetCookieOf(*res, "mainpage").rfind("mainpage=layout;", 0), 0u);
  EXPECT_TRUE(Has(res->body, "<li class=\"selected\"><a href=\"#\">Layout</a></li>"));
  EXPECT_TRUE(Has(res->body, "<div id=\"reportwriterouter\" onselectstart=\"return false;\" >"));
  // The cookie decides without the field; an unknown value counts as none.
  res = PostForm(*client_, "/", {{"mainpage", "bogus; Path=/"}},
                 {{"Cookie", Cookies("mainpage=fields")}});
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<li class=\"selected\"><a href=\"#\">Fields</a></li>"));
  // The cookie is written from the tab that was chosen and not from the posted text, whose
  // semicolon would otherwise add an attribute to the header.
  EXPECT_EQ(SetCookieOf(*res, "mainpage").rfind("mainpage=fields;", 0), 0u);
  // Neither a tab field nor a tab cookie is sent here; the request to add an image opens the
  // Layout tab by itself.
  res = PostForm(*client_, "/", {{"addimage", "t"}}, {{"Cookie", Cookies()}});
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "<li class=\"selected\"><a href=\"#\">Layout</a></li>"));
  // Opening a report resets the tabs.
  res = Get("?cleartemp=t");
  ASSERT_TRUE(res);
  // The two cookies are reset in different ways: the inner page is emptied, while the main tab is
  // set to "tables" by name.
  EXPECT_EQ(SetCookieOf(*res, "linkingpage"), "linkingpage=; SameSite=Lax");
  EXPECT_EQ(SetCookieOf(*res, "mainpage").rfind("mainpage=tables;", 0), 0u);
}

}  // namespace
