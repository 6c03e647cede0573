// Chart pictures of graph items: one series of a graph definition's type
// (pie, bar, line, point, Gantt or area) drawn with cairo on white and saved
// as a JPEG file (quality 85) in the session folder, or as a PNG file where
// sharp lines matter more than size (the designer's live preview and its
// chart-type pictures).
//
// Contract:
// - A TChartGenerator is filled (ApplyDefinition, SetSize, Values, Labels,
//   FileName) and drawn once; it belongs to one thread.
// - Values convert with TextToFloat; those that do not convert are skipped.
//   Without any point, or for a type outside the six, nothing is written.
// - The picture is encoded in memory and written atomically, so a failed
//   write leaves no half-written file; failures are returned (LastError says
//   why), never thrown.
// - Gantt points have no end value: each point is a bar on its own row that
//   starts at the value and lasts one eighth of the span of the values (a
//   tenth of the value, at least 1, when all values are equal).
// - Pies start at twelve o'clock and run clockwise; marks of the "legend"
//   style read like "label and value"; "x value" marks give the point's
//   zero-based position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace orv {

class TGraphMasterItem;
class TWRGraphField;

enum class TChartKind { None, Pie, Bar, Line, Point, Gantt, Area };
enum class TPictureFormat { Jpeg, Png };
enum class TChartAlign { Left, Centre, Right };
enum class TLegendPosition { Left, Right, Top, Bottom };
enum class TMarksStyle {
  Label,
  Value,
  Percent,
  LabelAndPercent,
  LabelAndValue,
  Legend,
  PercentTotal,
  LabelAndPercentTotal,
  XValue
};
enum class TBarShape { Rectangle, Pyramid, Cylinder, Arrow };
enum class TPointShape { Rectangle, Circle, Triangle, Cross, DiagonalCross, Star };

struct TChartPoint {
  double value = 0;
  std::string label;
};

// The series colours, a 10-colour qualitative palette; the index wraps.
// 0xRRGGBB.
[[nodiscard]] uint32_t ChartPaletteColour(int index);

class TChartGenerator {
 public:
  static constexpr int kJpegQuality = 85;
  // Larger item sizes are drawn at this size (the browser scales the picture).
  static constexpr int kMaxPictureSide = 4096;

  // The picture.
  std::string FileName;
  TPictureFormat Format = TPictureFormat::Jpeg;
  int Width = 400, Height = 300;
  TChartKind Kind = TChartKind::None;
  std::vector<std::string> Values, Labels;

  // Title and foot.
  std::string Title, Foot;
  TChartAlign TitleAlign = TChartAlign::Centre, FootAlign = TChartAlign::Centre;

  // 3D view.
  bool View3D = false;
  int Depth3DPercent = 100;  // 1..100
  bool Orthogonal = false;

  // Legend; LegendMaxRows 0 means as many rows as fit.
  bool LegendVisible = false;
  TLegendPosition LegendPosition = TLegendPosition::Right;
  int LegendMaxRows = 0;

  // Point marks.
  bool MarksVisible = false;
  TMarksStyle MarksStyle = TMarksStyle::Label;

  // Pie.
  bool PieCircular = false;
  int PieExplodeBiggest = 0;  // percent of the radius
  int PieRotation = 0;        // degrees, clockwise from twelve o'clock

  // Bar.
  bool BarColourEachPoint = false;
  TBarShape BarShape = TBarShape::Rectangle;
  bool BarUseOrigin = false;
  double BarOrigin = 0;

  // Line.
  bool LineColourEachPoint = false, LineStairs = false, LinePointers = false;

  // Point: marker half-sizes in pixels.
  TPointShape PointShape = TPointShape::Rectangle;
  int PointWidth = 4, PointHeight = 4;

  // Area.
  bool AreaColourEachPoint = false, AreaStairs = false;

  std::string LastError;
  // Glyphs of the last drawing's texts that no installed font has (drawn as
  // boxes).
  int UnknownGlyphs = 0;

  // Maps the settings of a graph definition onto the fields above.
  void ApplyDefinition(const TGraphMasterItem& definition);
  // The item's width and height texts in pixels; false (size unchanged) when
  // either is not a positive number. Sizes above kMaxPictureSide are capped.
  [[nodiscard]] bool SetSize(const std::string& width, const std::string& height);
  // The points of Values in order, each with the label at its position.
  [[nodiscard]] std::vector<TChartPoint> Points() const;
  // Draws the chart and writes FileName; false when there is no point, the
  // kind draws nothing, or the picture cannot be encoded or written.
  [[nodiscard]] bool Draw();
  // Draws the chart into data, encoded in Format; the same failures as Draw
  // except the writing.
  [[nodiscard]] bool Encode(std::string& data);
  // Draws the chart into rgb (Height rows of Width * 3 bytes); the same
  // failures as Draw except the writing.
  [[nodiscard]] bool Render(std::vector<uint8_t>& rgb);
  // Draws the chart onto cr as paths and text, its top left corner at the
  // origin of cr's user space, Width by Height units (a PDF page keeps it as
  // vector graphics), on any cairo surface; the same failures as Render.
  [[nodiscard]] bool Paint(cairo_t* cr);

 private:
  // The points to draw; false (LastError set) when there is nothing to draw
  // or the size is out of range.
  [[nodiscard]] bool Drawable(std::vector<TChartPoint>& points);
};

// Draws one graph item: the picture sessionFolder + pictureName + ".jpg" of
// the item's size from the definition's settings and the given values and
// labels. True when the file was written.
[[nodiscard]] bool DrawGraph(const TGraphMasterItem& definition, const TWRGraphField& item,
                             const std::vector<std::string>& values,
                             const std::vector<std::string>& labels, const std::string& pictureName,
                             const std::string& sessionFolder);

}  // namespace orv
