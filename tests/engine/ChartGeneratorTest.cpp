/*
 * Draws charts into JPEG files, decodes them again with libjpeg and probes pixel colours, so
 * slices, point shapes and legends are judged by the picture itself. The drawing tests go through
 * DrawAndDecode, which calls DrawGraph, checks the file and fills a TPicture for At and Near. It
 * stops with fatal assertions that end only the helper, so its callers test HasFatalFailure before
 * touching the picture. The ChartSettings tests draw nothing: they apply a definition or a size to
 * a TChartGenerator and compare the resulting settings. A disabled test at the end writes demo
 * pictures for viewing.
 */
#include <gtest/gtest.h>

#include "engine/ChartGenerator.h"

// clang-format off
#include <cstdio>  // libjpeg's header needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/PictureSizes.h"
#include "model/WrenReport.h"
#include "tests/support/TestServer.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// These are the values stored in graphtype. They must stay contiguous from kPie to kArea, because
// one test loops over the range, and another uses -1 and 6 as the nearest values outside it.
constexpr int kPie = 0, kBar = 1, kLine = 2, kPoint = 3, kGantt = 4, kArea = 5;

// A decoded picture: rows from top to bottom, three bytes per pixel in the order red, green, blue,
// with no padding between rows.
struct TPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  // There is no range check, so x and y must lie inside the picture. In a picture 400 wide, pixel
  // (2, 1) starts at byte (1 * 400 + 2) * 3 = 1206.
  [[nodiscard]] std::array<int, 3> At(int x, int y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // The colour is written 0xRRGGBB and each channel is compared on its own. JPEG is lossy, so
  // exact equality would fail: with the default tolerance, a red of 0xFF accepts anything from 231
  // upwards.
  [[nodiscard]] bool Near(int x, int y, uint32_t colour, int tolerance = 24) const {
    const std::array<int, 3> p = At(x, y);
    return std::abs(p[0] - static_cast<int>((colour >> 16) & 0xFF)) <= tolerance &&
           std::abs(p[1] - static_cast<int>((colour >> 8) & 0xFF)) <= tolerance &&
           std::abs(p[2] - static_cast<int>(colour & 0xFF)) <= tolerance;
  }
};

// The manager must stay the first member. libjpeg only knows a pointer to it, and DecodeErrorExit
// casts that pointer back to the whole struct to reach the jump buffer.
struct TDecodeError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg's standard handler ends the process, and a replacement must not return to the library.
// Jumping back to the setjmp in DecodeJpeg turns a refused picture into an ordinary false.
void DecodeErrorExit(j_common_ptr info) {
  longjmp(reinterpret_cast<TDecodeError*>(info->err)->jump, 1);
}

// Decodes with libjpeg; false for anything libjpeg refuses.
bool DecodeJpeg(const std::string& bytes, TPicture& picture) {
  jpeg_decompress_struct info;
  TDecodeError error;
  // jpeg_std_error fills in all the handlers, so the own error_exit has to be assigned after it.
  // Both come before the decompressor is created, because creating it can already report an error.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = DecodeErrorExit;
  // The first pass returns 0 and goes on. An error further down arrives here a second time with 1,
  // releases the decompressor and gives false. The picture may by then have its size and some of
  // its rows, so its contents mean nothing after a false.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // libjpeg reads straight from the string's memory without copying it, so the bytes must stay
  // alive and unchanged until decoding ends.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Reading the header chooses a default output colour space, so this has to follow it, and it has
  // to precede the start of decompression to take effect. It guarantees the three bytes per pixel
  // that the buffer size and At count on.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3,
                     0);
  // jpeg_read_scanlines advances output_scanline itself. That ends the loop and moves the row
  // pointer, which is worked out afresh on each pass.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.rgb.data() + static_cast<size_t>(info.output_scanline) *
                                            static_cast<size_t>(picture.width) * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Sizes are texts in a graph field, not numbers, and everything else keeps its default.
TWRGraphField Item(const char* width, const char* height) {
  TWRGraphField item;
  item.width = width;
  item.height = height;
  return item;
}

