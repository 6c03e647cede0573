// The designer's Layout tab over HTTP against the private test database: the
// page with its toolbars, the posted section and item fields (moves, styles,
// deletes, moves between sections and the names the next page carries),
// groups, suppression, the sort, new items of every kind with error 602, bad
// input, and the colour selector.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/PictureSizes.h"
#include "model/WrenReport.h"
#include "tests/http/DesignerSession.h"

using namespace orv;
using namespace orv::test;

namespace {

// Drives the Layout tab through one fixture. A test first calls OpenLayoutReport, or Start and
// CreateReport when it wants an empty report, and then sends requests through Post, Command, Save
// and Get, which add the fields that tab needs. Results are checked twice where it matters: in the
// page that answers, and in the model that Model() returns. The requests of one test build on each
// other, so the item names and values expected later depend on the steps before them.
class LayoutTest : public TDesignerSession {
 protected:
  // A report of suppliers linked to parts: a title label in the report
  // header, three data fields in the body, a sum in the report footer, a
  // page-header item the page does not show, and a formula, a parameter and a
  // graph definition. Opened on the Layout tab.
  void OpenLayoutReport() {
    Start();
    CreateReport();
    TWrenReport report;
    // Defaults go in before anything else is set, so that the author, database, heights and
    // positions given below are the values that remain.
    report.ApplyNewReportDefaults();
    report.author = kRootUser;
    report.database = kDatabase;
    report.tables.Add().tablename = "suppliers";
    report.tables.Add().tablename = "parts";
    // Suppliers, table 0, is joined to parts by supplier_id on both sides. The link makes fields
    // of the two tables usable side by side in the body.
    report.tables.ItemAt(0)->links.Add("parts", "supplier_id", "join", "supplier_id");
    TWRLabelField& title = report.header.labelfields.Add();
    title.usertext = "Parts";
    title.xpos = "0";
    title.ypos = "5";
    // Adds one body field of 100 by 20 at y 0. The order of the calls fixes the names in the page:
    // the first call becomes bodyfield1, the second bodyfield2, the third bodyfield3. Adding or
    // reordering calls changes what the posted names in the tests refer to.
    auto data = [&](const char* table, const char* name, const char* x) {
      TWRDataField& item = report.body.datafields.Add();
      item.table = table;
      item.name = name;
      item.xpos = x;
      item.ypos = "0";
      item.width = "100";
      item.height = "20";
    };
    // The tests on bad heights expect this 8 to survive, so a change here has to be carried into
    // them.
    report.body.height = "8";
    // Positions are stored 30 less than the page shows and posts them: the 10 here appears as
    // "left : 40px", the 140 as 170 and the 300 as 330.
    data("parts", "name", "10");
    data("parts", "price", "140");
    data("suppliers", "name", "300");
    // The footer's only summary, shown as footersummary1. New summaries made by the tests go to
    // the report header and are counted there from 1, so this one does not shift their numbers.
    TWRSummaryField& sum = report.footer.summaryfields.Add();
    sum.table = "parts";
    sum.name = "price";
    sum.type = SummaryTypeIndex("sum");
    sum.xpos = "140";
    sum.ypos = "2";
    // Sits in a band the page leaves out. It lets the tests prove that such an item is neither
    // drawn nor touched when the rest of the report is saved.
    TWRSpecialField& page = report.pageheader.specialfields.Add();
    page.type = "pageno";
    page.xpos = "600";
    page.ypos = "3";
    report.formulas.Add().formulaname = "Tax";
    report.formulas.ItemAt(0)->formulatext = "{parts.price} * 0.2";
    report.parameters.Add().parametername = "since";
    // The space and the percent sign are wanted: in the chart list the option's value must read
    // Price%20100%25 while its text stays "Price 100%".
    report.graphs.Add().graphname = "Price 100%";
    // The model is written in one go once it is complete, after Start and CreateReport have set up
    // the session and its report. The requests that follow work on this copy.
    WriteWorkingCopy(report);
  }

  // Requests of the Layout tab (the client keeps no cookies of its own).
  std::string Post(TFields fields) {
    // The list is taken by value, so the caller's fields stay as they were. The call below names
    // the base class because a plain Post would find this method again and recurse without end.
    fields.emplace_back("mainpage", "layout");
    return TDesignerSession::Post(fields);
  }
  // Sends newfieldtype, the field that carries one-off actions such as "sort" and "addtable" as
  // well as new items. Further fields are the arguments of that action.
  std::string Command(const std::string& command, TFields fields = {}) {
    fields.emplace_back("newfieldtype", command);
    return Post(fields);
  }
  httplib::Result Get(const std::string& query) {
    return TDesignerSession::Get(query, "mainpage=layout");
  }

