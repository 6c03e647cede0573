/*
 * Checks that charts are drawn as real PNG pictures and that a chart preview takes its points from
 * the right place. The plain tests need no database: they feed sample or unusable rows to the
 * drawing calls, and also measure the pictures kept in the source tree. The fixture tests run a
 * report's query on a scratch database, compare the label and value rows it yields, and then check
 * whether the preview used those rows or samples. Pictures are read back and judged by size and by
 * counts of coloured pixels, not against stored images, so small changes in layout do not break
 * the tests.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ChartGenerator.h"
#include "engine/ChartPreview.h"
#include "engine/PictureSizes.h"
#include "model/WrenReport.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using enginetest::AddGraphDefinition;
using enginetest::AddGroup;
using enginetest::AddTable;

// A PNG file decoded by cairo's reader: its size and how many of its pixels
// are not white and have the chart's first series colour.
struct TDecoded {
  // Stays false when cairo cannot read the file; the sizes and counts are then 0.
  bool ok = false;
  int width = 0, height = 0;
  int coloured = 0, firstColour = 0;
};

// Reads the pixels straight from cairo's buffer. A failed load still returns a surface object,
// with an error status, so the status is tested before the data is touched and the surface is
// destroyed on both paths.
TDecoded DecodePng(const std::string& path) {
  TDecoded result;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    result.ok = true;
    result.width = cairo_image_surface_get_width(surface);
    result.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint32_t first = ChartPaletteColour(0);
    for (int y = 0; y < result.height; ++y) {
      // The stride is in bytes and may exceed width * 4, so the row offset is added to the byte
      // pointer before the cast to 32-bit pixels.
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < result.width; ++x) {
        // Drops the top byte, which holds alpha or is unused, so that only red, green and blue are
        // compared. The match with the series colour is exact, so blended edge pixels count as
        // coloured only.
        const uint32_t rgb = row[x] & 0xFFFFFF;
        if (rgb != 0xFFFFFF) ++result.coloured;
        if (rgb == first) ++result.firstColour;
      }
    }
  }
  cairo_surface_destroy(surface);
  return result;
}

// Builds a path in the temporary folder without creating anything. The process id keeps test
// programs running side by side apart; within one process the name alone must differ. Process 812
// and "types.png" give "orv-preview-812-types.png".
std::string Scratch(const std::string& name) {
  return (fs::temp_directory_path() / ("orv-preview-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

TEST(ChartPictureTest, SampleRowsForEveryTypeGiveARealPicture) {
  const std::string file = Scratch("types.png");
  for (const char* type : {"pie", "bar", "line", "point", "gantt", "area"}) {
    SCOPED_TRACE(type);
    TGraphMasterItem graph;
    graph.SetTypeByName(type);
    // Holds markup characters and quotes, so a title with such characters must not stop the
    // drawing.
    graph.graphheader = "Sales <&> \"2025\"";
    graph.graphlegend = true;
    std::string error;
    ASSERT_TRUE(DrawChartPicture(graph, SampleChartRows(), 320, 240, file, error)) << error;
    const TDecoded picture = DecodePng(file);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_GT(picture.firstColour, 50);  // the series is drawn, not only the frame
    std::string width, height;
    // Measures the same file a second way, so GetImageSize has to agree with cairo's decoder.
    ASSERT_TRUE(GetImageSize(file, width, height));
    EXPECT_EQ(width + "x" + height, "320x240");
  }
  fs::remove(file);
}

TEST(ChartPictureTest, NothingToDrawWritesNothing) {
  const std::string file = Scratch("nothing.png");
  TGraphMasterItem graph;
  std::string error;
  // Neither "x" nor the empty text is a number, so these rows hold no point to draw.
  EXPECT_FALSE(DrawChartPicture(graph, {{"a", "x"}, {"b", ""}}, 100, 100, file, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(DrawChartPicture(graph, SampleChartRows(), 0, 100, file, error));
  graph.graphtype = 9;
  EXPECT_FALSE(DrawChartPicture(graph, SampleChartRows(), 100, 100, file, error));
  // One check covers the three failed calls above, since they share this path.
  EXPECT_FALSE(fs::exists(file));
  graph.graphtype = 1;
  // The folders in this path are not created, so here the drawing has valid input and it is the
  // writing that fails.
  EXPECT_FALSE(
      DrawChartPicture(graph, SampleChartRows(), 100, 100, Scratch("no/such/folder.png"), error));
  EXPECT_FALSE(error.empty());
}

TEST(ChartPictureTest, WithoutAStoreThePreviewShowsSamples) {
  // The trailing slash matters: the expected file name is the folder text with "graphpreview.png"
  // appended directly.
  const std::string folder = Scratch("nostore") + "/";
  fs::create_directories(folder);
  TWrenReport report;
  TGraphMasterItem graph;
  graph.graphname = "Sales";
  graph.graphtype = 1;
  graph.graphdata = "orders.total";
  TChartPreview preview;
  // With a null store the call still succeeds, with sample rows; the source, a record count of 0
  // and a note tell the caller that these are not the report's figures.
  ASSERT_TRUE(DrawGraphPreview(nullptr, report, graph, folder, 300, 200, preview)) << preview.note;
  EXPECT_EQ(preview.fileName, folder + "graphpreview.png");
  EXPECT_EQ(preview.source, TPreviewSource::Sample);
  EXPECT_EQ(preview.records, 0);
  EXPECT_FALSE(preview.note.empty());
  const TDecoded picture = DecodePng(preview.fileName);
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 200);
  EXPECT_GT(picture.firstColour, 50);

  // A type that draws nothing gives no picture and says why.
  graph.graphtype = 7;
  // The picture of the first call has to go, or the check for a missing file below could find that
  // one.
  fs::remove(preview.fileName);
  EXPECT_FALSE(DrawGraphPreview(nullptr, report, graph, folder, 300, 200, preview));
  EXPECT_FALSE(preview.note.empty());
  EXPECT_FALSE(fs::exists(folder + "graphpreview.png"));
  fs::remove_all(folder);
}

TEST(ChartPictureTest, TheDesignersChartPicturesAreCommitted) {
  const fs::path www = fs::path(ORVANDEL_SOURCE_DIR) / "www";
  for (const char* name :
       {"chart-pie.png", "chart-bar.png", "chart-line.png", "chart-point.png", "chart-area.png"}) {
    SCOPED_TRACE(name);
    const TDecoded picture = DecodePng((www / name).string());
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.width, 60);
    EXPECT_EQ(picture.height, 60);
    // A blank white picture would score 0 of its 3600 pixels.
    EXPECT_GT(picture.coloured, 200);
  }
  // The layout view's stand-in for graph items.
  std::string width, height;
  // Differs only in case from the 60x60 chart-pie.png above. They are separate files, so both
  // checks can hold only on a case-sensitive file system.
  ASSERT_TRUE(GetImageSize((www / "Chart-Pie.png").string(), width, height));
  EXPECT_EQ(width + "x" + height, "100x100");
}

// ---- From the report's query ---------------------------------------------------

class ChartPreviewTest : public enginetest::TEngineTest {
 protected:
  void SetUp() override {
    TEngineTest::SetUp();
    // A skip or fatal failure in the base class only leaves the base SetUp, so it is checked here
    // before the database is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    Open(enginetest::kScratchDb);
    report_ = enginetest::NewReport(enginetest::kScratchDb);
    // QueryChartRows refuses a report that is not connected.
    report_->Connected = true;
    AddTable(*report_, "grp");
    // The stored definition; the tests pass the definition as the form
    // shows it.
    AddGraphDefinition(*report_, "Sales", "bar", "", "grp.id", "", "sum");
  }

  // Changes a copy of the definition stored in SetUp, as unsaved form edits would, so the report's
  // own graph keeps its empty group and label.
  TGraphMasterItem Shown(const std::string& group, const std::string& data,
                         const std::string& label, const std::string& summary) {
    TGraphMasterItem graph = *report_->graphs.ItemAt(0);
    graph.graphgroup = group;
    graph.graphdata = data;
    graph.graphlabel = label;
    graph.SetSummaryByName(summary);
    return graph;
  }

  // Runs the query and flattens each row to "label=value" for easy comparison. A failure is
  // recorded with EXPECT_TRUE because the ASSERT macros cannot be used in a function that returns
  // a value; the caller's comparison then runs on whatever rows there are.
  std::vector<std::string> Rows(const TGraphMasterItem& graph, int limit = kPreviewRecordLimit) {
    std::vector<TChartRow> rows;
    std::string why;
    EXPECT_TRUE(QueryChartRows(store_, *report_, graph, limit, SessionFolder(), rows, why)) << why;
    std::vector<std::string> texts;
    for (const TChartRow& row : rows) texts.push_back(row.label + "=" + row.value);
    return texts;
  }

  std::unique_ptr<TWrenReport> report_;
};

TEST_F(ChartPreviewTest, OnePointPerRecordWithoutAGroup) {
  EXPECT_EQ(Rows(Shown("", "grp.amount", "grp.k", "sum")),
            (std::vector<std::string>{"A=10.00", "A=20.50", "B=5.00", "B=7.25"}));
  // Without a label field the points are kept, with an empty label. The summary "sum" has no
  // effect while there is no group.
  EXPECT_EQ(Rows(Shown("", "grp.amount", "", "sum")),
            (std::vector<std::string>{"=10.00", "=20.50", "=5.00", "=7.25"}));
  // A group field that names no group of the report feeds records too.
  EXPECT_EQ(Rows(Shown("grp.code", "grp.id", "", "sum")),
            (std::vector<std::string>{"=1", "=2", "=3", "=4"}));
}

TEST_F(ChartPreviewTest, OnePointPerGroupWithTheSummary) {
  // The graph's group field counts only once the report has a group on it. The four records then
  // fold into two points: A is 10.00 + 20.50 = 30.5 and B is 5.00 + 7.25 = 12.25.
  AddGroup(*report_, "grp", "k");
  EXPECT_EQ(Rows(Shown("grp.k", "grp.amount", "grp.k", "sum")),
            (std::vector<std::string>{"A=30.5", "B=12.25"}));
  EXPECT_EQ(Rows(Shown("grp.k", "grp.amount", "grp.k", "count")),
            (std::vector<std::string>{"A=2", "B=2"}));
  EXPECT_EQ(Rows(Shown("grp.k", "grp.amount", "grp.k", "max")),
            (std::vector<std::string>{"A=20.5", "B=7.25"}));
  // A formula as the data.
  enginetest::AddFormula(*report_, "Double", "{grp.amount} * 2");
  // The formula is worked out per record and then summed: 20 + 41 = 61 for A, 10 + 14.5 = 24.5 for
  // B.
  EXPECT_EQ(Rows(Shown("grp.k", "Double", "grp.k", "sum")),
            (std::vector<std::string>{"A=61", "B=24.5"}));
}

TEST_F(ChartPreviewTest, TheRecordCriteriaAndTheLimitApply) {
  report_->RecordCriteria = "{grp.k} = \"B\"";
  EXPECT_EQ(Rows(Shown("", "grp.amount", "grp.k", "sum")),
            (std::vector<std::string>{"B=5.00", "B=7.25"}));
  // The criteria name a field of grp, which is about to be replaced, so they are cleared first.
  report_->RecordCriteria.clear();

  report_->tables.Clear();
  AddTable(*report_, "seq40");
  std::vector<std::string> expected;
  for (int n = 1; n <= 7; ++n) expected.push_back("=" + std::to_string(n));
  // A limit of 7 keeps the first seven records; the default limit in the next check lets all 40
  // through.
  EXPECT_EQ(Rows(Shown("", "seq40.n", "", "sum"), 7), expected);
  EXPECT_EQ(Rows(Shown("", "seq40.n", "", "sum")).size(), 40u);
}

TEST_F(ChartPreviewTest, TheReportItselfIsLeftAlone) {
  AddGroup(*report_, "grp", "k");
  enginetest::AddData(report_->body, "grp", "amount");
  enginetest::AddGraph(report_->footer, "Sales");
  // Taken after the group, data field and graph are added and just before the query, so any
  // difference later comes from the query.
  const std::string before = report_->WriteText();
  EXPECT_EQ(Rows(Shown("grp.k", "grp.amount", "grp.k", "sum")).size(), 2u);
  EXPECT_EQ(report_->WriteText(), before);
  EXPECT_EQ(report_->footer.summaryfields.Count(), 0);
  EXPECT_TRUE(report_->footer.graphfields.ItemAt(0)->AllValues.empty());
  // The run behind it writes no picture.
  EXPECT_TRUE(fs::is_empty(sessionFolder_));
}

// Each case breaks one thing: the connection, the data field, the field's name, the tables. The
// connection is restored after its case, so that later ones fail for their own reason, and the
// tables are cleared last because the earlier cases need them.
TEST_F(ChartPreviewTest, ReportsThatCannotGiveRows) {
  std::vector<TChartRow> rows;
  std::string why;
  const TGraphMasterItem graph = Shown("", "grp.amount", "", "sum");

  report_->Connected = false;
  EXPECT_FALSE(QueryChartRows(store_, *report_, graph, 10, SessionFolder(), rows, why));
  EXPECT_FALSE(why.empty());
  report_->Connected = true;

  EXPECT_FALSE(
      QueryChartRows(store_, *report_, Shown("", "", "", "sum"), 10, SessionFolder(), rows, why));
  EXPECT_FALSE(why.empty());

  // A field the database lacks stops the run.
  EXPECT_FALSE(QueryChartRows(store_, *report_, Shown("", "grp.nosuch", "", "sum"), 10,
                              SessionFolder(), rows, why));
  EXPECT_FALSE(why.empty());

  report_->tables.Clear();
  EXPECT_FALSE(QueryChartRows(store_, *report_, graph, 10, SessionFolder(), rows, why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(rows.empty());
}

TEST_F(ChartPreviewTest, ThePreviewDrawsTheQueryRowsOrFallsBackToSamples) {
  AddGroup(*report_, "grp", "k");
  TChartPreview preview;
  ASSERT_TRUE(DrawGraphPreview(&store_, *report_, Shown("grp.k", "grp.amount", "grp.k", "sum"),
                               SessionFolder(), 300, 200, preview))
      << preview.note;
  EXPECT_EQ(preview.source, TPreviewSource::Query);
  // Counts the rows the query gave, here one per group, not the four records in the table.
  EXPECT_EQ(preview.records, 2);
  EXPECT_EQ(preview.note, "");
  TDecoded picture = DecodePng(preview.fileName);
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 200);
  EXPECT_GT(picture.firstColour, 50);

  // Text values give no point: the samples are drawn instead.
  ASSERT_TRUE(DrawGraphPreview(&store_, *report_, Shown("", "grp.k", "", "sum"), SessionFolder(),
                               200, 150, preview));
  EXPECT_EQ(preview.source, TPreviewSource::Sample);
  // The query did run and gave four rows, but their values are the texts A and B. A report that
  // cannot run gives 0 instead, as below.
  EXPECT_EQ(preview.records, 4);
  EXPECT_FALSE(preview.note.empty());
  picture = DecodePng(preview.fileName);
  ASSERT_TRUE(picture.ok);
  // A width of 200 tells this picture from the 300 wide one drawn by the first call.
  EXPECT_EQ(picture.width, 200);

  // So are they for a report that cannot run.
  report_->Connected = false;
  ASSERT_TRUE(DrawGraphPreview(&store_, *report_, Shown("", "grp.amount", "", "sum"),
                               SessionFolder(), 200, 150, preview));
  EXPECT_EQ(preview.source, TPreviewSource::Sample);
  EXPECT_EQ(preview.records, 0);
  EXPECT_FALSE(preview.note.empty());
}

}  // namespace
}  // namespace orv