class ChartGenerator : public ::testing::Test {
 protected:
  // Draws and decodes; the picture must be a JPEG of the item's size.
  void DrawAndDecode(const TGraphMasterItem& definition, const TWRGraphField& item,
                     const std::vector<std::string>& values, const std::vector<std::string>& labels,
                     TPicture& picture) {
    // The name is given without an extension and the file is then read with ".jpg" added. The
    // folder path must end with a separator, because the name is appended directly.
    ASSERT_TRUE(DrawGraph(definition, item, values, labels, "graph_1", folder_.Path()));
    const std::string file = folder_.Path() + "graph_1.jpg";
    const std::string bytes = folder_.ReadFile("graph_1.jpg");
    ASSERT_GT(bytes.size(), 4u);
    // A JPEG starts with the marker FF D8 followed by the FF of the next marker, and ends with FF
    // D9. Checking the end as well catches a file cut short. The size check above keeps the
    // subtraction in the next line from wrapping around.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    // Pictures live in session folders, which are the server's alone.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::string width, height;
    // The size is read in two independent ways, by GetImageSize here and by libjpeg below. Both
    // are compared as text with the item, so a size such as "0400" or one with spaces would fail
    // here even if it could be drawn.
    ASSERT_TRUE(GetImageSize(file, width, height));
    EXPECT_EQ(width, item.width);
    EXPECT_EQ(height, item.height);
    ASSERT_TRUE(DecodeJpeg(bytes, picture));
    EXPECT_EQ(std::to_string(picture.width), item.width);
    EXPECT_EQ(std::to_string(picture.height), item.height);
  }

  test::TTestHome folder_;
};

// Labels in other scripts ("S\xC3\xBC" "d", Chinese, Arabic) and bytes that are
// no UTF-8 must not break the text drawing.
const std::vector<std::string> kValues = {"120", "80.5", "n/a", "200", "-30", "45"};
// Label i belongs to value i, so "skipped" stands beside the "n/a" that is no number. The word
// with the umlaut is split into two literals because a hex escape takes every hex digit that
// follows: joined together, the d would become part of the escape.
const std::vector<std::string> kLabels = {
    "North",
    "S\xC3\xBC"
    "d",
    "skipped",
    "\xE4\xB8\x9C\xE4\xBA\xAC \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
    "Ost & Co \xFF\xE9",
    "Rest"};

// One chart to draw. The setup function changes only the options the case is about, on a
// definition that otherwise has its defaults and already carries the type.
struct TTypeCase {
  const char* name;
  int type;
  const char* width;
  const char* height;
  std::function<void(TGraphMasterItem&)> setup;
};

// Covers each chart type with different mixes of options, all fed with the same values, which
// include a text that is no number and a negative one. Size and file format are checked by the
// helper, and the loop then checks that something was really drawn.
TEST_F(ChartGenerator, EveryTypeWritesAJpegOfTheItemSize) {
  const std::vector<TTypeCase> cases = {
      {"pie", kPie, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphlegend = true;
         d.graphmarks = true;
         d.graphmarkstype = "labelandpercent";
         d.graphpieexplode = 20;
         d.graphheader = "Sales";
       }},
      {"pie 3D tilted", kPie, "320", "240",
       [](TGraphMasterItem& d) {
         d.graph3D = true;
         d.graphpiecircular = true;
         d.graphpierotation = 45;
         d.graphlegend = true;
         d.graphlegendalign = "bottom";
       }},
      {"pie 3D orthogonal", kPie, "250", "250",
       [](TGraphMasterItem& d) {
         d.graph3D = true;
         d.graphorthogonal = true;
       }},
      {"bar", kBar, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphbarcolour = true;
         d.graphmarks = true;
         d.graphmarkstype = "value";
         d.graphlegend = true;
         d.graphlegendalign = "left";
       }},
      {"bar pyramid 3D", kBar, "500", "260",
       [](TGraphMasterItem& d) {
         d.graphbarshape = "pyramid";
         d.graph3D = true;
         d.graph3Dpercent = 40;
       }},
      {"bar cylinder origin", kBar, "300", "200",
       [](TGraphMasterItem& d) {
         d.graphbarshape = "cylinder";
         d.graph3D = true;
         d.graphorthogonal = true;
         d.graphbarorigin = 50;
       }},
      {"bar arrow", kBar, "300", "300", [](TGraphMasterItem& d) { d.graphbarshape = "arrow"; }},
      {"line stairs", kLine, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphlinestair = true;
         d.graphlinepoints = true;
         d.graphlinecolour = true;
         d.graphfooter = "Source: orders";
         d.graphfooteralign = "right";
       }},
      {"line 3D", kLine, "400", "300", [](TGraphMasterItem& d) { d.graph3D = true; }},
      {"point star", kPoint, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphpointshape = "star";
         d.graphpointwidth = 9;
         d.graphpointheight = 9;
         d.graphmarks = true;
       }},
      {"point 3D", kPoint, "400", "300", [](TGraphMasterItem& d) { d.graph3D = true; }},
      {"gantt", kGantt, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphmarks = true;
         d.graphlegend = true;
         d.graphlegendalign = "top";
       }},
      {"gantt 3D", kGantt, "400", "300", [](TGraphMasterItem& d) { d.graph3D = true; }},
      {"area stairs", kArea, "400", "300",
       [](TGraphMasterItem& d) {
         d.graphareastair = true;
         d.graphareacolour = true;
       }},
      {"area 3D small", kArea, "120", "90", [](TGraphMasterItem& d) { d.graph3D = true; }},
  };
  for (const TTypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGraphMasterItem definition;
    definition.graphtype = c.type;
    c.setup(definition);
    TPicture picture;
    DrawAndDecode(definition, Item(c.width, c.height), kValues, kLabels, picture);
    // A fatal assertion inside the helper does not end this test, and the picture could then be
    // empty, making the pixel reads below run past its buffer.
    if (HasFatalFailure()) return;
    // White background, and the series in palette colours.
    EXPECT_TRUE(picture.Near(0, 0, 0xFFFFFF, 6));
    EXPECT_TRUE(picture.Near(picture.width - 1, picture.height - 1, 0xFFFFFF, 6));
    // Counts pixels close to one of the first six palette colours. The break leaves the innermost
    // loop only, so a pixel near two of the colours still counts once.
    int coloured = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        for (int k = 0; k < 6; ++k)
          if (picture.Near(x, y, ChartPaletteColour(k), 30)) {
            ++coloured;
            break;
          }
    // The threshold grows with the picture: 400 by 300 needs more than 240 coloured pixels, 120 by
    // 90 more than 21. It is low enough for thin lines and small points, yet a blank picture
    // fails.
    EXPECT_GT(coloured, picture.width * picture.height / 500);
  }
}