  // The layout page's Save with these fields.
  std::string Save(TFields fields) {
    // Marks the request as a save of posted item and section fields. The answer is the page drawn
    // after the save, which carries the item names to use in the next request.
    fields.emplace_back("savechanges", "true");
    return Post(fields);
  }
};

TEST_F(LayoutTest, ThePageWithItsToolbars) {
  OpenLayoutReport();
  // Sent through the client itself rather than Post, because the cookies set by the answer are
  // checked and Post hands back only the body.
  auto res = PostForm(*client_, "/", {{"mainpage", "layout"}}, {{"Cookie", Cookies()}});
  ASSERT_TRUE(res);
  const std::string page = res->body;
  // rfind with position 0 can match only at the start, so a result of 0 means the cookie begins
  // with this text. With no tab named in the request, the page picks the data tab and the font
  // tab.
  EXPECT_EQ(SetCookieOf(*res, "fieldpage").rfind("fieldpage=data;", 0), 0u);
  EXPECT_EQ(SetCookieOf(*res, "stylepage").rfind("stylepage=font;", 0), 0u);
  EXPECT_TRUE(Has(page, "<body onload=\"setupPage();\">"));
  EXPECT_FALSE(Has(page, "src=\"linkImages.js\""));
  // The stylesheet: the installation's designer stylesheet, then the section
  // rules, then the desk the sections lie on.
  const size_t designer = page.find("@font-face { font-family: \"Verdana\"");
  const size_t body = page.find("#body {\r  width : 178mm;\r  position : relative;");
  const size_t desk = page.find(
      "#reportwriterouter {\r  -moz-user-select: none;\r  position : relative;\r  "
      "background-color : #c2c2c2;\r  height : auto;\r  z-index : auto;\r  }");
  // The three positions must be known before they are compared. npos is the largest size_t, so a
  // missing desk rule would otherwise still satisfy "body before desk".
  ASSERT_NE(designer, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  ASSERT_NE(desk, std::string::npos);
  EXPECT_LT(designer, body);
  EXPECT_LT(body, desk);

  // The body: error line, toolbars, master toolbar, sections, hidden fields.
  const std::vector<std::string> inOrder = {
      "<div id=\"createreportpanel\"><span> </span><div id=\"mainreportouter\"><div "
      "id=\"toolbarset\"><div id=\"fieldtoolbar\"><ul class=\"tablist\" id=\"fieldtabset\">"
      "<li class=\"selected\"><a href=\"#\">Data</a></li><li><a href=\"javascript: "
      "fieldSubmit('labels');\">Labels</a></li>",
      "<select name=\"fieldselect\" id=\"fieldselect\" aria-label=\"Field\"><option "
      "value=\"suppliers.supplier_id\">suppliers.supplier_id</option>",
      "<option value=\"parts.price\">parts.price</option></select><select name=\"summarytype\" "
      "id=\"summarytype\" aria-label=\"Kind of item\"><option value=\"data\" "
      "selected=\"selected\">Field Data</option><option "
      "value=\"sum\">Sum</option>",
      "<option value=\"countdistinct\">Count Distinct</option></select><a id=\"adddata\" "
      "href=\"javascript: doSubmit('data');\" title=\"Add Data Field\">Add</a></div>",
      "<input type=\"hidden\" name=\"fieldpage\" id=\"fieldpage\" value=\"\"/></div>",
      "<div id=\"styletoolbar\"><ul class=\"tablist\" id=\"styletabset\"><li "
      "class=\"selected\"><a href=\"#\">Font</a></li><li><a href=\"javascript: "
      "styleSubmit('align');\">Align</a></li>",
      "<select name=\"fontselect\" id=\"fontselect\" aria-label=\"Font\" onchange=\"setfont()\">",
      "<a id=\"boldfont\" href=\"javascript: setFontStyle('bold');\" title=\"Set Font "
      "Bold\">",
      "<div class=\"toolbarouter\" id=\"mastertoolbar\"><div id=\"newfieldbox\"></div><div "
      "id=\"selectedinfo\">Field <input type=\"text\" readonly=\"readonly\" id=\"fieldtypeinfo\"",
      "<a id=\"deletebutton\" href=\"javascript: deleteItem();\" title=\"Delete selected "
      "fields\">Delete</a><a id=\"savebutton\" href=\"javascript: mainSubmit();\" title=\"Save "
      "current changes\">Save</a></div>",
      // The field list beside the canvas: each entry with what adds it.
      "<nav id=\"fieldlist\" aria-label=\"Fields to drag onto the report\">",
      "<details open=\"open\"><summary>parts</summary><ul role=\"list\"><li "
      "class=\"fieldlistentry\" draggable=\"true\" tabindex=\"-1\" data-kind=\"data\" "
      "data-value=\"parts.",
      "<summary>Specials</summary>",
      "data-kind=\"special\" data-value=\"pageof\" data-shows=\"Page 1 of 3\">Page # of #</li>",
      "<input type=\"checkbox\" id=\"bringheading\" checked=\"checked\"/>",
      "</nav><div id=\"reportwriterouter\" onselectstart=\"return "
      "false;\" ><div class=\"groupdescriptor\"><a href=\"javascript: groupEditSubmit('groups', "
      "'header')\">report header</a>",
      "<div class=\"structuredatafield\" id=\"bodyfield1\" style=\"left : 40px;top : 0px;",
      "<div class=\"structuredatasummary\" id=\"footersummary1\"",
      "</div></div><input type=\"hidden\" name=\"groupedittype\" id=\"groupedittype\" "
      "value=\"\"/><input type=\"hidden\" name=\"savechanges\" id=\"savechanges\" "
      "value=\"\"/><input type=\"hidden\" name=\"newfieldtype\" id=\"newfieldtype\" "
      "value=\"\"/><input type=\"hidden\" name=\"stylepage\" id=\"stylepage\" "
      "value=\"\"/></div><div id=\"programtoolbar\"",
  };
  // Each search starts where the last match ended, so the parts must come in this order and may
  // not overlap, while any text may lie between them. The loop stops at the first part not found,
  // since adding its length to npos would wrap round and make the later searches meaningless.
  size_t at = 0;
  for (const std::string& part : inOrder) {
    SCOPED_TRACE(part);
    const size_t found = page.find(part, at);
    ASSERT_NE(found, std::string::npos);
    at = found + part.size();
  }
  // The page header is not shown, so neither are its items.
  EXPECT_FALSE(Has(page, "id=\"pageheader\""));
  // The special item of the page header is in the model, so its absence here comes from the band
  // being left out and not from an empty band.
  EXPECT_FALSE(Has(page, "pageheaderspecial1"));
  EXPECT_FALSE(Has(page, "id=\"texteditor\""));

  // Every tab of both toolbars.
  home_.WriteFile("images/notes.txt", "not a picture");
  // An empty file with a space and an upper-case extension must still be offered, while notes.txt
  // must not. As this file holds no picture data, being listed cannot depend on its contents. Both
  // files have to exist before the images tab is requested below.
  home_.WriteFile("images/Logo One.PNG", "");
  // One row for each tab, with text its page must contain. The first field of a row also labels it
  // in failure messages, so a row needs at least one field. The last row opens the text editor,
  // which is asked for by newfieldtype and not by a tab field.
  const struct {
    TFields fields;
    std::vector<std::string> parts;
  } tabs[] = {
      {{{"fieldpage", "labels"}},
       {"<input type=\"text\" name=\"labelname\" id=\"labelname\" aria-label=\"Label text\" "
        "size=\"24\" "
        "onkeypress=\"return checkReturn(event, 'label')\"/><a id=\"addlabel\" "
        "href=\"javascript: doSubmit('label');\" title=\"Add Label\">Add</a><a "
        "id=\"texteditorbutton\" href=\"javascript: doSubmit('editor');\" title=\"Text "
        "Editor\">Editor</a>"}},
      {{{"fieldpage", "formula"}},
       {"<select name=\"fieldselect\" id=\"fieldselect\" aria-label=\"Formula\"><option "
        "value=\"Tax\">Tax</option></select><select name=\"summarytype\"",
        "href=\"javascript: doSubmit('formula');\" title=\"Add Formula\">"}},
      {{{"fieldpage", "special"}},
       {"<select name=\"fieldselect\" id=\"fieldselect\" aria-label=\"Special field\"><option "
        "value=\"pageno\">Page "
        "#</option><option value=\"pageof\">Page # of #</option>",
        "<option value=\"criteria\">Record Criteria</option><option "
        "value=\"since\">Parameter : since</option></select>",
        "title=\"Add Special Field\">",
        "<select name=\"graphselect\" id=\"graphselect\" aria-label=\"Chart\"><option "
        "value=\"Price%20100%25\">Price "
        "100%</option></select>",
        "href=\"javascript: doSubmit('addgraph');\" title=\"Add Graph\">"}},
      {{{"fieldpage", "images"}},
       {"<option value=\"red_close.png\">red_close.png</option>",
        "<option value=\"Logo%20One.PNG\">Logo One.PNG</option>",
        "href=\"javascript: doSubmit('addimage');\" title=\"Add Image\">",
        "href=\"javascript: doSubmit('addbox');\" title=\"Add Box\">"}},
      {{{"fieldpage", "groups"}},
       {"<li class=\"selected\"><a href=\"/?fieldpage=groups\">Groups</a></li>",
        "<select name=\"tableselector\" id=\"tableselector\" aria-label=\"Group on\"><option "
        "value=\"suppliers.supplier_id\">",
        "<a id=\"creategroup\" href=\"javascript: createGroup();\" title=\"Create Group\">"}},
      {{{"stylepage", "align"}},
       {"<a id=\"alleft\" class=\"iconbutton\" href=\"javascript: doAlign('left');\" title=\"Align "
        "Fields Left\">",
        "<a id=\"albottom\" class=\"iconbutton\" href=\"javascript: doAlign('bottom');\" "
        "title=\"Align Fields "
        "Bottom\">",
        "<a id=\"aligncenter\" class=\"iconbutton\" href=\"javascript: "
        "setFontStyle('aligncentre');\" title=\"Align "
        "Centre\">",
        "<a id=\"alignjustify\" class=\"iconbutton\" href=\"javascript: "
        "setFontStyle('alignjustify');\" "
        "title=\"Align Justify\">"}},
      {{{"stylepage", "other"}},
       {"<a id=\"backgroundcolour\" href=\"javascript: colourPopUp('background');\" "
        "title=\"Field Background Colour\">",
        "<a id=\"suppresslinktext\" href=\"javascript: suppress();\" "
        "title=\"Suppress/Unsuppress\">",
        "<a id=\"normalizedown\" href=\"javascript: normalize('down');\" title=\"Match Minimum "
        "Font\">",
        "<a id=\"stretchimage\" href=\"javascript: setImage('stretch');\" title=\"Stretch "
        "Image\">",
        "<a id=\"sendtoback\" href=\"javascript: setZIndex('back');\" title=\"Send To Back\">"}},
      {{{"stylepage", "sort"}},
       {"<select name=\"sortfieldselect\" id=\"sortfieldselect\" aria-label=\"Sort "
        "by\"><option></option><option "
        "value=\"suppliers.supplier_id\">",
        "<select name=\"sortdirselect\" id=\"sortdirselect\" aria-label=\"Sort direction\"><option "
        "value=\"asc\">Ascending</option><option value=\"desc\">Descending</option></select>",
        "<a id=\"applysort\" href=\"javascript: doSubmit('sort');\" title=\"Apply Sort\">"}},
      {{{"newfieldtype", "editor"}},
       {"</div></div><div id=\"texteditor\"><textarea rows=\"5\" columns=\"5\" "
        "name=\"texteditortext\" id=\"texteditortext\"></textarea></div><div "
        "class=\"toolbarouter\" id=\"mastertoolbar\">"}},
  };
  for (const auto& tab : tabs) {
    SCOPED_TRACE(tab.fields[0].first + "=" + tab.fields[0].second);
    const std::string shown = Post(tab.fields);
    // The parts of a row are looked for independently, in no set order, and a missing one does not
    // hide the others.
    for (const std::string& part : tab.parts) EXPECT_TRUE(Has(shown, part)) << part;
    EXPECT_FALSE(Has(shown, "notes.txt"));
  }
}

TEST_F(LayoutTest, AReportWithoutTablesOrFieldsLeftToGroup) {
  // OpenLayoutReport is left out on purpose: this report has no tables, formulas or graphs, which
  // is what brings up the fallback texts checked here.
  Start();
  CreateReport();
  std::string page = Post({{"mainpage", "layout"}});
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">no tables selected</span>"));
  EXPECT_FALSE(Has(page, "name=\"fieldselect\""));
  page = Post({{"fieldpage", "formula"}});
  EXPECT_TRUE(Has(page,
                  "<a href=\"/?mainpage=fields\" title=\"Add New Formula\">&nbsp;No formulas "
                  "defined.  Click here to add.</a>"));
  // An empty field list and no group controls.
  page = Post({{"fieldpage", "groups"}});
  EXPECT_TRUE(
      Has(page,
          "<select name=\"tableselector\" id=\"tableselector\" aria-label=\"Group on\"></select>"));
  // Without a field to choose, the button that would create a group on it is gone too.
  EXPECT_FALSE(Has(page, "createGroup"));
  page = Post({{"fieldpage", "special"}});
  EXPECT_FALSE(Has(page, "graphselect")) << "no graph definitions";

