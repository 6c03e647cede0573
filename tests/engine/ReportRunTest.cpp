/*
 * Runs whole reports against MySQL test databases and checks the HTML, page count, record count
 * and error codes that come back. The tests build a small report in memory with the helpers of
 * EngineTestSupport.h, set the properties under test, run it and compare the markup with text put
 * together by Wrapped and BodyLine. Where a test needs values from inside a run, it drives
 * TReportRun directly, and the shop reports are checked against SQL counts and sums. A run adds
 * hidden items to the report it is given, so the loops build or load a new report for each case.
 * Each test has to call Open for its database before it builds or runs a report.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "engine/ReportHTMLWriter.h"
#include "engine/ReportRun.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestHome.h"

namespace orv {
namespace {

using namespace enginetest;

// Supplies the base reports that the tests below vary, and a direct query for expected values, so
// that an expectation need not come from the report engine itself.
class ReportRunTest : public TEngineTest {
 protected:
  // A report over the scratch table grp (rows 1 A 10.00, 2 A 20.50, 3 B 5.00,
  // 4 B 7.25), in id order, showing the id in the body.
  std::unique_ptr<TWrenReport> GrpReport(const std::string& table = "grp") {
    // The table name goes into the body item and the sort key alike, so a scratch table with an id
    // column can be passed in place of grp. The id is the first body item, so it is shown as
    // bodyfield1 and items that a test adds to the body start at bodyfield2.
    auto report = NewReport(kScratchDb);
    AddTable(*report, table);
    AddData(report->body, table, "id");
    report->SortField = table + ".id";
    return report;
  }

  // The forty numbers of seq40, in order, one a line.
  std::unique_ptr<TWrenReport> Seq40Report() {
    // GrpReport has pointed both the body item and the sort key at a column id. Both are
    // redirected to n here, and changing only one would leave a reference to seq40.id behind.
    auto report = GrpReport("seq40");
    report->body.datafields.ItemAt(0)->name = "n";
    report->SortField = "seq40.n";
    return report;
  }

  // The value of a SQL statement's first column on the first row.
  std::string Scalar(const std::string& sql) {
    // Runs on the fixture's own connection, beside the report engine. A failed statement and an
    // empty result both give "?", which no record count turned into text can equal, so the
    // caller's comparison fails instead of passing by accident.
    TDBQuery query(store_.Connection());
    query.sql = sql;
    if (!query.Open() || query.Eof()) return "?";
    return query.AsString(0);
  }
};

// Builds the exact frame of a page that is not split and has no page bands: the report header, a
// line end, the content, the report footer, a line end and the closing tag. The tests compare
// whole strings with it, so a changed space or line end in the writer shows up here.
std::string Wrapped(const std::string& content, const std::string& header = "",
                    const std::string& footer = "") {
  return "<div class=\"showpage\" id=\"page1\"><div id=\"reportheader\">" + header + "</div>\r\n" +
         content + "<div id=\"reportfooter\">" + footer + "</div>\r\n</div>";
}

// Matches a record only when the body shows a single item. No line end in the form \r\n is
// included, because ungrouped lines are joined with one and lines inside a group are not; the
// caller adds it where it belongs.
std::string BodyLine(const std::string& id) {
  return "<div class=\"groupbody\">\n<span class=\"bodyfield1\">" + id + "</span>\n</div>\n";
}

// Criteria are evaluated to text for each record, and the record is kept when that text is t in
// either case. For {grp.amount} > 8 the amounts 10.00 and 20.50 pass while 5.00 and 7.25 do not,
// which gives 2. Text other than t rejects the record without making the run fail.
TEST_F(ReportRunTest, CriteriaAcceptOnlyTheTextT) {
  Open(kScratchDb);
  const struct {
    const char* criteria;
    int records;
  } cases[] = {
      {"", 4},
      {"{grp.amount} > 8", 2},
      {"{grp.k} = \"B\"", 2},
      {"1 = 1", 4},
      {"\"true\"", 0},  // true, but not the text t
      {"\"T\"", 4},
      {"1 = 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.criteria);
    auto report = GrpReport();
    report->RecordCriteria = c.criteria;
    TRunResult result = RunReport(*report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    // The counter and the markup are checked separately, so a rejected record must be neither
    // counted nor printed.
    EXPECT_EQ(result.records, c.records);
    EXPECT_EQ(CountOf(result.html, "class=\"groupbody\""), c.records);
  }
}

TEST_F(ReportRunTest, UngroupedLinesAreJoinedAndAnEmptyResultKeepsTheBands) {
  Open(kScratchDb);
  auto report = GrpReport();
  TRunResult all = RunReport(*report);
  ASSERT_TRUE(all.ok);
  // The line end stands between two records only: none follows the fourth line before the report
  // footer.
  EXPECT_EQ(all.html, Wrapped(BodyLine("1") + "\r\n" + BodyLine("2") + "\r\n" + BodyLine("3") +
                              "\r\n" + BodyLine("4")));
  EXPECT_EQ(all.pages, 1);

  auto none = GrpReport();
  none->RecordCriteria = "1 = 2";
  TRunResult empty = RunReport(*none);
  ASSERT_TRUE(empty.ok);
  // With no records the two report bands follow each other directly. A grouped report in the same
  // state prints the word none between them, as NoRecordsInAGroupedReportShowNone checks.
  EXPECT_EQ(empty.html, Wrapped(""));
  EXPECT_EQ(empty.records, 0);
}

// A group opens when the value of its field changes and closes with a footer whose total is the
// number of records in that run. The table grp gives runs of 2 and 2, grp3 gives 2 and 1, so the
// second case covers a last run of a single record.
TEST_F(ReportRunTest, GroupRunsWithTheirTotals) {
  Open(kScratchDb);
  const struct {
    const char* table;
    const char* content;
  } cases[] = {
      {"grp",
       "<div class=\"group0header\">\n<span class=\"group0headerfield1\">A</span>\n</div>\n"
       "#1#2<div class=\"group0footer\">\n<span class=\"group0footerspecial1\" >2</span>\n</div>\n"
       "<div class=\"group0header\">\n<span class=\"group0headerfield1\">B</span>\n</div>\n"
       "#3#4<div class=\"group0footer\">\n<span class=\"group0footerspecial1\" >2</span>\n"
       "</div>\n"},
      {"grp3",
       "<div class=\"group0header\">\n<span class=\"group0headerfield1\">A</span>\n</div>\n"
       "#1#2<div class=\"group0footer\">\n<span class=\"group0footerspecial1\" >2</span>\n</div>\n"
       "<div class=\"group0header\">\n<span class=\"group0headerfield1\">B</span>\n</div>\n"
       "#3<div class=\"group0footer\">\n<span class=\"group0footerspecial1\" >1</span>\n"
       "</div>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    auto report = GrpReport(c.table);
    TWRGroup& group = AddGroup(*report, c.table, "k");
    AddData(group.header, c.table, "k");
    AddSpecial(group.footer, "total");
    TRunResult result = RunReport(*report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    std::string expected = c.content;
    // The marks #1 to #4 keep the expected text readable and are replaced by full body lines:
    // "#1#2" becomes BodyLine("1") followed by BodyLine("2") with nothing between. A mark that is
    // missing from a case, such as #4 for grp3, simply replaces nothing.
    for (const char* id : {"1", "2", "3", "4"})
      expected = ReplaceAll(expected, std::string("#") + id, BodyLine(id));
    EXPECT_EQ(result.html, Wrapped(expected));
  }
}

// Inner runs close before the outer one; the sections of a run show the
// first record of the run (innermost) or of its last inner run (outer).
TEST_F(ReportRunTest, NestedGroupsCloseInnerRunsFirst) {
  Open(kScratchDb);
  // Records by k, then tag, then id: (A, null, 2), (A, x, 1), (B, x, 4), (B, y, 3).
  auto report = GrpReport();
  // The order of the AddGroup calls sets the nesting. The first group is the outer one and gets
  // the class prefix group0, the second lies inside it and gets group1.
  TWRGroup& outer = AddGroup(*report, "grp", "k");
  AddData(outer.header, "grp", "k");
  AddData(outer.header, "grp", "id");
  AddSpecial(outer.footer, "total");
  TWRGroup& inner = AddGroup(*report, "grp", "tag");
  AddData(inner.header, "grp", "tag");
  AddData(inner.footer, "grp", "id");
  AddSpecial(inner.footer, "total");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // The writer puts a space before the closing bracket of a special item's tag and none for a data
  // item. The ending of the id tells the two apart, which works here because each footer holds
  // just one special item.
  auto span = [](const std::string& id, const std::string& value) {
    return "<span class=\"" + id + "\"" + (id.ends_with("special1") ? " >" : ">") + value +
           "</span>\n";
  };
  auto section = [](const std::string& id, const std::string& items) {
    return "<div class=\"" + id + "\">\n" + items + "</div>\n";
  };
  // The total is fixed at 2 because A and B have two records each. The inner runs hold one record
  // each, so innerRun can fix its total at 1.
  auto outerRun = [&](const std::string& k, const std::string& id, const std::string& inner) {
    return section("group0header", span("group0headerfield1", k) + span("group0headerfield2", id)) +
           inner + section("group0footer", span("group0footerspecial1", "2"));
  };
  auto innerRun = [&](const std::string& tag, const std::string& id) {
    return section("group1header", span("group1headerfield1", tag)) + BodyLine(id) +
           section("group1footer",
                   span("group1footerfield1", id) + span("group1footerspecial1", "1"));
  };
  // The outer header of A shows id 1 although record 2 is read first: its last inner run is tag x,
  // whose first record is 1. In the same way B shows 3, from its last inner run y. The null tag of
  // record 2 sorts first and is shown as an empty span.
  const std::string content = outerRun("A", "1", innerRun("", "2") + innerRun("x", "1")) +
                              outerRun("B", "3", innerRun("x", "4") + innerRun("y", "3"));
  EXPECT_EQ(result.html, Wrapped(content));
}

// A summary covers the records of the band it stands in. Run A gives 10.00 + 20.50 = 30.5 and run
// B 5.00 + 7.25 = 12.25, while the report footer gives 42.75 and the mean 42.75 / 4 = 10.6875.
// Without a display format the sums drop trailing zeros, so 30.50 is shown as 30.5.
TEST_F(ReportRunTest, GroupFooterSumsItsRunWhileTheReportFooterSumsAll) {
  Open(kScratchDb);
  auto report = GrpReport();
  TWRGroup& group = AddGroup(*report, "grp", "k");
  AddSummary(group.footer, "grp", "amount", "sum");
  AddSummary(group.footer, "grp", "amount", "count");
  AddSummary(report->footer, "grp", "amount", "sum");
  AddSummary(report->footer, "grp", "amount", "mean");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary1\">30.5</span>"), 1);
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary1\">12.25</span>"), 1);
  // Both runs hold two records, so the same span has to occur twice.
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary2\">2</span>"), 2);
  EXPECT_NE(result.html.find("<span class=\"footersummary1\">42.75</span>\n"
                             "<span class=\"footersummary2\">10.6875</span>\n</div>"),
            std::string::npos);
  // The summaries' source is read in the body by a hidden item without markup.
  ASSERT_EQ(report->body.datafields.Count(), 2);
  // Four summaries read the same column, yet the body gained only one item for them. Item 0 is the
  // visible id and item 1 is the shared source.
  EXPECT_TRUE(report->body.datafields.ItemAt(1)->suppress);
  EXPECT_EQ(result.html.find("bodyfield2"), std::string::npos);
}

// Showing a column twice must not feed it to its summary twice: run A would then give 61 in place
// of 30.5 in the first summary. The formula is summed from its own values per record, (10.00 +
// 20.50) * 2 = 61 for A, 24.5 for B and 85.5 for the report.
TEST_F(ReportRunTest, RepeatedBodyItemsAndFormulaSummariesGiveOneValuePerRecord) {
  Open(kScratchDb);
  auto report = GrpReport();
  AddData(report->body, "grp", "amount");
  AddData(report->body, "grp", "amount");
  AddFormula(*report, "twice", "{grp.amount} * 2");
  AddFormulaItem(report->body, "twice");
  TWRGroup& group = AddGroup(*report, "grp", "k");
  AddSummary(group.footer, "grp", "amount", "sum");
  AddSummary(group.footer, "twice", "", "sum");
  AddSummary(report->footer, "twice", "", "sum");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary1\">30.5</span>"), 1);
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary2\">61</span>"), 1);
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footersummary2\">24.5</span>"), 1);
  EXPECT_EQ(CountOf(result.html, "<span class=\"footersummary1\">85.5</span>"), 1);
}

// An aggregate call inside a formula is computed by a summary item that the run adds to the band
// holding the formula. The formula then works with its result: 30.5 * 2 = 61 for run A and 12.25 *
// 2 = 24.5 for run B.
TEST_F(ReportRunTest, GroupAggregatesInFormulasReadHiddenSummaries) {
  Open(kScratchDb);
  auto report = GrpReport();
  TWRGroup& group = AddGroup(*report, "grp", "k");
  AddFormula(*report, "runsum", "sum({grp.amount}, {grp.k}) * 2");
  AddFormulaItem(group.footer, "runsum");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // The added summary stays in the report after the run, so it can be inspected here. Its
  // OwnerName ties it to the formula that asked for it.
  ASSERT_EQ(group.footer.summaryfields.Count(), 1);
  const TWRSummaryField& hidden = *group.footer.summaryfields.ItemAt(0);
  EXPECT_TRUE(hidden.suppress);
  EXPECT_EQ(hidden.OwnerName, "runsum");
  EXPECT_EQ(hidden.table + "." + hidden.name, "grp.amount");
  EXPECT_EQ(hidden.TypeName(), "sum");
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footerformula1\">61</span>"), 1);
  EXPECT_EQ(CountOf(result.html, "<span class=\"group0footerformula1\">24.5</span>"), 1);
}

// A "sum(" without its ")" is no call, but the calls after it are: the run
// prepares a hidden summary for exactly the calls the formula evaluates.
TEST_F(ReportRunTest, AnUnclosedAggregateCallHidesNoCallAfterIt) {
  Open(kScratchDb);
  auto report = GrpReport();
  TWRGroup& group = AddGroup(*report, "grp", "k");
  // The text has two opening and two closing brackets, so a plain count finds it balanced. The
  // last bracket closes the inner sum, however, which leaves the outer "sum(" without a partner.
  AddFormula(*report, "odd", "1) + sum(2 + sum({grp.amount}, {grp.k})");
  AddFormulaItem(group.footer, "odd");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // One entry proves both halves of the rule: the unclosed call made no summary, and it did not
  // swallow the complete call behind it.
  ASSERT_EQ(group.footer.summaryfields.Count(), 1);
  const TWRSummaryField& hidden = *group.footer.summaryfields.ItemAt(0);
  EXPECT_EQ(hidden.OwnerName, "odd");
  EXPECT_EQ(hidden.table + "." + hidden.name, "grp.amount");
  EXPECT_EQ(hidden.TypeName(), "sum");
}

// Thirty lines of 8 take 240 of the 243 units, and a thirty-first would need 248, so forty records
// make pages of 30 and 10 lines. The page count is 2 whether or not the output is split, since
// split decides only whether the break is written into the markup.
TEST_F(ReportRunTest, ThirtyLinesOfEightFitAPageBodyOf243) {
  Open(kScratchDb);
  for (bool split : {true, false}) {
    SCOPED_TRACE(split ? "split" : "single");
    auto report = Seq40Report();
    // Heights are held as text. The report header would otherwise take room on page one and push
    // the thirtieth line to the next page.
    report->header.height = "0";
    report->split = split;
    TRunResult result = RunReport(*report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    EXPECT_EQ(result.records, 40);
    EXPECT_EQ(result.pages, 2);
    const std::string marker = "</div><div id=\"page2\" class=\"hidepage\">";
    if (split) {
      ASSERT_EQ(CountOf(result.html, marker), 1);
      // Everything before the page marker is page one, so counting the body lines in this part
      // tests where the break falls, not just that there is one.
      const std::string first = result.html.substr(0, result.html.find(marker));
      EXPECT_EQ(CountOf(first, "class=\"groupbody\""), 30);
      // The line end that joins records 30 and 31 comes before the break, so page two starts
      // directly with its first line.
      EXPECT_NE(result.html.find("\r\n" + marker + BodyLine("31")), std::string::npos);
    } else {
      EXPECT_EQ(CountOf(result.html, marker), 0);
    }
  }
}

TEST_F(ReportRunTest, NewPageBeforeEveryRecord) {
  Open(kScratchDb);
  auto report = GrpReport();
  report->body.newpagebefore = true;
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok);
  // A break before each of the four records, the first included, leaves page one with the report
  // header alone and puts record n on page n + 1.
  EXPECT_EQ(result.pages, 5);
  EXPECT_EQ(CountOf(result.html, "class=\"reportpage\""), 4);
  EXPECT_NE(result.html.find("</div><div id=\"page2\" class=\"reportpage\">" + BodyLine("1")),
            std::string::npos);
  EXPECT_NE(result.html.find("</div><div id=\"page5\" class=\"reportpage\">" + BodyLine("4")),
            std::string::npos);
}

// Every page element holds its own page header and footer, the last page's
// too; "Page N of M" is written as text.
TEST_F(ReportRunTest, PageHeadersAndFootersOnEveryPage) {
  Open(kScratchDb);
  auto report = Seq40Report();
  report->showpageheader = true;
  report->showpagefooter = true;
  report->split = true;
  AddLabel(report->pageheader, "Numbers");
  AddSpecial(report->pagefooter, "pageof");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // 243 less two bands of 8 and the report header: 27 lines on page one.
  EXPECT_EQ(result.pages, 2);
  // The same band is expected on both pages, directly after the opening tag of each page element.
  // Page two has no report header between this band and its first line.
  const std::string header =
      "<div id=\"pageheader\">\n<span class=\"pageheaderlabel1\">Numbers</span>\n</div>";
  auto footer = [](int page) {
    return "<div id=\"pagefooter\">\n<span class=\"pagefooterspecial1\" >Page " +
           std::to_string(page) + " of 2</span>\n</div>";
  };
  // The page header stands at the top of the page, the report header below it.
  EXPECT_EQ(result.html.find("<div class=\"showpage\" id=\"page1\">" + header +
                             "<div id=\"reportheader\"></div>\r\n" + BodyLine("1")),
            0u);
  EXPECT_NE(
      result.html.find(BodyLine("27") + "\r\n" + footer(1) +
                       "</div><div id=\"page2\" class=\"hidepage\">" + header + BodyLine("28")),
      std::string::npos);
  // On the last page the report footer comes before the page footer, so the page footer is the
  // last thing inside the page element.
  EXPECT_TRUE(result.html.ends_with(BodyLine("40") + "<div id=\"reportfooter\"></div>\r\n" +
                                    footer(2) + "</div>"));
  EXPECT_EQ(CountOf(result.html, header), 2);
  EXPECT_EQ(CountOf(result.html, "<div id=\"pagefooter\">"), 2);
}

// A PDF has the pages of the preview: the same page elements with their own
// page bands; only the preview's pages can be hidden.
TEST_F(ReportRunTest, PdfOutputHasThePreviewsPages) {
  Open(kScratchDb);
  // Index 0 keeps the preview markup and index 1 the PDF markup, so that the two can be compared
  // after the loop.
  std::string html[2];
  for (int output : {0, 1}) {
    SCOPED_TRACE(output);
    auto report = Seq40Report();
    report->output = output == 1 ? TOutputFormat::kPdf : TOutputFormat::kHtml;
    report->split = true;
    report->showpageheader = true;
    report->showpagefooter = true;
    AddLabel(report->pageheader, "Top");
    AddLabel(report->pagefooter, "Bottom");
    AddLabel(report->header, "Title");
    TRunResult result = RunReport(*report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(CountOf(result.html, "<div id=\"pageheader\">"), 2);
    EXPECT_EQ(CountOf(result.html, "<div id=\"pagefooter\">"), 2);
    EXPECT_EQ(CountOf(result.html, "class=\"hidepage\""), output == 0 ? 1 : 0);
    html[output] = result.html;
  }
  // Once the class of the hidden second page is renamed, the two texts must agree to the last
  // character. The limits on lines per page are thus the same for both outputs.
  EXPECT_EQ(ReplaceAll(html[0], "hidepage", "reportpage"), html[1]);
}

// With showformulaerrors set, the message takes the place of the value in each of the four records
// and the run still succeeds. Without it the first error ends the run, and the result carries the
// code 222, the detail and no partial page.
TEST_F(ReportRunTest, FormulaErrorsAsTextOrAsRunFailure) {
  Open(kScratchDb);
  for (bool show : {true, false}) {
    SCOPED_TRACE(show ? "shown" : "failing");
    auto report = GrpReport();
    report->showformulaerrors = show;
    AddFormula(*report, "f", "x");
    AddFormulaItem(report->body, "f");
    TRunResult result = RunReport(*report);
    if (show) {
      ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
      EXPECT_EQ(CountOf(result.html, "<span class=\"bodyformula1\">Error #222 {f} x</span>"), 4);
    } else {
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.html, "");
      EXPECT_EQ(result.code, 222);
      EXPECT_EQ(result.detail, "{f} x");
    }
  }
}

// The detail starts with the name of the failing formula in braces, or with {Criteria} for the
// record criteria, followed by the unknown name if there is one. Where there is none, the space
// after the brace remains. An error of the statement itself has no such prefix, because it does
// not belong to one formula.
TEST_F(ReportRunTest, FormulaErrorDetails) {
  Open(kScratchDb);
  const struct {
    const char* formula;
    const char* criteria;
    int code;
    const char* detail;
  } cases[] = {
      {"{nosuch}", "", 214, "{f} nosuch"},
      {"{grp.k", "", 216, "{f} "},
      {"(1 + 2", "", 217, "{f} "},
      {"\"abc", "", 215, "{f} "},
      // The field is selected, so the statement itself fails: a MySQL error
      // with the server's message.
      {"{grp.nosuch}", "", 919, "Unknown column 'grp.nosuch' in 'SELECT'"},
      {"1", "{nosuch}", 214, "{Criteria} nosuch"},
  };
  for (const auto& c : cases) {
    // One operand has to be a std::string, since two character pointers cannot be added.
    SCOPED_TRACE(c.formula + std::string(" / ") + c.criteria);
    auto report = GrpReport();
    AddFormula(*report, "f", c.formula);
    AddFormulaItem(report->body, "f");
    report->RecordCriteria = c.criteria;
    TRunResult result = RunReport(*report);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.detail, c.detail);
  }
}

TEST_F(ReportRunTest, MissingPicturesAreReplaced) {
  Open(kScratchDb);
  auto report = GrpReport();
  // Three ways for a picture to be unusable: a file that does not exist, a path that climbs out of
  // its folder, and an empty name.
  for (const char* name : {"nosuch.png", "../etc/passwd", ""}) {
    TWRImageField& image = AddItem(report->body, report->body.imagefields);
    image.image = name;
    image.stretchfit = true;
    image.width = "10";
    image.height = "12";
  }
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok);
  // The run writes the substitute into the report's own items, so all three can be checked here.
  // The markup check that follows looks at the first picture only, once for each of the four
  // records.
  for (const auto& image : report->body.imagefields) EXPECT_EQ(image->image, "red_close.png");
  EXPECT_EQ(CountOf(result.html,
                    "<span class=\"bodyimage1\"><img src=\"red_close.png\" "
                    "alt=\"red_close.png\" width=\"10\" height=\"12\"/></span>\n"),
            4);
}

TEST_F(ReportRunTest, NoRecordsInAGroupedReportShowNone) {
  Open(kScratchDb);
  auto report = GrpReport();
  report->RecordCriteria = "1 = 2";
  AddData(AddGroup(*report, "grp", "k").header, "grp", "k");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.html, Wrapped("none"));
}

// The same special type gives different values by band. The type total reads 99 in the body, the
// number of records of the run in a group footer and 0 in the report footer. The type totalrecords
// reads 0 in the body and in the group footer, and 3 in the report footer, once records 1, 3 and 4
// have been accepted.
TEST_F(ReportRunTest, SpecialValuesByBand) {
  Open(kScratchDb);
  auto report = GrpReport();
  report->RecordCriteria = "{grp.id} <> 2";
  for (const char* type : {"total", "runningtotal", "totalrecords", "criteria", "custom"})
    AddSpecial(report->body, type);
  TWRGroup& group = AddGroup(*report, "grp", "k");
  AddSpecial(group.footer, "total");
  AddSpecial(group.footer, "runningtotal");
  AddSpecial(group.footer, "totalrecords");
  AddSpecial(report->footer, "totalrecords");
  AddSpecial(report->footer, "runningtotal");
  AddSpecial(report->footer, "total");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // Record 3 is the second read after the rejected record 2.
  EXPECT_NE(result.html.find("<span class=\"bodyfield1\">3</span>\n"
                             "<span class=\"bodyspecial1\" >99</span>\n"
                             "<span class=\"bodyspecial2\" >3</span>\n"
                             "<span class=\"bodyspecial3\" >0</span>\n"
                             "<span class=\"bodyspecial4\" >{grp.id} &lt;&gt; 2</span>\n"
                             "<span class=\"bodyspecial5\" >custom</span>\n"),
            std::string::npos)
      << result.html;
  // A total of 2 identifies the run of B, with records 3 and 4. The run of A has only record 1
  // left, because the criteria reject record 2.
  EXPECT_NE(result.html.find("<span class=\"group0footerspecial1\" >2</span>\n"
                             "<span class=\"group0footerspecial2\" >3</span>\n"
                             "<span class=\"group0footerspecial3\" >0</span>\n"),
            std::string::npos);
  // These items were added in the order totalrecords, runningtotal, total, which differs from the
  // group footer, so the values 3, 3, 0 have to be read in that order.
  EXPECT_NE(result.html.find("<div id=\"reportfooter\"><span class=\"footerspecial1\" >3</span>\n"
                             "<span class=\"footerspecial2\" >3</span>\n"
                             "<span class=\"footerspecial3\" >0</span>\n</div>"),
            std::string::npos);
}

// Records 3 and 4 are read after record 2 but fail the criteria, and they must not replace the
// values kept for the footer. So the footer shows A and 20.50 from record 2, and the formula gives
// 2 * 10 = 20. A plain data item keeps the column's scale, unlike an unformatted sum.
TEST_F(ReportRunTest, ReportFooterShowsTheLastAcceptedRecord) {
  Open(kScratchDb);
  auto report = GrpReport();
  report->RecordCriteria = "{grp.amount} > 8";
  AddData(report->footer, "grp", "k");
  AddData(report->footer, "grp", "amount");
  AddFormula(*report, "last", "{grp.id} * 10");
  AddFormulaItem(report->footer, "last");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  EXPECT_NE(result.html.find("<div id=\"reportfooter\"><span class=\"footerfield1\">A</span>\n"
                             "<span class=\"footerfield2\">20.50</span>\n"
                             "<span class=\"footerformula1\">20</span>\n</div>"),
            std::string::npos)
      << result.html;
}

TEST_F(ReportRunTest, FieldValuesAsFormulaText) {
  Open(kScratchDb);
  auto report = GrpReport();
  for (const char* field : {"k", "amount", "code", "note", "d", "tag"})
    AddData(report->body, "grp", field);
  // The run object is used directly, because field access needs an open query. After OpenQuery the
  // first record in id order is current, so the values below are those of record 1. The items
  // added above bring their columns into the statement.
  TReportRun run(store_, SessionFolder(), *report);
  ASSERT_TRUE(run.OpenQuery());
  // Values come back as they would be written in a formula. The columns k, code and tag are
  // quoted, the others are bare, and the date is written with the day first: the second of
  // January.
  const std::map<std::string, std::string> first = {
      {"k", "\"A\""},      {"amount", "10.00"}, {"code", "\"c1\""}, {"note", "n1"},
      {"d", "02/01/2025"}, {"tag", "\"x\""},    {"id", "1"}};
  for (const auto& [field, expected] : first) {
    SCOPED_TRACE(field);
    std::string value;
    ASSERT_TRUE(run.FieldValue("grp", field, value));
    EXPECT_EQ(value, expected);
  }
  // Evaluating a field reference takes the quotes off again, so the result is A and not "A". An
  // empty formula gives an empty text.
  EXPECT_EQ(run.EvaluateFormula("f", "{grp.k}", &report->body), "A");
  EXPECT_EQ(run.EvaluateFormula("f", "", &report->body), "");

  std::string value = "unchanged";
  // An unknown column sets code 807 with its name as the detail and leaves the caller's variable
  // as it was.
  EXPECT_FALSE(run.FieldValue("grp", "nosuch", value));
  EXPECT_EQ(run.ErrorCode(), 807);
  EXPECT_EQ(run.ErrorDetail(), "nosuch");
  EXPECT_EQ(value, "unchanged");
}

TEST_F(ReportRunTest, FieldValuesAfterTheRunComeFromTheLastAcceptedRecord) {
  Open(kScratchDb);
  for (const char* criteria : {"{grp.id} = 2", "1 = 2"}) {
    SCOPED_TRACE(criteria);
    auto report = GrpReport();
    report->RecordCriteria = criteria;
    AddData(report->body, "grp", "code");
    TReportRun run(store_, SessionFolder(), *report);
    std::string html, css;
    ASSERT_TRUE(run.Run(html, css));
    std::string value = "unchanged";
    // The first criteria keep one record and the second keep none, so the count tells which case
    // this is. The code of record 2 is null and reads as the text null. With no accepted record
    // there is nothing to read: the call returns false, but the error code stays 0, unlike the 807
    // for an unknown column.
    if (run.RecordCount() == 1) {
      EXPECT_TRUE(run.FieldValue("grp", "code", value));
      EXPECT_EQ(value, "null");
      EXPECT_TRUE(run.FieldValue("grp", "id", value));
      EXPECT_EQ(value, "2");
    } else {
      EXPECT_FALSE(run.FieldValue("grp", "code", value));
      EXPECT_EQ(value, "unchanged");
      EXPECT_EQ(run.ErrorCode(), 0);
    }
  }
}

TEST_F(ReportRunTest, Preconditions) {
  Open(kScratchDb);
  {
    auto report = GrpReport();
    report->Loaded = false;
    EXPECT_EQ(RunReport(*report).code, 804);
  }
  {
    auto report = NewReport(kScratchDb);
    EXPECT_EQ(RunReport(*report).code, 801);
  }
  {
    auto report = GrpReport();
    // Two tables without a link between them have no defined join, which is reported as 306 with
    // an empty detail.
    AddTable(*report, "grp3");
    TRunResult result = RunReport(*report);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, 306);
    EXPECT_EQ(result.detail, "");
  }
  {
    // RunReport takes only the report, so a store that was never opened has to be handed to the
    // engine directly.
    TTableStore bare;
    auto report = GrpReport();
    TPrintEngine engine(bare, SessionFolder(), *report);
    std::string html, css;
    EXPECT_FALSE(engine.Run(html, css));
    EXPECT_EQ(engine.ErrorCode(), 805);
  }
  {
    // Dictionary loaded but the connection closed: unable to connect.
    auto report = GrpReport();
    // This closes the connection that the whole fixture shares, so the block has to stay the last
    // one of the test.
    store_.Connection().Disconnect();
    TRunResult result = RunReport(*report);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.code, 916);
    EXPECT_EQ(result.html, "");
  }
}

TEST_F(ReportRunTest, ReportsBeyondTheBoundsOfTablesAndLinksAreNotRun) {
  Open(kScratchDb);
  struct Case {
    const char* name;
    int chained, extraLinks;  // tables linked behind grp; more links of grp
    const char* detail;       // "" when the report runs
  };
  // The table grp itself counts towards the limit: 999 chained tables make exactly 1000, and 1000
  // make 1001. In the last case the one link of the chain and the 4000 extra links make 4001, with
  // only two tables. An empty detail marks the case that runs.
  const Case cases[] = {
      {"as many tables as allowed", kMaxReportTables - 1, 0, ""},
      {"one table more", kMaxReportTables, 0, "1001 tables, at most 1000"},
      {"one link more than allowed", 1, kMaxReportLinks, "4001 links, at most 4000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = GrpReport();
    // Tables nothing uses: the run leaves them out of the statement.
    TWRTable* previous = report->tables.ItemAt(0);
    // Each table hangs on the one before it, from grp to t1 to t2 and so on. The link is added
    // first and names a table that joins the report in the next statement.
    for (int i = 1; i <= c.chained; ++i) {
      AddLink(*previous, "t" + std::to_string(i), "id", "left", "id");
      previous = &AddTable(*report, "t" + std::to_string(i));
    }
    for (int i = 0; i < c.extraLinks; ++i)
      AddLink(*report->tables.ItemAt(0), "t1", "id", "left", "id");
    TRunResult result = RunReport(*report);
    EXPECT_EQ(result.ok, *c.detail == '\0');
    EXPECT_EQ(result.code, *c.detail == '\0' ? 0 : kErrReportTooLarge);
    EXPECT_EQ(result.detail, c.detail);
    if (result.ok) {
      // Four lines, as for grp alone, show that the 999 linked tables neither drop nor multiply
      // records.
      EXPECT_EQ(CountOf(result.html, "class=\"groupbody\""), 4);
    }
  }
}

// The largest page a run may produce comes from the setting MaxPageBytes: a
// page of exactly that size is made, one byte more stops the run, whether
// the page grows in the record loop, the group pass or with the report bands.
TEST_F(ReportRunTest, APageBeyondTheSettingStopsTheRun) {
  Open(kScratchDb);
  test::TTestHome home;
  // Writes a settings file into the temporary home folder and loads it again, so the next run sees
  // the new limit. An empty argument writes an empty file, which brings back the default of 512 *
  // 1048576 = 536870912 bytes.
  auto useLimit = [&](const std::string& limit) {
    home.WriteSettings(limit.empty() ? "" : "[Settings]\r\nMaxPageBytes=" + limit + "\r\n");
    TModuleSettings module;
    module.homeFolder = home.Path();
    LoadSettings(module);
  };
  struct Case {
    const char* name;
    bool grouped;
  };
  for (const Case& c : {Case{"ungrouped", false}, Case{"grouped", true}}) {
    SCOPED_TRACE(c.name);
    auto make = [&] {
      auto report = GrpReport();
      AddLabel(report->footer, "end of the report");
      if (c.grouped) {
        TWRGroup& group = AddGroup(*report, "grp", "k");
        AddData(group.header, "grp", "k");
        AddSpecial(group.footer, "total");
      }
      return report;
    };
    useLimit("");
    EXPECT_EQ(CurrentSettings().maxPageBytes, size_t{512} << 20);
    auto report = make();
    const TRunResult full = RunReport(*report);
    ASSERT_TRUE(full.ok) << full.code << " " << full.detail;
    // The limits below are derived from the measured size, so the test holds for either layout
    // even if the markup changes.
    const size_t size = full.html.size();

    const struct {
      size_t limit;
      // The four limits stop the run at different points: size fits exactly, size - 1 is passed by
      // the very last byte, size / 2 partway through, and 40 is less than the 56 characters with
      // which the page opens, up to the end of the report header's tag.
      bool ok;
    } limits[] = {{size, true}, {size - 1, false}, {size / 2, false}, {40, false}};
    for (const auto& l : limits) {
      SCOPED_TRACE(l.limit);
      useLimit(std::to_string(l.limit));
      auto again = make();
      const TRunResult result = RunReport(*again);
      EXPECT_EQ(result.ok, l.ok);
      if (l.ok) {
        EXPECT_EQ(result.html, full.html);
      } else {
        EXPECT_EQ(result.code, kErrPageTooLarge);
        EXPECT_EQ(result.detail,
                  "the page passed " + std::to_string(l.limit) + " bytes (setting MaxPageBytes)");
        EXPECT_EQ(result.html, "");
      }
    }
  }
  // A value that is no number of bytes keeps the default.
  for (const char* wrong : {"0", "-5", "12k", "lots"}) {
    // The last limit loaded before this loop was 40, so the check also shows that a wrong value
    // leads to the default and not to the previous setting. The text 12k is refused as a whole and
    // is not read as 12.
    useLimit(wrong);
    EXPECT_EQ(CurrentSettings().maxPageBytes, size_t{512} << 20) << wrong;
  }
  // CurrentSettings outlives the local objects of this test, so the default limit is restored for
  // the tests that run after it.
  useLimit("");
}

TEST_F(ReportRunTest, SampleReportsRun) {
  Open(kShopDb);
  // The environment variable, read at run time, takes precedence over the path compiled in as
  // ORVANDEL_SOURCE_DIR, so the fixtures can be found after the source tree has moved.
  const std::string folder =
      std::string(std::getenv("ORVANDEL_SOURCE_DIR") ? std::getenv("ORVANDEL_SOURCE_DIR")
                                                     : ORVANDEL_SOURCE_DIR) +
      "/tests/fixtures/reports/";
  const struct {
    const char* file;
    const char* countSql;
  } cases[] = {
      {"Customers.xml", "SELECT COUNT(*) FROM customers"},
      {"OrderRegister.xml", "SELECT COUNT(*) FROM orders"},
      {"SalesByCountry.xml", "SELECT COUNT(*) FROM orders"},
      {"StockChart.xml", "SELECT COUNT(*) FROM products"},
      {"OrderLines.xml", "SELECT COUNT(*) FROM order_lines WHERE quantity >= 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TWrenReport report;
    ASSERT_TRUE(report.ReadFile(folder + c.file)) << report.Status().detail();
    // The value 3 matches the condition quantity >= 3 in the SQL for OrderLines.xml. Both have to
    // be changed together.
    for (const auto& parameter : report.parameters) parameter->parametervalue = "3";
    TRunResult result = RunReport(report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    EXPECT_EQ(std::to_string(result.records), Scalar(c.countSql));
    EXPECT_EQ(CountOf(result.html, "class=\"groupbody\""), result.records);
    EXPECT_FALSE(result.css.empty());
  }
}

// Display formats shape what data, formula, parameter and summary items show;
// the values the summaries add up stay the raw ones.
TEST_F(ReportRunTest, DisplayFormatsShapeTheShownValues) {
  Open(kScratchDb);
  auto report = GrpReport();
  TWRDataField& amount = AddData(report->body, "grp", "amount");
  amount.displayformat.currency = "$";
  amount.displayformat.thousands = true;
  AddData(report->body, "grp", "d").displayformat.dateTime = "d mmm yyyy";
  AddData(report->body, "grp", "k").displayformat.textCase = TDisplayFormat::kCaseLower;
  AddFormula(*report, "over", "{grp.amount} - 15");
  // With one decimal, 10.00 - 15 is shown as (5.0) and gets the additional class negative, while
  // 20.50 - 15 is shown as 5.5 with neither.
  TDisplayFormat& over = AddFormulaItem(report->body, "over").displayformat;
  over.decimals = 1;
  over.negativeBrackets = true;
  over.negativeRed = true;
  // The report's parameter holds the value and the header item refers to it by name, so the two
  // names have to match. The value 3 is shown as 3.00 with two decimals.
  TParameterMasterItem& parameter = report->parameters.Add();
  parameter.parametername = "rate";
  parameter.parametervalue = "3";
  TWRParameterField& rate = AddItem(report->header, report->header.parameterfields);
  rate.name = "rate";
  rate.displayformat.decimals = 2;
  TWRGroup& group = AddGroup(*report, "grp", "k");
  // A format without decimals: the sum shows the column's scale.
  AddSummary(group.footer, "grp", "amount", "sum").displayformat.thousands = true;
  AddSummary(report->footer, "grp", "amount", "sum").displayformat.decimals = 0;
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;

  struct Shown {
    const char* item;
    const char* text;
    int count = 1;
  };
  // Each entry is the start of a span, from its class to its text. Where longer text could also
  // match, the entry includes the next bracket: 43< accepts the rounded 42.75 but not 43.00. Only
  // the two records of A show the lower-case a, hence the count of 2.
  const Shown shown[] = {
      {"bodyfield2\">$10.00", "$10.00"},
      {"bodyfield2\">$20.50", "$20.50"},
      {"bodyfield3\">2 Jan 2025", "date pattern"},
      {"bodyfield3\">31 Dec 2025", "date pattern"},
      {"bodyfield4\">a<", "lower case", 2},
      {"bodyformula1 negative\">(5.0)", "negative in brackets and red"},
      {"bodyformula1\">5.5", "positive"},
      {"headerparameter1\">3.00", "parameter"},
      {"group0footersummary1\">30.50", "group sum at the column's scale"},
      {"group0footersummary1\">12.25", "group sum"},
      {"footersummary1\">43<", "report sum without decimals"},
  };
  for (const Shown& s : shown)
    EXPECT_EQ(CountOf(result.html, std::string("<span class=\"") + s.item), s.count)
        << s.text << ": " << s.item;
  // The class negative has an effect only if the style sheet of the same run defines it.
  EXPECT_NE(result.css.find("span.negative {"), std::string::npos);
}

// Totals of a DECIMAL column are exact: the grand total and the mean have
// the column's decimals at most, never binary noise.
TEST_F(ReportRunTest, DecimalTotalsAreExact) {
  Open(kScratchDb);
  auto report = NewReport(kScratchDb);
  // Built from an empty report, since the only body item here is amount and the records are
  // ordered by n.
  AddTable(*report, "dec1000");
  report->SortField = "dec1000.n";
  AddData(report->body, "dec1000", "amount");
  AddSummary(report->footer, "dec1000", "amount", "sum");
  AddSummary(report->footer, "dec1000", "amount", "mean");
  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  EXPECT_EQ(result.records, 1000);
  EXPECT_TRUE(result.html.find("<span class=\"footersummary1\">94142.09</span>") !=
              std::string::npos);
  // Dividing 94142.09 by 1000 records gives 94.14209 with no further digits, so a binary rounding
  // error in the sum or in the division would show up in the text.
  EXPECT_TRUE(result.html.find("<span class=\"footersummary2\">94.14209</span>") !=
              std::string::npos);
}

TEST_F(ReportRunTest, SalesByCountryTotalsMatchTheDatabase) {
  Open(kShopDb);
  TWrenReport report;
  const char* source = std::getenv("ORVANDEL_SOURCE_DIR");
  ASSERT_TRUE(report.ReadFile(std::string(source ? source : ORVANDEL_SOURCE_DIR) +
                              "/tests/fixtures/reports/SalesByCountry.xml"));
  TRunResult result = RunReport(report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  TDBQuery query(store_.Connection());
  query.sql =
      "SELECT c.country, COUNT(*), SUM(o.total) FROM customers c JOIN orders o ON "
      "o.customer_id = c.customer_id GROUP BY c.country ORDER BY c.country";
  ASSERT_TRUE(query.Open());
  // The search position only moves forward. The countries must therefore appear in the server's
  // order, and each count and sum has to be found after its own country's name.
  size_t at = 0;
  int countries = 0;
  for (; !query.Eof(); query.Next(), ++countries) {
    SCOPED_TRACE(query.AsString(0));
    double expected = 0, shown = 0;
    ASSERT_TRUE(TextToFloat(query.AsString(2), expected));
    at = result.html.find(">" + query.AsString(0) + "</span>", at);
    ASSERT_NE(at, std::string::npos);
    // The first summary of the group footer is the number of orders and the second the sum of
    // their totals, matching columns 1 and 2 of the query.
    at = result.html.find("<span class=\"group0footersummary1\">" + query.AsString(1) + "</span>",
                          at);
    ASSERT_NE(at, std::string::npos);
    const std::string sumStart = "<span class=\"group0footersummary2\">";
    at = result.html.find(sumStart, at);
    // Execution has to stop here if nothing was found: npos plus the length of the tag wraps round
    // to a small number, and the text cut out below would come from the wrong place.
    ASSERT_NE(at, std::string::npos);
    // The value ends at the next opening bracket, which starts its closing tag.
    const size_t end = result.html.find('<', at + sumStart.size());
    ASSERT_TRUE(
        TextToFloat(result.html.substr(at + sumStart.size(), end - at - sumStart.size()), shown));
    EXPECT_NEAR(shown, expected, 0.005);
    // The very digits of the server's sum, less the trailing zeros of its scale.
    std::string exact = query.AsString(2);
    // Zeros are removed only while the text still has a point, so 120.50 becomes 120.5 and 300.00
    // becomes 300. Without that condition the loop would go on to cut 300 down to 3.
    while (exact.find('.') != std::string::npos && (exact.back() == '0' || exact.back() == '.'))
      exact.pop_back();
    EXPECT_EQ(result.html.substr(at + sumStart.size(), end - at - sumStart.size()), exact);
  }
  // The loop proves that each country of the server is in the report. Equal counts prove that the
  // report has no group beyond those.
  EXPECT_EQ(CountOf(result.html, "class=\"group0footer\""), countries);
}

}  // namespace
}  // namespace orv