// Every option at once on tiny pictures and extreme values: still a picture
// of the item's size (and, under the sanitizers, no fault on the way).
TEST_F(ChartGenerator, TinyPicturesAndExtremeValuesStillDraw) {
  // The sets stand for a range whose width is near the limits of double, a total and range of
  // zero, a single value, and values that are all negative. Together with six types and three
  // sizes they give 72 pictures.
  const std::vector<std::vector<std::string>> valueSets = {
      {"1e300", "-1e300", "0"}, {"0", "0"}, {"5"}, {"-2.5", "-7", "-1"}};
  for (int type = kPie; type <= kArea; ++type) {
    for (const auto& [width, height] : {std::pair{"1", "1"}, {"9", "7"}, {"60", "40"}}) {
      for (const std::vector<std::string>& values : valueSets) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " " << width << "x" << height
                                          << " first value " << values[0]);
        TGraphMasterItem d;
        d.graphtype = type;
        d.graphheader = d.graphfooter = "A long title that cannot fit";
        d.graph3D = d.graphlegend = d.graphmarks = d.graphpiecircular = true;
        d.graphmarkstype = "labelandpercenttotal";
        d.graphpieexplode = 100;
        d.graphbarshape = "cylinder";
        d.graphlinestair = d.graphlinepoints = d.graphareastair = d.graphareacolour = true;
        d.graphpointshape = "star";
        TPicture picture;
        // Three labels are passed for every set, although some sets have only one or two values,
        // so surplus labels must be tolerated too.
        DrawAndDecode(d, Item(width, height), values, {"a", "b", "c"}, picture);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A point at `radius` from the centre, `angle` degrees clockwise from twelve.
std::array<int, 2> Polar(int cx, int cy, double angle, double radius) {
  // acos(-1) is pi. Picture rows count downwards, so the cosine is subtracted to make angle 0
  // point up. Around (150, 150), 90 degrees at radius 70 gives (220, 150), and 234 degrees gives
  // (93, 191).
  const double a = angle * std::acos(-1.0) / 180;
  return {static_cast<int>(std::lround(cx + radius * std::sin(a))),
          static_cast<int>(std::lround(cy - radius * std::cos(a)))};
}

TEST_F(ChartGenerator, PieHasOneSlicePerValueClockwiseFromTwelve) {
  struct TSample {
    double angle, radius;
    int palette;  // -1: background
  };
  // The 50% slice spans 0 to 180 degrees, the 30% slice 180 to 288 and the 20% slice 288 to 360. A
  // rotation of 90 adds to each middle, so the last moves from 324 to 414, which is 54. In the
  // exploded case the biggest slice moves outwards, so the point at radius 6 that it would
  // otherwise cover shows background, while the two other slices stay where they were.
  struct TPieCase {
    const char* name;
    int rotation, explode;
    std::vector<TSample> samples;
  };
  // Slices of 50%, 30% and 20%: middles at 90, 234 and 324 degrees.
  const std::vector<TPieCase> cases = {
      {"plain", 0, 0, {{90, 70, 0}, {234, 70, 1}, {324, 70, 2}, {90, 4, 0}}},
      {"rotated", 90, 0, {{180, 70, 0}, {324, 70, 1}, {54, 70, 2}}},
      {"biggest exploded", 0, 30, {{90, 70, 0}, {234, 60, 1}, {324, 60, 2}, {90, 6, -1}}},
  };
  for (const TPieCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGraphMasterItem definition;
    definition.graphtype = kPie;
    definition.graphpiecircular = true;
    definition.graphpierotation = c.rotation;
    definition.graphpieexplode = c.explode;
    TPicture picture;
    DrawAndDecode(definition, Item("300", "300"), {"50", "30", "20"}, {"Alpha", "Beta", "Gamma"},
                  picture);
    if (HasFatalFailure()) return;
    for (const TSample& s : c.samples) {
      SCOPED_TRACE(::testing::Message() << "angle " << s.angle << " radius " << s.radius);
      // The probes assume a pie centred in the 300 by 300 picture, which is why the definition has
      // no title, footer or legend.
      const auto [x, y] = Polar(150, 150, s.angle, s.radius);
      const uint32_t expected = s.palette < 0 ? 0xFFFFFF : ChartPaletteColour(s.palette);
      EXPECT_TRUE(picture.Near(x, y, expected));
    }
  }
}

// Draws one point and finds it by scanning for the first palette colour. The samples are offsets
// from its centre, with negative dy above it. They are picked so that neighbouring shapes differ:
// (30, 30) is outside the circle, and (30, -30) is outside the triangle although (30, 35) is
// inside.
TEST_F(ChartGenerator, PointShapes) {
  struct TShapeCase {
    const char* word;
    double topToCentre;                       // from the top of the filled shape, for half-size 40
    std::vector<std::array<int, 3>> samples;  // dx, dy, filled
  };
  const std::vector<TShapeCase> cases = {
      {"rectangle", 40, {{35, 35, 1}, {-35, -35, 1}}},
      {"circle", 40, {{30, 30, 0}, {0, 35, 1}, {-35, 0, 1}}},
      {"triangle", 40, {{0, -30, 1}, {30, -30, 0}, {30, 35, 1}}},
      {"cross", 40, {{30, 0, 1}, {0, -30, 1}, {20, 20, 0}}},
      // A diamond is drawn as the diagonal cross.
      {"diamond",
       40 * (0.7071 + 0.3 * 0.7071),
       {{30, 0, 0}, {0, -30, 0}, {20, 20, 1}, {-20, 20, 1}}},
      {"star", 40, {{0, -35, 1}, {30, -30, 0}, {0, 0, 1}}},
  };
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.word);
    TGraphMasterItem definition;
    definition.graphtype = kPoint;
    definition.graphpointshape = c.word;
    definition.graphpointwidth = 40;
    definition.graphpointheight = 40;
    TPicture picture;
    // A single value with a blank label leaves one shape in the picture, so the extent found below
    // belongs to that shape alone.
    DrawAndDecode(definition, Item("400", "300"), {"10"}, {""}, picture);
    if (HasFatalFailure()) return;
    // The limits start reversed, so the first matching pixel replaces all three. If none matches,
    // right stays -1 and left stays at the picture's width, and the assertion after the loop stops
    // the test.
    int left = picture.width, right = -1, top = picture.height;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (picture.Near(x, y, ChartPaletteColour(0), 30)) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
        }
    ASSERT_GE(right, left);
    const int cx = (left + right) / 2;
    // The centre's height is derived from the top edge. Most shapes reach 40 above it. The
    // diagonal cross is a cross turned by 45 degrees, whose arm ends reach 40 * 0.7071 * 1.3,
    // about 36.8.
    const int cy = static_cast<int>(std::lround(top + c.topToCentre));
    for (const auto& [dx, dy, filled] : c.samples) {
      SCOPED_TRACE(::testing::Message() << dx << "," << dy);
      EXPECT_EQ(picture.Near(cx + dx, cy + dy, ChartPaletteColour(0), 30), filled == 1);
    }
  }
}

