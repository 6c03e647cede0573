// The sample reports of tests/fixtures/reports over the demo database shop.
// They are built here with the report model and written by its writer; the
// committed files must be what the writer writes today (apart from the date
// of writing). ORVANDEL_WRITE_SAMPLE_REPORTS=1 rewrites them instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"

namespace fs = std::filesystem;
using namespace orv;

namespace {

// The source folder is fixed at compile time, so the samples are read and rewritten in the source
// tree whatever the working directory is. The closing slash lets a file name be appended directly.
const std::string kFolder = std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/";

// Every value the writer takes from the settings is given, so the files do not
// depend on the settings of the process that writes them.
// The internal name is the file's, so the designer, the list and the
// downloads all call a sample by one name.
void Describe(TWrenReport& r, const std::string& name, const std::string& author) {
  // Reset comes first, so that nothing from an earlier use of the report remains and the values
  // below are not wiped again. Each builder therefore calls Describe before it adds anything.
  r.Reset();
  r.name = name;
  r.author = author;
  r.creator = author;
  r.database = "shop";
  // The creation date must be a constant: only lasteditdate is taken out before the files are
  // compared, so today's date here would break the comparison tomorrow.
  r.createdate = "01/12/2025";
  r.gridsize = "20x20.gif";
  r.marginleft = r.marginright = "16mm";
  r.margintop = r.marginbottom = "27mm";
  r.reportunits = "mm";
  r.output = TOutputFormat::kHtml;
  r.SetPageSizeByName("A4");
  // At this point the report has no groups, so only the fixed sections get these defaults. The
  // builders set what they need on group headers and footers themselves, after adding the group.
  for (TWRReportSection* s : r.AllSections()) {
    s->height = "8";
    s->colour = "fff";
  }
}

// The model keeps positions and sizes as text, hence to_string. The font is set here too, so a
// caller who wants another size or height has to change it after this call, as Title does.
void Place(TWRReportField& item, int x, int y, int width, int height = 18) {
  item.xpos = std::to_string(x);
  item.ypos = std::to_string(y);
  item.width = std::to_string(width);
  item.height = std::to_string(height);
  item.fontname = "Verdana";
  item.fontsize = "13";
}

TWRLabelField& Label(TWRReportSection& s, const std::string& text, int x, int y, int width,
                     bool bold = false) {
  // Add returns the item inside the section's own list, so what a caller changes through the
  // returned reference goes into the report, as in Label(...).textalign = "right".
  TWRLabelField& item = s.labelfields.Add();
  item.usertext = text;
  Place(item, x, y, width);
  item.bold = bold;
  return item;
}

// A report's title: large and bold, with the room its size needs.
TWRLabelField& Title(TWRReportSection& s, const std::string& text) {
  TWRLabelField& item = Label(s, text, 0, 0, 300, true);
  // These two replace the 13 and 18 that Label has just set through Place. A title so ends at y
  // 28, above the next row of each header, which starts at 30 at the earliest.
  item.fontsize = "20";
  item.height = "28";
  return item;
}

TWRDataField& Data(TWRReportSection& s, const std::string& table, const std::string& field, int x,
                   int y, int width) {
  TWRDataField& item = s.datafields.Add();
  item.table = table;
  item.name = field;
  Place(item, x, y, width);
  return item;
}

TWRSummaryField& Summary(TWRReportSection& s, const std::string& table, const std::string& field,
                         const std::string& type, int x, int y, int width) {
  TWRSummaryField& item = s.summaryfields.Add();
  item.table = table;
  item.name = field;
  // The type is given by its name, "sum" or "count" in these samples. For a total per group the
  // caller also fills in grouptable and groupfield; left empty, the summary runs over the whole
  // report.
  item.SetTypeByName(type);
  Place(item, x, y, width);
  item.bold = true;
  return item;
}

TWRSpecialField& Special(TWRReportSection& s, const std::string& type, int x, int y, int width) {
  TWRSpecialField& item = s.specialfields.Add();
  item.type = type;
  Place(item, x, y, width);
  return item;
}

TWRTable& Table(TWrenReport& r, const std::string& name, int left, int top) {
  TWRTable& t = r.tables.Add();
  t.tablename = name;
  t.left = std::to_string(left);
  t.top = std::to_string(top);
  // The samples place their tables at left 20, 200 and 380. With a width of 120 that leaves 60
  // between neighbours for the link.
  t.width = "120";
  t.height = "120";
  return t;
}

void Renumber(TWrenReport& r) {
  // This reaches only the sections and items that exist when it runs, so it has to be the last
  // step of a builder, after all groups and fields have been added.
  for (TWRReportSection* s : r.AllSections()) s->RenumberItems();
}

// A plain list: every customer with city, country and e-mail address.
void Customers(TWrenReport& r) {
  Describe(r, "Customers", "root");
  r.published = true;
  r.comments = "Every customer of the shop, by name.";
  Table(r, "customers", 20, 20);
  r.SortField = "customers.name";
  // Band heights and item positions are on different scales: this header of 16 holds captions that
  // reach down to y 36 + 18 = 54. The two numbers cannot be compared directly.
  r.header.height = "16";
  Title(r.header, "Customer List");
  // The captions use the same x and width as the data fields below them, 0/180, 190/120, 320/140
  // and 470/200, so each stands over its column. Moving one means moving the other.
  Label(r.header, "Name", 0, 36, 180, true);
  Label(r.header, "City", 190, 36, 120, true);
  Label(r.header, "Country", 320, 36, 140, true);
  Label(r.header, "E-mail", 470, 36, 200, true);
  Data(r.body, "customers", "name", 0, 0, 180);
  Data(r.body, "customers", "city", 190, 0, 120);
  Data(r.body, "customers", "country", 320, 0, 140);
  Data(r.body, "customers", "email", 470, 0, 200);
  Label(r.footer, "Customers:", 0, 4, 100, true);
  Special(r.footer, "totalrecords", 110, 4, 80);
  Renumber(r);
}

// Orders grouped by the customer's country, with a total and a count per
// country and a grand total.
void SalesByCountry(TWrenReport& r) {
  Describe(r, "SalesByCountry", "clerk");
  r.comments = "Order totals per country of the customer.";
  TWRTable& customers = Table(r, "customers", 20, 20);
  // The link is stored with the table it starts from: customers leads to orders through
  // customer_id on both sides.
  customers.links.Add("orders", "customer_id", "join", "customer_id");
  Table(r, "orders", 200, 20);
  r.SortField = "orders.order_date";
  TWRGroup& country = r.groups.Add();
  country.table = "customers";
  country.field = "country";
  country.header.height = "9";
  country.header.colour = "eef2f6";
  country.footer.height = "9";
  r.header.height = "16";
  Title(r.header, "Sales by Country");
  Label(r.header, "Order", 20, 36, 70, true);
  Label(r.header, "Date", 100, 36, 100, true);
  Label(r.header, "Customer", 210, 36, 200, true);
  Label(r.header, "Total", 420, 36, 100, true).textalign = "right";
  Data(country.header, "customers", "country", 0, 4, 240).bold = true;
  Data(r.body, "orders", "order_id", 20, 0, 70);
  Data(r.body, "orders", "order_date", 100, 0, 100);
  Data(r.body, "customers", "name", 210, 0, 200);
  Data(r.body, "orders", "total", 420, 0, 100).textalign = "right";
  Label(country.footer, "Orders:", 20, 4, 70);
  // Counting order_id gives the number of orders. Without the two group settings that follow, this
  // would be a count over the whole report instead of one per country.
  TWRSummaryField& count = Summary(country.footer, "orders", "order_id", "count", 100, 4, 60);
  count.grouptable = "customers";
  count.groupfield = "country";
  TWRSummaryField& total = Summary(country.footer, "orders", "total", "sum", 420, 4, 100);
  total.grouptable = "customers";
  total.groupfield = "country";
  total.textalign = "right";
  Label(r.footer, "Grand total", 210, 4, 200, true);
  // The grand total has no grouptable or groupfield, which is what sets it apart from the total
  // per country at the same x and width.
  Summary(r.footer, "orders", "total", "sum", 420, 4, 100).textalign = "right";
  Renumber(r);
}

// Order lines with a computed line total, limited by a parameter.
void OrderLines(TWrenReport& r) {
  Describe(r, "OrderLines", "clerk");
  r.comments = "Order lines with their totals.\r\nAsks for the smallest quantity to show.";
  TWRTable& orders = Table(r, "orders", 20, 20);
  orders.links.Add("order_lines", "order_id", "join", "order_id");
  TWRTable& lines = Table(r, "order_lines", 200, 20);
  // This is a left link where the others are joins, so an order line whose product is missing
  // still appears, with an empty product name.
  lines.links.Add("products", "product_id", "left", "product_id");
  Table(r, "products", 380, 20);
  r.SortField = "orders.order_id";
  TFormulaMasterItem& lineTotal = r.formulas.Add();
  lineTotal.formulaname = "linetotal";
  // With a quantity of 3 and a unit price of 2.5 this gives 7.5; linetotalshown then makes it
  // 7.50, and netprice gives 7.5 / 1.2 = 6.25. Braces refer to a field as table.field and to a
  // formula by its plain name.
  lineTotal.formulatext = "{order_lines.quantity} * {order_lines.unit_price}";
  // Money is shown with two decimals. ROUND writes thousands separators, so
  // its results are for showing only; sums and other formulas take linetotal.
  TFormulaMasterItem& shown = r.formulas.Add();
  shown.formulaname = "linetotalshown";
  shown.formulatext = "ROUND({linetotal}, 2)";
  TFormulaMasterItem& net = r.formulas.Add();
  net.formulaname = "netprice";
  net.formulatext = "ROUND({linetotal} / 1.2, 2)";
  TParameterMasterItem& minimum = r.parameters.Add();
  minimum.parametername = "minquantity";
  minimum.parametertext = "Smallest quantity to show:";
  // The type makes the answer a number, as the comparison with quantity in RecordCriteria needs.
  minimum.parametertype = "numeric";
  // A parameter is referred to in braces like a formula. If the user answers 5, a line with a
  // quantity of 4 is left out, and so it is missing from the total in the footer too.
  r.RecordCriteria = "{order_lines.quantity} >= {minquantity}";
  // The header's lines one under the other, inside the band.
  r.header.height = "21";
  Title(r.header, "Order Lines");
  Label(r.header, "Quantity at least:", 0, 32, 140);
  TWRParameterField& prompt = r.header.parameterfields.Add();
  // The name must be that of the parameter defined above; the field then prints the user's answer
  // beside its caption.
  prompt.name = "minquantity";
  Place(prompt, 150, 32, 60);
  Label(r.header, "Order", 0, 58, 70, true);
  Label(r.header, "Product", 80, 58, 220, true);
  // The caption starts at 300 and is 70 wide, while the data below starts at 310 and is 60 wide.
  // Both end at 370, so the right-aligned texts share an edge.
  Label(r.header, "Quantity", 300, 58, 70, true).textalign = "right";
  Label(r.header, "Unit price", 380, 58, 80, true).textalign = "right";
  Label(r.header, "Line total", 470, 58, 90, true).textalign = "right";
  Label(r.header, "Net", 570, 58, 90, true).textalign = "right";
  Data(r.body, "orders", "order_id", 0, 0, 70);
  Data(r.body, "products", "name", 80, 0, 220);
  Data(r.body, "order_lines", "quantity", 310, 0, 60).textalign = "right";
  Data(r.body, "order_lines", "unit_price", 380, 0, 80).textalign = "right";
  TWRFormulaField& total = r.body.formulafields.Add();
  // The field shows the rounded formula, while the sum in the footer is taken over the plain
  // linetotal.
  total.name = "linetotalshown";
  Place(total, 470, 0, 90);
  total.textalign = "right";
  TWRFormulaField& netItem = r.body.formulafields.Add();
  netItem.name = "netprice";
  Place(netItem, 570, 0, 90);
  netItem.textalign = "right";
  netItem.italic = true;
  Label(r.footer, "Total", 380, 4, 80, true).textalign = "right";
  // A summary of a formula names the formula in table and leaves name empty.
  Summary(r.footer, "linetotal", "", "sum", 470, 4, 90).textalign = "right";
  Renumber(r);
}

// Stock per product category as a pie chart, with the numbers beside it.
void StockChart(TWrenReport& r) {
  Describe(r, "StockChart", "root");
  Table(r, "products", 20, 20);
  r.SortField = "products.name";
  TWRGroup& category = r.groups.Add();
  category.table = "products";
  category.field = "category";
  TGraphMasterItem& graph = r.graphs.Add();
  graph.graphname = "stockbycategory";
  graph.SetTypeByName("pie");
  // The graph is grouped by the same field as the report's group, so its slices match the group
  // footers. Two products of one category with stocks of 10 and 15 make one slice of 25, the same
  // number that the footer's sum prints.
  graph.graphgroup = "products.category";
  graph.graphdata = "products.stock";
  graph.graphlabel = "products.category";
  graph.SetSummaryByName("sum");
  graph.graphheader = "Stock by Category";
  graph.graphheaderalign = "center";
  graph.graphfooter = "Units in stock";
  graph.graphfooteralign = "center";
  graph.graphlegend = true;
  graph.graphlegendalign = "right";
  graph.graphlegendmaxrows = 10;
  graph.graph3D = true;
  graph.graph3Dpercent = 15;
  graph.graphmarks = true;
  graph.graphmarkstype = "value";
  graph.graphpiecircular = true;
  Title(r.header, "Stock by Category");
  // The header has to hold the chart, which starts at y 30 and is 300 high, so it reaches down to
  // 330.
  r.header.height = "90";
  TWRGraphField& chart = r.header.graphfields.Add();
  // The name ties this field to the graph defined above. The definition holds the data and the
  // looks, the field only the place and the size.
  chart.name = "stockbycategory";
  Place(chart, 0, 30, 480, 300);
  Data(category.header, "products", "category", 0, 2, 200).bold = true;
  Data(r.body, "products", "name", 20, 0, 260);
  Data(r.body, "products", "stock", 290, 0, 70).textalign = "right";
  TWRSummaryField& stock = Summary(category.footer, "products", "stock", "sum", 290, 2, 70);
  stock.grouptable = "products";
  stock.groupfield = "category";
  stock.textalign = "right";
  Renumber(r);
}

// Every order on pages with a repeated page header and a page footer.
void OrderRegister(TWrenReport& r) {
  Describe(r, "OrderRegister", "root");
  // Published and read-only together mean that other users of the database may list and run the
  // report but not edit it.
  r.published = true;
  r.readonly = true;
  r.showpageheader = true;
  r.showpagefooter = true;
  r.comments = "All orders with their customer; kept as it is.";
  // Nothing in the report header and footer: they print nothing, and take no
  // room above the first record or after the last one.
  r.header.suppressgroup = true;
  r.footer.suppressgroup = true;
  TWRTable& orders = Table(r, "orders", 20, 20);
  orders.links.Add("customers", "customer_id", "join", "customer_id");
  Table(r, "customers", 200, 20);
  r.SortField = "orders.order_id";
  r.pageheader.height = "14";
  r.pageheader.colour = "eef2f6";
  // Title is not used because this heading is smaller. Size and height are changed after Label has
  // set its defaults, and a height of 24 ends above the captions at y 30.
  TWRLabelField& title = Label(r.pageheader, "Order Register", 0, 0, 300, true);
  title.fontsize = "18";
  title.height = "24";
  Special(r.pageheader, "date", 560, 0, 100).textalign = "right";
  Label(r.pageheader, "Order", 0, 30, 70, true);
  Label(r.pageheader, "Date", 80, 30, 100, true);
  Label(r.pageheader, "Customer", 190, 30, 200, true);
  Label(r.pageheader, "Status", 400, 30, 80, true);
  Label(r.pageheader, "Total", 490, 30, 90, true).textalign = "right";
  Data(r.body, "orders", "order_id", 0, 0, 70);
  Data(r.body, "orders", "order_date", 80, 0, 100);
  Data(r.body, "customers", "name", 190, 0, 200);
  Data(r.body, "orders", "status", 400, 0, 80);
  Data(r.body, "orders", "total", 490, 0, 90).textalign = "right";
  // A box of height 1 serves as a line across the page footer. Its width of 660 ends where the
  // date and the page number end, at 560 + 100.
  TWRBoxField& rule = r.pagefooter.boxfields.Add();
  rule.xpos = "0";
  rule.ypos = "0";
  rule.width = "660";
  rule.height = "1";
  rule.colour = "9aa5b1";
  Special(r.pagefooter, "pageof", 560, 6, 100).textalign = "right";
  Label(r.pagefooter, "Orvandel demo shop", 0, 6, 200).italic = true;
  Renumber(r);
}

// The order register as a PDF document.
void OrderRegisterPdf(TWrenReport& r) {
  // Everything is taken over from OrderRegister, so a change there alters both files and both must
  // be written again. Only the report's own properties are changed below and no items, so no
  // second Renumber is needed.
  OrderRegister(r);
  // Without its own name the report would keep "OrderRegister", and the check that name plus
  // ".xml" equals the file name would fail.
  r.name = "OrderRegisterPdf";
  // The published flag stays as OrderRegister set it; the row in kSamples repeats both values.
  r.readonly = false;
  r.output = TOutputFormat::kPdf;
}

// Author and flags are written out a second time here, so that the file read back is checked
// against values that do not come from the builder.
struct Sample {
  const char* file;
  std::function<void(TWrenReport&)> build;
  const char* author;
  bool published;
  bool readonly;
};

// A new sample needs a row here, with a file name equal to the report's name plus ".xml", and its
// file has to be written once with the environment variable set.
const Sample kSamples[] = {
    {"Customers.xml", Customers, "root", true, false},
    {"SalesByCountry.xml", SalesByCountry, "clerk", false, false},
    {"OrderLines.xml", OrderLines, "clerk", false, false},
    {"StockChart.xml", StockChart, "root", false, false},
    {"OrderRegister.xml", OrderRegister, "root", true, true},
    {"OrderRegisterPdf.xml", OrderRegisterPdf, "root", true, false},
};

std::string ReadText(const std::string& path) {
  // Binary mode keeps line ends as they are in the file, since the text is compared byte by byte
  // with what WriteText returns. A file that cannot be opened gives an empty text, so the caller
  // checks first that it exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The writer puts the date of writing into lasteditdate.
std::string WithoutEditDate(std::string text) {
  const std::string tag = "<lasteditdate>";
  const size_t start = text.find(tag);
  // Without the tag, or without its end tag below, the text is returned unchanged, and a
  // difference then shows up in the comparison.
  if (start == std::string::npos) return text;
  const size_t end = text.find("</lasteditdate>", start);
  if (end == std::string::npos) return text;
  // Only the date goes and both tags stay. For "<lasteditdate>01/12/2025</lasteditdate>" at
  // position 0 the tag is 14 long and the end tag starts at 24, so 24 - 0 - 14 = 10 characters are
  // erased from position 14.
  return text.erase(start + tag.size(), end - start - tag.size());
}

TEST(SampleReportsTest, TheCommittedFilesAreWhatTheWriterWrites) {
  // Only the presence of the variable counts; even a value of 0 rewrites the files.
  const bool rewrite = std::getenv("ORVANDEL_WRITE_SAMPLE_REPORTS") != nullptr;
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    TWrenReport report;
    sample.build(report);
    const std::string path = kFolder + sample.file;
    if (rewrite) {
      fs::create_directories(kFolder);
      // The comparison below also runs after rewriting, so a file that was not written as
      // WriteText gives it is noticed at once.
      ASSERT_TRUE(report.WriteFile(path)) << report.Status().detail();
    }
    ASSERT_TRUE(fs::exists(path)) << "run with ORVANDEL_WRITE_SAMPLE_REPORTS=1 to write it";
    // Both sides lose their edit date, because the committed file carries the day it was written
    // and WriteText the present one.
    EXPECT_EQ(WithoutEditDate(ReadText(path)), WithoutEditDate(report.WriteText()));
  }
}

TEST(SampleReportsTest, EveryFileReadsBackWhole) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    TWrenReport built;
    // The report is built again to give the expected texts and counts; the other one is filled
    // only from the file.
    sample.build(built);
    TWrenReport read;
    ASSERT_TRUE(read.ReadFile(kFolder + sample.file));
    EXPECT_TRUE(read.Loaded);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(read.LoadMessages.empty()) << read.LoadMessages.front();
    EXPECT_EQ(read.author, sample.author);
    EXPECT_EQ(read.database, "shop");
    EXPECT_EQ(read.published, sample.published);
    EXPECT_EQ(read.readonly, sample.readonly);
    EXPECT_EQ(read.name, built.name);
    EXPECT_EQ(read.name + ".xml", sample.file) << "the internal name is the file's";
    // The comment of OrderLines contains a carriage return and a line feed. XML parsers turn a raw
    // pair into a single line feed, so this fails if the pair is not kept through writing and
    // reading.
    EXPECT_EQ(read.comments, built.comments);
    // The criteria of OrderLines contain ">=", so this also covers a markup character on its way
    // through the file.
    EXPECT_EQ(read.RecordCriteria, built.RecordCriteria);
    EXPECT_EQ(read.tables.Count(), built.tables.Count());
    EXPECT_EQ(read.groups.Count(), built.groups.Count());
    EXPECT_EQ(read.formulas.Count(), built.formulas.Count());
    EXPECT_EQ(read.parameters.Count(), built.parameters.Count());
    EXPECT_EQ(read.graphs.Count(), built.graphs.Count());
    std::vector<TWRReportSection*> builtSections = built.AllSections();
    std::vector<TWRReportSection*> readSections = read.AllSections();
    // The loop indexes both lists with the size of the first, so a difference in size has to end
    // the test here. Both lists are taken in the same order, which pairs each section with its
    // counterpart.
    ASSERT_EQ(readSections.size(), builtSections.size());
    for (size_t i = 0; i < readSections.size(); ++i) {
      SCOPED_TRACE(readSections[i]->SectionName);
      EXPECT_EQ(readSections[i]->ItemCount(), builtSections[i]->ItemCount());
    }
  }
}

}  // namespace
