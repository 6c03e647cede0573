/*
 * Pins down the exact text of the stylesheet and of the HTML fragments made for a report. The
 * stylesheet tests build a report in memory, change a few of its fields, run a generator on a
 * TCSSFile and then compare its rules, mostly character for character, so spaces and line ends
 * count. The markup tests append to a string, usually seeded or cleared first, and compare the
 * whole result. The last test opens a scratch database and runs a report, checking that HTML and
 * stylesheet agree on the items' class names. Tests share no state: each makes its own report and
 * output.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "engine/ReportHTMLWriter.h"
#include "engine/ReportStylesheet.h"
#include "model/WrenReport.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

// The rules of css without the empty line before each.
std::vector<std::string> Rules(const TCSSFile& css) {
  // One entry of Lines() is a whole rule, whose inner lines are parted by a bare \r, so the result
  // has one string per rule.
  std::vector<std::string> rules;
  for (size_t i = 0; i < css.Lines().size(); ++i) {
    // Blank entries sit at even indexes and rules at odd ones. A rule added without its blank
    // entry shifts this parity, and the check then reports the index where it first went wrong. It
    // does not stop the test, so callers still get a list.
    if (i % 2 == 0) {
      EXPECT_EQ(css.Lines()[i], "") << "line " << i;
    } else {
      rules.push_back(css.Lines()[i]);
    }
  }
  return rules;
}

// Matches only the beginning of an entry, so text further inside a rule is not found. A selector
// given without its following space or brace also matches longer numbers: .bodyfield1 would match
// .bodyfield10.
bool HasRule(const TCSSFile& css, std::string_view start) {
  for (const std::string& line : css.Lines())
    if (line.starts_with(start)) return true;
  return false;
}

TEST(ReportStylesheetTest, DataItemRuleLines) {
  auto report = NewReport("x");
  TWRDataField& item = AddData(report->body, "orders", "amount");
  item.xpos = "10";
  item.ypos = "5";
  TCSSFile css;
  AddItemRules(css, report->body, {}, "images/");
  // This has to stop the test on failure, because the next check indexes the first rule.
  ASSERT_EQ(Rules(css).size(), 1u);
  // Splitting at \r gives five parts. The closing brace carries one leading space, while the
  // declarations are indented by two.
  EXPECT_EQ(SplitList(Rules(css)[0], '\r'),
            (std::vector<std::string>{".bodyfield1 {", "  left : 10px;", "  top : 5px;",
                                      "  z-index : 100;", " }"}));
  // Text() joins the entries with \r\n and adds none at the end. The two entries here, a blank one
  // and the rule, therefore give a single leading \r\n.
  EXPECT_EQ(css.Text(), "\r\n.bodyfield1 {\r  left : 10px;\r  top : 5px;\r  z-index : 100;\r }");
}

// The items are added in a jumbled order on purpose. The rules must come out by kind, with numbers
// counted separately within each kind from 1, as the two images show.
TEST(ReportStylesheetTest, ItemRulesInKindOrderWithoutSuppressedItems) {
  auto report = NewReport("x");
  TWRReportSection& body = report->body;
  AddItem(body, body.parameterfields);
  AddItem(body, body.formulafields);
  TWRBoxField& box = AddItem(body, body.boxfields);
  box.xpos = "1";
  box.ypos = "2";
  box.width = "3";
  box.height = "4";
  AddItem(body, body.summaryfields);
  AddItem(body, body.specialfields);
  AddItem(body, body.labelfields);
  TWRImageField& picture = AddItem(body, body.imagefields);
  picture.image = "pic.png";
  TWRImageField& stretched = AddItem(body, body.imagefields);
  stretched.image = "big.png";
  // A stretched picture must not become a background, so its rule is expected to have a position
  // but no background-image.
  stretched.stretchfit = true;
  AddItem(body, body.graphfields);
  AddItem(body, body.datafields);
  // The second data field would be number 2; being suppressed, it must leave no rule at all.
  AddItem(body, body.datafields).suppress = true;

  TCSSFile css;
  AddItemRules(css, body, {}, "images/");
  std::vector<std::string> starts;
  // Cuts each rule at its first space, which leaves just the selector: ".bodybox1 {..." becomes
  // ".bodybox1".
  for (const std::string& rule : Rules(css)) starts.push_back(rule.substr(0, rule.find(' ')));
  EXPECT_EQ(starts,
            (std::vector<std::string>{".bodyfield1", ".bodygraph1", ".bodyimage1", ".bodyimage2",
                                      ".bodylabel1", ".bodyspecial1", ".bodysummary1", ".bodybox1",
                                      ".bodyformula1", ".bodyparameter1"}));
  // The folder passed in is put directly before the file name, so it has to bring its own slash:
  // images/ and pic.png give images/pic.png.
  EXPECT_TRUE(HasRule(css,
                      ".bodyimage1 {\r  left : 0px;\r  top : 0px;\r  z-index : 100;\r"
                      "  background-image :url(images/pic.png);\r }"));
  // The expected text runs to the closing brace, which proves that nothing follows z-index for the
  // stretched picture.
  EXPECT_TRUE(HasRule(css, ".bodyimage2 {\r  left : 0px;\r  top : 0px;\r  z-index : 100;\r }"));
  EXPECT_TRUE(HasRule(css,
                      ".bodybox1 {\r  position : absolute;\r  border : 1px solid gray;\r"
                      "  margin : 0px;\r  padding : 0px;\r  left : 1px;\r  top : 2px;\r"
                      "  width : 3px;\r  height : 4px;\r  z-index : 100;\r }"));
  EXPECT_FALSE(HasRule(css, ".bodyfield2"));
}

TEST(ReportStylesheetTest, PageBandItemsGetThePrefixOnlyWhenShown) {
  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "hidden");
    auto report = NewReport("x");
    report->showpageheader = shown;
    AddLabel(report->pageheader, "Top");
    // The footer gets a label but its show flag is left at its default, so its rule is expected to
    // be missing in both passes.
    AddLabel(report->pagefooter, "Bottom");
    TCSSFile css;
    GenerateReportStylesheet(css, *report, "");
    // The prefix line stands straight after the brace and, unlike the declarations after it, has
    // no indent.
    EXPECT_EQ(HasRule(css, ".pageheaderlabel1 {\rposition : relative;\r  left : 0px;\r"), shown);
    EXPECT_FALSE(HasRule(css, ".pagefooterlabel1"));
  }
}

// Fixes both the content and the order of the full output. The page rule comes first, then the
// item rules, then the fixed rules, and the page elements last, where they win over earlier rules
// of equal specificity.
TEST(ReportStylesheetTest, WholeStylesheetOfAPlainReport) {
  auto report = NewReport("x");
  TWRDataField& item = AddData(report->body, "t", "f");
  item.xpos = "10";
  item.ypos = "5";
  // With both flags set, .groupbody is expected to hold each page-break declaration twice, once
  // before its height and once after its background. For print, the last rule resets breaks inside
  // page elements with !important.
  report->body.newpagebefore = true;
  report->body.newpageafter = true;
  TCSSFile css;
  GenerateReportStylesheet(css, *report, "");
  // The reset block that several rules have in common. Some rules add to it before the height, so
  // only this part is shared.
  const std::string bands = "  padding : 0;\r  margin : 0;\r  border : 0;\r";
  const std::vector<std::string> expected = {
      "@page {\r  size : A4 portrait;\r  margin : 27mm 16mm 27mm 16mm !important ;\r"
      "  @bottom { content: flow(footer) }\r  @top { content: flow(header) }\r}",
      ".bodyfield1 {\r  left : 10px;\r  top : 5px;\r  z-index : 100;\r }",
      "@media print {\r  #reportbuttons { display : none; }\r}",
      "body {\r" + bands + "  color : #000000;\r  font-family: Verdana, sans-serif;\r }",
      "span {\r  position : absolute;\r }",
      "#reportstatus {\r  display : inline;\r }",
      ".hidepage {\r  height : 25px;\r  display : none;\r }",
      ".showpage {\r" + bands + "  height : 25px;\r }",
      "#reportbuttons {\r  border:1px solid #a2a2a2;\r  font-size : 11px;\r"
      "  margin-bottom : 5px;\r  height : 8mm;\r  padding : 3px;\r }",
      ".pageheader {\r" + bands +
          "  flow: static(header);\r  height : 8mm;\r  width : 178mm;\r"
          "  background-color : #fff;\r  position : relative;\r }",
      ".pagefooter {\r" + bands +
          "  height : 8mm;\r  width : 178mm;\r  background-color : #fff;\r"
          "  position : relative; }",
      "#reportheader {\r" + bands +
          "  height : 8mm;\r  width : 178mm;\r  background-color : #fff;\r  z-index : 1;\r"
          "  position : relative;\r }",
      "#reportfooter {\r" + bands +
          "  height : 8mm;\r  width : 178mm;\r  background-color : #fff;\r  z-index : 1;\r"
          "  position : relative;\r }",
      ".groupbody {\r" + bands +
          "  page-break-after : always;\r  page-break-before : always;\r  height : 8mm;\r"
          "  width : 178mm;\r  background-color : #fff;\r  page-break-before : always;\r"
          "  page-break-after : always;\r  margin : 0px;\r  padding : 0px;\r"
          "  position : relative;\r }",
      // The page elements last: the printable box of A4 inside its margins,
      // the page footer at its foot, a sheet on screen, one page in print.
      ".showpage, .hidepage, .reportpage {\r  position : relative;\r  box-sizing : content-box;\r"
      "  width : 178mm;\r  height : 243mm;\r  margin : 0;\r  padding : 0;\r  border : 0;\r }\r"
      ".showpage > #pagefooter, .hidepage > #pagefooter, .reportpage > #pagefooter {\r"
      "  position : absolute;\r  left : 0;\r  bottom : 0;\r }\r"
      ".showpage span, .hidepage span, .reportpage span {\r  unicode-bidi : plaintext;\r }\r"
      "@media screen {\r  .showpage, .hidepage, .reportpage {\r"
      "    padding : 27mm 16mm 27mm 16mm;\r  }\r"
      "  .showpage > #pagefooter, .hidepage > #pagefooter, .reportpage > #pagefooter {\r"
      "    left : 16mm;\r    bottom : 27mm;\r  }\r}\r"
      "@media print {\r  .hidepage, .reportpage {\r    break-before : page;\r  }\r"
      "  .showpage div, .hidepage div, .reportpage div {\r    break-before : auto !important;\r"
      "    break-after : auto !important;\r  }\r}",
  };
  EXPECT_EQ(Rules(css), expected);
  std::string text;
  // The first rule follows one blank entry, hence a single \r\n. Each later rule needs two: one
  // ends the rule before it and one ends the blank entry between them.
  for (const std::string& rule : expected) text += (text.empty() ? "\r\n" : "\r\n\r\n") + rule;
  EXPECT_EQ(css.Text(), text);
}

// Group sections are numbered from 0 while items are numbered from 1, so the first field of the
// first group header is group0headerfield1.
TEST(ReportStylesheetTest, GroupRulesLandscapeWidthAndColours) {
  auto report = NewReport("x");
  report->landscape = true;
  report->reportunits = "in";
  TWRGroup& group = AddGroup(*report, "t", "g");
  // A bare three-digit colour is accepted and gets its # in the output, giving #abc. The header
  // sets no colour and falls back to #fff.
  group.footer.colour = "abc";
  group.footer.height = "0.5";
  group.header.newpageafter = true;
  AddData(group.header, "t", "g");
  // A4 landscape is 297mm wide, and 297 - 16 - 16 = 265. This width stays in mm although the
  // report's units are inches, whereas bare heights take the report's unit: 8 becomes 8in.
  EXPECT_EQ(SectionWidth(*report), "265mm");
  EXPECT_EQ(PageRule(*report),
            "@page {\r  size : A4 landscape;\r  margin : 27mm 16mm 27mm 16mm !important ;\r"
            "  @bottom { content: flow(footer) }\r  @top { content: flow(header) }\r}");
  // The header rule puts its height before the reset block and the footer rule puts it after. The
  // page break appears only here, since only the header asks for one.
  EXPECT_EQ(GroupHeaderRule(*report, group.header),
            ".group0header{\r  height : 8in;\r  width : 265mm;\r  background-color : #fff;\r"
            "  padding : 0;\r  margin : 0;\r  border : 0;\r  page-break-after : always;\r"
            "  z-index : 1;\r  position : relative; \r }");
  EXPECT_EQ(GroupFooterRule(*report, group.footer),
            ".group0footer{\r  padding : 0;\r  margin : 0;\r  border : 0;\r  height : 0.5in;\r"
            "  width : 265mm;\r  background-color : #abc;\r  z-index : 1;\r"
            "  position : relative;\r }");
  TCSSFile css;
  GenerateReportStylesheet(css, *report, "");
  std::vector<std::string> rules = Rules(css);
  // Page rule, then header items, header rule, footer rule, fixed rules.
  ASSERT_GE(rules.size(), 4u);
  // The header's field rule precedes the header's own rule. The footer has no items, so its rule
  // follows at once.
  EXPECT_TRUE(rules[1].starts_with(".group0headerfield1 {"));
  EXPECT_TRUE(rules[2].starts_with(".group0header{"));
  EXPECT_TRUE(rules[3].starts_with(".group0footer{"));
}

// Each page element holds its own page header and footer in both outputs, so
// the PDF gets the preview's rules: nothing is moved into the margins.
TEST(ReportStylesheetTest, PdfOutputHasThePreviewsPageBandRules) {
  // Keeps the stylesheet of each output until both exist, so they can be compared whole after the
  // loop.
  std::string texts[2];
  for (int output : {0, 1}) {
    SCOPED_TRACE(output);
    auto report = NewReport("x");
    report->output = output == 1 ? TOutputFormat::kPdf : TOutputFormat::kHtml;
    report->showpageheader = report->showpagefooter = true;
    report->pageheader.height = "14";
    report->pageheader.colour = "eef2f6";
    TCSSFile css;
    GenerateReportStylesheet(css, *report, "");
    EXPECT_TRUE(HasRule(css,
                        "#pageheader {\r  height : 14mm;\r  width : 178mm;\r"
                        "  background-color : #eef2f6;\r  position : relative;\r }"));
    // The footer sets no height and must keep the default of 8 next to a header of 14, which shows
    // that the two heights are independent.
    EXPECT_TRUE(HasRule(css, "#pagefooter {\r  height : 8mm;\r  width : 178mm;\r"));
    texts[output] = css.Text();
  }
  EXPECT_EQ(texts[0], texts[1]);
}

// The page elements are the paper's printable box, in the report's units,
// whatever the units of the paper and the margins.
TEST(ReportStylesheetTest, PageGeometryOfPaperSizesAndMargins) {
  // Printable size is the paper less its margins, with top also used for the bottom and side for
  // both sides. Letter landscape with 1in and 0.5in margins: 279.4 - 25.4 = 254mm wide and 215.9 -
  // 50.8 = 165.1mm high. A5 with a bare 10 at the sides: 148 - 20 = 128mm, and 210 - 40 = 170mm
  // with 2cm above and below.
  const struct {
    const char* paper;
    bool landscape;
    const char* units;
    const char* top;
    const char* side;
    const char* width;
    const char* height;
    const char* pageMargin;
  } cases[] = {
      {"A4", false, "mm", "27mm", "16mm", "178mm", "243mm", "27mm 16mm 27mm 16mm"},
      {"A4", true, "mm", "27mm", "16mm", "265mm", "156mm", "27mm 16mm 27mm 16mm"},
      {"Letter", false, "mm", "27mm", "16mm", "183.9mm", "225.4mm", "27mm 16mm 27mm 16mm"},
      {"Letter", true, "mm", "1in", "0.5in", "254mm", "165.1mm", "1in 0.5in 1in 0.5in"},
      {"Letter", false, "in", "1in", "0.5in", "7.5in", "9in", "1in 0.5in 1in 0.5in"},
      {"A5", false, "mm", "2cm", "10", "128mm", "170mm", "2cm 10mm 2cm 10mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.paper) + (c.landscape ? " landscape " : " portrait ") + c.units);
    auto report = NewReport("x");
    report->SetPageSizeByName(c.paper);
    // Orientation is a flag apart from the paper's name; setting it must make the geometry take
    // the long side as the width.
    report->landscape = c.landscape;
    report->reportunits = c.units;
    report->margintop = report->marginbottom = c.top;
    report->marginleft = report->marginright = c.side;
    const TPageGeometry page = PageGeometry(*report);
    // Whole results carry no decimals, so 254 is written as 254mm and not 254.0mm.
    EXPECT_EQ(LengthText(*report, page.PrintableWidth()), c.width);
    EXPECT_EQ(LengthText(*report, page.PrintableHeight()), c.height);
    EXPECT_NE(PageSheetRule(*report).find(std::string("  width : ") + c.width +
                                          ";\r  height : " + c.height + ";"),
              std::string::npos);
    // A bare margin gets the report's units, which the page rule needs.
    EXPECT_NE(PageRule(*report).find(std::string("  margin : ") + c.pageMargin + " !important"),
              std::string::npos)
        << PageRule(*report);
  }
}

// The page bands are marked by id in the HTML: a shown band gets the rules
// that give it its room and place its items inside it.
TEST(ReportStylesheetTest, AShownPageBandIsPlacedByItsId) {
  for (bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    auto report = NewReport("x");
    report->showpageheader = shown;
    report->showpagefooter = shown;
    report->pageheader.height = "14";
    TCSSFile css;
    GenerateReportStylesheet(css, *report, "");
    EXPECT_EQ(HasRule(css, "#pageheader {\r  height : 14mm;"), shown);
    EXPECT_EQ(HasRule(css, "#pagefooter {\r  height : 8mm;"), shown);
    // Searches the whole text instead of using HasRule, which would miss this selector if it
    // stands inside an entry after another rule.
    EXPECT_EQ(css.Text().find("#pageheader span, #pageheader div {\r  position : absolute;") !=
                  std::string::npos,
              shown);
  }
}

// A report whose every style value asks for another site's file gets a
// stylesheet that asks for nothing but its own pictures: each value fits
// its grammar or is left out, and a font name is a quoted string.
TEST(ReportStylesheetTest, NoValueOfAReportMakesTheStylesheetFetchFromElsewhere) {
  // Begins with a valid number, then ends the declaration and finally closes the rule. A check of
  // the leading digits alone would let it through, so the whole value has to fit. The last letter
  // of each address differs by kind of value, so a failed search tells which kind got out.
  const std::string evil = "1;background:url(http://evil.example/x)}";
  auto report = NewReport("x");
  report->reportunits = "mm;background:url(http://evil.example/u)";
  report->margintop = report->marginleft = evil;
  report->pagewidth = evil;
  report->showpageheader = report->showpagefooter = true;
  for (TWRReportSection* section : report->AllSections()) {
    section->height = evil;
    section->colour = "f00;background:url(http://evil.example/c)";
  }
  TWRGroup& group = report->groups.Add();
  group.table = "orders";
  group.field = "status";
  // Asks for the sections afresh, because the earlier list was made before the group was added.
  for (TWRReportSection* section : report->AllSections()) {
    section->height = evil;
    section->colour = "f00;background:url(http://evil.example/c)";
    TWRLabelField& label = AddItem(*section, section->labelfields);
    label.xpos = label.ypos = label.width = label.height = label.fontsize = evil;
    label.fontname = "x);background:url(http://evil.example/f";
    label.fontcolour = label.colour = "0;background:url(http://evil.example/c)";
    label.textalign = "left;background:url(http://evil.example/a)";
    TWRBoxField& box = AddItem(*section, section->boxfields);
    box.xpos = box.ypos = box.width = box.height = evil;
    box.colour = "0;background:url(http://evil.example/b)";
    TWRImageField& image = AddItem(*section, section->imagefields);
    image.image = "http://evil.example/i.png";
    image.xpos = image.ypos = evil;
    // The one acceptable picture: a plain file name. Without it the loop over url( below could
    // pass without comparing anything.
    TWRImageField& picture = AddItem(*section, section->imagefields);
    picture.image = "logo.png";
  }
  TCSSFile css;
  GenerateReportStylesheet(css, *report, "images/");
  const std::string text = css.Text();
  // Every url() is a picture of the images folder.
  for (size_t at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 1)) {
    // Inside the quoted font name it is text, never fetched.
    if (std::count(text.begin(), text.begin() + static_cast<long>(at), '"') % 2 == 1) continue;
    // The expected text is exactly 20 characters long, closing bracket included, so a longer path
    // cannot pass as a match.
    EXPECT_EQ(text.compare(at, 20, "url(images/logo.png)"), 0) << text.substr(at, 60);
  }
  // The odd font name must be kept as a quoted string, not dropped. That is why the loop above has
  // to skip matches inside quotes.
  EXPECT_NE(text.find("font-family : \"x);background:url(http://evil.example/f\", sans-serif;"),
            std::string::npos);
  // These searches cover quoted text too, so the values must be absent altogether. The font's
  // address, ending in f, is left out of them because it may stay.
  EXPECT_EQ(text.find("evil.example/c"), std::string::npos);
  EXPECT_EQ(text.find("evil.example/x"), std::string::npos);
  EXPECT_EQ(text.find("evil.example/u"), std::string::npos);
  EXPECT_EQ(text.find("evil.example/i"), std::string::npos);
  EXPECT_EQ(text.find("evil.example/a"), std::string::npos);
  EXPECT_EQ(text.find("evil.example/b"), std::string::npos);
}

TEST(ReportMarkupTest, Fragments) {
  std::string out;
  // The \r\n pair must give one line break, not two, and quotes are escaped as well as angle
  // brackets and ampersands.
  AppendEscapedSpan(out, "bodylabel1", "Line one\r\nline <two> & \"three\"");
  EXPECT_EQ(out,
            "<span class=\"bodylabel1\">Line one<br/>line &lt;two&gt; &amp; &quot;three&quot;"
            "</span>\n");
  EXPECT_EQ(NotFoundText("orders", "amount"), "&lt;orders.amount not found &gt;");
  // Every page element holds its own footer and header.
  EXPECT_EQ(PageBoundaryMarkup("F", 3, true, "H"), "F</div><div id=\"page3\" class=\"hidepage\">H");
  // The flag picks the class, hidepage or reportpage, and the page number goes into the id. The
  // closing div between footer and header ends the page before.
  EXPECT_EQ(PageBoundaryMarkup("F", 2, false, "H"),
            "F</div><div id=\"page2\" class=\"reportpage\">H");
  // An empty page band leaves nothing behind, while an empty report band keeps its element.
  EXPECT_EQ(PageBandMarkup("pageheader", ""), "");
  EXPECT_EQ(ReportBandMarkup("reportheader", ""), "<div id=\"reportheader\"></div>\r\n");

  out.clear();
  // The kind is matched without regard to case: PageOf here and pageof further on both work. The
  // page's own number is written at once, but the total is still unknown and stands as a mark.
  AppendSpecial(out, "footerspecial1", {}, PageSpecialText("PageOf", 3));
  AppendSpecial(out, "footerspecial2", {}, PageSpecialText("pageno", 3));
  AppendSpecial(out, "footerspecial3", {}, "01/02/2025");
  AppendBox(out, "footerbox1");
  EXPECT_EQ(out,
            "<span class=\"footerspecial1\" >Page 3 of <\x01M</span>\n"
            "<span class=\"footerspecial2\" >Page 3</span>\n"
            "<span class=\"footerspecial3\" >01/02/2025</span>\n"
            "<div class=\"footerbox1\"><input type=\"hidden\" name=\"noname\" value=\"\"/>\n"
            "</div>\n");

  out.clear();
  // Height comes before width, so 200 is the height. The image path is folder plus name plus .jpg
  // with nothing between, so the folder needs its final slash. The last argument only changes
  // whether a space precedes the closing slash of the image tag.
  AppendGraph(out, "footergraph1", "sessions/abc/", "footergraph1_0", "pie", "200", "300", false);
  AppendGraph(out, "group0footergraph1", "/tmp/s/", "group0footergraph1_1", "bar", "20", "30",
              true);
  EXPECT_EQ(out,
            "<span class=\"footergraph1\"><img src=\"sessions/abc/footergraph1_0.jpg\" alt=\"pie\" "
            "height=\"200\" width=\"300\"/></span>\n"
            "<span class=\"group0footergraph1\"><img src=\"/tmp/s/group0footergraph1_1.jpg\" "
            "alt=\"bar\" height=\"20\" width=\"30\" /></span>\n");
}

// Numbers known only at the end stand as marks until the page is written;
// escaped text cannot hold one, whatever the report's values are.
TEST(ReportMarkupTest, MarksAreFilledWhenThePageIsWritten) {
  std::string out;
  // A mark is <, the byte 1 and a letter. The hex escape in these literals ends there only because
  // M, R and N are not hex digits; a letter from A to F would be read as part of it. The mark for
  // N has no value in the list and must be left untouched.
  FillMarks(out, "Page 2 of <\x01M, <\x01R records, <\x01N here",
            {{kPageCountMarkLetter, "12"}, {kRecordCountMarkLetter, "360"}});
  EXPECT_EQ(out, "Page 2 of 12, 360 records, <\x01N here");
  // Page number 0 stands for a number not yet known, which FillPageNumber puts in later.
  std::string line = "<span>" + PageSpecialText("pageno", 0) + "</span>";
  FillPageNumber(line, 7);
  EXPECT_EQ(line, "<span>Page 7</span>");

  std::string value;
  // Escaping turns < into &lt;, so a report value that spells out a mark no longer matches one,
  // and filling must leave the text unchanged.
  AppendEscapedSpan(value, "bodyfield1", "<\x01M \x01M");
  out.clear();
  FillMarks(out, value, {{kPageCountMarkLetter, "12"}});
  EXPECT_EQ(out, value);

  // The page's pieces with marks go through the filler, the others as they are.
  TPagePieces pieces;
  pieces.Append({"<p>", PageSpecialText("pageof", 1), "</p>"});
  // Store sets a piece aside and returns a handle; it joins the output only at Place. Stored
  // between the two pages but placed after them, it must come out last.
  const size_t later = pieces.Store({"<p>plain</p>"});
  pieces.Append({"<p>", PageSpecialText("pageof", 2), "</p>"});
  pieces.Place(later);
  EXPECT_EQ(pieces.Text(later), "<p>plain</p>");
  int filled = 0;
  // The opening bracket shows that WriteTo appends to the string and does not replace it.
  out = "[";
  pieces.WriteTo(out, [&](std::string& to, std::string_view piece) {
    ++filled;
    FillMarks(to, piece, {{kPageCountMarkLetter, "2"}});
  });
  EXPECT_EQ(out, "[<p>Page 1 of 2</p><p>Page 2 of 2</p><p>plain</p>");
  // Of the three pieces only the two with marks reach the callback. Each Append of three strings
  // counts as one piece.
  EXPECT_EQ(filled, 2);
}

// HtmlEscape serves as the reference. The cases mix line ends in awkward ways: a bare \n before a
// pair, a lone \r within text, and a \r as the last character, where there is no next one to look
// at. Non-ASCII letters are there too.
TEST(ReportMarkupTest, EscapingMatchesHtmlEscape) {
  for (const char* text :
       {"", "plain", "a&b", "<>\"", "\r\n\r\n", "\n\r\n", "\r\n\r", "x\ry\nz", "Jürgen & Søren"}) {
    SCOPED_TRACE(text);
    std::string out = "[";
    AppendEscaped(out, text);
    EXPECT_EQ(out, "[" + HtmlEscape(text));
  }
}

// Adds nothing to the fixture; it only gives the test a suite name of its own.
class ReportMarkupRunTest : public TEngineTest {};

TEST_F(ReportMarkupRunTest, SuppressedItemsAndLabelsInTheBody) {
  Open(kScratchDb);
  auto report = NewReport(kScratchDb);
  AddTable(*report, "grp");
  report->SortField = "grp.id";
  // Picks a single record, so the body is expected as one block with one value per field.
  report->RecordCriteria = "{grp.id} = 3";
  AddData(report->body, "grp", "id");
  AddData(report->body, "grp", "k").suppress = true;
  AddData(report->body, "grp", "note");
  AddLabel(report->body, "two\nlines");
  AddLabel(report->body, "hidden").suppress = true;
  TRunResult result = RunReport(*report);
  // Has to stop here on failure, with the code and detail shown, since the checks below read the
  // output of a successful run.
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // Suppressed items still use up their number: the third field stays bodyfield3 although the
  // second is missing. The stylesheet refers to items by these names, so renumbering on one side
  // alone would give items the wrong position. The database value and the label's line break are
  // both escaped on the way.
  EXPECT_NE(result.html.find("<div class=\"groupbody\">\n"
                             "<span class=\"bodyfield1\">3</span>\n"
                             "<span class=\"bodyfield3\">n&lt;3&gt;</span>\n"
                             "<span class=\"bodylabel1\">two<br/>lines</span>\n"
                             "</div>\n"),
            std::string::npos)
      << result.html;
  EXPECT_EQ(result.html.find("bodyfield2"), std::string::npos);
  EXPECT_EQ(result.html.find("bodylabel2"), std::string::npos);
  EXPECT_EQ(result.css.find(".bodyfield2"), std::string::npos);
  // Shows that the stylesheet does hold rules for the body's fields, so the missing bodyfield2
  // above means something.
  EXPECT_NE(result.css.find(".bodyfield1 {"), std::string::npos);
}

}  // namespace
}  // namespace orv