  // Once every field is a group field, there is nothing to create a group on.
  Command("addtable", {{"indexselector", "depots"}});
  // Groups on the first of the two depots fields. depot_id then drops out of the list while city
  // stays, so a group can still be created.
  Post({{"groupedittype", "addgroup"}, {"tableselector", "depots.depot_id"}});
  page = Post({{"fieldpage", "groups"}});
  EXPECT_TRUE(Has(page, "<option value=\"depots.city\">depots.city</option>"));
  EXPECT_TRUE(Has(page, "createGroup"));
  // Takes the last free field, which brings the page back to the empty list and missing button
  // seen before the report had a table.
  Post({{"groupedittype", "addgroup"}, {"tableselector", "depots.city"}});
  page = Post({{"fieldpage", "groups"}});
  EXPECT_TRUE(
      Has(page,
          "<select name=\"tableselector\" id=\"tableselector\" aria-label=\"Group on\"></select>"));
  EXPECT_FALSE(Has(page, "createGroup"));
  // The request names no group to edit, so the link for changing one is absent even though two
  // groups exist.
  EXPECT_FALSE(Has(page, "groupSubmit('changegroup')"));
}

TEST_F(LayoutTest, PostedFieldsMoveRestyleDeleteAndMoveItems) {
  OpenLayoutReport();
  // bodyfield1 moves and turns bold; bodyfield2 is restyled where it is.
  Save({{"bodyfield1x", "130"},
        {"bodyfield1y", "7"},
        {"bodyfield1section", "body"},
        {"bodyfield1bold", "TRUE"},
        {"bodyfield1fontsize", "16"},
        {"bodyfield2x", "170"},
        {"bodyfield2y", "0"},
        {"bodyfield2section", "body"},
        {"bodyfield2italic", "true"},
        {"bodyfield2colour", "ffcc00"},
        {"bodyfield2fontcolour", "336699"},
        {"bodyfield2textalign", "right"},
        {"bodyfield2fontname", "Liberation Serif"},
        {"bodyfield2width", "120"},
        {"bodyheight", "12"},
        {"bodycolour", "eeeeee"},
        {"headerlabel1underline", "true"}});
  // Positions come back without the page's offset: bodyfield1 was posted at 130 and is stored at
  // 130 - 30 = 100. bodyfield2 was posted at 170, where it already stood, and so keeps its 140.
  // Only x is shifted; the y of 7 is stored as posted.
  auto model = Model();
  const TWRDataField& first = *model->body.datafields.ItemAt(0);
  EXPECT_EQ(first.xpos, "100") << "shown 30 pixels right";
  EXPECT_EQ(first.ypos, "7");
  // Posted as "TRUE", while other flags are posted as "true": the case of the word makes no
  // difference.
  EXPECT_TRUE(first.bold);
  EXPECT_EQ(first.fontsize, "16");
  const TWRDataField& second = *model->body.datafields.ItemAt(1);
  EXPECT_EQ(second.xpos, "140");
  EXPECT_TRUE(second.italic);
  EXPECT_EQ(second.colour, "ffcc00");
  EXPECT_EQ(second.fontcolour, "336699");
  EXPECT_EQ(second.textalign, "right");
  EXPECT_EQ(second.fontname, "Liberation Serif");
  EXPECT_EQ(second.width, "120");
  EXPECT_EQ(model->body.height, "12");
  EXPECT_EQ(model->body.colour, "eeeeee");
  // The label was posted with its underline flag alone, without x, y or section. Style fields
  // therefore apply without a move.
  EXPECT_TRUE(model->header.labelfields.ItemAt(0)->underline);
  // "false" clears a flag, no field leaves it.
  Save({{"bodyfield1bold", "false"}});
  // The model is read again after every save; the one read earlier still shows the report as it
  // was before.
  model = Model();
  EXPECT_FALSE(model->body.datafields.ItemAt(0)->bold);
  EXPECT_TRUE(model->body.datafields.ItemAt(1)->italic);

  // bodyfield1 deleted, bodyfield2 dropped on the report footer: the page
  // that answers carries the names the next request knows.
  std::string page = Save({{"bodyfield1delete", "true"},
                           {"bodyfield2x", "70"},
                           {"bodyfield2y", "4"},
                           {"bodyfield2section", "footer"},
                           {"bodyfield3x", "330"},
                           {"bodyfield3y", "0"},
                           {"bodyfield3section", "body"}});
  // Names in one request refer to the items as they stood before it. If deleting bodyfield1
  // renumbered the rest first, bodyfield2 would mean suppliers.name; instead parts.price reaches
  // the footer and suppliers.name is the one left in the body.
  model = Model();
  ASSERT_EQ(model->body.datafields.Count(), 1);
  EXPECT_EQ(model->body.datafields.ItemAt(0)->table, "suppliers");
  ASSERT_EQ(model->footer.datafields.Count(), 1);
  const TWRDataField& moved = *model->footer.datafields.ItemAt(0);
  EXPECT_EQ(moved.name, "price");
  // Posted as 70, stored as 70 - 30 = 40. The offset is the same in the footer as in the body.
  EXPECT_EQ(moved.xpos, "40");
  EXPECT_EQ(moved.ypos, "4");
  EXPECT_TRUE(moved.italic) << "the style goes with it";
  // The former bodyfield3 is now the first body field and takes that name, still drawn at 330. The
  // moved item is numbered among the footer's data fields and starts there at 1.
  EXPECT_TRUE(
      Has(page, "<div class=\"structuredatafield\" id=\"bodyfield1\" style=\"left : 330px;"));
  EXPECT_TRUE(
      Has(page, "<div class=\"structuredatafield\" id=\"footerfield1\" style=\"left : 70px;"));
  EXPECT_TRUE(
      Has(page, "name=\"footerfield1section\" id=\"footerfield1section\" value=\"footer\""));
  // One data field is left in the body, so neither of the higher names may appear anywhere in the
  // page, not even in a hidden field.
  EXPECT_FALSE(Has(page, "bodyfield2") || Has(page, "bodyfield3"));
  // Fields posted from that page find their items.
  Save({{"bodyfield1x", "60"},
        {"bodyfield1y", "1"},
        {"bodyfield1section", "body"},
        {"footerfield1x", "90"},
        {"footerfield1y", "4"},
        {"footerfield1section", "footer"}});
  // Both items are reached under their new names: 60 and 90 are stored as 30 and 60. Had the old
  // numbering still counted, bodyfield1 would name the deleted item.
  model = Model();
  EXPECT_EQ(model->body.datafields.ItemAt(0)->xpos, "30");
  EXPECT_EQ(model->footer.datafields.ItemAt(0)->xpos, "60");

  // Items of a band the page does not show are not posted and stay.
  EXPECT_EQ(model->pageheader.specialfields.Count(), 1);
  EXPECT_EQ(model->pageheader.specialfields.ItemAt(0)->xpos, "600");
}

