/*
 * Checks how report objects are turned into the XML text of a report file and how that text is
 * read back. Most tests fill a report through the helpers at the top, call WriteText, and then
 * either compare the text with an expected layout or feed it, whole or edited, to ParseText on a
 * fresh report. Others go through real files in a temporary folder to check error codes, limits
 * and what stays on disk after a failed write. The fixture loads process-wide settings, and
 * because reading a report depends on whether a renderer is available, a test that needs one calls
 * UseRenderer before it parses.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "model/ReportFileFormat.h"
#include "model/ReportFileReader.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Ends each line with CR LF, the last one too, so Lines({"a", "b"}) is "a\r\nb\r\n". A block built
// this way and searched for in a report therefore matches only if its last line is complete, while
// its first line may start in the middle of a longer one.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Gives an empty string both for an empty file and for one that cannot be read, so it suits
// before-and-after comparisons of a file already known to have content.
std::string ReadFileText(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : std::string();
}

// Gives each test its own folder and settings without a renderer. The settings are shared by the
// whole process, so both SetUp and TearDown load them anew; otherwise a test that turned the
// renderer on would change what the next one reads.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orv-model-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The trailing slash lets the tests build paths by plain concatenation, as in dir_ +
    // "Kept.xml".
    dir_ = std::string(pattern) + "/";
    UseRenderer(false);
  }
  void TearDown() override {
    // Has to run before the folder is removed: it creates home/ and the program file under dir_
    // again, which would otherwise be left behind.
    UseRenderer(false);  // the built-in settings for the next test
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Loads settings whose renderer program exists (or not).
  void UseRenderer(bool available) {
    // The program file is written and put on the allowed list in both cases. What differs is the
    // settings file: with true it names the program in PrincePath, with false it is empty.
    TModuleSettings module;
    module.homeFolder = dir_ + "home/";
    fs::create_directories(module.homeFolder);
    std::ofstream(module.homeFolder + "prince") << "#!/bin/sh\n";
    SetAllowedRenderers({module.homeFolder + "prince"});
    // Opening the stream truncates the file, so a call with false wipes the PrincePath line of an
    // earlier call with true. The stream is a temporary that is closed at the end of this
    // statement, which puts the text on disk before LoadSettings reads it.
    std::ofstream(module.SettingsPath())
        << (available ? "[Settings]\nPrincePath=" + module.homeFolder + "prince\n" : "");
    LoadSettings(module);
    // A failed ASSERT here leaves only this helper: the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(CurrentSettings().princeAvailable, available);
  }

  // Binary mode keeps the bytes as given, line ends included. A second call with the same name
  // replaces the file, which the tests that write one name in a loop rely on. The full path is
  // returned so that a call can stand directly in a table of cases.
  std::string Write(const std::string& name, std::string_view text) const {
    const std::string path = dir_ + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Absolute path of the test's folder, ending in a slash.
  std::string dir_;
};

// Derives position and flags from n so that items differ from one another. With n = 1 the item
// sits at 10,1 and is underlined and selected; with n = 4 it sits at 40,4 and is bold, suppressed
// and selected; with n = 6 it is bold and italic. The expected blocks in BodyExampleAndOtherBlocks
// depend on these values, so changing a divisor means changing those texts.
void Style(TWRReportField& item, int n) {
  item.xpos = std::to_string(10 * n);
  item.ypos = std::to_string(n);
  item.width = "90";
  item.height = "21";
  item.fontname = "Arial";
  item.fontsize = "11";
  item.fontcolour = "f00";
  item.textalign = "right";
  item.colour = "00ff00";
  item.bold = n % 2 == 0;
  item.italic = n % 3 == 0;
  item.underline = n % 2 == 1;
  item.suppress = n % 4 == 0;
  item.selected = n % 3 == 1;
}

// One of every item kind, with every value the file keeps for that kind.
void FillSection(TWRReportSection& s, bool graphs) {
  // These values appear literally in the expected group header and page header blocks further
  // down.
  s.height = "12.5";
  s.colour = "abc";
  s.suppressgroup = true;
  s.suppressempty = true;
  // Page breaks are set only on sections whose name does not contain "page". The expected page
  // header block ends its line of flags after suppressempty, so setting them there too would need
  // a look at what the writer does with them.
  if (s.SectionName.find("page") == std::string::npos) s.newpageafter = s.newpagebefore = true;
  for (int n = 1; n <= 2; ++n) {
    TWRLabelField& label = s.labelfields.Add();
    Style(label, n);
    // The first text mixes a line break, quotes, markup characters and two letters above 127,
    // which the file holds as &#233; and &#255;. The second label is left empty to cover an item
    // without text.
    label.usertext = n == 1 ? "Total:\r\n\"net\" <b> & 5% \xC3\xA9\xC3\xBF" : "";
    TWRDataField& data = s.datafields.Add();
    // Uses n + 1, so the data fields get the patterns of 2 and 3 and do not sit at the same place
    // as the labels with 1 and 2.
    Style(data, n + 1);
    data.table = "orders";
    data.name = "total" + std::to_string(n);
  }
  TWRSummaryField& summary = s.summaryfields.Add();
  Style(summary, 4);
  summary.table = "orders";
  summary.name = "total";
  // The number 7 is written as the word countdistinct, which the expected summary block and one of
  // the reader's cases look for.
  summary.type = 7;
  summary.grouptable = "orders";
  summary.groupfield = "date";
  TWRImageField& image = s.imagefields.Add();
  image.image = "logo.png";
  image.stretchfit = true;
  image.xpos = "1";
  image.ypos = "2";
  image.width = "30";
  image.height = "40";
  image.colour = "fff";
  image.selected = image.suppress = true;
  TWRBoxField& box = s.boxfields.Add();
  box.xpos = "5";
  box.ypos = "6";
  box.width = "7";
  box.height = "8";
  box.colour = "123456";
  box.suppress = true;
  s.boxfields.Add();  // every box value empty
  TWRSpecialField& special = s.specialfields.Add();
  Style(special, 5);
  special.type = "pageof";
  TWRFormulaField& formula = s.formulafields.Add();
  Style(formula, 6);
  formula.name = "net";
  TWRParameterField& parameter = s.parameterfields.Add();
  Style(parameter, 7);
  parameter.name = "from";
  // Graph items are left out for the page header and page footer because the reader does not bring
  // them back there, as ReaderAndWriterDiffer shows. With them the counts before and after a round
  // trip would differ.
  if (graphs) {
    TWRGraphField& graph = s.graphfields.Add();
    graph.name = "chart";
    graph.xpos = "3";
    graph.ypos = "4";
    graph.width = "300";
    graph.height = "200";
    graph.selected = graph.suppress = true;
  }
  // Runs after the last Add so that the whole set of items is in place when they are numbered.
  s.RenumberItems();
}

// Adds to the lists instead of replacing them, so it expects a new report; a second call on the
// same one would double tables, formulas and groups. It leaves some values alone on purpose of the
// callers: the parameter's saved value, the output format and the page header and footer switches
// are set by the tests that need them. Many tests address items by index, for example tables 0 and
// 1 or formula 0, so the order of the Add calls matters.
void FillReport(TWrenReport& r) {
  r.name = "Sales by month";
  r.author = "ann";
  r.creator = "bob";
  // Combines a line break, markup characters, quotes, letters above 127 and a semicolon at the
  // very end, so that the round trip covers a text that itself ends like a reference.
  r.comments = "First line\r\nsecond: <quoted> \"a & b\" \xC2\xA3\xC3\xBE;";
  r.gridsize = "10x10.gif";
  r.createdate = "01/02/2003";
  r.published = true;
  r.split = true;
  r.group = true;
  r.landscape = true;
  r.showformulaerrors = true;
  // Paper number 6 is written as Legal. Number 1 is A4, which is also what an unknown paper name
  // reads as.
  r.pagesize = 6;
  // The margins mix inches and millimetres; they are texts with their unit and have to come back
  // as written.
  r.marginleft = "1in";
  r.margintop = "2mm";
  r.marginbottom = "3mm";
  r.marginright = "0.5in";
  r.reportunits = "in";
  r.database = "shop";
  r.RecordCriteria = "{orders.total} > 100 and {orders.name} <> \"x\"";
  r.SortField = "orders.date";
  r.SortReverse = true;

  TWRTable& orders = r.tables.Add();
  orders.tablename = "orders";
  orders.index = "0";
  orders.left = "10";
  orders.top = "20";
  orders.width = "150";
  orders.height = "160";
  // The arguments are the linked table, its field, the join word and this table's own field. In
  // the file the own field comes before the join word, so the order here is not the order of the
  // elements.
  orders.links.Add("customers", "id", "left", "customer");
  orders.links.Add("items", "order", "right", "id");
  TWRTable& customers = r.tables.Add();
  customers.tablename = "customers";
  customers.index = "1";
  customers.left = "200";
  customers.top = "20";
  customers.width = "120";
  customers.height = "90";

  for (int n = 1; n <= 2; ++n) {
    TFormulaMasterItem& f = r.formulas.Add();
    f.formulaname = "net" + std::to_string(n);
    // The second formula has an empty text, which is still written as an empty formulatext
    // element.
    f.formulatext = n == 1 ? "{orders.total} * 0.8 & \"%\"\r\n" : "";
  }
  TParameterMasterItem& p = r.parameters.Add();
  p.parametername = "from";
  p.parametertext = "Start date (dd/mm/yyyy)?";
  p.parametertype = "date";
  p.parameterlookup = "orders.date";

  // Type 5 is written as area and summary 2 as sum. The flags not set here, such as
  // graphorthogonal and graphmarks, are expected in the file as "no", so both words are covered.
  TGraphMasterItem& g = r.graphs.Add();
  g.graphname = "chart";
  g.graphtype = 5;
  g.graphgroup = "orders.date";
  g.graphdata = "orders.total";
  g.graphlabel = "net1";
  g.graphsummary = 2;
  g.graphheader = "Sales <2024> & \"more\"";
  g.graphfooter = "\xC3\x84pfel";
  g.graphheaderalign = "center";
  g.graphfooteralign = "left";
  g.graphlegendalign = "right";
  g.graph3D = g.graphlegend = g.graphpiecircular = g.graphlinecolour = g.graphlinepoints = true;
  g.graphareastair = true;
  g.graphlegendmaxrows = 4;
  g.graph3Dpercent = 15;
  g.graphmarkstype = "value";
  // A negative number, to show that the sign survives writing and reading.
  g.graphpieexplode = -3;
  g.graphpierotation = 90;
  g.graphbarshape = "cylinder";
  g.graphbarorigin = 2;
  g.graphpointshape = "circle";
  g.graphpointwidth = 5;
  g.graphpointheight = 6;
  // A second graph with nothing but a name covers the values a graph has when none are set.
  r.graphs.Add().graphname = "empty";

  // Only the first group is reversed. The file has a reversesort element for that group and none
  // for the second, and the expected blocks check both forms.
  for (int n = 0; n < 2; ++n) {
    TWRGroup& group = r.groups.Add();
    group.table = "orders";
    group.field = n == 0 ? "date" : "customer";
    group.reversesort = n == 0;
    FillSection(group.header, true);
    FillSection(group.footer, true);
  }
  FillSection(r.header, true);
  FillSection(r.body, true);
  FillSection(r.footer, true);
  // Page sections are filled without graph items.
  FillSection(r.pageheader, false);
  FillSection(r.pagefooter, false);
}

// The writer writes the format's element names and no others: every name of
// the format but the two page sizes it only reads appears in a report that
// sets every value, each name is listed once, and an element the writer
// would write without the format naming it fails here.
TEST_F(ReportFileTest, TheWriterWritesTheElementsOfTheFormat) {
  TWrenReport report;
  FillReport(report);
  // FillReport leaves this value empty and the writer then omits the element, so without this line
  // parametervalue would turn up among the unwritten names.
  report.parameters.ItemAt(0)->parametervalue = "01/01/2020";
  const std::string text = report.WriteText();

  // insert reports through its second member whether the name was new, which is how a name listed
  // twice is noticed.
  std::set<std::string_view> format;
  for (std::string_view name : reportfile::kElementNames)
    EXPECT_TRUE(format.insert(name).second) << name << " is listed twice";
  std::set<std::string> written;
  // Matches opening and closing tags alike. The hyphen is needed for names such as x-pos and the
  // digits for graph3D. The XML declaration does not match because of its question mark, and the
  // texts FillReport sets cannot match because their "<" is written as a reference.
  static const std::regex tag("</?([A-Za-z0-9-]+)>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    written.insert(name);
    EXPECT_TRUE(format.count(name)) << "<" << name << "> is no element of the format";
  }
  // The set hands out names in sorted order, so the expected list below must be sorted as well:
  // pageheight comes before pagewidth.
  std::vector<std::string_view> unwritten;
  for (std::string_view name : format)
    if (!written.count(std::string(name))) unwritten.push_back(name);
  EXPECT_EQ(unwritten, (std::vector<std::string_view>{reportfile::tag::kPageHeight,
                                                      reportfile::tag::kPageWidth}));
  // Compares the first line without its line break.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), reportfile::kDeclaration);
}

TEST_F(ReportFileTest, WriteReadWriteGivesTheSameBytes) {
  // Pairs each setting with the output it can keep: without a renderer the reader turns pdf into
  // html and switches the page header and footer off, so a pdf report would not give the same
  // bytes again.
  for (bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer available" : "no renderer");
    UseRenderer(renderer);
    TWrenReport report;
    FillReport(report);
    report.output = renderer ? TOutputFormat::kPdf : TOutputFormat::kHtml;
    report.showpageheader = report.showpagefooter = renderer;
    // A parameter's saved value is its default on the next run.
    report.parameters.ItemAt(0)->parametervalue = "01/01/2020";
    // Written once and compared with the text of the report read from it. Equal bytes alone would
    // not notice a value that the writer drops both times, which is why single members are
    // compared as well.
    const std::string first = report.WriteText();

    TWrenReport read;
    read.ParseText(first);
    EXPECT_TRUE(read.Loaded);
    // A file straight from the writer must load without one complaint about its sections.
    EXPECT_TRUE(read.LoadMessages.empty());
    EXPECT_EQ(read.WriteText(), first);

    EXPECT_EQ(read.parameters.ItemAt(0)->parametervalue, "01/01/2020");
    // Escaped texts come back byte for byte.
    EXPECT_EQ(read.comments, report.comments);
    EXPECT_EQ(read.RecordCriteria, report.RecordCriteria);
    EXPECT_EQ(read.formulas.ItemAt(0)->formulatext, report.formulas.ItemAt(0)->formulatext);
    EXPECT_EQ(read.graphs.ItemAt(0)->graphheader, report.graphs.ItemAt(0)->graphheader);
    EXPECT_EQ(read.graphs.ItemAt(0)->graphfooter, "\xC3\x84pfel");
    EXPECT_EQ(read.body.labelfields.ItemAt(0)->usertext,
              report.body.labelfields.ItemAt(0)->usertext);
    // Names are given on reading.
    EXPECT_EQ(read.groups.ItemAt(1)->footer.summaryfields.ItemAt(0)->ItemName,
              "group1footersummary1");
    // The number of an item counts from 1 within its kind, so the data field at index 1 is
    // bodyfield2. The group part of a name uses the index as it is: the group at index 1 gives
    // group1.
    EXPECT_EQ(read.body.datafields.ItemAt(1)->ItemName, "bodyfield2");
    EXPECT_EQ(read.output, report.output);
  }
}

// No value can open or close an element of the file. Texts are written as
// references and read back as they were; any other value stands between its
// tags as it is, so one holding "<" or a line break is refused: the file is
// not written, an existing one stays as it was.
TEST_F(ReportFileTest, NoValueCanWriteMarkupIntoTheFile) {
  // If this went into a data field's name unchanged, it would close that field and open a second
  // one, and the file would still look well formed.
  constexpr std::string_view kMarkup = "x</name></datafield><datafield><name>y";
  using TSet = void (*)(TWrenReport&, const std::string&);
  // Each row has the element that the refusal must name and a function that puts the value into a
  // filled report. The name element occurs twice, once for the report itself and once for a data
  // field, since the two are set in different places.
  const struct {
    const char* element;
    TSet set;
  } plain[] = {
      {"name", [](TWrenReport& r, const std::string& v) { r.name = v; }},
      {"author", [](TWrenReport& r, const std::string& v) { r.author = v; }},
      {"database", [](TWrenReport& r, const std::string& v) { r.database = v; }},
      {"field", [](TWrenReport& r, const std::string& v) { r.SortField = v; }},
      {"tablename",
       [](TWrenReport& r, const std::string& v) { r.tables.ItemAt(0)->tablename = v; }},
      {"table", [](TWrenReport& r, const std::string& v) { r.groups.ItemAt(0)->table = v; }},
      {"name", [](TWrenReport& r, const std::string& v) { r.body.datafields.ItemAt(0)->name = v; }},
      {"image",
       [](TWrenReport& r, const std::string& v) { r.body.imagefields.ItemAt(0)->image = v; }},
      {"type",
       [](TWrenReport& r, const std::string& v) { r.body.specialfields.ItemAt(0)->type = v; }},
      {"width",
       [](TWrenReport& r, const std::string& v) { r.body.datafields.ItemAt(0)->width = v; }},
      {"graphdata",
       [](TWrenReport& r, const std::string& v) { r.graphs.ItemAt(0)->graphdata = v; }},
      {"parametervalue",
       [](TWrenReport& r, const std::string& v) { r.parameters.ItemAt(0)->parametervalue = v; }},
  };
  // A good file is put in place first, so that each refused write can be checked for leaving its
  // bytes alone.
  const std::string path = dir_ + "Kept.xml";
  TWrenReport original;
  FillReport(original);
  ASSERT_TRUE(original.WriteFile(path));
  const std::string before = ReadFileText(path);
  for (const auto& c : plain) {
    // The three values separate the reasons: complete markup, a lone "<" inside a text, and a line
    // break without any markup.
    for (const std::string& value :
         {std::string(kMarkup), std::string("a<b"), std::string("a\r\nb")}) {
      SCOPED_TRACE(std::string(c.element) + " = " + value);
      TWrenReport r;
      // A new report for each value, so that the one changed member is the sole reason for the
      // refusal.
      FillReport(r);
      c.set(r, value);
      TStatus refused;
      // WriteText still returns a text when it refuses a value and reports the refusal through the
      // status. The text must not contain the value, so that even a caller who ignores the status
      // does not pass it on.
      const std::string text = r.WriteText(&refused);
      EXPECT_EQ(refused.code(), kErrSave);
      EXPECT_NE(refused.detail().find("<" + std::string(c.element) + ">"), std::string::npos)
          << refused.detail();
      // Checked on the returned text itself, whereas the checks after it are about files.
      EXPECT_EQ(text.find(value), std::string::npos);
      EXPECT_FALSE(r.WriteFile(path));
      EXPECT_EQ(r.Status().code(), kErrSave);
      // The working copy goes by the same rule as WriteFile: no TempReport.xml may exist
      // afterwards.
      EXPECT_FALSE(r.WriteWorkingCopy(dir_ + "session/"));
      EXPECT_EQ(ReadFileText(path), before);
      EXPECT_FALSE(fs::exists(dir_ + "session/TempReport.xml"));
    }
  }

  // Texts of every kind carry markup and read back as they were.
  TWrenReport r;
  FillReport(r);
  const std::string markup(kMarkup);
  r.comments = markup;
  r.RecordCriteria = markup;
  r.body.labelfields.ItemAt(0)->usertext = markup;
  // A text of a single character is written as it is, without a reference, so this puts a bare "<"
  // between the tags. It has to be read back all the same.
  r.body.labelfields.ItemAt(1)->usertext = "<";
  r.formulas.ItemAt(0)->formulatext = markup;
  r.parameters.ItemAt(0)->parametertext = markup;
  r.graphs.ItemAt(0)->graphheader = markup;
  r.graphs.ItemAt(0)->graphfooter = "&";
  TStatus refused;
  // These members hold the same markup as the refused ones above, but they are escaped on writing,
  // so the status must be ok.
  const std::string text = r.WriteText(&refused);
  EXPECT_TRUE(refused.ok()) << refused.detail();
  // The closing tags would appear here side by side if "<" had not become &#60;.
  EXPECT_EQ(text.find("</name></datafield>"), std::string::npos);
  TWrenReport back;
  back.ParseText(text);
  EXPECT_EQ(back.comments, markup);
  EXPECT_EQ(back.RecordCriteria, markup);
  EXPECT_EQ(back.body.labelfields.ItemAt(0)->usertext, markup);
  EXPECT_EQ(back.body.labelfields.ItemAt(1)->usertext, "<");
  EXPECT_EQ(back.formulas.ItemAt(0)->formulatext, markup);
  EXPECT_EQ(back.parameters.ItemAt(0)->parametertext, markup);
  EXPECT_EQ(back.graphs.ItemAt(0)->graphheader, markup);
  EXPECT_EQ(back.graphs.ItemAt(0)->graphfooter, "&");
  // An equal count shows that the markup inside the texts did not create a further data field on
  // reading.
  EXPECT_EQ(back.body.datafields.Count(), r.body.datafields.Count());
  EXPECT_EQ(back.WriteText(), text);
}

TEST_F(ReportFileTest, EmptyReportLayout) {
  TWrenReport report;
  report.name = "r";
  report.database = "shop";
  // The writer puts the current day into lasteditdate whatever the report holds, so the expected
  // text has to be built with today's date.
  const std::string today = DateToStr(Date());
  // Height and colour share one line, and the same line serves all five sections of an empty
  // report.
  const std::string section = "    <height>8</height>    <colour>fff</colour>";
  // The whole file of a report with only a name and a database. The empty lists keep their opening
  // and closing lines, and the defaults are spelled out: A4, margins of 16mm and 27mm, html
  // output. The header holds its section line directly, while body, footer, page header and page
  // footer wrap it in a fields element.
  const std::string expected = Lines({"<?xml version=\"1.0\"?>",
                                      "<report>",
                                      "<name>r</name>",
                                      "<author></author>",
                                      "<creator></creator>",
                                      "<comments></comments>",
                                      "<gridsize></gridsize>",
                                      "<createdate></createdate>",
                                      "<lasteditdate>" + today + "</lasteditdate>",
                                      "<published>no</published>",
                                      "<readonly>no</readonly>",
                                      "<split>no</split>",
                                      "<group>no</group>",
                                      "<landscape>no</landscape>",
                                      "<showformulaerrors>no</showformulaerrors>",
                                      "<showpageheader>no</showpageheader>",
                                      "<showpagefooter>no</showpagefooter>",
                                      "<pagesize>A4</pagesize>",
                                      "<marginleft>16mm</marginleft>",
                                      "<margintop>27mm</margintop>",
                                      "<marginbottom>27mm</marginbottom>",
                                      "<marginright>16mm</marginright>",
                                      "<reportunits>mm</reportunits>",
                                      "<database>shop</database>",
                                      "<output>html</output>",
                                      "  <select>",
                                      "  </select>",
                                      "  <sorting>",
                                      "  </sorting>",
                                      "  <structure>",
                                      "  </structure>",
                                      "  <formulae>",
                                      "  </formulae>",
                                      "  <parameters>",
                                      "  </parameters>",
                                      "  <graphs>",
                                      "  </graphs>",
                                      "  <groups>",
                                      "  </groups>",
                                      "  <header>",
                                      section,
                                      "  </header>",
                                      "  <body>",
                                      "    <fields>",
                                      section,
                                      "    </fields>",
                                      "  </body>",
                                      "  <footer>",
                                      "    <fields>",
                                      section,
                                      "    </fields>",
                                      "  </footer>",
                                      "  <pageheader>",
                                      "    <fields>",
                                      section,
                                      "    </fields>",
                                      "  </pageheader>",
                                      "  <pagefooter>",
                                      "    <fields>",
                                      section,
                                      "    </fields>",
                                      "  </pagefooter>",
                                      "</report>"});
  EXPECT_EQ(report.WriteText(), expected);

  TWrenReport read;
  read.ParseText(expected);
  // Empty lists are no reason for a message; only sections that are missing or not closed are.
  EXPECT_TRUE(read.LoadMessages.empty());
  // Joining the two texts checks with one comparison that both are empty.
  EXPECT_EQ(read.SortField + read.RecordCriteria, "");
  EXPECT_EQ(read.tables.Count() + read.formulas.Count() + read.parameters.Count() +
                read.graphs.Count() + read.groups.Count(),
            0);
  EXPECT_EQ(read.WriteText(), expected);
}

// Checks the layout in detail: first a body with a single data field, compared in full up to its
// closing tag, then selected stretches of a report that has everything set.
TEST_F(ReportFileTest, BodyExampleAndOtherBlocks) {
  TWrenReport report;
  TWRDataField& item = report.body.datafields.Add();
  item.name = "total";
  item.table = "orders";
  item.xpos = "10";
  item.ypos = "0";
  item.width = "100";
  item.height = "20";
  item.fontname = "Verdana";
  // Bold is the one flag set. Flags that are off, colours and alignment leave no line in the
  // expected style, while font-size appears as 13 although the test does not set it.
  item.bold = true;
  const std::string text = report.WriteText();
  EXPECT_NE(text.find(Lines({"  <body>",
                             "    <fields>",
                             "    <height>8</height>    <colour>fff</colour>",
                             "    <datafield>",
                             "      <name>total</name>",
                             "      <table>orders</table>",
                             "      <position>",
                             "      <x-pos>10</x-pos>",
                             "      <y-pos>0</y-pos>",
                             "      <width>100</width>",
                             "      <height>20</height>",
                             "      </position>",
                             "      <style>",
                             "      <font-name>Verdana</font-name>",
                             "      <bold>YES</bold>",
                             "      <font-size>13</font-size>",
                             "      </style>",
                             "    </datafield>",
                             "    </fields>",
                             "  </body>"})),
            std::string::npos)
      << text;

  TWrenReport full;
  FillReport(full);
  const std::string all = full.WriteText();
  // Each block must occur as one unbroken stretch, which fixes the order and indentation inside
  // it. In escaped texts, characters other than letters, digits and spaces are numbered
  // references: "{orders.total} > 100" becomes "&#123;orders&#46;total&#125; &#62; 100". Plain
  // values such as the sort field keep their dot. Section flags and suppress are written as "yes",
  // while bold, underline, stretchfit and selected use "YES". A reversed group puts its
  // groupheader tag on the line of reversesort; otherwise the tag has a line of its own.
  const std::string blocks[] = {
      Lines({"  <select>",
             "    <function>&#123;orders&#46;total&#125; &#62; 100 and &#123;orders&#46;name&#125; "
             "&#60;&#62; &#34;x&#34;</function>",
             "  </select>",
             "  <sorting>",
             "<sort>",
             "<field>orders.date</field>",
             "<reverse>yes</reverse>",
             "</sort>",
             "  </sorting>",
             "  <structure>",
             "    <table>",
             "      <tablename>orders</tablename>",
             "      <index>0</index>",
             "      <left>10</left>",
             "      <top>20</top>",
             "      <width>150</width>",
             "      <height>160</height>",
             "      <link>",
             "        <linktable>customers</linktable>",
             "        <linkfield>id</linkfield>",
             "        <thisfield>customer</thisfield>",
             "        <jointype>left</jointype>",
             "      </link>"}),
      Lines({"  <formulae>",
             "    <formula>",
             "      <formulaname>net1</formulaname>",
             "      <formulatext>&#123;orders&#46;total&#125; &#42; 0&#46;8 &#38; "
             "&#34;&#37;&#34;&#13;&#10;</formulatext>",
             "    </formula>",
             "    <formula>",
             "      <formulaname>net2</formulaname>",
             "      <formulatext></formulatext>",
             "    </formula>",
             "  </formulae>",
             "  <parameters>",
             "    <parameter>",
             "      <parametername>from</parametername>",
             "      <parametertext>Start date &#40;dd&#47;mm&#47;yyyy&#41;&#63;</parametertext>",
             "      <parametertype>date</parametertype>",
             "      <parameterlookup>orders.date</parameterlookup>",
             "    </parameter>",
             "  </parameters>",
             "  <graphs>",
             "    <graph>",
             "      <graphname>chart</graphname>",
             "      <graphtype>area</graphtype>",
             "      <graphgroup>orders.date</graphgroup>",
             "      <graphdata>orders.total</graphdata>",
             "      <graphlabel>net1</graphlabel>",
             "      <graphsummary>sum</graphsummary>",
             "      <graphheader>Sales &#60;2024&#62; &#38; &#34;more&#34;</graphheader>",
             "      <graphheaderalign>center</graphheaderalign>",
             "      <graphfooter>&#196;pfel</graphfooter>",
             "      <graphfooteralign>left</graphfooteralign>",
             "      <graphlegendalign>right</graphlegendalign>",
             "      <graph3D>yes</graph3D>",
             "      <graphorthogonal>no</graphorthogonal>",
             "      <graphlegend>yes</graphlegend>",
             "      <graph3Dpercent>15</graph3Dpercent>",
             "      <graphmarks>no</graphmarks>",
             "      <graphmarkstype>value</graphmarkstype>",
             "      <graphlegendmaxrows>4</graphlegendmaxrows>",
             "      <graphpiecircular>yes</graphpiecircular>",
             "      <graphpieexplode>-3</graphpieexplode>",
             "      <graphpierotation>90</graphpierotation>",
             "      <graphbarcolour>no</graphbarcolour>",
             "      <graphbarshape>cylinder</graphbarshape>",
             "      <graphbarorigin>2</graphbarorigin>",
             "      <graphlinecolour>yes</graphlinecolour>",
             "      <graphlinestair>no</graphlinestair>",
             "      <graphlinepoints>yes</graphlinepoints>",
             "      <graphpointshape>circle</graphpointshape>",
             "      <graphpointwidth>5</graphpointwidth>",
             "      <graphpointheight>6</graphpointheight>",
             "      <graphareacolour>no</graphareacolour>",
             "      <graphareastair>yes</graphareastair>",
             "    </graph>"}),
      Lines({"  <groups>",
             "    <group>",
             "      <table>orders</table>",
             "      <field>date</field>",
             "      <reversesort>yes</reversesort>    <groupheader>",
             "    <height>12.5</height>    <colour>abc</colour>    "
             "<suppressgroup>yes</suppressgroup>    <suppressempty>yes</suppressempty>    "
             "<newpageafter>yes</newpageafter>    <newpagebefore>yes</newpagebefore>",
             "    <textfield>",
             "      <usertext>Total&#58;&#13;&#10;&#34;net&#34; &#60;b&#62; "
             "&#38; 5&#37; &#233;&#255;</usertext>",
             "      <position>",
             "      <x-pos>10</x-pos>",
             "      <y-pos>1</y-pos>",
             "      <width>90</width>",
             "      <height>21</height>",
             "      </position>",
             "      <style>",
             "      <font-name>Arial</font-name>",
             "      <underline>YES</underline>",
             "      <font-size>11</font-size>",
             "      <fontcolour>f00</fontcolour>",
             "      <textalign>right</textalign>",
             "      <textcolour>00ff00</textcolour>",
             "      <colour>00ff00</colour>",
             "      </style>",
             "      <selected>YES</selected>",
             "    </textfield>"}),
      Lines({"    <summaryfield>", "      <table>orders</table>", "      <name>total</name>",
             "      <type>countdistinct</type>", "      <grouptable>orders</grouptable>",
             "      <groupfield>date</groupfield>", "      <suppress>yes</suppress>",
             "      <position>"}),
      Lines({"    <imagefield>",
             "      <image>logo.png</image>",
             "      <stretchfit>YES</stretchfit>",
             "      <suppress>yes</suppress>",
             "      <position>",
             "      <x-pos>1</x-pos>",
             "      <y-pos>2</y-pos>",
             "      <width>30</width>",
             "      <height>40</height>",
             "      </position>",
             "      <style>",
             "      <textcolour>fff</textcolour>",
             "      <colour>fff</colour>",
             "      </style>",
             "      <selected>YES</selected>",
             "    </imagefield>",
             "    <box>",
             "      <suppress>yes</suppress>",
             "      <boxwidth>7</boxwidth>",
             "      <boxheight>8</boxheight>",
             "      <boxleft>5</boxleft>",
             "      <boxtop>6</boxtop>",
             "      <boxcolour>123456</boxcolour>",
             "    </box>",
             "    <box>",
             "      <boxwidth></boxwidth>",
             "      <boxheight></boxheight>",
             "      <boxleft></boxleft>",
             "      <boxtop></boxtop>",
             "      <boxcolour></boxcolour>",
             "    </box>",
             "    <special>",
             "      <type>pageof</type>",
             "      <position>"}),
      Lines({"    <formula>", "      <name>net</name>", "      <position>"}),
      Lines({"    <graph>", "      <suppress>yes</suppress>", "      <name>chart</name>",
             "      <position>", "      <x-pos>3</x-pos>", "      <y-pos>4</y-pos>",
             "      <width>300</width>", "      <height>200</height>", "      </position>",
             "      <style>", "      </style>", "      <selected>YES</selected>", "    </graph>",
             "    </groupheader>", "    <groupfooter>"}),
      Lines({"    </groupfooter>", "    </group>", "    <group>", "      <table>orders</table>",
             "      <field>customer</field>", "    <groupheader>"}),
      Lines({"  <pageheader>", "    <fields>",
             "    <height>12.5</height>    <colour>abc</colour>    "
             "<suppressgroup>yes</suppressgroup>    <suppressempty>yes</suppressempty>",
             "    <textfield>"}),
  };
  for (const std::string& block : blocks) {
    // Shows the missing block when the check fails, since the block itself is the only thing that
    // tells the cases apart.
    SCOPED_TRACE(block);
    EXPECT_NE(all.find(block), std::string::npos);
  }
  // FillReport gives the parameter no saved value, and an empty one is left out of the file
  // altogether.
  EXPECT_EQ(all.find("parametervalue"), std::string::npos);
  // Together with the next check this catches a line end that was half doubled, as LF LF or CR CR.
  EXPECT_EQ(all.find("\n\n"), std::string::npos);
  EXPECT_EQ(all.find("\r\r"), std::string::npos);
  // The last 11 characters are the 9 of the closing tag and the final CR LF.
  EXPECT_EQ(all.substr(all.size() - 11), "</report>\r\n");
}

// The first text item of the file: the first group's header comes first.
const TWRLabelField& FirstLabel(const TWrenReport& r) {
  // Expects a report with at least one group that has a label in its header. The cases below edit
  // the first match in the text, and as groups are written before the sections of the report, an
  // edited item value lands on this label.
  return *r.groups.ItemAt(0)->header.labelfields.ItemAt(0);
}

// Each case: a text edited into a written file, and what reading it shows.
TEST_F(ReportFileTest, ReaderAndWriterDiffer) {
  // Sets a number of values that do not survive a round trip, then reads the same text without and
  // with a renderer, and finally reads edited versions of it.
  TWrenReport report;
  FillReport(report);
  // This date is not kept: writing replaces it with the current day, and the old one must not be
  // found in the text.
  report.lasteditdate = "05/06/1999";
  report.parameters.ItemAt(0)->parametervalue = "01/01/2020";
  // Boxes do not keep the selected flag, images do not keep a font, and graphs keep neither font
  // size nor colour. These lines set such values so that the checks after reading can show them
  // gone.
  report.body.boxfields.ItemAt(0)->selected = true;
  report.body.imagefields.ItemAt(0)->fontname = "Arial";
  report.body.imagefields.ItemAt(0)->bold = true;
  report.body.graphfields.ItemAt(0)->fontsize = "30";
  report.body.graphfields.ItemAt(0)->colour = "123";
  // A graph item placed in a page section, which the reader is expected to leave out.
  report.pageheader.graphfields.Add().name = "chart";
  report.output = TOutputFormat::kPdf;
  report.showpageheader = report.showpagefooter = true;
  const std::string text = report.WriteText();
  EXPECT_NE(text.find("<parametervalue>01/01/2020</parametervalue>"), std::string::npos);
  EXPECT_NE(text.find("<output>pdf</output>"), std::string::npos);
  // The page size in numbers is read from a file but not written to it.
  EXPECT_EQ(text.find("pagewidth"), std::string::npos);
  EXPECT_EQ(text.find("05/06/1999"), std::string::npos);

  for (bool renderer : {false, true}) {
    SCOPED_TRACE(renderer ? "renderer available" : "no renderer");
    // Comes before ParseText because the settings in force while reading decide whether pdf and
    // the page header and footer are kept.
    UseRenderer(renderer);
    TWrenReport read;
    read.ParseText(text);
    EXPECT_EQ(read.lasteditdate, DateToStr(Date()));
    EXPECT_FALSE(read.body.boxfields.ItemAt(0)->selected);
    // The suppress flag of the same box does come back, so the lost selection is not a lost box.
    EXPECT_TRUE(read.body.boxfields.ItemAt(0)->suppress);
    const TWRImageField& image = *read.body.imagefields.ItemAt(0);
    EXPECT_EQ(image.fontname + image.fontsize, "");
    EXPECT_FALSE(image.bold);
    EXPECT_TRUE(image.stretchfit && image.selected && image.suppress);
    // The colour is the one part of an image's style that is kept; font name, font size and bold
    // are gone.
    EXPECT_EQ(image.colour, "fff");
    const TWRGraphField& graph = *read.body.graphfields.ItemAt(0);
    EXPECT_EQ(graph.fontsize + graph.colour, "");
    EXPECT_EQ(graph.width + "x" + graph.height, "300x200");
    // The page header's graph must neither stay there nor move to the body, whose count remains at
    // its own single graph.
    EXPECT_EQ(read.pageheader.graphfields.Count(), 0);
    EXPECT_EQ(read.body.graphfields.Count(), 1);
    EXPECT_EQ(read.output, renderer ? TOutputFormat::kPdf : TOutputFormat::kHtml);
    EXPECT_EQ(read.showpageheader, renderer);
    EXPECT_EQ(read.showpagefooter, renderer);
  }

  // Values that are read but never written, and flags read loosely or strictly.
  struct Case {
    const char* name;
    std::string from, to;
    // A plain function pointer is enough, as the checks capture nothing.
    bool (*check)(const TWrenReport&);
  };
  // Each row replaces the first occurrence of "from" with "to" and states what the reader makes of
  // it. Equal texts, as in the row on default page sizes, mean reading the file unchanged. The
  // rows show that flags differ in strictness: suppressgroup counts as set whatever it contains,
  // even "no"; suppressempty needs yes; published also accepts Y, which underline does not.
  // Unknown words fall back to a default instead of failing the load, and paper names are
  // case-sensitive, so "legal" becomes A4.
  const Case cases[] = {
      {"page width and height are read", "<pagesize>",
       "<pagewidth>300</pagewidth><pageheight>"
       "400</pageheight><pagesize>",
       [](const TWrenReport& r) { return r.pagewidth == "300" && r.pageheight == "400"; }},
      {"page width defaults to the settings", "<name>", "<name>",
       [](const TWrenReport& r) { return r.pagewidth == "210" && r.pageheight == "297"; }},
      {"textcolour alone is not a colour", "<colour>00ff00</colour>", "",
       [](const TWrenReport& r) { return FirstLabel(r).colour.empty(); }},
      {"suppressgroup with any content", "<suppressgroup>yes</suppressgroup>",
       "<suppressgroup>no</suppressgroup>",
       [](const TWrenReport& r) { return r.groups.ItemAt(0)->header.suppressgroup; }},
      {"suppressempty only for yes", "<suppressempty>yes</suppressempty>",
       "<suppressempty>true</suppressempty>",
       [](const TWrenReport& r) { return !r.groups.ItemAt(0)->header.suppressempty; }},
      {"section flags in any case", "<newpageafter>yes</newpageafter>",
       "<newpageafter>YeS</newpageafter>",
       [](const TWrenReport& r) { return r.groups.ItemAt(0)->header.newpageafter; }},
      {"item flags in any case", "<underline>YES</underline>", "<underline>yes</underline>",
       [](const TWrenReport& r) { return FirstLabel(r).underline; }},
      {"item flag other than yes", "<underline>YES</underline>", "<underline>Y</underline>",
       [](const TWrenReport& r) { return !FirstLabel(r).underline; }},
      {"published given as Y", "<published>yes</published>", "<published>Y</published>",
       [](const TWrenReport& r) { return r.published; }},
      {"published given as no", "<published>yes</published>", "<published>no</published>",
       [](const TWrenReport& r) { return !r.published; }},
      {"unknown summary type keeps count", "<type>countdistinct</type>", "<type>median</type>",
       [](const TWrenReport& r) {
         // The word median is not known, so the summary keeps type 1 in place of the 7 it was
         // written with.
         return r.groups.ItemAt(0)->header.summaryfields.ItemAt(0)->type == 1;
       }},
      {"unknown join word is join", "<jointype>left</jointype>", "<jointype>outer</jointype>",
       [](const TWrenReport& r) { return r.tables.ItemAt(0)->links.ItemAt(0)->jointype == 0; }},
      {"unknown paper is A4", "<pagesize>Legal</pagesize>", "<pagesize>legal</pagesize>",
       [](const TWrenReport& r) { return r.pagesize == 1; }},
      {"graph integer that is no integer keeps 0", "<graph3Dpercent>15</graph3Dpercent>",
       "<graph3Dpercent>15%</graph3Dpercent>",
       [](const TWrenReport& r) { return r.graphs.ItemAt(0)->graph3Dpercent == 0; }},
      {"graph words", "<graphtype>area</graphtype>", "<graphtype>donut</graphtype>",
       [](const TWrenReport& r) { return r.graphs.ItemAt(0)->graphtype == 0; }},
      {"missing item size takes the defaults",
       "      <width>90</width>\r\n      <height>21</height>\r\n", "",
       [](const TWrenReport& r) {
         // The edit takes out the first item size in the file, which is this label's; the defaults
         // are 100 by 20.
         return FirstLabel(r).width == "100" && FirstLabel(r).height == "20";
       }},
      {"missing font takes the settings' font", "<font-name>Arial</font-name>", "",
       [](const TWrenReport& r) { return FirstLabel(r).fontname == "Verdana"; }},
      {"table size defaults", "      <width>150</width>\r\n      <height>160</height>\r\n", "",
       [](const TWrenReport& r) {
         // Tables have a default size of their own, 120 by 120, different from that of the items.
         return r.tables.ItemAt(0)->width == "120" && r.tables.ItemAt(0)->height == "120";
       }},
      {"formula without a name", "<formulaname>net1</formulaname>", "",
       [](const TWrenReport& r) { return r.formulas.ItemAt(0)->formulaname == "no name"; }},
      {"a broken reference keeps the text", "<comments>First", "<comments>&#x;First",
       [](const TWrenReport& r) { return r.comments.substr(0, 8) == "&#x;Firs"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = text;
    const size_t at = edited.find(c.from);
    // Stops the test if the writer's layout has changed and the text to edit is no longer there;
    // otherwise the edit would silently do nothing.
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, c.from.size(), c.to);
    TWrenReport read;
    read.ParseText(edited);
    EXPECT_TRUE(c.check(read));
  }
}

// The sample reports read and write byte for byte: the older ones, latin1
// bytes among them, and the one with texts and names of every script as
// references; what it holds in memory is UTF-8.
TEST_F(ReportFileTest, SampleFilesReadAndWriteByteForByte) {
  // The source folder comes from a macro that the build has to define.
  const std::string folder = std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/";
  for (const char* name : {"Customers.xml", "OrderLines.xml", "SalesByCountry.xml", "World.xml"}) {
    SCOPED_TRACE(name);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder + name, bytes));
    TWrenReport report;
    report.ParseText(bytes);
    EXPECT_TRUE(report.Loaded);
    EXPECT_TRUE(report.LoadMessages.empty());
    // Saving stamps the day of the edit; nothing else changes.
    const std::string written = report.WriteText();
    // The offset found in the sample is also used in the written text. That works as long as both
    // agree up to this element; if they do not, the comparison at the end fails anyway.
    const size_t at = bytes.find("<lasteditdate>");
    ASSERT_NE(at, std::string::npos);
    std::string expected = bytes;
    // Replaces the date element up to its CR with the one just written, so that all other bytes
    // are still compared with the sample.
    expected.replace(at, bytes.find('\r', at) - at,
                     written.substr(at, written.find('\r', at) - at));
    EXPECT_EQ(written, expected);
  }
  TWrenReport world;
  ASSERT_TRUE(world.ReadFile(folder + "World.xml"));
  // Some literals are split, as in "\xB3" followed by "d", because a hex escape takes in all hex
  // digits that follow it; joined, the letter d would become part of the escape.
  EXPECT_EQ(
      world.header.labelfields.ItemAt(0)->usertext,
      "Every language: \xC5\x81\xC3\xB3"
      "d\xC5\xBA, \xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7, "
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7, "
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xE6\x9D\xB1\xE4\xBA\xAC, \xF0\x9F\x98\x80");
  // The table name is three bytes for each of its two characters, which shows that plain values
  // are held as UTF-8 too and not only the escaped texts.
  EXPECT_EQ(world.body.datafields.ItemAt(4)->table, "\xE9\xA1\xA7\xE5\xAE\xA2");
  EXPECT_EQ(world.body.datafields.ItemAt(4)->name,
            "Stra\xC3\x9F"
            "e");
}

// A report file that declares UTF-8 is read as UTF-8, and a reference to a
// number that names no character reads as U+FFFD while the load goes on.
TEST_F(ReportFileTest, Utf8FilesAndBrokenReferences) {
  // Three things here name no character: 55296 is 0xD800, a surrogate; 1114112 is 0x110000, one
  // past the last code point 0x10FFFF; and the byte 0xFF does not occur in valid UTF-8.
  TWrenReport report;
  report.ParseText(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<report>\r\n<name>\xE6\x9D\xB1 "
      "Caf\xC3\xA9</name>\r\n"
      "<comments>a&#55296;b&#1114112;c\xFF</comments>\r\n<database>\xE9\xA1\xA7</database>\r\n"
      "</report>\r\n");
  EXPECT_TRUE(report.Loaded);
  EXPECT_EQ(report.name, "\xE6\x9D\xB1 Caf\xC3\xA9");
  // Each of the three becomes the bytes EF BF BD, which are U+FFFD, and the letters between them
  // stay in place.
  EXPECT_EQ(report.comments,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD");
  EXPECT_EQ(report.database, "\xE9\xA1\xA7");
  // Written back in the single-byte layout, it reads the same again.
  const std::string written = report.WriteText();
  // The declared encoding is not carried over: the written file has the plain declaration again.
  EXPECT_EQ(written.find("encoding"), std::string::npos);
  // The bytes E9 A1 A7 are the code point 0x9867, or 39015 in decimal. A plain value thus uses
  // references for characters that do not fit into one byte, although a "<" in it would be
  // refused.
  EXPECT_NE(written.find("<database>&#39015;</database>"), std::string::npos);
  TWrenReport again;
  again.ParseText(written);
  EXPECT_EQ(again.name, report.name);
  EXPECT_EQ(again.comments, report.comments);
  EXPECT_EQ(again.database, report.database);
}

TEST_F(ReportFileTest, SpecialTexts) {
  struct Case {
    const char* name;
    std::string comment;
    std::string written;
  };
  // A text of one character stands as it is: "<" stays bare and the letter é becomes the single
  // byte E9. From two characters on, special characters turn into references, so "a<" is written
  // as a&#60; and the semicolon of "a;" as &#59;.
  const Case cases[] = {
      {"single <", "<", "<comments><</comments>"},
      {"longer text with <", "a<", "<comments>a&#60;</comments>"},
      {"single character above 127", "\xC3\xA9", "<comments>\xE9</comments>"},
      {"line break", "a\r\nb", "<comments>a&#13;&#10;b</comments>"},
      {"semicolon at the end", "a;", "<comments>a&#59;</comments>"},
      {"empty", "", "<comments></comments>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport report;
    report.comments = c.comment;
    // The same text is also given to a label, so that the rule is tried on an item's text as well
    // as on a member of the report.
    report.body.labelfields.Add().usertext = c.comment;
    const std::string text = report.WriteText();
    // The comments element starts at the beginning of a line, so the line breaks on both sides tie
    // the match to the whole element.
    EXPECT_NE(text.find("\r\n" + c.written + "\r\n"), std::string::npos);
    TWrenReport read;
    read.ParseText(text);
    EXPECT_EQ(read.comments, c.comment);
    // Has to hold before the first label is dereferenced on the next line.
    ASSERT_EQ(read.body.labelfields.Count(), 1);
    EXPECT_EQ(read.body.labelfields.ItemAt(0)->usertext, c.comment);
  }
}

TEST_F(ReportFileTest, LegalLandscapeRoundTrips) {
  TWrenReport report;
  report.pagesize = 6;
  report.landscape = true;
  TWrenReport read;
  read.ParseText(report.WriteText());
  EXPECT_EQ(read.pagesize, 6);
  EXPECT_TRUE(read.landscape);
  // Legal paper is 14 inches wide when turned. The two default margins of 16mm make 32mm, about
  // 1.2598 inches, which leaves about 12.7402. The result is in inches although the report's own
  // unit is mm.
  EXPECT_EQ(read.PrintableWidth(0), "12.7401574816in");
}

// Builds four formulas named a to d and puts the separator after each of them, the last included.
// The line breaks around the list stay CR LF, so only the distance between formulas varies.
std::string FormulaeFile(std::string_view separator) {
  std::string text = "<report>\r\n  <formulae>\r\n";
  for (const char* name : {"a", "b", "c", "d"}) {
    text += "<formula><formulaname>";
    text += name;
    text += "</formulaname></formula>";
    text += separator;
  }
  return text + "  </formulae>\r\n</report>\r\n";
}

// Shows that what stands between two elements decides whether the second is found. The expected
// names are those of a reader that passes over two characters after a closing tag: CR LF fits
// exactly and an indented LF loses only a space, but with a bare LF or nothing at all the start of
// the next tag is passed over, so b and d are lost and a and c remain.
TEST_F(ReportFileTest, LineBreakRule) {
  struct Case {
    const char* name;
    std::string separator;
    std::string formulas;
  };
  const Case cases[] = {
      {"CR LF", "\r\n", "abcd"},
      {"single LF", "\n", "ac"},
      {"single LF, indented", "\n    ", "abcd"},
      {"nothing between", "", "ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport read;
    read.ParseText(FormulaeFile(c.separator));
    std::string names;
    for (const auto& f : read.formulas) names += f->formulaname;
    EXPECT_EQ(names, c.formulas);
  }
}

TEST_F(ReportFileTest, ScannerBuildingBlocks) {
  using namespace reportfile;
  // Positions count from 1, and 0 means not found. In "x<names><name>" the first tag is skipped
  // because its name is longer, and the match starts at the ninth character. A tag may carry
  // something after its name, must be closed by ">", and is matched with regard to case.
  EXPECT_EQ(FindOpen("name", "x<names><name>"), 9u);
  EXPECT_EQ(FindOpen("name", "<name a>"), 1u);
  EXPECT_EQ(FindOpen("name", "<name"), 0u);
  EXPECT_EQ(FindOpen("Name", "<name>"), 0u);
  // The result is the position just behind the closing tag: the opening tag takes 6 characters,
  // "ab" 2 and the closing tag 7, so the next character is the sixteenth.
  EXPECT_EQ(FindClose("name", "<name>ab</name>c"), 16u);
  EXPECT_EQ(FindClose("name", "<name>ab"), 0u);

  std::string value;
  EXPECT_TRUE(ElementValue("sort", "<sort>\r\n<field>a.b</field>\r\n</sort>", value));
  // The closing tag of the inner element is gone from the value while its opening tag remains, so
  // a value with nested elements is not the exact text of the file.
  EXPECT_EQ(value, "\r\n<field>a.b\r\n");
  // An empty element counts as having no value: the call returns false and hands out the default.
  EXPECT_FALSE(ElementValue("name", "<name></name>", value, "def"));
  EXPECT_EQ(value, "def");
  EXPECT_TRUE(ElementValue("name", "<name> x </name>", value, "def"));
  // Spaces around a value are kept.
  EXPECT_EQ(value, " x ");

  std::vector<std::string> messages;
  std::string_view element;
  EXPECT_FALSE(ElementText("header", "<header><x></x>", element, &messages));
  // An element that is opened but not closed leaves a message with its name; the caller adds its
  // own on top, as the LoadMessages test shows.
  EXPECT_EQ(messages, std::vector<std::string>{"Section not closed header"});

  int count = -1;
  // The third element is not closed. The count still reports the two complete ones, and the false
  // result tells that the list ended badly.
  const std::string_view items = "<i>1</i>\r\n<i>2</i>\r\n<i>3";
  EXPECT_FALSE(CountElements("i", items, count));
  EXPECT_EQ(count, 2);
  // Numbers start at 1 and the element is returned with its tags; 0 and numbers past the last
  // complete element give an empty result.
  EXPECT_EQ(NthElement("i", items, 2), "<i>2</i>");
  EXPECT_EQ(NthElement("i", items, 3), "");
  EXPECT_EQ(NthElement("i", items, 0), "");
}

TEST_F(ReportFileTest, LoadMessages) {
  TWrenReport source;
  FillReport(source);
  const std::string text = source.WriteText();
  struct Case {
    const char* name;
    std::string from, to;
    std::vector<std::string> messages;
  };
  // Each row damages one place of a good file. A section that is not closed gives two messages,
  // first that it is open and then that it was not found, while a section whose opening tag is
  // gone gives only the second. For entries of a list, one message names the kind. The lists are
  // compared whole, so an extra message fails as well.
  const Case cases[] = {
      {"header missing", "  <header>", "  <heading>", {"Header section not found"}},
      {"footer not closed",
       "  </footer>",
       "",
       {"Section not closed footer", "Footer section not found"}},
      {"body missing", "<body>", "<corpse>", {"Body section not found"}},
      {"last formula not closed",
       "    </formula>\r\n  </formulae>",
       "  </formulae>",
       {"Error reading section \"formula\""}},
      {"graph not closed",
       "    </graph>\r\n  </graphs>",
       "  </graphs>",
       {"Error reading section \"graph\""}},
      {"parameter not closed", "    </parameter>", "", {"Error reading section \"parameter\""}},
      {"group header missing",
       "<groupheader>",
       "<groupheading>",
       {"Group Header section not found"}},
      {"group footer not closed",
       "    </groupfooter>",
       "",
       {"Section not closed groupfooter", "Group Footer section not found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = text;
    const size_t at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, c.from.size(), c.to);
    TWrenReport read;
    read.ParseText(edited);
    // Damage inside the file is reported through messages and does not stop the load.
    EXPECT_TRUE(read.Loaded);
    EXPECT_EQ(read.LoadMessages, c.messages);
  }
  // The formulas before the unclosed one are read.
  std::string edited = text;
  // Includes the end of the list so that it matches the last formula and not the first, whose
  // closing tag is followed by another formula.
  const std::string unclosed = "    </formula>\r\n  </formulae>";
  edited.replace(edited.find(unclosed), unclosed.size(), "  </formulae>");
  TWrenReport read;
  read.ParseText(edited);
  // The second formula, net2, is the unclosed one and is dropped.
  ASSERT_EQ(read.formulas.Count(), 1);
  EXPECT_EQ(read.formulas.ItemAt(0)->formulaname, "net1");
}

TEST_F(ReportFileTest, FileErrors) {
  fs::create_directories(dir_ + "folder");
  const std::string good = Write("good.xml", "<report><name>n</name></report>");
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    int code;
  };
  // Each kind of failure has a code of its own, and a readable file leaves the code at 0.
  const Case cases[] = {
      {"missing", dir_ + "missing.xml", false, 906},
      {"empty", Write("empty.xml", ""), false, 905},
      {"folder", dir_ + "folder", false, 904},
      {"readable", good, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport report;
    report.name = "before";
    EXPECT_EQ(report.ReadFile(c.path), c.ok);
    EXPECT_EQ(report.Status().code(), c.code);
    if (!c.ok) {
      // The detail of a failed read is the path, so that a message can say which file was meant.
      EXPECT_EQ(report.Status().detail(), c.path);
    }
    EXPECT_EQ(report.Loaded, c.ok);
    // Reading only the properties must succeed and fail for the same files and with the same codes
    // as reading the whole report.
    TWrenReport properties;
    EXPECT_EQ(properties.ReadPropertiesFromFile(c.path), c.ok);
    EXPECT_EQ(properties.Status().code(), c.code);
  }
  if (::geteuid() != 0) {  // root reads files regardless of their mode
    const std::string locked = Write("locked.xml", "<report></report>");
    // The file can still be removed in TearDown, since deleting it needs rights on the folder and
    // not on the file.
    fs::permissions(locked, fs::perms::none);
    TWrenReport report;
    EXPECT_FALSE(report.ReadFile(locked));
    EXPECT_EQ(report.Status().code(), 912);
  }

  TWrenReport report;
  ASSERT_TRUE(report.ReadFile(good));
  EXPECT_EQ(report.name, "n");
  // After ReadFile the report also keeps the text of the file as it was read.
  EXPECT_EQ(report.FileText, "<report><name>n</name></report>");
  // Parsing an empty text fails with a code of its own and also clears what was read before: the
  // report is no longer loaded and its name is empty.
  report.ParseText("");
  EXPECT_EQ(report.Status().code(), 913);
  EXPECT_FALSE(report.Loaded);
  EXPECT_EQ(report.name, "");
}

TEST_F(ReportFileTest, WorkingCopyIsWrittenAtomically) {
  TWrenReport report;
  FillReport(report);
  // Neither of the two folders exists yet; WriteWorkingCopy has to create both.
  const std::string folder = dir_ + "sessions/abc/";
  ASSERT_TRUE(report.WriteWorkingCopy(folder));
  std::string first;
  ASSERT_TRUE(ReadWholeFile(folder + "TempReport.xml", first));
  EXPECT_EQ(first, report.WriteText());
  TWrenReport read;
  ASSERT_TRUE(read.ReadFile(folder + "TempReport.xml"));
  EXPECT_EQ(read.WriteText(), first);

  // A write that fails half-way (the file size limit) leaves the old file.
  report.name = "changed";
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Lowers only the soft limit, so the old value can be set again afterwards. A filled report is
  // far longer than 100 bytes, so the write breaks off part of the way.
  small.rlim_cur = 100;
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead, and that is the failure to be tested.
  auto previous = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept in a variable so that limit and signal are restored before the first check:
  // the limit holds for the whole process, including a failure report written to a file. The
  // folder is given without its trailing slash here, and the first call had one, so both forms
  // must lead to the same file.
  const bool written = report.WriteWorkingCopy(dir_ + "sessions/abc");
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_EQ(report.Status().code(), 910);
  EXPECT_FALSE(report.Status().detail().empty());
  std::string after;
  ASSERT_TRUE(ReadWholeFile(folder + "TempReport.xml", after));
  // The old content is still there in full, although the report has a new name by now.
  EXPECT_EQ(after, first);
  // A single entry in the folder means that the failed write left no partly written file next to
  // the old one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // A folder that cannot be made.
  Write("plain", "x");
  // "plain" is an ordinary file, so no folder can be created below it.
  TWrenReport other;
  EXPECT_FALSE(other.WriteWorkingCopy(dir_ + "plain/sub/"));
  EXPECT_EQ(other.Status().code(), 911);
  EXPECT_EQ(other.Status().detail(), dir_ + "plain/sub/");
}

TEST_F(ReportFileTest, StructureFromAnotherFile) {
  TWrenReport source;
  FillReport(source);
  std::string text = source.WriteText();
  // Hand-edited line ends: the structure is still read in full.
  std::string lf;
  // Drops each CR, which leaves line ends of a bare LF.
  for (char c : text)
    if (c != '\r') lf += c;
  // Removes the four spaces in front of a tag, so "\n    <table>" becomes "\n<table>". Lines with
  // another indentation are left alone. The search goes on from the same LF, which no longer
  // matches after the erase, so the loop moves forward.
  size_t at = 0;
  while ((at = lf.find("\n    <", at)) != std::string::npos) lf.erase(at + 1, 4);
  const std::string path = Write("other.xml", lf);

  TWrenReport report;
  report.name = "mine";
  // Both lists get an entry beforehand: the table must be replaced by those of the file, and the
  // formula must stay.
  report.tables.Add().tablename = "old";
  report.formulas.Add().formulaname = "f";
  EXPECT_TRUE(report.ReadStructureFromFile(path));
  ASSERT_EQ(report.tables.Count(), 2);
  EXPECT_EQ(report.tables.ItemAt(0)->links.Count(), 2);
  EXPECT_EQ(report.tables.ItemAt(1)->tablename, "customers");
  EXPECT_EQ(report.name, "mine");
  EXPECT_EQ(report.formulas.Count(), 1);

  // A failed read leaves the tables of the last good one in place.
  EXPECT_FALSE(report.ReadStructureFromFile(dir_ + "missing.xml"));
  EXPECT_EQ(report.tables.Count(), 2);
}

// A chain of tables t0 -> t1 -> ... with extra links on the first table.
void ChainOfTables(TWrenReport& report, int tables, int extraLinks) {
  // Links each table to the next, so n tables have n - 1 links before the extra ones. Extra links
  // go to the first table and therefore need at least one table to exist.
  for (int i = 0; i < tables; ++i) {
    TWRTable& table = report.tables.Add();
    table.tablename = "t" + std::to_string(i);
    if (i + 1 < tables) table.links.Add("t" + std::to_string(i + 1), "id", "join", "next");
  }
  for (int i = 0; i < extraLinks; ++i) report.tables.ItemAt(0)->links.Add("t1", "id", "left", "x");
}

TEST_F(ReportFileTest, StructuresBeyondTheBoundsAreRefused) {
  struct Case {
    const char* name;
    int tables, extraLinks;
    const char* detail;  // "" when the file is read
  };
  // Ten tables bring 9 links of their own, so kMaxReportLinks - 9 extra ones reach the limit of
  // 4000 exactly and one more makes 4001. The long chain breaks both limits, and the expected
  // detail speaks of the tables only.
  const Case cases[] = {
      {"as many tables as allowed", kMaxReportTables, 0, ""},
      {"one table more", kMaxReportTables + 1, 0, "1001 tables, at most 1000"},
      {"a long chain", 50000, 0, "50000 tables, at most 1000"},
      {"as many links as allowed", 10, kMaxReportLinks - 9, ""},
      {"one link more", 10, kMaxReportLinks - 8, "4001 links, at most 4000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport source;
    source.name = "chain";
    ChainOfTables(source, c.tables, c.extraLinks);
    // Writing does not apply the limits, which is what makes it possible to produce a file that
    // exceeds them.
    const std::string path = Write("chain.xml", source.WriteText());
    const bool refused = !std::string_view(c.detail).empty();

    TWrenReport report;
    EXPECT_EQ(report.ReadFile(path), !refused);
    EXPECT_EQ(report.Loaded, !refused);
    EXPECT_EQ(report.Status().code(), refused ? kErrReportTooLarge : 0);
    EXPECT_EQ(report.Status().detail(), c.detail);
    // A refused report is left without tables, not with the first thousand.
    EXPECT_EQ(report.tables.Count(), refused ? 0 : c.tables);

    // The structure of another report: refused the same way, and the tables
    // stay as they were.
    TWrenReport other;
    other.tables.Add().tablename = "mine";
    EXPECT_EQ(other.ReadStructureFromFile(path), !refused);
    // When the file is accepted its tables replace the one added above, so the count is that of
    // the file and not one more.
    EXPECT_EQ(other.tables.Count(), refused ? 1 : c.tables);
    EXPECT_EQ(other.tables.CheckBounds().code(), 0);
    // The same check on the report in memory gives the same words as reading its file, and an
    // empty detail when the report is within the limits.
    EXPECT_EQ(source.tables.CheckBounds().detail(), c.detail);
  }
}

TEST_F(ReportFileTest, TruncatedFilesLoadWithoutHarm) {
  // Built with one filled section, one formula, one table and one group, which is less than
  // FillReport gives. The loop below parses once for each length, so the work grows with the
  // square of the text's size.
  TWrenReport source;
  FillSection(source.body, true);
  source.formulas.Add().formulaname = "f";
  TWRTable& table = source.tables.Add();
  table.tablename = "t";
  // These sizes come back as written; sizes missing from a file would be read as 120.
  table.width = table.height = "50";
  source.groups.Add().field = "g";
  const std::string text = source.WriteText();
  // Guards the loop against becoming pointless if the source report ever came out nearly empty.
  ASSERT_GT(text.size(), 1000u);
  // Runs from the empty text to the complete one, so each possible cut is tried, including cuts
  // inside a tag, a reference or a line break. Only length 0 counts as not loaded.
  for (size_t length = 0; length <= text.size(); ++length) {
    TWrenReport read;
    read.ParseText(std::string_view(text).substr(0, length));
    ASSERT_EQ(read.Loaded, length > 0) << length;
    // A cut may lose items but must not make more of them than the source has.
    ASSERT_LE(read.body.ItemCount(), source.body.ItemCount()) << length;
  }
  // The same through files, at some lengths.
  for (size_t length = 1; length <= text.size(); length += 97) {
    // Starts at length 1 because an empty file is refused with an error of its own. Steps of 97
    // characters keep the number of files small.
    const std::string path = Write("cut.xml", text.substr(0, length));
    TWrenReport read;
    ASSERT_TRUE(read.ReadFile(path)) << length;
    ASSERT_TRUE(read.Loaded);
  }
  TWrenReport whole;
  whole.ParseText(text);
  EXPECT_EQ(whole.WriteText(), text);
}

}  // namespace
}  // namespace orv
