/*
 * Checks the in-memory report model: page geometry, tables and their links, groups with header and
 * footer sections, the items in a section, and the word tables behind the enumerations. Every test
 * builds its own TWrenReport, so nothing carries over between tests, but within the longer tests
 * the statements build on each other and their order matters. Names of groups, sections and items
 * are derived from positions, which deletes and moves shift. Look-ups differ in whether they
 * regard case, so several checks repeat a name with only its capitals changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/WrenReport.h"

namespace orv {
namespace {

// The width is the paper width less both margins, in the paper's unit: A4 gives 210 - 32 = 178mm,
// or 297 - 32 = 265mm in landscape. Margins in another unit are converted first: 32mm *
// 0.0393700787 = 1.2598425184in, which leaves Letter 8.5 - 1.2598425184 = 7.2401574816in. The
// other way, 1in and 0.5IN make 38.1mm, and 210 - 38.1 = 171.9mm.
TEST(WrenReportTest, PrintableWidth) {
  struct Case {
    const char* name;
    int pagesize;
    bool landscape;
    const char* left;
    const char* right;
    const char* expected;
  };
  const Case cases[] = {
      {"A4 portrait", 1, false, "16mm", "16mm", "178mm"},
      {"A4 landscape", 1, true, "16mm", "16mm", "265mm"},
      {"Letter, mm margins", 5, false, "16mm", "16mm", "7.2401574816in"},
      {"Ledger, 1in margins", 7, false, "1in", "1in", "9in"},
      {"Legal landscape", 6, true, "16mm", "16mm", "12.7401574816in"},
      {"A4, inch margins", 1, false, "1in", "0.5IN", "171.9mm"},
      {"A5, margins without unit", 0, false, "10", "8", "130mm"},
      {"margin without digits", 1, false, "wide", "16mm", ""},
      {"empty margin", 1, false, "16mm", "", ""},
      {"page size out of range", 42, false, "16mm", "16mm", "178mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport report;
    report.pagesize = c.pagesize;
    report.landscape = c.landscape;
    report.marginleft = c.left;
    report.marginright = c.right;
    // A margin without a number makes the whole result empty, while a page size out of range falls
    // back to A4, hence 178mm for 42.
    EXPECT_EQ(report.PrintableWidth(0), c.expected);
  }
  // The argument is added to the width: 178 + 2.5 = 180.5. Nothing is set beforehand, so this also
  // pins a new report's A4 paper and its 32mm of margins.
  TWrenReport report;
  EXPECT_EQ(report.PrintableWidth(2.5), "180.5mm");
}

// Each table: its name and the tables its links reach.
using TTableLayout = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Adds the tables in layout order, so a table's index is its position in the list. A link holds
// its target by name, which lets a table link to one listed later or not at all.
void BuildTables(TWRTables& tables, const TTableLayout& layout) {
  for (const auto& [name, targets] : layout) {
    TWRTable& table = tables.Add();
    table.tablename = name;
    for (const std::string& target : targets) table.links.Add(target, "id", "left", "id");
  }
}

// In these cases the root is the one table that no other table links to. Two unlinked tables leave
// two candidates and a cycle leaves none, so both answer null. In the chain only customers is not
// linked to, although it is listed last; its link to "Orders" shows that targets match without
// regard to case.
TEST(WrenReportTest, RootTable) {
  struct Case {
    const char* name;
    TTableLayout tables;
    const char* root;  // "" = none
  };
  const Case cases[] = {
      {"no tables", {}, ""},
      {"single table without links", {{"orders", {}}}, "orders"},
      {"two unlinked tables", {{"orders", {}}, {"customers", {}}}, ""},
      {"chain listed from its end",
       {{"items", {}}, {"orders", {"items"}}, {"customers", {"Orders"}}},
       "customers"},
      {"cycle", {{"a", {"b"}}, {"b", {"a"}}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWrenReport report;
    BuildTables(report.tables, c.tables);
    const TWRTable* root = report.tables.RootTable();
    EXPECT_EQ(root ? root->tablename : "", c.root);
  }
}

TEST(WrenReportTest, TablesAndLinks) {
  TWrenReport report;
  BuildTables(report.tables,
              {{"orders", {"items", "customers"}}, {"items", {}}, {"customers", {"ITEMS"}}});
  TWRTables& tables = report.tables;
  EXPECT_EQ(tables.FindByName("Items"), tables.ItemAt(1));
  // Both orders and customers link to items; the first in table order is the answer. An index that
  // no table links to and an index past the end both give null.
  EXPECT_EQ(tables.LinkingTable(1), tables.ItemAt(0));
  EXPECT_EQ(tables.LinkingTable(0), nullptr);
  EXPECT_EQ(tables.LinkingTable(7), nullptr);
  EXPECT_EQ(tables.ItemAt(0)->links.IndexOfTable("customers"), 1);
  // Case counts here, unlike in FindByName above: the link holds "customers", so "Customers" gives
  // -1.
  EXPECT_EQ(tables.ItemAt(0)->links.IndexOfTable("Customers"), -1);
  EXPECT_TRUE(tables.IsFieldLinked("id"));
  EXPECT_FALSE(tables.IsFieldLinked("ID"));

  // Join words: known ones by index, an unknown one leaves "join".
  TWRLinks& links = tables.ItemAt(1)->links;
  EXPECT_EQ(links.Add("x", "a", "right", "b").JoinTypeName(), "right");
  // Join words compare exactly, so "Left" is unknown and does not make a left join.
  EXPECT_EQ(links.Add("x", "a", "Left", "b").JoinTypeName(), "join");

  // DeleteLink matches table, both fields, without regard to case.
  EXPECT_FALSE(tables.DeleteLink("orders.id", "items.other"));
  // Each argument is a table and a field joined by a dot. Only the link from orders to items goes,
  // and the one to customers moves from index 1 to 0, where the next lines look for it.
  EXPECT_TRUE(tables.DeleteLink("ORDERS.ID", "Items.Id"));
  ASSERT_EQ(tables.ItemAt(0)->links.Count(), 1);
  EXPECT_EQ(tables.ItemAt(0)->links.ItemAt(0)->linktable, "customers");

  // DeleteTable also removes the links other tables had to it.
  EXPECT_FALSE(tables.DeleteTable("nothing"));
  EXPECT_TRUE(tables.DeleteTable("customers"));
  ASSERT_EQ(tables.Count(), 2);
  EXPECT_EQ(tables.ItemAt(0)->links.Count(), 0);
  // The table items still has its own two links to x here; outgoing links do not keep a table from
  // being deleted.
  EXPECT_TRUE(tables.DeleteTable("items"));
  EXPECT_EQ(tables.Count(), 1);
  EXPECT_EQ(tables.ItemAt(0)->tablename, "orders");
}

// Names follow positions, so a move has to rename the groups, their sections and the items in
// them. Groups count from 0 and items from 1: the second data item in the third group's header is
// group2headerfield2.
TEST(WrenReportTest, MovingAGroupRenamesGroupsSectionsAndItems) {
  TWrenReport report;
  for (const char* field : {"a", "b", "c"}) {
    TWRGroup& group = report.groups.Add();
    group.field = field;
    group.header.datafields.Add();
    group.header.datafields.Add();
    group.footer.labelfields.Add();
    group.header.RenumberItems();
    group.footer.RenumberItems();
  }
  EXPECT_EQ(report.groups.ItemAt(2)->header.SectionName, "group2header");
  EXPECT_EQ(report.groups.ItemAt(2)->header.datafields.ItemAt(1)->ItemName, "group2headerfield2");

  // Takes c from the last place to the front, and a and b shift by one: c, a, b. All three groups
  // get a new number, not just the moved one.
  report.groups.Move(2, 0);
  const char* order[] = {"c", "a", "b"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TWRGroup* group = report.groups.ItemAt(i);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->field, order[i]);
    EXPECT_EQ(group->GroupName, "group" + std::to_string(i));
    EXPECT_EQ(group->header.SectionName, group->GroupName + "header");
    EXPECT_EQ(group->footer.SectionName, group->GroupName + "footer");
    // Each section points to its report, and that pointer must still be right after the groups
    // have changed places.
    EXPECT_EQ(group->header.owner, &report);
  }
  const TWRGroup* moved = report.groups.ItemAt(0);
  // This item was group2headerfield1 before. RenumberItems is not called again here, so Move
  // itself must carry the new number down to the items.
  EXPECT_EQ(moved->header.datafields.ItemAt(0)->ItemName, "group0headerfield1");
  EXPECT_EQ(moved->header.datafields.ItemAt(1)->ItemName, "group0headerfield2");
  EXPECT_EQ(moved->footer.labelfields.ItemAt(0)->ItemName, "group0footerlabel1");

  // Invalid or equal positions change nothing.
  for (auto [from, to] : {std::pair{1, 1}, {-1, 0}, {0, 3}}) {
    // With three groups the positions are 0 to 2; a target of 3 is refused and does not mean
    // "behind the last".
    report.groups.Move(from, to);
    EXPECT_EQ(report.groups.ItemAt(0)->field, "c");
    EXPECT_EQ(report.groups.ItemAt(2)->field, "b");
  }

  // Neither a position nor the -1 for "not found", so a Find that leaves the index untouched is
  // noticed.
  int index = -2;
  EXPECT_EQ(report.groups.Find("", "A", &index), report.groups.ItemAt(1));
  EXPECT_EQ(index, 1);
  // Table and field must both match: a field "a" exists, but not with table "x", so the index is
  // set to -1.
  EXPECT_EQ(report.groups.Find("x", "a", &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(WrenReportTest, SectionsAreFoundByNameAndGroup) {
  TWrenReport report;
  TWRGroup& group = report.groups.Add();
  group.table = "orders";
  group.field = "date";
  EXPECT_EQ(report.FindSection("BODY"), &report.body);
  EXPECT_EQ(report.FindSection("pageHeader"), &report.pageheader);
  EXPECT_EQ(report.FindSection("group0Footer"), &group.footer);
  // Only one group was added, so group0 has sections and group1 has none.
  EXPECT_EQ(report.FindSection("group1header"), nullptr);

  std::string table, field;
  EXPECT_TRUE(report.GroupOfSection(&group.header, table, field));
  EXPECT_EQ(table + "." + field, "orders.date");
  EXPECT_FALSE(report.GroupOfSection(&report.body, table, field));
}

TEST(WrenReportTest, NewItemsAndLookUps) {
  TWrenReport report;
  TWRSummaryField& summary = report.body.summaryfields.Add();
  EXPECT_EQ(summary.xpos, "0");
  EXPECT_EQ(summary.ypos, "-45");
  // Type 1 is kSummaryCount: a new summary counts until another type is set.
  EXPECT_EQ(summary.type, 1);
  EXPECT_EQ(summary.TypeName(), "count");
  EXPECT_EQ(summary.RunningValue, "0");
  EXPECT_EQ(summary.fontsize, "13");
  summary.SetTypeByName("stddev");
  EXPECT_EQ(summary.type, 8);
  // An unknown word leaves the type as it was, here 8 for stddev.
  summary.SetTypeByName("median");
  EXPECT_EQ(summary.type, 8);

  EXPECT_EQ(report.body.datafields.Add().fontsize, "13");
  EXPECT_EQ(report.body.imagefields.Add().fontsize, "");
  EXPECT_EQ(report.body.boxfields.Add().fontsize, "");

  summary.table = "orders";
  summary.name = "total";
  TWRSummaryField& owned = report.body.summaryfields.Add();
  owned.table = "Orders";
  owned.name = "TOTAL";
  owned.OwnerName = "chart1";
  EXPECT_EQ(report.body.summaryfields.Find("ORDERS", "total"), 0);
  // Both summaries have the same table and name apart from case. The owner tells them apart: the
  // search passes over index 0 and finds the one of chart1 at 1.
  EXPECT_EQ(report.body.summaryfields.Find("orders", "total", "Chart1"), 1);
  EXPECT_EQ(report.body.summaryfields.Find("orders", "sum"), -1);

  TWRDataField& data = *report.body.datafields.ItemAt(0);
  data.table = "orders";
  data.name = "id";
  EXPECT_TRUE(report.body.datafields.Contains("orders", "id"));
  // Contains compares exactly, while Find on the summaries ignores case.
  EXPECT_FALSE(report.body.datafields.Contains("Orders", "id"));

  report.body.formulafields.Add().name = "Net";
  EXPECT_NE(report.body.formulafields.FindByName("NET"), nullptr);
  report.formulas.Add().formulaname = "Net";
  EXPECT_EQ(report.formulas.IndexOfName("Net"), 0);
  // The report's formulas are looked up with regard to case, the formula items of a section
  // without: "NET" found "Net" above.
  EXPECT_EQ(report.formulas.IndexOfName("net"), -1);

  TGraphMasterItem& graph = report.graphs.Add();
  graph.graphname = "g";
  graph.SetTypeByName("area");
  graph.SetSummaryByName("sum");
  // Case counts, so "SUM" is an unknown word and the summary set before stays.
  graph.SetSummaryByName("SUM");
  EXPECT_EQ(report.graphs.TypeName(0), "area");
  EXPECT_EQ(report.graphs.TypeName(1), "");
  EXPECT_EQ(graph.SummaryName(), "sum");

  // Two summaries and one data, image, box and formula item each make 6. The report's own formulas
  // and graphs are not items of the body.
  EXPECT_EQ(report.body.ItemCount(), 6);
  report.body.RenumberItems();
  // Each kind is numbered from 1 on its own: the second summary gets 2, the only box 1.
  EXPECT_EQ(report.body.summaryfields.ItemAt(1)->ItemName, "bodysummary2");
  EXPECT_EQ(report.body.boxfields.ItemAt(0)->ItemName, "bodybox1");
  EXPECT_EQ(report.body.datafields.ItemAt(-1), nullptr);
  EXPECT_FALSE(report.body.datafields.Delete(2));
}

TEST(WrenReportTest, PageSizeNames) {
  // Names match exactly, and an unknown name selects A4. So "A5" gives 0 but "a5" gives 1, and
  // "a4" reaches 1 by the fallback, not by a match.
  const std::pair<const char*, int> cases[] = {{"A4", 1}, {"a4", 1},    {"a5", 1},     {"A5", 0},
                                               {"A3", 2}, {"Legal", 6}, {"Ledger", 7}, {"", 1}};
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(name);
    TWrenReport report;
    // None of the cases expects 3, so an index of 1 must come from the call and not from the
    // default.
    report.pagesize = 3;
    report.SetPageSizeByName(name);
    EXPECT_EQ(report.pagesize, index);
  }
}

// Each enumeration of the vocabulary names the index of its word in the file:
// a reordered enumeration or word table fails here.
TEST(WrenReportTest, TheVocabularyNamesTheWordsOfTheFile) {
  // The values ending in Count lie one past the last word and must give "". A word added to a
  // table without its enumerator would turn up there.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {SummaryTypeName(kSummaryNone), "none"},
      {SummaryTypeName(kSummaryCount), "count"},
      {SummaryTypeName(kSummarySum), "sum"},
      {SummaryTypeName(kSummaryMax), "max"},
      {SummaryTypeName(kSummaryMin), "min"},
      {SummaryTypeName(kSummaryMean), "mean"},
      {SummaryTypeName(kSummaryVariance), "variance"},
      {SummaryTypeName(kSummaryCountDistinct), "countdistinct"},
      {SummaryTypeName(kSummaryStdDev), "stddev"},
      {SummaryTypeName(kSummaryTypeCount), ""},
      {GraphTypeName(kGraphPie), "pie"},
      {GraphTypeName(kGraphBar), "bar"},
      {GraphTypeName(kGraphLine), "line"},
      {GraphTypeName(kGraphPoint), "point"},
      {GraphTypeName(kGraphGantt), "gantt"},
      {GraphTypeName(kGraphArea), "area"},
      {GraphTypeName(kGraphTypeCount), ""},
      {JoinTypeName(kJoinInner), "join"},
      {JoinTypeName(kJoinLeft), "left"},
      {JoinTypeName(kJoinRight), "right"},
      {JoinTypeName(kJoinTypeCount), ""},
      {OutputFormatName(TOutputFormat::kHtml), "html"},
      {OutputFormatName(TOutputFormat::kPdf), "pdf"},
      {OutputFormatName(TOutputFormat::kCsv), "csv"},
      {OutputFormatName(TOutputFormat::kXlsx), "xlsx"},
      {kPaperSizes[kPaperA5].name, "A5"},
      {kPaperSizes[kPaperA4].name, "A4"},
      {kPaperSizes[kPaperA3].name, "A3"},
      {kPaperSizes[kPaperB5].name, "B5"},
      {kPaperSizes[kPaperB4].name, "B4"},
      {kPaperSizes[kPaperLetter].name, "Letter"},
      {kPaperSizes[kPaperLegal].name, "Legal"},
      {kPaperSizes[kPaperLedger].name, "Ledger"},
  };
  for (const auto& [word, expected] : cases) EXPECT_EQ(word, expected);
  EXPECT_EQ(SummaryTypeIndex("countdistinct"), kSummaryCountDistinct);
  EXPECT_EQ(GraphTypeIndex("gantt"), kGraphGantt);
  EXPECT_EQ(JoinTypeIndex("right"), kJoinRight);
  // A new report's own output is the settings' (HTML by default).
  TWrenReport report;
  report.ApplyNewReportDefaults();
  EXPECT_EQ(report.output, TOutputFormat::kHtml);
  EXPECT_EQ(report.pagesize, kPaperA4);
}

// Apart from the units and the output, what is set here differs from the state expected
// afterwards, so a member that Reset leaves out fails below.
TEST(WrenReportTest, ResetEmptiesTheReport) {
  TWrenReport report;
  report.name = "n";
  report.SortField = "a.b";
  report.published = report.Loaded = report.Connected = true;
  report.pagesize = 6;
  report.marginleft = "1in";
  report.reportunits = "in";
  report.output = TOutputFormat::kPdf;
  report.SetError(906, "x");
  report.MissingFields.push_back("a.b");
  report.tables.Add();
  report.formulas.Add();
  report.groups.Add();
  report.body.height = "20";
  report.body.newpageafter = true;
  report.body.datafields.Add();
  report.Reset();
  // The joined text is empty only if all three strings are; in the same way the counts below add
  // up to 0 only if each of them is 0.
  EXPECT_EQ(report.name + report.SortField + report.Status().detail(), "");
  EXPECT_FALSE(report.published || report.Loaded || report.Connected || report.body.newpageafter);
  EXPECT_EQ(report.pagesize, 1);
  EXPECT_EQ(report.marginleft, "16mm");
  EXPECT_EQ(report.Status().code(), 0);
  EXPECT_EQ(report.tables.Count() + report.formulas.Count() + report.groups.Count(), 0);
  EXPECT_EQ(report.body.ItemCount(), 0);
  EXPECT_TRUE(report.MissingFields.empty());
  EXPECT_EQ(report.body.height, "");
  // The height itself stays empty; EffectiveHeight supplies the 8 when none is set.
  EXPECT_EQ(report.body.EffectiveHeight(), "8");
  EXPECT_EQ(report.body.EffectiveColour(), "fff");
  EXPECT_EQ(report.body.SectionName, "body");
  // Units and output are what the next file read sets.
  EXPECT_EQ(report.reportunits, "in");
  EXPECT_EQ(report.output, TOutputFormat::kPdf);

  // Reset kept kPdf, so a new report needs this call after it to get HTML.
  report.ApplyNewReportDefaults();
  EXPECT_EQ(report.gridsize, "20x20.gif");
  EXPECT_EQ(report.output, TOutputFormat::kHtml);
  EXPECT_EQ(report.createdate.size(), 10u);
}

}  // namespace
}  // namespace orv