TEST_F(LayoutTest, BadInputLeavesItemsWhereTheyWere) {
  OpenLayoutReport();
  // The cases run on one report without a reset, so the expected values carry over. The first
  // takes y 5 although its x is rejected, and every later case that keeps the item expects that 5.
  // The delete must stay last: it brings parts.price, at 140 and 0, into first place and leaves
  // two items. A move needs x, y and a known section; when one is absent, a valid x of 200 is
  // ignored too.
  const struct {
    const char* name;
    TFields fields;
    const char* x;  // bodyfield1 afterwards
    const char* y;
    int bodyItems;
  } cases[] = {
      {"text where x belongs",
       {{"bodyfield1x", "abc"}, {"bodyfield1y", "5"}, {"bodyfield1section", "body"}},
       "10",
       "5",
       3},
      {"no y", {{"bodyfield1x", "200"}, {"bodyfield1section", "body"}}, "10", "5", 3},
      {"an unknown section",
       {{"bodyfield1x", "200"}, {"bodyfield1y", "9"}, {"bodyfield1section", "nosuch"}},
       "10",
       "5",
       3},
      {"a group section of no group",
       {{"bodyfield1x", "200"}, {"bodyfield1y", "9"}, {"bodyfield1section", "group4header"}},
       "10",
       "5",
       3},
      {"no section", {{"bodyfield1x", "200"}, {"bodyfield1y", "9"}}, "10", "5", 3},
      {"huge numbers",
       {{"bodyfield1x", "1e400"},
        {"bodyfield1y", "99999999999999999999999"},
        {"bodyfield1section", "body"}},
       "10",
       "5",
       3},
      {"items and sections that do not exist",
       {{"bodyfield9x", "1"},
        {"bodyfield9y", "1"},
        {"nosuchheight", "3"},
        {"bodyfield1fontname", "x;}"}},
       "10",
       "5",
       3},
      {"deleted and moved in one request",
       {{"bodyfield1delete", "true"},
        {"bodyfield1x", "30"},
        {"bodyfield1y", "0"},
        {"bodyfield1section", "footer"}},
       "140",
       "0",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = Save(c.fields);
    EXPECT_TRUE(Has(page, "<title>Report Create</title>"));
    // The error line is present but blank. Bad values are passed over silently, and the page is
    // answered as after a normal save.
    EXPECT_TRUE(Has(page, "<span> </span>")) << "no error";
    auto model = Model();
    // Stops the case when the count is wrong, because the lines below read item 0.
    ASSERT_EQ(model->body.datafields.Count(), c.bodyItems);
    EXPECT_EQ(model->body.datafields.ItemAt(0)->xpos, c.x);
    EXPECT_EQ(model->body.datafields.ItemAt(0)->ypos, c.y);
    // Nothing may turn up in the footer. This matters most for the last case, where the delete
    // wins over the move and the item must not survive in the other band.
    EXPECT_EQ(model->footer.datafields.Count(), 0);
    // Covers the posted font name "x;}", which holds characters that end a CSS declaration and
    // rule; it is dropped and the font stays as it was. In the last case this line reads
    // parts.price.
    EXPECT_EQ(model->body.datafields.ItemAt(0)->fontname, "Verdana");
  }
  // Heights: "setheightval" for the band "setgroup" names, a positive whole
  // number only; a height with a unit is no height.
  for (const auto& [value, height] : {std::pair{"abc", "8"}, std::pair{"-3", "8"},
                                      std::pair{"2.5", "8"}, std::pair{"14", "14"}}) {
    SCOPED_TRACE(value);
    // Each round also posts bodyheight as "12px", which must never be taken, so the result comes
    // from setheightval alone. "BODY" finds the band in spite of its case. The accepted 14 has to
    // come last, as the three rounds before it expect the starting height of 8.
    Save({{"setheightval", value}, {"setgroup", "BODY"}, {"bodyheight", "12px"}});
    EXPECT_EQ(Model()->body.height, height);
  }
  // A request that changes nothing leaves the working copy as it was.
  const ino_t before = Inode(WorkingCopy());
  // The item does not exist, so there is nothing to change. The file's inode tells whether it was
  // written: a save puts a new file in place, so the same inode afterwards means that no save took
  // place.
  Save({{"bodyfield9x", "1"}, {"bodyfield9y", "1"}, {"bodyfield9section", "footer"}});
  EXPECT_EQ(Inode(WorkingCopy()), before);
}

TEST_F(LayoutTest, GroupsAreAddedChangedMovedReversedAndDeleted) {
  OpenLayoutReport();
  Command("sort", {{"sortfieldselect", "parts.name"}, {"sortdirselect", "asc"}});
  // Makes sure the sort was really set. Otherwise the later check that the group has emptied it
  // would pass without proving anything.
  ASSERT_EQ(Model()->SortField, "parts.name");
  // The first group gets its own height, with blanks around the number that must be trimmed. The
  // second is created without one and falls back to the setting.
  Post({{"groupedittype", "addgroup"},
        {"tableselector", "suppliers.name"},
        {"groupsizeedit", " 12 "}});
  // A group on the sort field takes it over.
  Post({{"groupedittype", "addgroup"}, {"tableselector", "parts.name"}});
  auto model = Model();
  ASSERT_EQ(model->groups.Count(), 2);
  EXPECT_EQ(model->groups.ItemAt(0)->header.height, "12");
  EXPECT_EQ(model->groups.ItemAt(1)->footer.height, "8") << "the new-group height setting";
  // The second group is on parts.name, the field the report was sorted by. The group now gives
  // that order, so the separate sort field is emptied.
  EXPECT_EQ(model->SortField, "");

  // An item in each group's header, through the page: dropped there from the body.
  Save({{"bodyfield1x", "30"},
        {"bodyfield1y", "0"},
        {"bodyfield1section", "group0header"},
        {"bodyfield2x", "30"},
        {"bodyfield2y", "0"},
        {"bodyfield2section", "group1header"}});
  // bodyfield1 is parts.name and bodyfield2 is parts.price. From here on "name" marks the header
  // of the suppliers.name group and "price" that of the parts.name group, which is how the later
  // steps tell whether items travel with their group.
  model = Model();
  ASSERT_EQ(model->groups.ItemAt(0)->header.datafields.Count(), 1);
  EXPECT_EQ(model->groups.ItemAt(0)->header.datafields.ItemAt(0)->name, "name");
  EXPECT_EQ(model->groups.ItemAt(1)->header.datafields.ItemAt(0)->name, "price");

  // The group editor of the first group: no "up", a "down" link.
  std::string page = Post({{"fieldpage", "groups"}, {"groupName", "suppliers.name"}});
  // Groups are numbered from 1 in the text shown to the user but from 0 in field names and script
  // calls: "(group #1)" goes with reverseGroupTemp(0), and "(group #2 footer)" with
  // group1footerheight.
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">(group #1)</span>"));
  EXPECT_TRUE(Has(page, "<option value=\"suppliers.name\" selected=\"selected\">"));
  EXPECT_FALSE(Has(page, "<option value=\"parts.name\"")) << "the other group's field";
  EXPECT_TRUE(Has(page, "href=\"javascript: reverseGroupTemp(0);\" title=\"Reverse Sort\">"));
  // The arrows are links that change the report: they carry the session's token.
  const std::string token = "&amp;csrftoken=" + TokenOf(*client_);
  // The ampersand before the token is written as an entity because the link stands inside an HTML
  // attribute.
  EXPECT_TRUE(Has(page, "<a id=\"groupdown\" href=\"/?movegroupdown=suppliers.name" + token +
                            "\" title=\"Move Group Down\">"));
  EXPECT_FALSE(Has(page, "id=\"groupup\""));
  EXPECT_TRUE(Has(page,
                  "<input type=\"hidden\" name=\"editgroupname\" id=\"editgroupname\" "
                  "value=\"suppliers.name\"/>"));
  // The field is spelled groupname here and groupName in the request before it. Both select a
  // group, so the case of the name does not matter.
  page = Post({{"fieldpage", "groups"}, {"groupname", "parts.name"}});
  EXPECT_TRUE(Has(page, "<a id=\"groupup\" href=\"/?movegroupup=parts.name" + token +
                            "\" title=\"Move Group Up\">"));
  EXPECT_FALSE(Has(page, "id=\"groupdown\""));

  // The group toolbar on a section: its height, colour and switches.
  page = Post({{"fieldpage", "groups"}, {"group", "parts.name"}, {"section", "footer"}});
  // With a section named, the toolbar edits that band of the group. editgroupname still carries
  // the group's field, so a change or delete posted from this page finds its group.
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">(group #2 footer)</span>"));
  EXPECT_TRUE(Has(page,
                  "name=\"group1footerheight\" size=\"3\" class=\"heightedit\" value=\"8\" "
                  "onkeypress=\"return checkReturn(event)\"/>"));
  EXPECT_TRUE(Has(page, "href=\"javascript: forceNewPage('group1footer', 'newpagebefore');\""));
  EXPECT_TRUE(Has(page, "name=\"editgroupname\" id=\"editgroupname\" value=\"parts.name\""));
  // Switches suppression of the body on, so that the next page has a pressed button to show: the
  // yellow border checked below.
  Post({{"suppress", "body"}});
  page = Post({{"fieldpage", "groups"}, {"group", "body"}});
  EXPECT_TRUE(Has(page, "<span class=\"tooltext\">(body)</span>"));
  // No colour was given to the body in this test, yet the button shows #fff and the hidden field
  // posts fff. White stands for a band without a colour of its own.
  EXPECT_TRUE(Has(page,
                  "<a id=\"groupcolour\" href=\"javascript: colourPopUp('body');\" title=\"Set "
                  "Group Colour\" style=\"background-color : #fff;\">"));
  EXPECT_TRUE(Has(page,
                  "<a id=\"suppressgrouptext\" href=\"javascript: suppressGroup('body');\" "
                  "title=\"Suppress Section\" style=\"border-color : yellow;\">"));
  EXPECT_TRUE(Has(
      page,
      "class=\"nonewpageselected\" href=\"javascript: forceNewPage('body', 'newpageafter');\""));
  EXPECT_TRUE(Has(page, "<input type=\"hidden\" name=\"bodycolour\" value=\"fff\"/>"));
  page = Post({{"fieldpage", "groups"}, {"group", "pagefooter"}});
  // The page footer can be suppressed when empty but offers no page breaks, unlike the body and
  // the group bands.
  EXPECT_TRUE(Has(page, "suppressEmpty('pagefooter', 'suppressempty')"));
  EXPECT_FALSE(Has(page, "forceNewPage('pagefooter'"));

  // Moving the second group up renumbers the groups, their bands and items.
  auto res = Get("?movegroupup=Parts.Name");
  // The field is found whatever its case: "Parts.Name" moves parts.name from place 1 to place 0.
  ASSERT_TRUE(res);
  model = Model();
  EXPECT_EQ(model->groups.ItemAt(0)->field, "name");
  EXPECT_EQ(model->groups.ItemAt(0)->table, "parts");
  // The item parts.price was group1headerfield1 and is now group0headerfield1. It kept its place
  // in its own group's header; only the number in its name follows the group's new position. The
  // 30 is the x as shown.
  EXPECT_TRUE(Has(res->body, "id=\"group0headerfield1\""));
  EXPECT_TRUE(Has(res->body,
                  "parts.price\n<input type=\"hidden\" class=\"xpos\" name=\"group0headerfield1x\" "
                  "value=\"30\" />"));
  // Past either end nothing moves.
  Get("?movegroupup=parts.name");
  // parts.name is first already, so moving it up leaves the order alone. The next request does the
  // same at the other end, with suppliers.name moving down from last place.
  EXPECT_EQ(Model()->groups.ItemAt(0)->table, "parts");
  Get("?movegroupdown=suppliers.name");
  EXPECT_EQ(Model()->groups.ItemAt(1)->table, "suppliers");
  Get("?movegroupdown=parts.name");
  // This move succeeds and restores the order suppliers.name, parts.name. The steps below rely on
  // it, as they address parts.name as group1.
  model = Model();
  EXPECT_EQ(model->groups.ItemAt(0)->table, "suppliers");
  EXPECT_EQ(model->groups.ItemAt(0)->header.datafields.ItemAt(0)->name, "name");

  // Reverse sort, then the group's field changed, then the group deleted.
  Save({{"group1reverse", "true"}});
  EXPECT_TRUE(Model()->groups.ItemAt(1)->reversesort);
  // editgroupname says which group to change and tableselector gives its new field. The group
  // keeps its place and its header items.
  Post({{"groupedittype", "changegroup"},
        {"editgroupname", "parts.name"},
        {"tableselector", "parts.price"}});
  EXPECT_EQ(Model()->groups.ItemAt(1)->field, "price");
  page = Post({{"groupedittype", "deletegroup"}, {"editgroupname", "suppliers.name"}});
  // Deleting the first group moves the second from index 1 to 0. The header found there must still
  // hold "price", the remaining group's own item, and its name in the page must begin with group0.
  model = Model();
  ASSERT_EQ(model->groups.Count(), 1);
  EXPECT_EQ(model->groups.ItemAt(0)->field, "price");
  EXPECT_EQ(model->groups.ItemAt(0)->header.datafields.ItemAt(0)->name, "price");
  EXPECT_TRUE(Has(page, "id=\"group0headerfield1\""));
  // Searches for the bare prefix, so a leftover band, item or hidden field of the old second group
  // would be caught.
  EXPECT_FALSE(Has(page, "group1"));
}