// Counts the legend's colour swatches from top to bottom. A limit of 0 means no limit and shows
// all six labels, 3 cuts the legend to three rows, and 10 is more than there are labels and
// changes nothing.
TEST_F(ChartGenerator, LegendShowsAtMostTheRowLimit) {
  struct TLegendCase {
    int maxRows, rows;
  };
  const std::vector<std::string> values = {"5", "7", "3", "8", "6", "4"};
  const std::vector<std::string> labels = {"One", "Two", "Three", "Four", "Five", "Six"};
  for (const TLegendCase& c : {TLegendCase{0, 6}, TLegendCase{3, 3}, TLegendCase{10, 6}}) {
    SCOPED_TRACE(c.maxRows);
    // Single-coloured bars and a legend on the left: every swatch has the
    // bars' colour, and the bars stand to the right of the legend.
    TGraphMasterItem definition;
    definition.graphtype = kBar;
    definition.graphlegend = true;
    definition.graphlegendalign = "left";
    definition.graphlegendmaxrows = c.maxRows;
    TPicture picture;
    DrawAndDecode(definition, Item("400", "300"), values, labels, picture);
    if (HasFatalFailure()) return;
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < picture.height; ++y) {
      bool swatch = false;
      // Only the leftmost fifth is searched, 80 columns of the 400, so that the bars do not count.
      // One matching pixel is enough to mark the row.
      for (int x = 0; x < picture.width / 5 && !swatch; ++x)
        swatch = picture.Near(x, y, ChartPaletteColour(0), 30);
      // A swatch is counted where a row with the colour follows a row without it, so swatches are
      // told apart only by a gap of at least one row between them.
      if (swatch && !inRun) ++runs;
      inRun = swatch;
    }
    EXPECT_EQ(runs, c.rows);
  }
}

