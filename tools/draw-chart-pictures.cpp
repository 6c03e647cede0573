// Draws the designer's chart pictures with the report engine's own chart
// generator and writes them into a www folder:
//
//   chart-pie.png, chart-bar.png, chart-line.png, chart-point.png,
//   chart-area.png   the graph editor's type pictures, 60 x 60
//
// The layout view's stand-in for graph items, Chart-Pie.png, stays with
// draw-designer-pictures: it needs a transparent background to sit on any
// section colour, and the chart generator paints on white.
//
// Usage: draw-chart-pictures WWW-FOLDER
// The pictures are drawn from fixed values, so every run on a machine with
// the same fonts writes the same files; the committed ones come from it.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ChartGenerator.h"

namespace {

using orv::TChartGenerator;
using orv::TChartKind;

struct TPicture {
  const char* file;
  TChartKind kind;
  int side;
  std::vector<std::string> values;
};

// Few points with a clear shape read best at this size; no titles, legend or
// marks.
const TPicture kPictures[] = {
    {"chart-pie.png", TChartKind::Pie, 60, {"38", "26", "21", "15"}},
    {"chart-bar.png", TChartKind::Bar, 60, {"3", "5", "4", "7"}},
    {"chart-line.png", TChartKind::Line, 60, {"2", "5", "3", "7", "6"}},
    {"chart-point.png", TChartKind::Point, 60, {"3", "6", "2", "5", "7"}},
    {"chart-area.png", TChartKind::Area, 60, {"2", "4", "3", "6", "5"}},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw-chart-pictures WWW-FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  int failures = 0;
  for (const TPicture& picture : kPictures) {
    TChartGenerator chart;
    chart.Kind = picture.kind;
    chart.Width = chart.Height = picture.side;
    chart.Values = picture.values;
    chart.BarColourEachPoint = true;
    chart.LinePointers = true;
    chart.PointShape = orv::TPointShape::Circle;
    chart.PointWidth = chart.PointHeight = 3;
    chart.Format = orv::TPictureFormat::Png;
    chart.FileName = folder + picture.file;
    if (chart.Draw()) {
      std::printf("%s\n", chart.FileName.c_str());
    } else {
      std::fprintf(stderr, "draw-chart-pictures: %s: %s\n", chart.FileName.c_str(),
                   chart.LastError.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