TEST_F(LayoutTest, SuppressTogglesAndTheSort) {
  OpenLayoutReport();
  Post({{"suppress", "body"}});
  Post({{"suppressempty", "Footer"}});
  // The two fields set different switches: suppress hides the band outright, suppressempty has a
  // flag of its own. "Footer" is matched without regard to case.
  auto model = Model();
  EXPECT_TRUE(model->body.suppressgroup);
  EXPECT_TRUE(model->footer.suppressempty);
  // The same request sent again turns the switch off. The page then carries an empty value in
  // bodysuppress, not "false".
  std::string page = Post({{"suppress", "body"}});
  EXPECT_FALSE(Model()->body.suppressgroup);
  EXPECT_TRUE(Has(page, "name=\"bodysuppress\" id=\"bodysuppress\" value=\"\"/>"));
  // A name of no band still counts as a change.
  const ino_t before = Inode(WorkingCopy());
  // The inode differs afterwards, so the working copy was written again although no band was
  // switched. Compare the save of an item that does not exist, which writes nothing.
  Post({{"suppress", "nosuch"}});
  EXPECT_NE(Inode(WorkingCopy()), before);

  // The rows run in order on one report, and their order matters. Only "desc" without the blank
  // turns descending on. "desc " leaves the direction as it is: it stays descending in the second
  // row, after "desc", and ascending in the fourth, after "asc". An empty field removes the sort.
  const struct {
    const char* field;
    const char* direction;
    const char* sortField;
    bool descending;
  } sorts[] = {
      {"parts.price", "desc", "parts.price", true},
      // The page posts "desc " when descending is chosen already.
      {"parts.price", "desc ", "parts.price", true},
      {"parts.name", "asc", "parts.name", false},
      {"parts.name", "desc ", "parts.name", false},
      {"", "asc", "", false},
  };
  for (const auto& s : sorts) {
    SCOPED_TRACE(std::string(s.field) + " " + s.direction);
    // The style tab is named along with the command so that the answer contains the sort lists to
    // be checked.
    page = Command(
        "sort",
        {{"sortfieldselect", s.field}, {"sortdirselect", s.direction}, {"stylepage", "sort"}});
    model = Model();
    EXPECT_EQ(model->SortField, s.sortField);
    EXPECT_EQ(model->SortReverse, s.descending);
    // The chosen entry carries the value "desc " with the blank; an unchosen one carries "desc".
    // This is where the two spellings in the table come from.
    EXPECT_TRUE(Has(page, s.descending
                              ? "<option value=\"desc \"selected=\"selected\">Descending</option>"
                              : "<option value=\"desc\">Descending</option>"));
    // With no sort field there is no selected entry to look for.
    if (*s.sortField) {
      EXPECT_TRUE(
          Has(page, "<option value=\"" + std::string(s.sortField) + "\" selected=\"selected\">"));
    }
  }
}

