/*
 * Renders report sections as the designer's layout and compares the HTML and stylesheet rules with
 * expected text, mostly character for character. A test edits the fixture's report, renders one
 * section through View, then looks at the returned HTML and at the rules the rendering added to
 * the engine's stylesheet. The HTML is cut where the section block ends, so the block with its
 * hidden inputs and the items after it can be checked apart. Rules pile up in the engine from one
 * rendering to the next, so a test that counts them must render a known number of sections or
 * clear the stylesheet first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/TableStore.h"
#include "engine/PrintEngine.h"
#include "engine/ReportStylesheet.h"
#include "model/WrenReport.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace enginetest;

// The hidden inputs 3 to 17 of a text-like item after its x and y inputs, as
// the layout edits read them back; flags and values as given.
struct TTextValues {
  // The defaults are what an item that was just added writes, so a test sets only what it changed.
  // Flags are kept as text because they are compared as the attribute values they become.
  std::string suppress = "false", width, height, textalign, selected = "false", bold = "false",
              italic = "false", fontname, fontsize, fieldtype, colour, fontcolour,
              underline = "false", section = "body";
  // The display format's text form; kinds without a format carry none.
  std::optional<std::string> displayformat;
};

// Values go in as they are, so a caller gives them already escaped. The x and y inputs before this
// run and the closing div after it are left to the caller.
std::string TextInputs(const std::string& id, const TTextValues& v) {
  // The order of the attributes and the small differences in spacing, such as "/>" without a space
  // after colour and section, are part of the comparison. Making the lines uniform here would fail
  // against the engine's text.
  return "<input type=\"hidden\" name=\"" + id + "suppress\" id=\"" + id + "suppress\" value=\"" +
         v.suppress + "\" />\n" + "<input type=\"hidden\" class=\"width\" value=\"" + v.width +
         "\" name=\"" + id + "width\" />\n" + "<input type=\"hidden\" class=\"height\" value=\"" +
         v.height + "\" name=\"" + id + "height\" />\n" +
         "<input type=\"hidden\" class=\"textalign\" id=\"" + id + "textalign\" name=\"" + id +
         "textalign\" value=\"" + v.textalign + "\" />\n" +
         "<input type=\"hidden\" class=\"selected\" name=\"" + id + "selected\" value=\"" +
         v.selected + "\" />\n" + "<input type=\"hidden\" class=\"fontbold\" id=\"" + id +
         "bold\" name=\"" + id + "bold\" value=\"" + v.bold + "\" />\n" +
         "<input type=\"hidden\" class=\"fontitalic\" id=\"" + id + "italic\" name=\"" + id +
         "italic\" value=\"" + v.italic + "\" />\n" +
         "<input type=\"hidden\" class=\"fontname\" id=\"" + id + "fontname\" name=\"" + id +
         "fontname\" value=\"" + v.fontname + "\" />\n" +
         "<input type=\"hidden\" class=\"fontsize\" id=\"" + id + "fontsize\" name=\"" + id +
         "fontsize\" value=\"" + v.fontsize + "\" />\n" +
         "<input type=\"hidden\" class=\"deleteItem\" name=\"" + id + "delete\" value=\"\" />\n" +
         "<input type=\"hidden\" class=\"fieldtype\" name=\"" + id + "\" value=\"" + v.fieldtype +
         "\" />\n" + "<input type=\"hidden\" class=\"colour\" value=\"" + v.colour + "\" name=\"" +
         id + "colour\" id=\"" + id + "colour\"/>\n" +
         "<input type=\"hidden\" class=\"fontcolour\" id=\"" + id + "fontcolour\" name=\"" + id +
         "fontcolour\" value=\"" + v.fontcolour + "\" />\n" +
         "<input type=\"hidden\" class=\"fontunderline\" id=\"" + id + "underline\" name=\"" + id +
         "underline\" value=\"" + v.underline + "\" />\n" +
         "<input type=\"hidden\" class=\"itemparent\" name=\"" + id + "section\" id=\"" + id +
         "section\" value=\"" + v.section + "\"/>\n" +
         (v.displayformat ? "<input type=\"hidden\" class=\"displayformat\" id=\"" + id +
                                "displayformat\" name=\"" + id + "displayformat\" value=\"" +
                                *v.displayformat + "\" />\n"
                          : std::string());
}

// The end of the section block; the items follow it.
constexpr std::string_view kBlockEnd = "id=\"section\" value=\"\" />\n</div>\n";

// Returns what follows the first end marker, which in the view of one section is the end of its
// own block. Without a marker it records a failure that does not stop the test and returns an
// empty text, so the caller's comparison still runs.
std::string ItemsOf(const std::string& html) {
  const size_t end = html.find(kBlockEnd);
  if (end == std::string::npos) {
    ADD_FAILURE() << "no section block in " << html;
    return {};
  }
  return html.substr(end + kBlockEnd.size());
}

// The counterpart of ItemsOf, with the marker kept in the result. Without a marker the whole HTML
// comes back, so that a failed comparison prints all there is.
std::string BlockOf(const std::string& html) {
  const size_t end = html.find(kBlockEnd);
  return end == std::string::npos ? html : html.substr(0, end + kBlockEnd.size());
}

// googletest makes a new fixture object for each test, so edits to the report and rules in the
// stylesheet do not carry over from one test to another.
class StructureViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // processes out of each other's folder, which TearDown deletes.
    images_ = fs::temp_directory_path() /
              ("orv-structure-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(images_);
    // The one picture that exists under the image folder; ImageItems tells found from missing
    // names by it. The copy throws when the source is absent or the target is already there, which
    // fails the test during its setup.
    fs::copy_file(fs::path(ORVANDEL_SOURCE_DIR) / "www/Chart-Pie.png", images_ / "logo.png");
    report_ = NewReport("shop");
    engine_ = std::make_unique<TPrintEngine>(store_, "", *report_);
    // The first argument is the folder on disk where names are looked up, the second the prefix
    // they get in the page, as in src="images/logo.png".
    engine_->SetImageFolders(images_.string() + "/", "images/");
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail a test that passed.
    std::error_code ec;
    fs::remove_all(images_, ec);
  }

  // Each call also adds the section's rule to the engine's stylesheet, so two calls in one test
  // leave two rules. The default width is the one LayoutOrder expects from the report's own page.
  std::string View(const TWRReportSection& section, std::string_view width = "178mm") {
    return engine_->StructureView(section, width);
  }
  // Leaves out the empty lines the engine puts before rules, so that an index counts rules:
  // Rules()[0] is the first one added since the stylesheet was last cleared.
  std::vector<std::string> Rules() const {
    std::vector<std::string> rules;
    for (const std::string& line : engine_->Stylesheet().Lines())
      if (!line.empty()) rules.push_back(line);
    return rules;
  }

  fs::path images_;
  TTableStore store_;
  std::unique_ptr<TWrenReport> report_;
  // Built from store_ and report_, so it is declared after them: members are destroyed in reverse
  // order, and the engine goes before the things it was given.
  std::unique_ptr<TPrintEngine> engine_;
};

// Pins a whole block and its rule. The height of 12 has to turn up three times: in the status
// text, in the bodyheight input and in the rule.
TEST_F(StructureViewTest, BodyBlockAndRule) {
  report_->body.height = "12";
  report_->gridsize = "20x20.gif";
  const std::string html = View(report_->body);
  // Flags that are not set come in two forms, both pinned here: suppress and suppressempty write
  // an empty value, the new-page flags write "false". A colour that is not set is written as fff.
  EXPECT_EQ(html,
            "<div class=\"groupdescriptor\"><a href=\"javascript: groupEditSubmit('groups', "
            "'body')\">body</a>\n</div>\n"
            "<div id=\"body\" class=\"reportsection\" onmousemove=\"javascript: "
            "window.status='body  (12mm)'\" onmouseup=\"clearfocus();\" >\n"
            "<input type=\"hidden\" name=\"bodyheight\" value=\"12\" />\n"
            "<input type=\"hidden\" name=\"bodysuppress\" id=\"bodysuppress\" value=\"\"/>\n"
            "<input type=\"hidden\" class=\"colour\" name=\"bodycolour\" id=\"bodycolour\" "
            "value=\"fff\"/>\n"
            "<input type=\"hidden\" class=\"suppressempty\" name=\"bodysuppressempty\" "
            "id=\"bodysuppressempty\" value=\"\"/>\n"
            "<input type=\"hidden\" name=\"bodynewpageafter\" id=\"bodynewpageafter\" "
            "value=\"false\"/>\n"
            "<input type=\"hidden\" name=\"bodynewpagebefore\" id=\"bodynewpagebefore\" "
            "value=\"false\"/>\n"
            "<input type=\"hidden\" name=\"group\" id=\"group\" value=\"\" />\n"
            "<input type=\"hidden\" name=\"groupname\" id=\"groupname\" value=\"\" />\n"
            "<input type=\"hidden\" name=\"section\" id=\"section\" value=\"\" />\n"
            "</div>\n");
  // The lines inside a rule end in a lone carriage return and only the last one has a line feed as
  // well, so a rule stays one entry in the stylesheet's list.
  EXPECT_EQ(Rules(), std::vector<std::string>{
                         "#body {\r  width : 178mm;\r  position : relative;\r  height : 12mm;\r"
                         "  z-index : auto;\r  margin-left : 30px;\r  background-color : #fff;\r"
                         "  background-image :url(20x20.gif);\r  border : 1px solid;\r  }\r\n"});
  // Each rule is added after an empty line.
  EXPECT_EQ(engine_->Stylesheet().Lines().front(), "");
}

TEST_F(StructureViewTest, SuppressedSectionIsDashedAndCarriesTrue) {
  TWRReportSection& footer = report_->footer;
  // Shows in two places: the footersuppress input becomes "true", and the border in the rule is
  // dashed where other sections have a solid one.
  footer.suppressgroup = true;
  footer.suppressempty = true;
  footer.newpagebefore = true;
  footer.colour = "c0c0c0";
  const std::string html = View(footer);
  EXPECT_NE(html.find("<a href=\"javascript: groupEditSubmit('groups', 'footer')\">report "
                      "footer</a>\n"),
            std::string::npos);
  EXPECT_NE(html.find("name=\"footersuppress\" id=\"footersuppress\" value=\"true\"/>"),
            std::string::npos);
  EXPECT_NE(html.find("id=\"footersuppressempty\" value=\"true\"/>"), std::string::npos);
  EXPECT_NE(html.find("id=\"footernewpagebefore\" value=\"true\"/>"), std::string::npos);
  // The input carries the colour as the report has it, c0c0c0, while the rule puts the # before
  // it.
  EXPECT_NE(html.find("id=\"footercolour\" value=\"c0c0c0\"/>"), std::string::npos);
  // No height of its own: the default section height of the settings.
  EXPECT_NE(html.find("window.status='footer  (8mm)'"), std::string::npos);
  ASSERT_EQ(Rules().size(), 1u);
  EXPECT_NE(Rules()[0].find("  height : 8mm;\r"), std::string::npos);
  EXPECT_NE(Rules()[0].find("  background-color : #c0c0c0;\r"), std::string::npos);
  EXPECT_NE(Rules()[0].find("  border : 1px dashed;\r  }\r\n"), std::string::npos);
}

TEST_F(StructureViewTest, PageBandsHaveNoNewPageInputs) {
  for (TWRReportSection* band : {&report_->pageheader, &report_->pagefooter}) {
    const std::string html = View(*band);
    SCOPED_TRACE(band->SectionName);
    // Both input names, newpagebefore and newpageafter, contain this text, so one search rules out
    // the two of them.
    EXPECT_EQ(html.find("newpage"), std::string::npos);
    // An empty result would pass the check above, so this one proves that the band was written at
    // all.
    EXPECT_NE(html.find("id=\"" + band->SectionName + "suppressempty\""), std::string::npos);
  }
  // Captions are separate words, "page header", where the ids and input names run together as
  // "pageheader".
  EXPECT_NE(View(report_->pageheader).find(">page header</a>\n"), std::string::npos);
  EXPECT_NE(View(report_->pagefooter).find(">page footer</a>\n"), std::string::npos);
  EXPECT_NE(View(report_->header).find(">report header</a>\n"), std::string::npos);
}

TEST_F(StructureViewTest, GroupSectionsNameTheirGroup) {
  // An empty group in front moves the tested one to the second place, which tells the two ways of
  // counting apart: the id group1header counts from 0, the caption "group #2" from 1.
  report_->groups.Add();
  TWRGroup& group = report_->groups.Add();
  group.table = "orders";
  group.field = "status";
  group.reversesort = true;
  group.footer.height = "5";
  // Changes the unit's name and converts nothing: the header, without a height of its own, shows
  // the default 8 as 8in, and the footer's 5 shows as 5in.
  report_->reportunits = "in";
  const std::string start =
      "<div class=\"groupdescriptor\"><a href=\"javascript: groupEditSubmit('groups', "
      "'orders.status', 'header')\">group #2 header</a> (<a href=\"javascript: "
      "groupChangeSubmit('groups', 'orders.status', 'header')\">orders.status</a>)</div>\n"
      "<div id=\"group1header\" class=\"reportgroup\" onmousemove=\"javascript: "
      "window.status='Group Header : orders.status  (8in)'\" onmouseup=\"c";
  // Only the start is compared, and it is cut in the middle of the onmouseup attribute. If the
  // block were shorter, substr would return what there is and the comparison would fail without
  // throwing.
  EXPECT_EQ(BlockOf(View(group.header)).substr(0, start.size()), start);
  const std::string footer = View(group.footer);
  EXPECT_NE(footer.find(">group #2 footer</a> (<a href=\"javascript: groupChangeSubmit('groups', "
                        "'orders.status', 'footer')\">orders.status</a>)</div>\n"),
            std::string::npos);
  EXPECT_NE(footer.find("window.status='Group Footer : orders.status  (5in)'"), std::string::npos);
  // The reverse flag follows the new-page inputs, without a line feed.
  EXPECT_NE(footer.find("id=\"group1footernewpagebefore\" value=\"false\"/>\n<input "
                        "type=\"hidden\" name=\"group1reverse\" id=\"group1reverse\" "
                        "value=\"true\"/><input type=\"hidden\" name=\"group\""),
            std::string::npos);
  // The first group was left unsorted by the test, and its flag is written as an empty value, not
  // as "false".
  EXPECT_NE(View(report_->groups.ItemAt(0)->header).find("id=\"group0reverse\" value=\"\"/>"),
            std::string::npos);
}

// An empty grid size falls back to the default picture, while the word "none" leaves the line out
// of the rule altogether; any other value here is taken as the picture's file name.
TEST_F(StructureViewTest, GridPictureRule) {
  const struct {
    std::string gridsize;
    std::string line;  // "" for none
  } cases[] = {
      {"", "  background-image :url(20x20.gif);\r"},
      {"none", ""},
      {"dots.gif", "  background-image :url(dots.gif);\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("gridsize \"" + c.gridsize + "\"");
    report_->gridsize = c.gridsize;
    // Without this the rule of the case before would still be there, and the count of one below
    // would stop the test at the second case.
    engine_->Stylesheet().Clear();
    (void)View(report_->body);
    ASSERT_EQ(Rules().size(), 1u);
    const std::string rule = Rules()[0];
    if (c.line.empty()) {
      EXPECT_EQ(rule.find("background-image"), std::string::npos);
    } else {
      // Searching for the three lines as one text also checks their order: the picture comes right
      // after the colour and right before the border.
      EXPECT_NE(rule.find("  background-color : #fff;\r" + c.line + "  border : 1px solid;\r"),
                std::string::npos);
    }
  }
}

// The layout adds 30 to the x position, so 10 is shown at 40, and the hidden x input carries the
// shifted 40 too. The y position stays as it is, 5. The style adds a fallback family to the font
// name, but the fontname input holds the bare name, and a display format that is not set is
// written as "none".
TEST_F(StructureViewTest, DataItemAtTenShowsAtForty) {
  TWRDataField& item = AddData(report_->body, "orders", "amount");
  item.xpos = "10";
  item.ypos = "5";
  item.width = "100";
  item.height = "20";
  item.fontname = "Verdana";
  item.fontsize = "13";
  item.fontcolour = "000";
  item.textalign = "left";
  item.bold = true;
  EXPECT_EQ(ItemsOf(View(report_->body)),
            "<div class=\"structuredatafield\" id=\"bodyfield1\" style=\"left : 40px;top : "
            "5px;font-weight : bold;font-family : Verdana, sans-serif;font-size : 13px;width : "
            "100px;height "
            ": 20px;text-align : left;color : #000;z-index : 100;\"  "
            "onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n"
            "orders.amount\n"
            "<input type=\"hidden\" class=\"xpos\" name=\"bodyfield1x\" value=\"40\" />\n"
            "<input type=\"hidden\" class=\"ypos\" name=\"bodyfield1y\" value=\"5\" />\n"
            "<input type=\"hidden\" name=\"bodyfield1suppress\" id=\"bodyfield1suppress\" "
            "value=\"false\" />\n"
            "<input type=\"hidden\" class=\"width\" value=\"100\" name=\"bodyfield1width\" />\n"
            "<input type=\"hidden\" class=\"height\" value=\"20\" name=\"bodyfield1height\" />\n"
            "<input type=\"hidden\" class=\"textalign\" id=\"bodyfield1textalign\" "
            "name=\"bodyfield1textalign\" value=\"left\" />\n"
            "<input type=\"hidden\" class=\"selected\" name=\"bodyfield1selected\" "
            "value=\"false\" />\n"
            "<input type=\"hidden\" class=\"fontbold\" id=\"bodyfield1bold\" "
            "name=\"bodyfield1bold\" value=\"true\" />\n"
            "<input type=\"hidden\" class=\"fontitalic\" id=\"bodyfield1italic\" "
            "name=\"bodyfield1italic\" value=\"false\" />\n"
            "<input type=\"hidden\" class=\"fontname\" id=\"bodyfield1fontname\" "
            "name=\"bodyfield1fontname\" value=\"Verdana\" />\n"
            "<input type=\"hidden\" class=\"fontsize\" id=\"bodyfield1fontsize\" "
            "name=\"bodyfield1fontsize\" value=\"13\" />\n"
            "<input type=\"hidden\" class=\"deleteItem\" name=\"bodyfield1delete\" value=\"\" />\n"
            "<input type=\"hidden\" class=\"fieldtype\" name=\"bodyfield1\" value=\"Data\" />\n"
            "<input type=\"hidden\" class=\"colour\" value=\"\" name=\"bodyfield1colour\" "
            "id=\"bodyfield1colour\"/>\n"
            "<input type=\"hidden\" class=\"fontcolour\" id=\"bodyfield1fontcolour\" "
            "name=\"bodyfield1fontcolour\" value=\"000\" />\n"
            "<input type=\"hidden\" class=\"fontunderline\" id=\"bodyfield1underline\" "
            "name=\"bodyfield1underline\" value=\"false\" />\n"
            "<input type=\"hidden\" class=\"itemparent\" name=\"bodyfield1section\" "
            "id=\"bodyfield1section\" value=\"body\"/>\n"
            "<input type=\"hidden\" class=\"displayformat\" id=\"bodyfield1displayformat\" "
            "name=\"bodyfield1displayformat\" value=\"none\" />\n"
            "</div>\r\n");
}

// Puts five kinds of item into one section and compares them in a single text, so the order of the
// kinds and the spacing between them are checked along with each item.
TEST_F(StructureViewTest, TextLikeItemsOfEveryKind) {
  TWRReportSection& header = report_->header;
  TWRSummaryField& summary = AddItem(header, header.summaryfields);
  summary.table = "orders";
  summary.name = "total";
  // Type 2 is the sum: it gives the caption Sum(orders.total) and "sum" in the fieldtype input.
  summary.type = 2;
  summary.suppress = true;
  summary.fontcolour = "f00";
  TWRLabelField& label = AddLabel(header, "Sales");
  label.italic = label.underline = label.selected = true;
  label.colour = "ffff00";
  AddSpecial(header, "pageof").textalign = "right";
  TWRFormulaField& formula = AddItem(header, header.formulafields);
  formula.name = "Profit";
  formula.displayformat.decimals = 2;
  // Both characters have a meaning where the format is written. They are percent-encoded first,
  // giving currency=%22%26, and then the & that joins the two settings becomes &amp; for the
  // attribute: decimals=2&amp;currency=%22%26.
  formula.displayformat.currency = "\"&";
  AddItem(header, header.parameterfields).name = "Region";
  const std::string items = ItemsOf(View(header));

  const std::string on = "onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n";
  // Takes the values as a copy, so setting the section does not change the caller's. The items
  // have no position, which shows as x 30, the layout's offset, and y 0. The closing div is added
  // here because TextInputs leaves it out.
  auto inputs = [](const std::string& id, TTextValues v) {
    v.section = "header";
    return "<input type=\"hidden\" class=\"xpos\" name=\"" + id +
           "x\" value=\"30\" />\n<input type=\"hidden\" class=\"ypos\" name=\"" + id +
           "y\" value=\"0\" />\n" + TextInputs(id, v) + "</div>\r\n";
  };
  TTextValues s;
  // Suppression changes only what is seen: the style says gray while the fontcolour input still
  // carries f00, so the item's own colour stays in the form.
  s.suppress = "true";
  s.fieldtype = "sum";
  s.fontcolour = "f00";
  s.displayformat = "none";
  // displayformat stays unset for the label and the special item, so no such input is expected for
  // them, while the summary, formula and parameter items have one even when the format is "none".
  TTextValues l;
  l.italic = l.underline = l.selected = "true";
  l.fieldtype = "Label";
  l.colour = "ffff00";
  TTextValues p;
  p.textalign = "right";
  p.fieldtype = "Special";
  TTextValues f;
  f.fieldtype = "Profit";
  // The format's text form, written as an attribute value.
  f.displayformat = "decimals=2&amp;currency=%22%26";
  TTextValues r;
  r.fieldtype = "Region";
  r.displayformat = "none";
  // Among these kinds the label is the only one without a z-index in its style.
  const std::string expected =
      // A suppressed item is grey whatever its font colour.
      "<div class=\"structuredatasummary\" id=\"headersummary1\" style=\"left : 30px;top : "
      "0px;font-weight : normal;color : gray;z-index : 100;\"  " +
      on + "Sum(orders.total)\n" + inputs("headersummary1", s) +
      "<div class=\"structuredatalabel\" id=\"headerlabel1\" style=\"left : 30px;top : "
      "0px;font-weight : normal;font-style : italic;text-decoration : "
      "underline;background-color : #ffff00;\"  " +
      on + "Sales\n" + inputs("headerlabel1", l) +
      "<div class=\"structuredataspecial\" id=\"headerspecial1\" style=\"left : 30px;top : "
      "0px;font-weight : normal;text-align : right;z-index : 100;\"  " +
      on + "Page 1 of 3\n" + inputs("headerspecial1", p) +
      // Formula items have a single space before onmousemove.
      "<div class=\"structuredataformula\" id=\"headerformula1\" style=\"left : 30px;top : "
      "0px;font-weight : normal;z-index : 100;\" " +
      on + "Profit\n" + inputs("headerformula1", f) +
      "<div class=\"structuredataparameter\" id=\"headerparameter1\" style=\"left : 30px;top : "
      "0px;font-weight : normal;z-index : 100;\"  " +
      on + "Region\n" + inputs("headerparameter1", r);
  EXPECT_EQ(items, expected);
}

TEST_F(StructureViewTest, SummaryCaptions) {
  const struct {
    std::string table, name, type, caption;
  } cases[] = {
      {"orders", "total", "sum", "Sum(orders.total)"},
      {"orders", "total", "countdistinct", "Count Distinct(orders.total)"},
      {"orders", "total", "none", "orders.total"},
      {"Profit", "", "mean", "Mean(Profit)"},  // a summary of a formula
      {"", "total", "sum", "Error"},
      {"", "", "sum", "Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    // Without this the items of earlier cases would stay in the section and could satisfy the
    // search: the two cases that expect "Error" follow each other.
    report_->body.Clear();
    TWRSummaryField& item = AddItem(report_->body, report_->body.summaryfields);
    item.table = c.table;
    item.name = c.name;
    item.SetTypeByName(c.type);
    const std::string items = ItemsOf(View(report_->body));
    // The caption is searched for with the end of the tag before it and the first input after it,
    // so it has to be the item's entire text. Otherwise "orders.total" would also be found inside
    // "Sum(orders.total)".
    EXPECT_NE(items.find("\">\n" + c.caption + "\n<input"), std::string::npos) << items;
  }
}

// The layout shows what a special prints where it can ("Page 1 of 3"), else
// the caption the designer's list gives it.
TEST_F(StructureViewTest, SpecialCaptions) {
  // "PageNo" is spelled in mixed case to show that the type's case does not matter. A type the
  // engine does not know is shown by its own name, escaped as text.
  const struct {
    std::string type, caption;
  } cases[] = {
      {"pageof", "Page 1 of 3"},         {"PageNo", "Page 1"},
      {"totalrecords", "Total Records"}, {"date", "Current Date"},
      {"criteria", "Record Criteria"},   {"unknown<b>", "unknown&lt;b&gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    report_->body.Clear();
    AddItem(report_->body, report_->body.specialfields).type = c.type;
    const std::string items = ItemsOf(View(report_->body));
    EXPECT_NE(items.find("\">\n" + c.caption + "\n<input"), std::string::npos) << items;
  }
}

// Boxes are written in a form of their own, so the helper for text items does not fit: the style
// is spaced differently, the inputs come in another order, and the sizes have the classes
// itemwidth and itemheight. The x offset is the same, 5 shown as 35.
TEST_F(StructureViewTest, BoxItem) {
  TWRBoxField& box = AddItem(report_->body, report_->body.boxfields);
  box.xpos = "5";
  box.ypos = "6";
  box.width = "20";
  box.height = "30";
  box.colour = "00f";
  EXPECT_EQ(ItemsOf(View(report_->body)),
            "<div class=\"structuredatabox\" id=\"bodybox1\" style=\"left:35px; top:6px; width: "
            "20px; height : 30px; background-color : #00f;\"  "
            "onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n"
            "<input type=\"hidden\" class=\"xpos\" name=\"bodybox1x\" value=\"35\" />\n"
            "<input type=\"hidden\" class=\"ypos\" name=\"bodybox1y\" value=\"6\" />\n"
            "<input type=\"hidden\" class=\"selected\" name=\"bodybox1selected\" value=\"false\" "
            "/>\n"
            "<input type=\"hidden\" class=\"colour\" value=\"00f\" name=\"bodybox1colour\" "
            "id=\"bodybox1colour\"/>\n"
            "<input type=\"hidden\" class=\"fieldtype\" name=\"bodybox1\" value=\"Box\" />\n"
            "<input type=\"hidden\" class=\"deleteItem\" name=\"bodybox1delete\" value=\"\" />\n"
            "<input type=\"hidden\" class=\"itemheight\" name=\"bodybox1height\" value=\"30\" />\n"
            "<input type=\"hidden\" name=\"bodybox1suppress\" value=\"false\" />\n"
            "<input type=\"hidden\" class=\"itemparent\" name=\"bodybox1section\" "
            "id=\"bodybox1section\" value=\"body\"/>\n"
            "<input type=\"hidden\" class=\"itemwidth\" name=\"bodybox1width\" value=\"20\" />\n"
            "</div>\r\n");
}

// Serves both image and graph items. An empty stretch leaves that input out, as graphs have none.
// The position, the size of 40 by 50 and the body section are fixed, so a test that uses this must
// give its item that size and put it in the body without a position.
std::string PictureInputs(const std::string& id, const std::string& stretch,
                          const std::string& type) {
  return "<input type=\"hidden\" class=\"xpos\" name=\"" + id + "x\" value=\"30\" />\n" +
         "<input type=\"hidden\" class=\"ypos\" name=\"" + id + "y\" value=\"0\" />\n" +
         (stretch.empty() ? ""
                          : "<input type=\"hidden\" class=\"stretch\" name=\"" + id +
                                "stretch\" value=\"" + stretch + "\" />\n") +
         "<input type=\"hidden\" class=\"width\" value=\"40\" name=\"" + id + "width\" />\n" +
         "<input type=\"hidden\" class=\"height\" value=\"50\" name=\"" + id + "height\" />\n" +
         "<input type=\"hidden\" class=\"selected\" name=\"" + id +
         "selected\" value=\"false\" />\n" + "<input type=\"hidden\" class=\"fieldtype\" name=\"" +
         id + "\" value=\"" + type + "\" />\n" + "<input type=\"hidden\" name=\"" + id +
         "suppress\" value=\"false\" />\n" + "<input type=\"hidden\" class=\"itemparent\" name=\"" +
         id + "section\" id=\"" + id + "section\" value=\"body\"/>\n" +
         "<input type=\"hidden\" class=\"deleteItem\" name=\"" + id + "delete\" value=\"\" />\n";
}

TEST_F(StructureViewTest, ImageItems) {
  // For a picture that is not found, red_close.png is shown in its place, but the alt text and the
  // item's input keep the name from the report, so the stored name is not lost when the layout is
  // sent back.
  const struct {
    std::string image;
    bool stretch;
    std::string shown;
  } cases[] = {
      {"logo.png", true, "logo.png"},
      {"logo.png", false, "logo.png"},
      {"missing.png", true, "red_close.png"},
      {"missing.png", false, "red_close.png"},
      {"../www/logo.png", true, "red_close.png"},  // names outside the folder count as missing
      {"", false, "red_close.png"},
  };
  const std::string start =
      "<div class=\"structuredatagraph\" id=\"bodyimage1\" style=\"left : 30px;top : "
      "0px;width : 40px;height : 50px;\"  onmousemove=\"javascript:fieldResizeCursor(event, "
      "this);\">\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image + (c.stretch ? " stretched" : " tiled"));
    report_->body.Clear();
    // The rules are counted exactly below, so those of the case before have to go. Clearing the
    // body likewise makes the item bodyimage1 again.
    engine_->Stylesheet().Clear();
    TWRImageField& item = AddItem(report_->body, report_->body.imagefields);
    item.image = c.image;
    item.stretchfit = c.stretch;
    item.width = "40";
    item.height = "50";
    const std::string items = ItemsOf(View(report_->body));
    const std::string inputs =
        PictureInputs("bodyimage1", c.stretch ? "true" : "false", c.image) + "</div>\r\n";
    // A stretched picture is an img element with the item's size. One that is not stretched leaves
    // the item without an img and becomes a background picture in a stylesheet rule for the item's
    // id.
    if (c.stretch) {
      EXPECT_EQ(items, start + "<img class=\"reportimage\" src=\"images/" + c.shown + "\" alt=\"" +
                           c.image + "\" height=\"50\" width=\"40\"/>" + inputs);
      EXPECT_EQ(Rules().size(), 1u);  // the section's own
    } else {
      EXPECT_EQ(items, start + inputs);
      ASSERT_EQ(Rules().size(), 2u);
      // The item's rule comes before the section's own, which makes it number 0.
      EXPECT_EQ(Rules()[0], "#bodyimage1{  background-image : url(images/" + c.shown + ")\r  }");
    }
  }
}

// The layout draws no chart: it shows one fixed picture, addressed without the images/ prefix, and
// the graph's name serves as alt text and as the value of its fieldtype input.
TEST_F(StructureViewTest, GraphItemShowsThePiePicture) {
  TWRGraphField& graph = AddItem(report_->body, report_->body.graphfields);
  graph.name = "Sales";
  graph.width = "40";
  graph.height = "50";
  EXPECT_EQ(ItemsOf(View(report_->body)),
            "<div class=\"structuredataimage\" id=\"bodygraph1\" style=\"left : 30px;top : "
            "0px;width : 40px;height : 50px;\"  onmousemove=\"javascript:fieldResizeCursor(event, "
            "this);\">\n<img class=\"reportimage\" src=\"Chart-Pie.png\" alt=\"Sales\" "
            "height=\"50\" width=\"40\"/>" +
                PictureInputs("bodygraph1", "", "Sales") + "</div>\r\n");
}

// The items are added in exactly the reverse of the expected order, so a view that followed the
// order of adding would fail.
TEST_F(StructureViewTest, ItemsInKindOrder) {
  TWRReportSection& body = report_->body;
  AddItem(body, body.parameterfields);
  AddItem(body, body.formulafields);
  AddItem(body, body.graphfields);
  AddItem(body, body.imagefields);
  AddItem(body, body.specialfields);
  AddItem(body, body.boxfields);
  AddItem(body, body.labelfields);
  AddItem(body, body.summaryfields);
  AddItem(body, body.datafields);
  const std::string items = ItemsOf(View(body));
  std::vector<std::string> ids;
  for (size_t at = items.find("<div class=\"structuredata"); at != std::string::npos;
       at = items.find("<div class=\"structuredata", at + 1)) {
    // The 5 skips the searched text itself, a space and id=" with its quote, so the id is read
    // from its first character up to the closing quote.
    const size_t start = items.find(" id=\"", at) + 5;
    ids.push_back(items.substr(start, items.find('"', start) - start));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"bodyfield1", "bodysummary1", "bodylabel1", "bodybox1",
                                           "bodyspecial1", "bodyimage1", "bodygraph1",
                                           "bodyformula1", "bodyparameter1"}));
}

TEST_F(StructureViewTest, DynamicTextIsEscaped) {
  TWRLabelField& label = AddLabel(report_->body, "<b>Tom & \"Jerry\"</b>\nnext");
  label.fontname = "A\"B";
  // The colour and the y position are no style values, so the expected style below has neither a
  // background-color nor a top.
  label.colour = "f00\"><script>";
  label.xpos = "left";  // not a number: shown at the edge
  label.ypos = "1\"2";
  TWRImageField& image = AddItem(report_->body, report_->body.imagefields);
  image.image = "a\"<b>.png";
  TWRGroup& group = report_->groups.Add();
  group.table = "o'r";
  group.field = "x\"<y>";
  report_->body.colour = "fff;}</style>";
  report_->gridsize = "g(1).gif";

  // The body is rendered before the group header, and the rule numbers checked at the end rely on
  // that order.
  const std::string body = View(report_->body);
  EXPECT_NE(body.find("\">\n&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;<br/>next\n<input"),
            std::string::npos);
  // Values that are no style values are left out; a font name of any text
  // is a quoted string.
  EXPECT_NE(body.find("style=\"left : 30px;font-weight : normal;font-family : "
                      "&quot;A\\&quot;B&quot;, sans-serif;\""),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("name=\"bodylabel1fontname\" value=\"A&quot;B\""), std::string::npos);
  EXPECT_NE(body.find("name=\"bodyimage1\" value=\"a&quot;&lt;b&gt;.png\""), std::string::npos);
  // These two searches cover the hidden inputs as well, where the label's colour and the image's
  // name are written too.
  EXPECT_EQ(body.find("<script>"), std::string::npos);
  EXPECT_EQ(body.find("<b>"), std::string::npos);
  EXPECT_NE(body.find("id=\"bodycolour\" value=\"fff;}&lt;/style&gt;\""), std::string::npos);

  const std::string header = View(group.header);
  // The name stands in a script string inside an attribute, so it is escaped twice: first for the
  // script, where the quote becomes \" and < becomes \x3c, then for the attribute, where that
  // quote becomes &quot;. The other order would let the browser undo the attribute's escapes
  // before the script reads the string.
  EXPECT_NE(header.find("groupEditSubmit('groups', 'o\\'r.x\\&quot;\\x3cy\\x3e', 'header')\">"),
            std::string::npos);
  // The same name as link text needs the HTML escapes only, and its apostrophe stays as it is.
  EXPECT_NE(header.find(">o'r.x&quot;&lt;y&gt;</a>)"), std::string::npos);
  EXPECT_NE(header.find("window.status='Group Header : o\\'r.x\\&quot;\\x3cy\\x3e  (8mm)'"),
            std::string::npos);

  const std::vector<std::string> rules = Rules();
  // One rule for the image as a background, then the body's, then the group header's.
  ASSERT_EQ(rules.size(), 3u);
  // In the rule, characters that would end the value or the style element become CSS escapes, a
  // hex code followed by a space: the semicolon is \3b, the brace \7d. The parentheses in the
  // picture's name are percent-encoded, since a bare one would close url( early.
  EXPECT_NE(rules[1].find("  background-color : #fff\\3b \\7d \\3c /style\\3e ;\r"
                          "  background-image :url(g%281%29.gif);\r"),
            std::string::npos)
      << rules[1];
}

// Checks the whole layout: which sections appear, in what order, and the order of their rules. No
// section has items, so each rule found belongs to a section.
TEST_F(StructureViewTest, LayoutOrder) {
  report_->showpageheader = true;
  report_->groups.Add().table = "a";
  report_->groups.Add().table = "b";
  const std::string html = engine_->LayoutView();
  std::vector<std::string> blocks;
  for (size_t at = html.find("<div id=\""); at != std::string::npos;
       at = html.find("<div id=\"", at + 1)) {
    // The 9 is the length of the searched text. Only the section divs begin with their id; the
    // descriptor above each one begins with a class and is passed over.
    const size_t start = at + 9;
    blocks.push_back(html.substr(start, html.find('"', start) - start));
  }
  // Groups nest around the body: headers run from the outer group to the inner one, footers back
  // from the inner to the outer. The page footer is absent because only showpageheader was set.
  EXPECT_EQ(blocks,
            (std::vector<std::string>{"header", "pageheader", "group0header", "group1header",
                                      "body", "group1footer", "group0footer", "footer"}));
  std::vector<std::string> rules;
  // Takes the selector without its # and up to the space before the brace, so "#body {" gives
  // "body".
  for (const std::string& rule : Rules()) rules.push_back(rule.substr(1, rule.find(' ') - 1));
  // The rules do not follow the order of the blocks: the group bands come first, then the page
  // header, header, body and footer. Each rule selects a different id, so this order does not
  // affect how the page looks.
  EXPECT_EQ(rules,
            (std::vector<std::string>{"group0header", "group1header", "group1footer",
                                      "group0footer", "pageheader", "header", "body", "footer"}));
  // The band width is the report's printable width (A4 less 16mm a side).
  EXPECT_NE(Rules()[0].find("  width : 178mm;\r"), std::string::npos);

  report_->showpagefooter = true;
  // This second rendering adds its rules to those already there, so the comparison of the rule
  // list has to stand before it.
  EXPECT_NE(engine_->LayoutView().find("<div id=\"pagefooter\""), std::string::npos);
}

}  // namespace
}  // namespace orv