// A value must be a number as a whole: "1,000" and "12 apples" count as no value rather than as 1
// and 12. With nothing left to plot, or with a type just outside the known range, the call must
// return false and also leave no file.
TEST_F(ChartGenerator, NothingDrawableWritesNoFile) {
  struct TEmptyCase {
    const char* name;
    int type;
    std::vector<std::string> values;
  };
  const std::vector<TEmptyCase> cases = {
      {"non-numeric values", kPie, {"abc", "", "1,000", "12 apples"}},
      {"no values", kBar, {}},
      {"unknown type", 6, {"1", "2"}},
      {"negative type", -1, {"1", "2"}},
  };
  for (const TEmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TGraphMasterItem definition;
    definition.graphtype = c.type;
    EXPECT_FALSE(
        DrawGraph(definition, Item("400", "300"), c.values, {}, "graph_1", folder_.Path()));
    EXPECT_FALSE(fs::exists(folder_.Path() + "graph_1.jpg"));
  }
}

// One folder does not exist, and the other path uses an ordinary file as if it were a folder. Both
// must be reported as false rather than by an exception.
TEST_F(ChartGenerator, UnwritableFolderGivesFalse) {
  folder_.WriteFile("plain-file", "x");
  TGraphMasterItem definition;
  definition.graphtype = kBar;
  for (const std::string& sessionFolder :
       {folder_.Path() + "missing/", folder_.Path() + "plain-file/"}) {
    SCOPED_TRACE(sessionFolder);
    EXPECT_FALSE(
        DrawGraph(definition, Item("400", "300"), {"1", "2"}, {}, "graph_1", sessionFolder));
  }
  // DrawGraph only gives a bool, so the generator is also used directly to check that the system's
  // reason reaches LastError.
  TChartGenerator chart;
  chart.Kind = TChartKind::Bar;
  chart.Values = {"1"};
  chart.FileName = folder_.Path() + "missing/graph.jpg";
  EXPECT_FALSE(chart.Draw());
  EXPECT_NE(chart.LastError.find("No such file"), std::string::npos) << chart.LastError;
}

// An out-of-range percentage is not clamped to the nearer end: 0 and -5 give 100, not 1. The
// limits 1 and 100 themselves are valid.
TEST(ChartSettings, DepthPercentOutsideOneToHundredGivesHundred) {
  const std::array<std::array<int, 2>, 6> cases = {
      {{0, 100}, {150, 100}, {-5, 100}, {1, 1}, {55, 55}, {100, 100}}};
  for (const auto& [percent, depth] : cases) {
    SCOPED_TRACE(percent);
    TGraphMasterItem definition;
    definition.graph3D = true;
    definition.graph3Dpercent = percent;
    TChartGenerator chart;
    chart.ApplyDefinition(definition);
    EXPECT_TRUE(chart.View3D);
    EXPECT_EQ(chart.Depth3DPercent, depth);
  }
}

