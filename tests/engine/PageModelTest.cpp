// The run's pages: which bands stand on which page, for the paper, the page
// bands, the report bands, groups and forced page breaks; and the page
// numbers written into the bands.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/WebFuncs.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// The pages of a run's HTML as text: the bands of each page in order ("RH"
// and "RF" the report header and footer, "hA" the header of group run A, "f"
// a group footer, a number the body line of that record, consecutive records
// as "1-10"), the pages separated by " | ".
std::string Transcript(const std::string& html) {
  static const std::regex token(
      "(<div class=\"showpage\" id=\"page1\">|<div id=\"page[0-9]+\" class=\"[a-z]+\">)|"
      "(<div id=\"reportheader\">)|(<div id=\"reportfooter\">)|"
      "<div class=\"group0header\">\n<span class=\"group0headerfield1\">([^<]*)</span>|"
      "(<div class=\"group0footer\">)|"
      "<div class=\"groupbody\">\n<span class=\"bodyfield1\">([0-9]+)</span>");
  std::vector<std::string> pages;
  std::vector<std::string> bands;
  int runFirst = 0, runLast = 0;
  auto closeRun = [&] {
    if (runFirst == 0) return;
    bands.push_back(runFirst == runLast ? std::to_string(runFirst)
                                        : std::to_string(runFirst) + "-" + std::to_string(runLast));
    runFirst = runLast = 0;
  };
  auto closePage = [&] {
    closeRun();
    if (!bands.empty() || !pages.empty()) pages.push_back(Join(bands, " "));
    bands.clear();
  };
  for (std::sregex_iterator it(html.begin(), html.end(), token), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[6].matched) {
      const int n = std::stoi(m[6]);
      if (runFirst != 0 && n == runLast + 1) {
        runLast = n;
      } else {
        closeRun();
        runFirst = runLast = n;
      }
      continue;
    }
    if (m[1].matched) {
      closePage();
      continue;
    }
    closeRun();
    if (m[2].matched) bands.push_back("RH");
    if (m[3].matched) bands.push_back("RF");
    if (m[4].matched) bands.push_back("h" + m[4].str());
    if (m[5].matched) bands.push_back("f");
  }
  closePage();
  return Join(pages, " | ");
}

// A report changed by edit, and the pages it should have.
struct TPageCase {
  const char* name;
  void (*edit)(TWrenReport&);
  const char* pages;
};

class PageModelTest : public TEngineTest {
 protected:
  // The forty numbers of seq40g in order, one 8 mm line each, on A4 with
  // margins of 27 and 16 mm (a printable box of 243 mm); report header and
  // footer of 8 mm.
  std::unique_ptr<TWrenReport> Numbers() {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "seq40g");
    AddData(report->body, "seq40g", "n");
    report->SortField = "seq40g.n";
    return report;
  }
  // The same with a group on g (runs A to D of ten) showing g in its header.
  std::unique_ptr<TWrenReport> Grouped() {
    auto report = Numbers();
    TWRGroup& group = AddGroup(*report, "seq40g", "g");
    AddData(group.header, "seq40g", "g");
    return report;
  }
  static void ShowPageBands(TWrenReport& report) {
    report.showpageheader = report.showpagefooter = true;
    AddLabel(report.pageheader, "Numbers");
    AddSpecial(report.pagefooter, "pageof");
  }

  void Expect(TWrenReport& report, const std::string& pages) {
    TRunResult result = RunReport(report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    EXPECT_EQ(Transcript(result.html), pages);
    EXPECT_EQ(result.pages, static_cast<int>(SplitList(pages, '|').size()));
    EXPECT_EQ(CountOf(result.html, "class=\"showpage\"") +
                  CountOf(result.html, "class=\"hidepage\"") +
                  CountOf(result.html, "class=\"reportpage\""),
              result.pages);
  }
};

