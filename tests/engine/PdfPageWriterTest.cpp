// The built-in PDF writer on real runs, read back by poppler: the pages the
// run decided (count, paper, the text of each page), where the items stand,
// the fonts embedded, charts passed in as they are, a cancelled run leaving
// no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Settings.h"
#include "engine/ChartGenerator.h"
#include "engine/PdfPageWriter.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestFiles.h"

namespace orv {
namespace {

using namespace enginetest;

constexpr double kPointsPerMm = 72.0 / 25.4;

// The words of each page element of a run's HTML, as a browser shows them:
// the markup left out, entities decoded.
std::vector<std::vector<std::string>> HtmlPageWords(const std::string& html) {
  static const std::regex pageStart(
      "<div class=\"showpage\" id=\"page1\">|<div id=\"page[0-9]+\" class=\"[a-z]+\">");
  std::vector<std::vector<std::string>> pages;
  std::vector<size_t> starts;
  for (std::sregex_iterator it(html.begin(), html.end(), pageStart), end; it != end; ++it)
    starts.push_back(static_cast<size_t>(it->position()));
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : html.size();
    std::string text =
        std::regex_replace(html.substr(starts[i], end - starts[i]), std::regex("<[^>]*>"), " ");
    text = std::regex_replace(text, std::regex("&lt;"), "<");
    text = std::regex_replace(text, std::regex("&gt;"), ">");
    text = std::regex_replace(text, std::regex("&amp;"), "&");
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    std::sort(words.begin(), words.end());
    pages.push_back(std::move(words));
  }
  return pages;
}

std::vector<std::string> SortedTexts(const std::vector<test::TPdfWord>& words) {
  std::vector<std::string> texts;
  for (const auto& w : words) texts.push_back(w.text);
  std::sort(texts.begin(), texts.end());
  return texts;
}

std::string CommandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class PdfPageWriterTest : public TEngineTest {
 protected:
  // The forty numbers, one 8 mm line each, 40 px from the band's left edge,
  // on A4 with margins of 27 and 16 mm; report header and footer of 8 mm.
  std::unique_ptr<TWrenReport> Numbers() {
    auto report = NewReport(kScratchDb);
    AddTable(*report, "seq40g");
    AddData(report->body, "seq40g", "n").xpos = "40";
    report->SortField = "seq40g.n";
    report->output = TOutputFormat::kPdf;
    return report;
  }

  // Runs the report as PDF output and writes it with the built-in writer.
  TStatus WritePdf(TWrenReport& report, TRunResult& result, const TCancelFlag* cancel = nullptr) {
    result = RunReport(report);
    EXPECT_TRUE(result.ok) << result.code << " " << result.detail;
    TReportPdfOptions options;
    options.path = Pdf();
    options.info = {"Numbers & more", "tester"};
    options.pictureFolder = SessionFolder();
    options.imagesFolder = imagesFolder_;
    options.cancel = cancel;
    options.progress = [this](int pages) { progress_.push_back(pages); };
    return WriteReportPdf(report, result.html, options);
  }
  std::string Pdf() const { return scratchFolder_.string() + "/run.pdf"; }

  std::vector<int> progress_;
  std::string imagesFolder_;
};

struct TPdfCase {
  const char* name;
  void (*edit)(TWrenReport&);
  double width, height;  // the paper in points
  double firstLineTop;   // mm from the paper's top to page 1's first line
  double nextLineTop;    // the same on page 2
};

TEST_F(PdfPageWriterTest, PagesTextAndPositionsAreTheRunsPages) {
  Open(kScratchDb);
  auto bands = [](TWrenReport& r) {
    r.showpageheader = r.showpagefooter = true;
    AddLabel(r.pageheader, "Numbers");
    // Its numbers stand clear of the column of record numbers.
    AddSpecial(r.pagefooter, "pageof").xpos = "400";
  };
  static decltype(bands) showBands = bands;
  const TPdfCase cases[] = {
      {"A4", [](TWrenReport&) {}, 595.28, 841.89, 27 + 8, 27},
      {"page bands", [](TWrenReport& r) { showBands(r); }, 595.28, 841.89, 27 + 16, 27 + 8},
      {"page header only",
       [](TWrenReport& r) {
         showBands(r);
         r.showpagefooter = false;
       },
       595.28, 841.89, 27 + 16, 27 + 8},
      {"page footer only",
       [](TWrenReport& r) {
         showBands(r);
         r.showpageheader = false;
       },
       595.28, 841.89, 27 + 8, 27},
      {"Letter", [](TWrenReport& r) { r.SetPageSizeByName("Letter"); }, 612, 792, 27 + 8, 27},
      {"A4 landscape", [](TWrenReport& r) { r.landscape = true; }, 841.89, 595.28, 27 + 8, 27},
      {"new page before each line, from the second",
       [](TWrenReport& r) {
         r.body.newpagebefore = true;
         r.RecordCriteria = "{seq40g.n} <= 3";
       },
       595.28, 841.89, 27 + 8, 27},
      {"report footer on its own page",
       [](TWrenReport& r) {
         r.header.suppressgroup = true;
         r.RecordCriteria = "{seq40g.n} <= 30";
       },
       595.28, 841.89, 27, 27},
      {"group footer with a new page after",
       [](TWrenReport& r) {
         TWRGroup& group = AddGroup(r, "seq40g", "g");
         AddData(group.header, "seq40g", "g");
         group.footer.newpageafter = true;
         r.header.suppressgroup = r.footer.suppressgroup = true;
       },
       595.28, 841.89, 27 + 8, 27 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = Numbers();
    c.edit(*report);
    TRunResult result;
    progress_.clear();
    const TStatus status = WritePdf(*report, result);
    ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();
    ASSERT_GE(result.pages, 2);

    EXPECT_EQ(test::PdfInfo(Pdf(), "Pages"), std::to_string(result.pages));
    EXPECT_EQ(test::PdfInfo(Pdf(), "Title"), "Numbers & more");
    EXPECT_EQ(test::PdfInfo(Pdf(), "Author"), "tester");
    EXPECT_FALSE(test::PdfInfo(Pdf(), "CreationDate").empty());
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(test::PdfInfo(Pdf(), "Page size").c_str(), "%lf x %lf", &w, &h), 2);
    EXPECT_NEAR(w, c.width, 0.5);
    EXPECT_NEAR(h, c.height, 0.5);
    ASSERT_EQ(progress_.size(), static_cast<size_t>(result.pages));
    EXPECT_EQ(progress_.back(), result.pages);

    // Each page shows the words of its page element, no more, no fewer.
    const auto htmlPages = HtmlPageWords(result.html);
    const auto pdfPages = test::PdfWords(Pdf());
    ASSERT_EQ(htmlPages.size(), pdfPages.size());
    for (size_t p = 0; p < pdfPages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      EXPECT_EQ(SortedTexts(pdfPages[p]), htmlPages[p]);
      // The body lines: 40 px in from the printable box, 8 mm apart, the
      // first below the bands that stand above it.
      std::vector<test::TPdfWord> lines;
      for (const auto& word : pdfPages[p])
        if (std::regex_match(word.text, std::regex("[0-9]+")) && word.xMin < 60 * kPointsPerMm &&
            word.xMin > 20 * kPointsPerMm)
          lines.push_back(word);
      if (lines.empty() || p > 1) continue;
      const double top = p == 0 ? c.firstLineTop : c.nextLineTop;
      EXPECT_NEAR(lines.front().yMin / kPointsPerMm, top, 1.0) << lines.front().text;
      for (const auto& line : lines)
        EXPECT_NEAR(line.xMin / kPointsPerMm, 16 + 40 * 25.4 / 96, 1.0) << line.text;
      for (size_t i = 1; i < lines.size(); ++i) {
        const double step = (lines[i].yMin - lines[i - 1].yMin) / kPointsPerMm;
        if (step < 8.5) {
          EXPECT_NEAR(step, 8, 0.1) << lines[i].text;
        }
      }
    }
  }
}

TEST_F(PdfPageWriterTest, FontsAreEmbeddedChartsArePathsAndJpegsPassedIn) {
  Open(kScratchDb);
  auto report = Numbers();
  TWRGroup& group = AddGroup(*report, "seq40g", "g");
  AddData(group.header, "seq40g", "g").fontname = "Times New Roman";
  AddSummary(group.footer, "seq40g", "n", "sum");
  AddGraphDefinition(*report, "sums", "bar", "seq40g.g", "seq40g.n", "seq40g.g", "sum");
  AddGraph(report->footer, "sums");
  report->footer.height = "60";
  AddLabel(report->header, "Bold heading").bold = true;
  // A JPEG picture of the images folder (the chart painter makes one), in
  // the images folder of settings of a home of this test's own.
  TModuleSettings module;
  module.homeFolder = scratchFolder_.string() + "/home/";
  std::filesystem::create_directories(module.homeFolder);
  LoadSettings(module);
  const std::string pictures = CurrentSettings().imagesFolder;
  ASSERT_TRUE(std::filesystem::is_directory(pictures)) << pictures;
  {
    auto& sums = *report->graphs.ItemAt(0);
    TWRGraphField picture;
    picture.width = "120";
    picture.height = "80";
    ASSERT_TRUE(DrawGraph(sums, picture, {"1", "2"}, {"x", "y"}, "photo", pictures));
  }
  TWRImageField& photo = AddItem(report->header, report->header.imagefields);
  photo.image = "photo.jpg";
  photo.stretchfit = true;
  photo.xpos = "400";
  photo.width = "120";
  photo.height = "80";
  report->header.height = "30";
  imagesFolder_ = pictures;
  TRunResult result;
  const TStatus status = WritePdf(*report, result);
  ASSERT_TRUE(status.ok()) << status.code() << " " << status.detail();

  const std::string fonts = CommandOutput("pdffonts '" + Pdf() + "'");
  std::istringstream lines(fonts);
  int faces = 0;
  bool serif = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("TrueType") == std::string::npos && line.find("Type 1") == std::string::npos &&
        line.find("CID") == std::string::npos)
      continue;
    ++faces;
    // name type encoding emb sub uni object ID
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "embedded as a subset: " << line;
    serif = serif || line.find("LiberationSerif") != std::string::npos;
  }
  EXPECT_GE(faces, 2) << fonts;
  EXPECT_TRUE(serif) << "Times New Roman is drawn in Liberation Serif: " << fonts;

  // The chart is drawn as paths and text, not as a picture: the PDF holds
  // only the report's own picture, a JPEG passed in as it is.
  const std::string images = CommandOutput("pdfimages -list '" + Pdf() + "'");
  std::istringstream rows(images);
  std::vector<std::string> listed;
  for (std::string row; std::getline(rows, row);)
    if (std::regex_search(row, std::regex("^\\s+[0-9]+\\s+[0-9]+\\s+image"))) listed.push_back(row);
  ASSERT_EQ(listed.size(), 1u) << images;
  EXPECT_NE(listed[0].find("jpeg"), std::string::npos) << images;
  EXPECT_NE(listed[0].find(" 120    80 "), std::string::npos) << images;
  // The chart's group labels are text on the last page.
  const std::vector<std::string> pages = test::PdfPages(Pdf());
  ASSERT_FALSE(pages.empty());
  for (const char* label : {"A", "B", "C", "D"})
    EXPECT_TRUE(std::regex_search(pages.back(), std::regex(std::string("\\b") + label + "\\b")))
        << label << "\n"
        << pages.back();
}

TEST_F(PdfPageWriterTest, ACancelledWriteLeavesNoFile) {
  Open(kScratchDb);
  auto report = Numbers();
  TCancelFlag cancel;
  cancel.Cancel();
  TRunResult result;
  const TStatus status = WritePdf(*report, result, &cancel);
  EXPECT_EQ(status.code(), kErrRunCancelled);
  EXPECT_FALSE(std::filesystem::exists(Pdf()));
  // A file that cannot be made is an error, not an empty success.
  TReportPdfOptions options;
  options.path = scratchFolder_.string() + "/missing/run.pdf";
  EXPECT_EQ(WriteReportPdf(*report, result.html, options).code(), kErrSave);
}

}  // namespace
}  // namespace orv