// Each word is put into all six text options at once, so a row checks both the option that knows
// the word and the fallback of those that do not. The fallbacks are centre, legend on the right,
// label marks and rectangles for bars and points, as the row with the empty word shows. "top" and
// "bottom" move the legend but leave the titles centred.
TEST(ChartSettings, WordsMapToSettings) {
  struct TWordCase {
    const char* word;
    TChartAlign align;
    TLegendPosition legend;
    TMarksStyle marks;
    TBarShape bar;
    TPointShape point;
  };
  const std::vector<TWordCase> cases = {
      {"left", TChartAlign::Left, TLegendPosition::Left, TMarksStyle::Label, TBarShape::Rectangle,
       TPointShape::Rectangle},
      {"right", TChartAlign::Right, TLegendPosition::Right, TMarksStyle::Label,
       TBarShape::Rectangle, TPointShape::Rectangle},
      {"top", TChartAlign::Centre, TLegendPosition::Top, TMarksStyle::Label, TBarShape::Rectangle,
       TPointShape::Rectangle},
      {"bottom", TChartAlign::Centre, TLegendPosition::Bottom, TMarksStyle::Label,
       TBarShape::Rectangle, TPointShape::Rectangle},
      {"", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label, TBarShape::Rectangle,
       TPointShape::Rectangle},
      {"value", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Value,
       TBarShape::Rectangle, TPointShape::Rectangle},
      {"labelandpercenttotal", TChartAlign::Centre, TLegendPosition::Right,
       TMarksStyle::LabelAndPercentTotal, TBarShape::Rectangle, TPointShape::Rectangle},
      {"xvalue", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::XValue,
       TBarShape::Rectangle, TPointShape::Rectangle},
      {"pyramid", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label,
       TBarShape::Pyramid, TPointShape::Rectangle},
      {"cylinder", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label,
       TBarShape::Cylinder, TPointShape::Rectangle},
      {"arrow", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label, TBarShape::Arrow,
       TPointShape::Rectangle},
      {"diamond", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label,
       TBarShape::Rectangle, TPointShape::DiagonalCross},
      {"star", TChartAlign::Centre, TLegendPosition::Right, TMarksStyle::Label,
       TBarShape::Rectangle, TPointShape::Star},
  };
  for (const TWordCase& c : cases) {
    SCOPED_TRACE(c.word);
    TGraphMasterItem definition;
    definition.graphheaderalign = definition.graphfooteralign = definition.graphlegendalign =
        definition.graphmarkstype = definition.graphbarshape = definition.graphpointshape = c.word;
    TChartGenerator chart;
    chart.ApplyDefinition(definition);
    EXPECT_EQ(chart.TitleAlign, c.align);
    EXPECT_EQ(chart.FootAlign, c.align);
    EXPECT_EQ(chart.LegendPosition, c.legend);
    EXPECT_EQ(chart.MarksStyle, c.marks);
    EXPECT_EQ(chart.BarShape, c.bar);
    EXPECT_EQ(chart.PointShape, c.point);
  }
}

// A zero point width gives 4 while a height of 7 is kept, so the two are treated separately. A
// negative row limit becomes 0, the same as no limit, and a bar origin of 0 means that no origin
// is used.
TEST(ChartSettings, NumbersMapToSettings) {
  TGraphMasterItem definition;
  definition.graphtype = kGantt;
  definition.graphbarorigin = 0;
  definition.graphpointwidth = 0;
  definition.graphpointheight = 7;
  definition.graphlegendmaxrows = -3;
  TChartGenerator chart;
  chart.ApplyDefinition(definition);
  EXPECT_EQ(chart.Kind, TChartKind::Gantt);
  EXPECT_FALSE(chart.BarUseOrigin);
  EXPECT_EQ(chart.PointWidth, 4);
  EXPECT_EQ(chart.PointHeight, 7);
  EXPECT_EQ(chart.LegendMaxRows, 0);
  definition.graphbarorigin = 25;
  // The same generator takes the definition a second time, so applying one must replace the
  // earlier settings instead of relying on a new object.
  chart.ApplyDefinition(definition);
  EXPECT_TRUE(chart.BarUseOrigin);
  EXPECT_EQ(chart.BarOrigin, 25);
}

// Spaces around a number are ignored, "120.4" gives 120, and a side that is too long is cut to the
// maximum while the call still succeeds. If the width is refused, the height is not taken over
// either, although "300" is valid on its own.
TEST(ChartSettings, SizeTexts) {
  struct TSizeCase {
    const char* width;
    const char* height;
    bool ok;
    int w, h;
  };
  const std::vector<TSizeCase> cases = {
      {"400", "300", true, 400, 300},
      {" 250 ", "120.4", true, 250, 120},
      {"100000", "50", true, TChartGenerator::kMaxPictureSide, 50},
      {"0", "300", false, 10, 10},
      {"-40", "300", false, 10, 10},
      {"", "300", false, 10, 10},
      {"wide", "300", false, 10, 10}};
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.width);
    TChartGenerator chart;
    // A start value that no case asks for, so an untouched side can be told from one that was set.
    chart.Width = chart.Height = 10;
    EXPECT_EQ(chart.SetSize(c.width, c.height), c.ok);
    EXPECT_EQ(chart.Width, c.w);
    EXPECT_EQ(chart.Height, c.h);
  }
}

