/*
 * Pins down how summary values are collected, computed and looked up, and how fonts, positions and
 * colours of report items become stylesheet text. The first tests hand lists of value texts to
 * ComputeSummary and compare the text that comes back, so number formatting is checked together
 * with the arithmetic. Later ones build a TWrenReport in memory, push values through the Collect
 * functions into AllValues of the matching summary fields, and read results back by type, table
 * and name. TSummaryTally and TSummaryResults are asked again after each added value and must
 * agree with the one-pass answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ReportSummaries.h"

namespace orv {
namespace {

using TValues = std::vector<std::string>;

// The variance divides by n - 1: the squared distances from the mean 5 add up to 32, and 32 / 7
// gives 4.57142857142857. Text that is no number weighs 0 but is still counted. Blank entries are
// skipped, which leaves max, min and mean without an answer, while the other kinds tried on blanks
// give 0.
TEST(ReportSummariesTest, ComputeSummary) {
  const TValues sample = {"2", "4", "4", "4", "5", "5", "7", "9"};
  const TValues texts = {"a", "A", "b"};
  const TValues blanks = {"", ""};
  struct Case {
    const char* type;
    // Points at one of the lists above, so several rows share a list without copying it; the lists
    // have to outlive the table.
    const TValues* values;
    const char* expected;
  };
  const Case cases[] = {
      {"none", &sample, "8"},
      {"count", &sample, "8"},
      {"sum", &sample, "40"},
      {"max", &sample, "9"},
      {"min", &sample, "2"},
      {"mean", &sample, "5"},
      {"variance", &sample, "4.57142857142857"},
      {"countdistinct", &sample, "5"},
      {"stddev", &sample, "2.1380899352994"},
      {"count", &texts, "3"},
      {"countdistinct", &texts, "2"},
      {"sum", &texts, "0"},
      {"max", &texts, "0"},
      {"count", &blanks, "0"},
      {"sum", &blanks, "0"},
      {"variance", &blanks, "0"},
      {"stddev", &blanks, "0"},
      {"countdistinct", &blanks, "0"},
      {"max", &blanks, ""},
      {"min", &blanks, ""},
      {"mean", &blanks, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(c.values->size()) + " values");
    EXPECT_EQ(ComputeSummary(SummaryTypeIndex(c.type), *c.values), c.expected);
  }
}

// Sums and means of decimal texts are exact: binary noise never shows, and a
// sum of values with at most N decimals has at most N.
TEST(ReportSummariesTest, DecimalSumsAreExact) {
  const TValues thousand(1000, "94.14209");  // 94142.0899999987 in double precision
  TValues lines;
  // One round of the three prices is 1315.46, so 30000 rounds make exactly 39463800 and no
  // decimals are left to print.
  for (int i = 0; i < 30000; ++i)
    for (const char* value : {"37.00", "43.90", "1234.56"}) lines.push_back(value);
  // In the last row each large value, scaled to six decimals, is 9 x 10^35 and still under the
  // limit; only their sum, 1.8 x 10^36, passes it. So the limit has to hold for the running total
  // and not just for each value as it comes in.
  const struct {
    const char* what;
    const char* type;
    TValues values;
    const char* expected;
  } cases[] = {
      {"a thousand equal values", "sum", thousand, "94142.09"},
      {"their mean", "mean", thousand, "94.14209"},
      {"ninety thousand order lines", "sum", lines, "39463800"},
      {"tenths", "sum", {"0.1", "0.2"}, "0.3"},
      {"decimals of several lengths", "sum", {"0.125", "1.5", "-2"}, "-0.375"},
      {"a sum that comes to nothing", "sum", {"-1.50", "1.5"}, "0"},
      {"trailing zeros of the column go", "sum", {"37.00", "43.90"}, "80.9"},
      {"signs and leading zeros", "sum", {"+007.25", "-.25", "00"}, "7"},
      {"text counts as 0", "sum", {"1.05", "n/a", "", "2.10"}, "3.15"},
      {"an exponent is summed in double precision", "sum", {"1e3", "0.5"}, "1000.5"},
      {"a mean of decimals", "mean", {"10.01", "10.02"}, "10.015"},
      {"a mean with more digits than 15", "mean", {"1", "2", "2"}, "1.66666666666667"},
      {"more digits than an exact sum keeps: double precision",
       "sum",
       {"9999999999999999999999999999999", "1000000000000000000000000.5"},
       "1.0000001E31"},
      {"beyond 10^36: double precision",
       "sum",
       {"900000000000000000000000000000", "900000000000000000000000000000", "0.000001"},
       "1.8E30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ComputeSummary(SummaryTypeIndex(c.type), c.values), c.expected);
  }
  // A running total, as the body asks after every record.
  TSummaryTally running(SummaryTypeIndex("sum"));
  std::string last;
  for (int i = 0; i < 1000; ++i) {
    // Result is asked between calls of Add, so reading a total must leave the tally fit to take
    // more values.
    running.Add("94.14209");
    last = running.Result();
    // The point and at most five decimals make 6 characters. No total up to the thousandth is a
    // whole number, so find always has a point to hit. ASSERT stops at the first bad total instead
    // of reporting up to a thousand of them.
    ASSERT_LE(last.size() - last.find('.'), 6u) << last;
  }
  EXPECT_EQ(last, "94142.09");
}

TEST(ReportSummariesTest, ComputeSummaryEdges) {
  struct Case {
    const char* name;
    const char* type;
    TValues values;
    const char* expected;
  };
  // A list with no entries differs from a list of blanks: its sum is empty text, not 0. In the
  // far-from-zero row the distances from the mean are -6, -3, 3 and 6, so 90 / 3 = 30; squaring
  // the raw values first would lose that in double precision. In the Unicode row the sharp s has
  // to fold to ss for its two spellings to match. That literal is split before its final e because
  // a hex escape would otherwise swallow the letter.
  const Case cases[] = {
      {"empty list, count", "count", {}, "0"},
      {"empty list, countdistinct", "countdistinct", {}, "0"},
      {"empty list, sum", "sum", {}, ""},
      {"empty list, none", "none", {}, ""},
      {"single value, variance", "variance", {"3"}, "0"},
      {"single value, stddev", "stddev", {"3"}, "0"},
      {"empty entries do not count", "mean", {"", "2", "", "3"}, "2.5"},
      {"non-numbers count as 0", "mean", {"x", "3"}, "1.5"},
      {"negative values", "min", {"-1.5", "2", "-0.25"}, "-1.5"},
      {"no thousands separators", "sum", {"1,000", "2"}, "2"},
      {"binary noise hidden", "sum", {"0.1", "0.2"}, "0.3"},
      {"large sums", "sum", {"1e20", "1e20"}, "2E20"},
      {"equal values vary by nothing", "variance", {"0.1", "0.1", "0.1"}, "0"},
      {"equal values deviate by nothing", "stddev", {"0.1", "0.1", "0.1"}, "0"},
      {"far from zero", "variance", {"1000000004", "1000000007", "1000000013", "1000000016"}, "30"},
      {"far from zero, unit spread",
       "stddev",
       {"1000000000000001", "1000000000000002", "1000000000000003"},
       "1"},
      {"distinct text: case ignored, spaces not", "countdistinct", {"x", "", "X", "x "}, "2"},
      {"distinct text beyond ASCII: case by Unicode",
       "countdistinct",
       {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89",
        "Stra\xC3\x9F"
        "e",
        "STRASSE", "\xCE\xA3", "\xCF\x83"},
       "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComputeSummary(SummaryTypeIndex(c.type), c.values), c.expected);
  }
  // Type numbers outside 0 to 8 give empty text; they do not fall back to a valid kind, which
  // would answer for this one value.
  EXPECT_EQ(ComputeSummary(9, {"1"}), "");
  EXPECT_EQ(ComputeSummary(-1, {"1"}), "");
}

// Returns a reference into the section's list. The tests keep such references while adding further
// items to the same section, so Add must not move the items already there.
TWRSummaryField& AddSummary(TWRReportSection& section, const char* table, const char* name,
                            const char* type) {
  TWRSummaryField& item = section.summaryfields.Add();
  item.table = table;
  item.name = name;
  item.SetTypeByName(type);
  return item;
}

TEST(ReportSummariesTest, CollectAndLookUp) {
  TWrenReport report;
  TWRSummaryField& headerSum = AddSummary(report.header, "orders", "total", "sum");
  TWRSummaryField& footerSum = AddSummary(report.footer, "Orders", "Total", "sum");
  TWRSummaryField& footerMax = AddSummary(report.footer, "orders", "total", "max");
  TWRSummaryField& bodyCount = AddSummary(report.body, "orders", "total", "count");
  TWRGroup& byCountry = report.groups.Add();
  byCountry.table = "customers";
  byCountry.field = "country";
  TWRSummaryField& groupSum = AddSummary(byCountry.footer, "orders", "total", "sum");
  TWRSummaryField& formulaSum = AddSummary(byCountry.header, "Profit", "", "sum");
  TWRSummaryField& unnamed = AddSummary(report.header, "orders", "", "count");

  // Table and field names match without regard to case. CollectReportValue reaches the summaries
  // of the report header and footer, but not those in the body or in a group.
  CollectReportValue(report, "ORDERS", "total", "k1", "10");
  CollectReportValue(report, "orders", "total", "k2", "5");
  // CollectSectionValue serves the other side: the body and group summaries take this value, while
  // the header and footer lists stay at two entries.
  CollectSectionValue(report, "orders", "TOTAL", "k1", "10");
  // A formula is matched by its name in the table member with an empty field name, which is how
  // formulaSum was set up. The unnamed count on orders has the same shape but another name, so it
  // collects nothing.
  CollectFormulaValue(report, "profit", "3");
  CollectFormulaValue(report, "profit", "4");

  EXPECT_EQ(headerSum.AllValues, (TValues{"10", "5"}));
  EXPECT_EQ(headerSum.AllTexts, (TValues{"k1", "k2"}));
  EXPECT_EQ(footerSum.AllValues, (TValues{"10", "5"}));
  EXPECT_EQ(bodyCount.AllValues, (TValues{"10"}));
  EXPECT_EQ(groupSum.AllValues, (TValues{"10"}));
  EXPECT_EQ(formulaSum.AllValues, (TValues{"3", "4"}));
  EXPECT_TRUE(unnamed.AllValues.empty());

  // The header summary wins; the footer's is found only for a type the header
  // lacks, and then its own values count.
  headerSum.AllValues = {"1"};
  footerMax.AllValues = {"7", "8"};
  // Type 2 is sum: the header's own list gives 1, although the footer's sum still holds 10 and 5.
  // Type 3 is max and exists only in the footer. No item has type 4, so the answer is empty.
  EXPECT_EQ(ReportSummaryValue(report, 2, "orders", "total"), "1");
  EXPECT_EQ(ReportSummaryValue(report, 3, "orders", "total"), "8");
  EXPECT_EQ(ReportSummaryValue(report, 4, "orders", "total"), "");
  EXPECT_EQ(ReportResult(footerSum), "15");

  // RunningValue is set to the sum of the two group values, as it would stand in the middle of a
  // group.
  groupSum.GroupValues = {"2", "3"};
  groupSum.GroupTexts = {"a", "b"};
  groupSum.RunningValue = "5";
  EXPECT_EQ(GroupSummaryValue(report, 2, "Customers", "COUNTRY", "orders", "total"), "5");
  // The group must match by table and field, and the summary inside it by type as well; a miss on
  // either gives empty text, not 0.
  EXPECT_EQ(GroupSummaryValue(report, 2, "customers", "city", "orders", "total"), "");
  EXPECT_EQ(GroupSummaryValue(report, 1, "customers", "country", "orders", "total"), "");
  EXPECT_EQ(GroupResult(groupSum), "5");

  // Starting a new group clears what belongs to the group and sets the running value to 0;
  // AllValues must survive, since report totals are built from it.
  ResetGroupValues(byCountry.footer.summaryfields);
  EXPECT_EQ(groupSum.RunningValue, "0");
  EXPECT_TRUE(groupSum.GroupValues.empty());
  EXPECT_TRUE(groupSum.GroupTexts.empty());
  EXPECT_EQ(groupSum.AllValues, (TValues{"10"}));

  TWRGraphField& graph = report.body.graphfields.Add();
  graph.AllLabels = graph.AllValues = graph.GroupLabels = graph.GroupValues = {"x"};
  // Graph items follow the same rule: the group lists go, and the one label and one value gathered
  // for the whole report stay.
  ClearGroupValues(report.body.graphfields);
  EXPECT_TRUE(graph.GroupLabels.empty());
  EXPECT_TRUE(graph.GroupValues.empty());
  EXPECT_EQ(graph.AllLabels.size() + graph.AllValues.size(), 2u);
}

// Results kept value by value equal a pass over the values so far, for every
// kind; group values are read again from the start after ResetGroupValues,
// even when the new run holds more values than the last.
TEST(ReportSummariesTest, RunningResultsEqualResultsOverTheValuesSoFar) {
  // Mixes blanks, text, repeats and a pair differing only in case. The exponent comes eighth, so a
  // running sum has to change from exact to double precision midway.
  const TValues values = {"3", "", "-1.5", "x", "3", "A", "a", "1e3", "0.1", "0.1", "2"};
  // The new group run has 12 values against 11 before. Results that merely continued from the old
  // position would read only the last one, 7, so this shows that the reset really starts over.
  TValues again(values.rbegin(), values.rend());
  again.push_back("7");
  for (int type = 0; type <= 8; ++type) {
    SCOPED_TRACE(kSummaryTypeNames[type]);
    TWRSummaryFields summaries;
    TWRSummaryField& summary = summaries.Add();
    summary.type = type;
    TSummaryResults results;
    EXPECT_EQ(results.ReportResult(summary), ComputeSummary(type, {}));
    EXPECT_EQ(results.GroupResult(summary), ComputeSummary(type, {}));
    for (size_t i = 0; i < values.size(); ++i) {
      summary.AllValues.push_back(values[i]);
      summary.GroupValues.push_back(values[i]);
      // Ends one past index i, because the value just pushed already belongs to the result.
      const TValues sofar(values.begin(), values.begin() + static_cast<long>(i) + 1);
      EXPECT_EQ(results.ReportResult(summary), ComputeSummary(type, sofar)) << i;
      EXPECT_EQ(results.GroupResult(summary), ComputeSummary(type, sofar)) << i;
    }
    results.ResetGroupValues(summaries);
    EXPECT_TRUE(summary.GroupValues.empty());
    EXPECT_EQ(results.GroupResult(summary), ComputeSummary(type, {}));
    summary.GroupValues = again;
    EXPECT_EQ(results.GroupResult(summary), ComputeSummary(type, again));
    // Resetting the group must leave the report result untouched, although one TSummaryResults
    // keeps both.
    EXPECT_EQ(results.ReportResult(summary), ComputeSummary(type, values));
  }
}

// The last name decides, compared as a whole and without case: Monospace counts as generic, but
// Serifa is not serif and gets sans-serif appended. Outer spaces are trimmed.
TEST(ReportSummariesTest, FontFamilyEndsInAGenericFamily) {
  const std::pair<const char*, const char*> cases[] = {
      {"Verdana", "Verdana, sans-serif"},   {" DejaVu Sans ", "DejaVu Sans, sans-serif"},
      {"Georgia, serif", "Georgia, serif"}, {"Courier New, Monospace", "Courier New, Monospace"},
      {"sans-serif", "sans-serif"},         {"Serifa", "Serifa, sans-serif"},
  };
  for (const auto& [font, family] : cases) EXPECT_EQ(FontFamily(font), family) << font;
}

// Each declaration ends in a carriage return, and the order of the lines is part of the expected
// text. Bare numbers gain px and colours gain a hash sign. The data item and the box given only a
// position get a z-index line; once size and colour are set it is gone, and the picture has none
// either way.
TEST(ReportSummariesTest, StyleRules) {
  TWRDataField plain;
  plain.xpos = "10";
  plain.ypos = "20";
  plain.fontsize = "";
  EXPECT_EQ(ItemStyle(plain), "  left : 10px;\r  top : 20px;\r  z-index : 100;\r");

  TWRLabelField full;
  full.xpos = "1";
  full.ypos = "2";
  full.width = "30";
  full.height = "40";
  full.bold = full.italic = full.underline = true;
  full.fontsize = "13";
  full.fontname = "Verdana";
  full.fontcolour = "f00";
  full.colour = "ffffcc";
  full.textalign = "center";
  EXPECT_EQ(ItemStyle(full),
            "  left : 1px;\r  top : 2px;\r  width : 30px;\r  height : 40px;\r"
            "  font-weight : bold;\r  font-style : italic;\r  text-decoration : underline;\r"
            "  font-size : 13px;\r  font-family : Verdana, sans-serif;\r  color : #f00;\r"
            "  background-color : #ffffcc;\r  text-align : center;\r");

  full.suppress = true;
  const std::string suppressed = ItemStyle(full);
  // The two leading spaces matter: without them the search would also match the end of a
  // background-color line.
  EXPECT_NE(suppressed.find("  color : gray;\r"), std::string::npos);
  EXPECT_EQ(suppressed.find("background-color"), std::string::npos);

  TWRBoxField box;
  box.xpos = "0";
  box.ypos = "5";
  // A size that is no number is left out: a stylesheet value it is not.
  EXPECT_EQ(BoxStyle(box), "  left : 0px;\r  top : 5px;\r  z-index : 100;\r");
  box.width = "8";
  box.height = "9";
  box.colour = "00f";
  box.suppress = true;  // boxes have no suppressed look
  EXPECT_EQ(BoxStyle(box),
            "  left : 0px;\r  top : 5px;\r  width : 8px;\r  height : 9px;\r"
            "  background-color : #00f;\r");

  TWRImageField image;
  image.xpos = "3";
  image.ypos = "4";
  EXPECT_EQ(ImageStyle(image), "  left : 3px;\r  top : 4px;\r");
  image.width = "50";
  image.suppress = true;
  EXPECT_EQ(ImageStyle(image),
            "  left : 3px;\r  top : 4px;\r  width : 50px;\r  background-color : gray;\r");
}

// One digit is repeated six times and three digits are doubled one by one, so a1f becomes aa11ff.
// Other lengths come back as they are, and letter case is kept.
TEST(ReportSummariesTest, NormaliseColour) {
  const char* cases[][2] = {
      {"a1f", "aa11ff"}, {"f00", "ff0000"}, {"FF0000", "FF0000"},
      {"c", "cccccc"},   {"", ""},          {"abcd", "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(NormaliseColour(c[0]), c[1]);
  }
}

// Colours are normalised before they are compared, and each is listed once, so fff and FFFFFF
// share a line. Sections and items differ on odd values: the section list drops ab, while the item
// lists keep 1234 and even an empty colour, which shows as a blank line.
TEST(ReportSummariesTest, ColourLists) {
  TWrenReport report;
  report.body.colour = "fff";
  report.pageheader.colour = "FFFFFF";  // the same colour as the body's
  report.pagefooter.colour = "ab";      // no colour of this length
  report.header.colour = "0";
  TWRGroup& group = report.groups.Add();
  group.footer.colour = "123456";

  TWRDataField& data = report.body.datafields.Add();
  data.colour = "f00";
  data.fontcolour = "000";
  TWRLabelField& label = report.body.labelfields.Add();
  label.colour = "FF0000";  // the same as the data item's
  label.fontcolour = "1234";
  report.body.specialfields.Add().colour = "";
  report.body.boxfields.Add().colour = "0f0";    // boxes are not listed
  report.body.imagefields.Add().colour = "00f";  // nor pictures
  report.pagefooter.formulafields.Add().colour = "abc";
  group.header.summaryfields.Add().colour = "9";

  EXPECT_EQ(SectionColours(report), "ffffff\r\n000000\r\n123456\r\n");
  // The formula in the page footer and the summary in the group header appear here, so items are
  // gathered from all over the report and not just from the body.
  EXPECT_EQ(ItemBackgroundColours(report), "ff0000\r\n\r\naabbcc\r\n999999\r\n");
  EXPECT_EQ(ItemFontColours(report), "000000\r\n1234\r\n\r\n");
}

}  // namespace
}  // namespace orv