TEST_F(LayoutTest, NewItemsOfEveryKind) {
  OpenLayoutReport();
  std::string width, height;
  // The size is measured from the picture itself and compared later with the new items, so no
  // figures are fixed in the test. The copy below has the same bytes and so the same size, under a
  // name with a percent sign and a space.
  ASSERT_TRUE(GetImageSize(home_.Path() + "images/red_close.png", width, height));
  home_.WriteFile("images/100% real.png", ReadFile(home_.Path() + "images/red_close.png"));
  // Cases add to one report, and the numbers in the expected names count on from earlier rows, for
  // each kind separately. Labels start at 2 because the title is headerlabel1. The refused sum of
  // text creates nothing, so the sum of a number becomes headersummary2 right after the count. In
  // "100%25+real.png" the %25 stands for the percent sign and the plus for the space. An unknown
  // formula gives neither an item nor an error.
  const struct {
    const char* name;
    TFields fields;
    const char* item;   // the new item of the report header, "" for none
    const char* error;  // the error line's start, "" for none
  } cases[] = {
      {"a box", {{"newfieldtype", "addbox"}}, "headerbox1", ""},
      {"a picture",
       {{"newfieldtype", "addimage"}, {"imageselector", "red_close.png"}},
       "headerimage1",
       ""},
      {"a picture with escapes",
       {{"newfieldtype", "addimage"}, {"imageselector", "100%25+real.png"}},
       "headerimage2",
       ""},
      {"a graph",
       {{"newfieldtype", "addgraph"}, {"graphselect", "Price%20100%25"}},
       "headergraph1",
       ""},
      {"a label from the editor",
       {{"newfieldtype", "label"},
        {"texteditortext", "  From the editor "},
        {"labelname", "Named"}},
       "headerlabel2",
       ""},
      {"a label by name",
       {{"newfieldtype", "label"}, {"labelname", " Named "}, {"fontselect", "Liberation Serif"}},
       "headerlabel3",
       ""},
      {"a label of neither", {{"newfieldtype", "label"}, {"labelname", "   "}}, "headerlabel4", ""},
      {"a special", {{"newfieldtype", "special"}, {"fieldselect", "pageof"}}, "headerspecial1", ""},
      {"a parameter",
       {{"newfieldtype", "special"}, {"fieldselect", "since"}},
       "headerparameter1",
       ""},
      {"a data field",
       {{"newfieldtype", "data"}, {"fieldselect", "parts.name"}, {"summarytype", "data"}},
       "headerfield1",
       ""},
      {"a count of text",
       {{"newfieldtype", "data"}, {"fieldselect", "parts.name"}, {"summarytype", "count"}},
       "headersummary1",
       ""},
      {"a sum of text",
       {{"newfieldtype", "data"}, {"fieldselect", "parts.name"}, {"summarytype", "sum"}},
       "",
       "Error 602 : Summary field must be numeric; sum"},
      {"a sum of a number",
       {{"newfieldtype", "data"}, {"fieldselect", "parts.price"}, {"summarytype", "sum"}},
       "headersummary2",
       ""},
      {"a formula",
       {{"newfieldtype", "formula"}, {"fieldselect", "Tax"}, {"summarytype", "data"}},
       "headerformula1",
       ""},
      {"a mean of a formula",
       {{"newfieldtype", "formula"}, {"fieldselect", "Tax"}, {"summarytype", "mean"}},
       "headersummary3",
       ""},
      {"no such formula",
       {{"newfieldtype", "formula"}, {"fieldselect", "Nope"}, {"summarytype", "data"}},
       "",
       ""},
  };
  // Kept across the cases, so each new item is compared with the last one created, whatever its
  // kind. Rows without an item leave it alone.
  int lastLeft = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = Post(c.fields);
    if (*c.error) {
      EXPECT_TRUE(Has(page, c.error));
    } else {
      EXPECT_TRUE(Has(page, "<span> </span>"));
    }
    if (*c.item) {
      const std::string start = std::string("id=\"") + c.item + "\" style=\"left";
      // The position found below would be npos without this check, and substr would throw.
      ASSERT_TRUE(Has(page, start)) << c.item;
      // New items wait at y -45 above the report header, each right of the
      // ones waiting before it (the page shows x 30 more).
      const std::string style = page.substr(page.find(start), 120);
      // Two spellings are accepted because the kinds of item write their style with or without
      // blanks round the colon.
      EXPECT_TRUE(Has(style, "top : -45px;") || Has(style, "top:-45px;")) << style;
      // The search for a digit starts at "left" because the text begins with the id, whose own
      // number would be found first: the 1 of headerbox1, for instance. atoi then reads up to the
      // "px".
      const int left =
          std::atoi(style.c_str() + style.find_first_of("0123456789", style.find("left")));
      EXPECT_GT(left, lastLeft) << style;
      lastLeft = left;
    }
  }
  // A second numeric-only kind, to show that the refusal is not tied to sums and that the message
  // names the kind asked for.
  const std::string page =
      Post({{"newfieldtype", "data"}, {"fieldselect", "parts.name"}, {"summarytype", "variance"}});
  EXPECT_TRUE(Has(page, "Error 602 : Summary field must be numeric; variance"));

  auto model = Model();
  // Refers into the model read just above, after the last request, and so shows the sum of all the
  // cases.
  TWRReportSection& header = model->header;
  ASSERT_EQ(header.boxfields.Count(), 1);
  // A new box has no picture or text to take its size from and starts at 20 by 20.
  EXPECT_EQ(header.boxfields.ItemAt(0)->width + "x" + header.boxfields.ItemAt(0)->height, "20x20");
  ASSERT_EQ(header.imagefields.Count(), 2);
  EXPECT_EQ(header.imagefields.ItemAt(0)->width, width);
  EXPECT_EQ(header.imagefields.ItemAt(0)->height, height);
  EXPECT_EQ(header.imagefields.ItemAt(1)->image, "100% real.png");
  EXPECT_EQ(header.imagefields.ItemAt(1)->width, width);
  ASSERT_EQ(header.graphfields.Count(), 1);
  EXPECT_EQ(header.graphfields.ItemAt(0)->name, "Price 100%");
  // The title plus three new ones. The editor's text wins over the label name when both are
  // posted, blanks at the ends are cut, and a name of blanks only counts as none and gives "New
  // Label".
  ASSERT_EQ(header.labelfields.Count(), 4);
  EXPECT_EQ(header.labelfields.ItemAt(1)->usertext, "From the editor");
  EXPECT_EQ(header.labelfields.ItemAt(1)->fontname, "Verdana") << "the default font";
  EXPECT_EQ(header.labelfields.ItemAt(2)->usertext, "Named");
  EXPECT_EQ(header.labelfields.ItemAt(2)->fontname, "Liberation Serif");
  EXPECT_EQ(header.labelfields.ItemAt(3)->usertext, "New Label");
  EXPECT_NE(header.labelfields.ItemAt(3)->xpos, "0") << "beside the ones waiting before it";
  EXPECT_EQ(header.labelfields.ItemAt(3)->ypos, "-45");
  ASSERT_EQ(header.specialfields.Count(), 1);
  EXPECT_EQ(header.specialfields.ItemAt(0)->type, "pageof");
  ASSERT_EQ(header.parameterfields.Count(), 1);
  EXPECT_EQ(header.parameterfields.ItemAt(0)->name, "since");
  ASSERT_EQ(header.datafields.Count(), 1);
  EXPECT_EQ(header.datafields.ItemAt(0)->table + "." + header.datafields.ItemAt(0)->name,
            "parts.name");
  // The count, the sum of parts.price and the mean of the formula. Counting works on text, which
  // is why the first was allowed on parts.name.
  ASSERT_EQ(header.summaryfields.Count(), 3) << "no sum or variance of text";
  EXPECT_EQ(header.summaryfields.ItemAt(0)->TypeName(), "count");
  EXPECT_EQ(header.summaryfields.ItemAt(1)->TypeName(), "sum");
  EXPECT_EQ(header.summaryfields.ItemAt(1)->name, "price");
  EXPECT_EQ(header.summaryfields.ItemAt(2)->TypeName(), "mean");
  // A summary of a formula stores the formula's name as its table and leaves its own name empty.
  // Code that joins table and name with a dot must allow for this.
  EXPECT_EQ(header.summaryfields.ItemAt(2)->table, "Tax");
  EXPECT_EQ(header.summaryfields.ItemAt(2)->name, "");
  ASSERT_EQ(header.formulafields.Count(), 1);
  EXPECT_EQ(header.formulafields.ItemAt(0)->name, "Tax");
}