// Demo pictures of every type for looking at; run with
// --gtest_also_run_disabled_tests and ORVANDEL_CHART_DEMO_DIR set.
TEST(ChartDemo, DISABLED_RenderDemoCharts) {
  const char* dir = std::getenv("ORVANDEL_CHART_DEMO_DIR");
  if (dir == nullptr) GTEST_SKIP() << "ORVANDEL_CHART_DEMO_DIR not set";
  // The separator is added because the picture's name is appended directly to the folder. A
  // doubled one does no harm in a path.
  const std::string folder = std::string(dir) + "/";
  fs::create_directories(folder);
  const std::vector<std::string> regions = {"North", "South", "East", "West", "Central"};
  const std::vector<std::string> sales = {"48200", "31500", "27800", "39900", "15400"};
  const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::vector<std::string> revenue = {"182000", "167500", "198300", "211000",
                                            "225400", "241800", "232100", "219900",
                                            "248700", "263500", "281200", "312900"};
  // Long names and several scripts, including an emoji outside the basic plane, show how the text
  // drawing copes with them. The eight names pair by position with the eight order counts.
  const std::vector<std::string> customers = {
      "Acme Trading Ltd",          "Brightside Foods",  "Carter & Sons",
      "Łódź Logistyka",            "Ελένη Κήποι",       "東京 商事 😀",
      "Granite Building Supplies", "مقهى الميناء"};
  const std::vector<std::string> orders = {"34", "21", "45", "12", "28", "39", "17", "25"};
  const std::vector<std::string> tasks = {"Requirements", "Design",   "Build",
                                          "Testing",      "Training", "Go-live"};
  const std::vector<std::string> starts = {"1", "8", "15", "34", "40", "46"};
  const std::vector<std::string> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const std::vector<std::string> visits = {"1240", "1580", "1495", "1720", "1650", "880", "760"};

  std::vector<std::string> dailyValues, dailyLabels;
  for (int day = 1; day <= 31; ++day) {
    // Gives uneven but repeatable values with a dip on every seventh day: day 1 gives 400 + 37 =
    // 437, day 7 gives 400 + 259 % 250 - 180 = 229.
    dailyValues.push_back(std::to_string(400 + (day * 37) % 250 - (day % 7 == 0 ? 180 : 0)));
    // Single-digit days get a leading zero, so all 31 labels have the same length.
    dailyLabels.push_back((day < 10 ? "2024-03-0" : "2024-03-") + std::to_string(day));
  }

  // Width and height come last with defaults, so only the demos of another size have to state
  // them.
  struct TDemo {
    const char* file;
    int type;
    std::vector<std::string> values, labels;
    std::function<void(TGraphMasterItem&)> setup;
    const char* width = "400";
    const char* height = "300";
  };
  const std::vector<TDemo> demos = {
      {"pie", kPie, sales, regions,
       [](TGraphMasterItem& d) {
         d.graphheader = "Sales by region";
         d.graphlegend = true;
         d.graphmarks = true;
         d.graphmarkstype = "percent";
         d.graphpieexplode = 12;
         d.graphpiecircular = true;
       }},
      {"pie3d", kPie, sales, regions,
       [](TGraphMasterItem& d) {
         d.graphheader = "Sales by region";
         d.graphfooter = "Fiscal year 2024";
         d.graph3D = true;
         d.graph3Dpercent = 60;
         d.graphmarks = true;
         d.graphmarkstype = "labelandpercent";
         d.graphpiecircular = true;
       }},
      {"bar", kBar, revenue, months,
       [](TGraphMasterItem& d) {
         d.graphheader = "Monthly revenue";
         d.graphfooter = "All figures in EUR";
         d.graphfooteralign = "right";
       }},
      {"bar3d", kBar, sales, regions,
       [](TGraphMasterItem& d) {
         d.graphheader = "Sales by region";
         d.graph3D = true;
         d.graph3Dpercent = 50;
         d.graphorthogonal = true;
         d.graphbarcolour = true;
         d.graphmarks = true;
         d.graphmarkstype = "value";
       }},
      {"bar-cylinder", kBar, sales, regions,
       [](TGraphMasterItem& d) {
         d.graphheader = "Sales by region";
         d.graph3D = true;
         d.graph3Dpercent = 40;
         d.graphbarshape = "cylinder";
         d.graphlegend = true;
         d.graphbarcolour = true;
       }},
      {"bar-pyramid", kBar, orders, customers,
       [](TGraphMasterItem& d) {
         d.graphheader = "Orders per customer";
         d.graphheaderalign = "left";
         d.graph3D = true;
         d.graph3Dpercent = 30;
         d.graphbarshape = "pyramid";
       }},
      {"bar-arrow",
       kBar,
       {"12", "-8", "15", "4", "-3", "9"},
       {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6"},
       [](TGraphMasterItem& d) {
         d.graphheader = "Change against plan (%)";
         d.graphbarshape = "arrow";
         d.graphbarcolour = true;
         d.graphmarks = true;
         d.graphmarkstype = "value";
       }},
      {"line", kLine, revenue, months,
       [](TGraphMasterItem& d) {
         d.graphheader = "Monthly revenue";
         d.graphlinepoints = true;
         d.graphmarks = true;
         d.graphmarkstype = "value";
       }},
      {"line3d", kLine, revenue, months,
       [](TGraphMasterItem& d) {
         d.graphheader = "Monthly revenue";
         d.graph3D = true;
         d.graph3Dpercent = 35;
         d.graphlinestair = true;
       }},
      {"point", kPoint, orders, customers,
       [](TGraphMasterItem& d) {
         d.graphheader = "Orders per customer";
         d.graphpointshape = "circle";
         d.graphpointwidth = 6;
         d.graphpointheight = 6;
         d.graphlegend = true;
         d.graphlegendalign = "bottom";
         d.graphlegendmaxrows = 2;
       }},
      {"point3d", kPoint, orders, customers,
       [](TGraphMasterItem& d) {
         d.graphheader = "Orders per customer";
         d.graphpointshape = "diamond";
         d.graphpointwidth = 7;
         d.graphpointheight = 7;
         d.graph3D = true;
         d.graph3Dpercent = 40;
       }},
      {"gantt", kGantt, starts, tasks,
       [](TGraphMasterItem& d) {
         d.graphheader = "Project plan (start day)";
         d.graphmarks = true;
         d.graphmarkstype = "value";
       }},
      {"gantt3d", kGantt, starts, tasks,
       [](TGraphMasterItem& d) {
         d.graphheader = "Project plan (start day)";
         d.graph3D = true;
         d.graph3Dpercent = 30;
         d.graphlegend = true;
       }},
      {"area", kArea, visits, days,
       [](TGraphMasterItem& d) {
         d.graphheader = "Website visits";
         d.graphlegend = true;
         d.graphlegendalign = "top";
       }},
      {"area-stairs", kArea, visits, days,
       [](TGraphMasterItem& d) {
         d.graphheader = "Website visits";
         d.graphareastair = true;
         d.graphareacolour = true;
       }},
      {"area3d", kArea, visits, days,
       [](TGraphMasterItem& d) {
         d.graphheader = "Website visits";
         d.graph3D = true;
         d.graph3Dpercent = 40;
       }},
      {"crowded-bar", kBar, dailyValues, dailyLabels,
       [](TGraphMasterItem& d) { d.graphheader = "Daily orders, March"; }},
      {"crowded-line", kLine, dailyValues, dailyLabels,
       [](TGraphMasterItem& d) {
         d.graphheader = "Daily orders, March";
         d.graphlegend = true;
         d.graphlegendmaxrows = 8;
       }},
      {"small-pie", kPie, sales, regions,
       [](TGraphMasterItem& d) {
         d.graphheader = "Sales by region";
         d.graphlegend = true;
         d.graphmarks = true;
         d.graphmarkstype = "value";
       },
       "200", "150"},
      {"wide-bar",
       kBar,
       {"-1250.5", "830", "2210.25", "-310"},
       {"Returns", "Services", "Products", "Fees"},
       [](TGraphMasterItem& d) {
         d.graphheader = "Net result by line";
         d.graphbarcolour = true;
         d.graphmarks = true;
         d.graphmarkstype = "labelandvalue";
         d.graphlegend = true;
         d.graphlegendalign = "right";
       },
       "600",
       "220"},
  };
  for (const TDemo& demo : demos) {
    SCOPED_TRACE(demo.file);
    TGraphMasterItem definition;
    definition.graphtype = demo.type;
    demo.setup(definition);
    // The file name comes from the demo, so each needs its own or it would write over another's
    // picture. Only the success of the drawing is tested; how the chart looks is left to the
    // viewer.
    EXPECT_TRUE(DrawGraph(definition, Item(demo.width, demo.height), demo.values, demo.labels,
                          demo.file, folder));
  }
}

}  // namespace
}  // namespace orv