TEST_F(PageModelTest, ThePaperAndThePageBandsDecideTheLinesOfAPage) {
  Open(kScratchDb);
  const TPageCase cases[] = {
      // 8 + 29 * 8 = 240 of 243.
      {"A4", [](TWrenReport&) {}, "RH 1-29 | 30-40 RF"},
      // 243 less 8 and 8 for the page bands: 27 lines under the report header.
      {"page bands", [](TWrenReport& r) { ShowPageBands(r); }, "RH 1-27 | 28-40 RF"},
      {"page header only",
       [](TWrenReport& r) {
         ShowPageBands(r);
         r.showpagefooter = false;
       },
       "RH 1-28 | 29-40 RF"},
      // A band shown without anything in it takes no room.
      {"empty page bands", [](TWrenReport& r) { r.showpageheader = r.showpagefooter = true; },
       "RH 1-29 | 30-40 RF"},
      // 225.4 mm: 8 + 27 * 8 = 224.
      {"Letter", [](TWrenReport& r) { r.SetPageSizeByName("Letter"); }, "RH 1-27 | 28-40 RF"},
      // 156 mm: 8 + 18 * 8 = 152, then 19 lines.
      {"A4 landscape", [](TWrenReport& r) { r.landscape = true; }, "RH 1-18 | 19-37 | 38-40 RF"},
      // Margins in inches: 297 - 2 * 20.32 = 256.36 mm, 8 + 31 * 8 = 256.
      {"inch margins", [](TWrenReport& r) { r.margintop = r.marginbottom = "0.8in"; },
       "RH 1-31 | 32-40 RF"},
      // Bands of 8.5 mm are placed as 8.5: 8 + 28 * 8.5 = 246 would not fit.
      {"fractional body", [](TWrenReport& r) { r.body.height = "8.5"; }, "RH 1-27 | 28-40 RF"},
      // The report header is the first band of the first page only.
      {"tall report header", [](TWrenReport& r) { r.header.height = "83"; }, "RH 1-20 | 21-40 RF"},
      {"no report bands",
       [](TWrenReport& r) { r.header.suppressgroup = r.footer.suppressgroup = true; },
       "1-30 | 31-40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = Numbers();
    c.edit(*report);
    Expect(*report, c.pages);
  }
}

// What does not fit goes on the next page, whatever kind of band it is.
TEST_F(PageModelTest, TheReportFooterStartsAPageWhenItDoesNotFit) {
  Open(kScratchDb);
  auto report = Numbers();
  report->header.suppressgroup = true;
  report->RecordCriteria = "{seq40g.n} <= 30";
  Expect(*report, "1-30 | RF");
  auto fits = Numbers();
  fits->header.suppressgroup = true;
  fits->RecordCriteria = "{seq40g.n} <= 29";
  Expect(*fits, "1-29 RF");
}

TEST_F(PageModelTest, ForcedBreaksComeBeforeOrAfterTheirBand) {
  Open(kScratchDb);
  const TPageCase cases[] = {
      // A new page before every line; the first stays under the report header.
      {"before", [](TWrenReport& r) { r.body.newpagebefore = true; }, "RH | 1 | 2 | 3 RF"},
      // Nothing stands above the first line: it needs no new page.
      {"before, first on the page",
       [](TWrenReport& r) {
         r.body.newpagebefore = true;
         r.header.suppressgroup = true;
       },
       "1 | 2 | 3 RF"},
      // After each line: the report footer too goes on a page of its own.
      {"after", [](TWrenReport& r) { r.body.newpageafter = true; }, "RH 1 | 2 | 3 | RF"},
      {"after the report header", [](TWrenReport& r) { r.header.newpageafter = true; },
       "RH | 1-3 RF"},
      {"before the report footer", [](TWrenReport& r) { r.footer.newpagebefore = true; },
       "RH 1-3 | RF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = Numbers();
    report->RecordCriteria = "{seq40g.n} <= 3";
    c.edit(*report);
    Expect(*report, c.pages);
  }
}

TEST_F(PageModelTest, GroupBandsArePlacedInPageOrder) {
  Open(kScratchDb);
  const TPageCase cases[] = {
      // Runs of 8 + 80 + 8: the third run's header and five lines fill the
      // first page (192 + 8 + 40 = 240), its other lines go on.
      {"overflow", [](TWrenReport&) {}, "hA 1-10 f hB 11-20 f hC 21-25 | 26-30 f hD 31-40 f"},
      // Two runs of 8 + 80 + 30 leave 7 mm: the next header goes on with its
      // run, before its lines.
      {"header that does not fit", [](TWrenReport& r) { r.groups.ItemAt(0)->footer.height = "30"; },
       "hA 1-10 f hB 11-20 f | hC 21-30 f hD 31-40 f"},
      {"header before", [](TWrenReport& r) { r.groups.ItemAt(0)->header.newpagebefore = true; },
       "hA 1-10 f | hB 11-20 f | hC 21-30 f | hD 31-40 f"},
      {"footer after", [](TWrenReport& r) { r.groups.ItemAt(0)->footer.newpageafter = true; },
       "hA 1-10 f | hB 11-20 f | hC 21-30 f | hD 31-40 f"},
      {"footer after, with the report footer",
       [](TWrenReport& r) {
         r.groups.ItemAt(0)->footer.newpageafter = true;
         r.footer.suppressgroup = false;
       },
       "hA 1-10 f | hB 11-20 f | hC 21-30 f | hD 31-40 f | RF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = Grouped();
    report->header.suppressgroup = report->footer.suppressgroup = true;
    c.edit(*report);
    Expect(*report, c.pages);
  }
}

// The run knows the page of every band and the number of pages: it writes
// them as text, in the body, the group and report bands and the page bands.
TEST_F(PageModelTest, PageSpecialsShowTheirNumbers) {
  Open(kScratchDb);
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "ungrouped");
    auto report = grouped ? Grouped() : Numbers();
    ShowPageBands(*report);
    AddSpecial(report->pageheader, "pageno");
    AddSpecial(report->pageheader, "totalrecords");
    AddSpecial(report->body, "pageno");
    AddSpecial(report->header, "pageof");
    AddSpecial(report->footer, "pageof");
    if (grouped) AddSpecial(report->groups.ItemAt(0)->footer, "pageof");
    report->split = true;
    TRunResult result = RunReport(*report);
    ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
    const int pages = 2;
    ASSERT_EQ(result.pages, pages);
    EXPECT_EQ(result.html.find('\x01'), std::string::npos) << "no mark is left";
    const std::string total = " of " + std::to_string(pages);
    EXPECT_NE(result.html.find("<span class=\"headerspecial1\" >Page 1" + total + "</span>"),
              std::string::npos);
    EXPECT_NE(result.html.find("<span class=\"footerspecial1\" >Page " + std::to_string(pages) +
                               total + "</span>"),
              std::string::npos);
    for (int page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      const std::string number = std::to_string(page);
      EXPECT_NE(result.html.find("<div id=\"pagefooter\">\n<span class=\"pagefooterspecial1\" >"
                                 "Page " +
                                 number + total + "</span>"),
                std::string::npos);
      EXPECT_NE(result.html.find("<span class=\"pageheaderspecial1\" >Page " + number +
                                 "</span>\n<span class=\"pageheaderspecial2\" >40</span>"),
                std::string::npos);
    }
    // Each line shows the page it stands on.
    const std::string html = result.html;
    const size_t page2 = html.find("<div id=\"page2\"");
    ASSERT_NE(page2, std::string::npos);
    const std::string first = html.substr(0, page2);
    EXPECT_EQ(CountOf(first, "<span class=\"bodyspecial1\" >Page 1</span>"),
              CountOf(first, "class=\"groupbody\""));
    EXPECT_EQ(CountOf(first, "<span class=\"bodyspecial1\" >Page 2</span>"), 0);
    EXPECT_NE(html.find("<span class=\"bodyspecial1\" >Page 2</span>", page2), std::string::npos);
    if (grouped) {
      // Runs A and B end on page 1, C and D on page 2.
      EXPECT_EQ(CountOf(html, "<span class=\"group0footerspecial1\" >Page 1" + total), 2);
      EXPECT_EQ(CountOf(html, "<span class=\"group0footerspecial1\" >Page 2" + total), 2);
    }
  }
}

}  // namespace
}  // namespace orv