TEST_F(LayoutTest, TheColourSelector) {
  OpenLayoutReport();
  // Background colours f00 and FF0000 (one colour), a font colour, a band colour.
  TFields fields = {{"bodyfield1colour", "f00"},
                    {"bodyfield2colour", "FF0000"},
                    {"bodyfield3colour", "00cc00"},
                    {"bodyfield1fontcolour", "333"},
                    {"footercolour", "ffc"}};
  for (const char* item : {"bodyfield1", "bodyfield2", "bodyfield3"}) {
    // Gives each of the three fields a position and a band as well, so they all end up at the same
    // place, stored as x 40 - 30 = 10. Only their colours matter in this test.
    for (const auto& [word, value] :
         {std::pair{"x", "40"}, std::pair{"y", "0"}, std::pair{"section", "body"}})
      fields.emplace_back(std::string(item) + word, value);
  }
  Save(fields);
  auto res = Get("?pickcolour=t&group=background");
  ASSERT_TRUE(res);
  std::string page = res->body;
  EXPECT_TRUE(Has(
      page,
      "<title>Colour Selector</title>\n<link rel=\"stylesheet\" href=\"colourstylesheet.css\" "
      "type=\"text/css\" />\n</head>\n<body><form action=\"/\" method=\"post\" "
      "onsubmit=\"javascript: return userColour(event);\">\n<div "
      "id=\"colourtableouter\"><table><tr><td rowspan=\"6\" class=\"greytype\" "
      "style=\"background-color: #FFFFFF\" ><a href=\"javascript:pickColour('FFFFFF');\" "
      "title=\"FFFFFF\" onmousemove=\"javascript: showColour('FFFFFF');\">&nbsp;</a></td>\r\n<td "
      "class=\"colourtype\" style=\"background-color: #FFFFFF\">\r\n<a "
      "href=\"javascript:pickColour('FFFFFF');\" title=\"FFFFFF\" onmousemove=\"javascript: "
      "showColour('FFFFFF');\">&nbsp;</a></td>\r\n"));
  EXPECT_TRUE(Has(page, "src=\"colours.js\""));
  // Six levels for each of red, green and blue make 6 x 6 x 6 = 216 cells. Set six to a row they
  // fill 36 rows, and the six grey cells, each spanning six rows, run down the side of exactly
  // those 36.
  EXPECT_EQ(Count(page, "class=\"colourtype\""), 216);
  EXPECT_EQ(Count(page, "class=\"greytype\""), 6);
  EXPECT_EQ(Count(page, "<tr>"), 36);
  // The blank before the closing bracket belongs to the grey cells; the colour cells are written
  // without it. The text therefore proves a grey of 333333 and cannot match the same colour in the
  // table.
  EXPECT_TRUE(Has(page, "style=\"background-color: #333333\" >"));
  EXPECT_TRUE(
      Has(page,
          "<td class=\"colourtype\" style=\"background-color: #000000\">\r\n<a "
          "href=\"javascript:pickColour('000000');\" title=\"000000\" onmousemove=\"javascript: "
          "showColour('000000');\">&nbsp;</a></td>\r\n</tr>\r\n</table></div>"));
  // Colours are brought to six lower-case digits before they are compared: f00 becomes ff0000 by
  // doubling each digit, and FF0000 becomes the same, so the two give one entry. The list follows
  // the order of the items.
  EXPECT_TRUE(
      Has(page,
          "</table></div><ul id=\"existingcolourlist\"><li style=\"background-color: "
          "#ff0000\"><a href=\"javascript:pickColour('ff0000');\" "
          "title=\"ff0000\">&nbsp;</a></li>\n<li style=\"background-color: #00cc00\"><a "
          "href=\"javascript:pickColour('00cc00');\" title=\"00cc00\">&nbsp;</a></li>\n</ul>"
          "<input type=\"text\" name=\"usercolour\" id=\"usercolour\" maxlength=\"6\" />\n"
          "<div id=\"colourbuttons\">\n<a href=\"javascript: window.close();\" "
          "title=\"Cancel\">Cancel</a>\n</div>\n<input type=\"hidden\" id=\"group\" "
          "name=\"group\" value=\"background\"/>\n</form></body></html>"));
  // The short forms are widened here too: 333 gives 333333 and the footer's ffc gives ffffcc.
  // Bands without a colour share the single entry ffffff. An empty group finds nothing, and then
  // the whole list is left out, not just its entries.
  const struct {
    const char* group;
    std::vector<std::string> colours;  // the existing colours offered, in order
  } groups[] = {
      {"font", {"333333"}},
      // Any other value: the bands' colours (a band without one is stored as fff).
      {"body", {"ffffff", "ffffcc"}},
      {"", {}},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.group);
    res = Get(std::string("?pickcolour=t&group=") + g.group);
    ASSERT_TRUE(res);
    page = res->body;
    EXPECT_EQ(Count(page, "<li "), static_cast<int>(g.colours.size()));
    EXPECT_EQ(Has(page, "existingcolourlist"), !g.colours.empty());
    // Each search begins at the previous match, so the colours must appear in the order given.
    // After a miss, at is npos and the searches that follow fail as well.
    size_t at = 0;
    for (const std::string& colour : g.colours) {
      at = page.find("title=\"" + colour + "\">&nbsp;</a></li>", at);
      EXPECT_NE(at, std::string::npos) << colour;
    }
    EXPECT_TRUE(
        Has(page, std::string("<input type=\"hidden\" id=\"group\" name=\"group\" value=\"") +
                      g.group + "\"/>"));
  }
  // The request's edits are applied before the colours are gathered.
  res = Get("?pickcolour=t&group=font&bodyfield1fontcolour=abcdef");
  // The font colour comes in the address, without savechanges, and is offered in the very answer
  // to that request.
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, "title=\"abcdef\">&nbsp;</a></li>"));
  // Without the designer open, the report list.
  res = client_->Get("/?pickcolour=t&group=font", {{"Cookie", "session=" + session_}});
  // This request bypasses the fixture's Get and sends the session cookie alone, so nothing tells
  // the server that a report is open in the designer.
  ASSERT_TRUE(res);
  EXPECT_TRUE(Has(res->body, kListTitle));
}

}  // namespace
