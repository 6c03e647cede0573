/*
 * Draws a business chart (pie, bar, line, area, point or Gantt) from value and label texts and
 * stores it as a JPEG or PNG picture. Control runs from DrawGraph, which sets up a
 * TChartGenerator, through Draw and Encode to Render, where a TChartPainter paints on a cairo
 * surface whose pixels are then copied to packed RGB for the encoder. The painter works in a fixed
 * order: title, foot and legend each take their room from one shrinking area, and the chart fills
 * what is left. Scale, plot rectangle and depth must be set before anything is projected or drawn
 * with them. Failures come back as false with the reason in LastError.
 */
#include "engine/ChartGenerator.h"

#include <cairo.h>
#include <pango/pangocairo.h>
// clang-format off
#include <cstdio>  // libjpeg's header needs FILE and size_t declared first
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/TextEncoding.h"
#include "model/WrenReport.h"

namespace orv {

namespace {

constexpr double kPi = std::numbers::pi;

// A modern qualitative palette: distinct hues of similar weight that stay
// apart in print and for the common colour-vision deficiencies.
constexpr std::array<uint32_t, 10> kPalette = {0x4E79A7, 0xF28E2B, 0xE15759, 0x76B7B2, 0x59A14F,
                                               0xEDC948, 0xB07AA1, 0xFF9DA7, 0x9C755F, 0xBAB0AC};

// The chart's face; Pango takes every character it lacks (CJK, emoji) from
// the faces fontconfig falls back to, and lays out right-to-left text in its
// order.
constexpr const char* kFontFamily = "DejaVu Sans";

// ---- Colours -----------------------------------------------------------------

struct TRgb {
  double r = 0, g = 0, b = 0;
};

// Splits 0xRRGGBB into cairo's range of 0 to 1. The first palette entry, 0x4E79A7, has the bytes
// 78, 121 and 167 and becomes about 0.31, 0.47 and 0.65.
TRgb FromHex(uint32_t value) {
  return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}
TRgb Darken(TRgb c, double factor) { return {c.r * factor, c.g * factor, c.b * factor}; }
// Blends linearly: t = 0 gives a and t = 1 gives b. Mixing with white at 0.35 moves each channel
// 35 percent of the way to 1.
TRgb Mix(TRgb a, TRgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

const TRgb kWhite{1, 1, 1};
const TRgb kTitleText = FromHex(0x222222);
const TRgb kText = FromHex(0x333333);
const TRgb kMutedText = FromHex(0x666666);
const TRgb kGrid = FromHex(0xE3E3E3);
const TRgb kAxis = FromHex(0x9A9A9A);
const TRgb kBorder = FromHex(0xD2D2D2);
const TRgb kWall = FromHex(0xF6F6F6);
const TRgb kSideWall = FromHex(0xEDEDED);

void SetColour(cairo_t* cr, TRgb c, double alpha = 1) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// ---- Geometry ----------------------------------------------------------------

struct TPt {
  double x = 0, y = 0;
};

// An upright rectangle with y growing downwards, so Bottom is the larger y. Intersects compares
// strictly, which lets two rectangles share an edge without counting as overlapping.
struct TRect {
  double x = 0, y = 0, w = 0, h = 0;
  [[nodiscard]] double Right() const { return x + w; }
  [[nodiscard]] double Bottom() const { return y + h; }
  [[nodiscard]] bool Intersects(const TRect& o) const {
    return x < o.Right() && o.x < Right() && y < o.Bottom() && o.y < Bottom();
  }
};

void RoundedRect(cairo_t* cr, const TRect& r, double radius) {
  // A radius above half the shorter side would make the corner arcs cross, and a negative one is
  // no use to cairo, so it is held between the two.
  radius = std::max(0.0, std::min(radius, std::min(r.w, r.h) / 2));
  // Starting a sub-path keeps cairo from joining the first arc to a leftover current point with a
  // line. Unlike PolygonPath, this does not discard a path that is already there.
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.Right() - radius, r.y + radius, radius, -kPi / 2, 0);
  cairo_arc(cr, r.Right() - radius, r.Bottom() - radius, radius, 0, kPi / 2);
  cairo_arc(cr, r.x + radius, r.Bottom() - radius, radius, kPi / 2, kPi);
  cairo_arc(cr, r.x + radius, r.y + radius, radius, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// Replaces the current path with the closed polygon and leaves filling or stroking to the caller.
// An empty list leaves an empty path.
void PolygonPath(cairo_t* cr, const std::vector<TPt>& points) {
  cairo_new_path(cr);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i == 0)
      cairo_move_to(cr, points[i].x, points[i].y);
    else
      cairo_line_to(cr, points[i].x, points[i].y);
  }
  cairo_close_path(cr);
}

// ---- Texts -------------------------------------------------------------------

// Report texts are UTF-8 that Pango can draw: an ill-formed sequence shows
// as U+FFFD, and control characters, which would show as missing glyphs or
// break lines, as spaces.
std::string DrawableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = NextCodePoint(text, i);
    // Covers the C0 controls, DEL with the C1 controls, and the Unicode line and paragraph
    // separators. "A", newline, "B" becomes "A B", so a label stays one line and the first
    // baseline is its only one.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029)
      out += ' ';
    else
      AppendUtf8(out, c);
  }
  return out;
}

// Numbers as a reader expects them: thousands separated, at most two
// decimals, none for whole numbers.
std::string FormatValue(double value) {
  // Beyond 15 digits the digits are noise; mantissa and exponent stay short.
  if (std::fabs(value) >= 1e15) return FloatToStr(value);
  // The whole-number test comes first so that 1234 uses the picture without a decimal part, while
  // 1234.5 goes on to the one with optional decimals.
  if (value == std::floor(value)) return FormatFloat("#,##0", value);
  return FormatFloat("#,##0.##", value);
}

// A zero total gives 0 instead of a division by zero. MarkText passes the size of a value and the
// sum of all sizes, so the shares of a chart add up to 100 apart from rounding.
std::string FormatPercent(double part, double total) {
  const double percent = total != 0 ? part / total * 100 : 0;
  return FormatFloat("#,##0.#", percent) + "%";
}

// The size is in picture pixels, not points, because UseFont sets it as an absolute size.
struct TFont {
  double size = 11;
  bool bold = false;
  bool italic = false;
};

// ---- Axis scales ---------------------------------------------------------------

struct TScale {
  // One axis: the range lo to hi, cut into equal steps, and the decimals its labels need. ValueX
  // and ValueY divide by hi - lo, so hi must stay above lo.
  double lo = 0, hi = 1, step = 1;
  int decimals = 0;

  // Counts intervals, not marks: 0 to 100 in steps of 20 gives 5, and the loops run from 0 to 5
  // inclusive to draw six ticks. The limits of 1 and 50 bound those loops even for an odd scale.
  [[nodiscard]] int TickCount() const {
    const double n = std::round((hi - lo) / step);
    return std::isfinite(n) ? static_cast<int>(std::clamp(n, 1.0, 50.0)) : 1;
  }
  [[nodiscard]] double Tick(int i) const { return lo + step * i; }
  // Gives every tick of a scale the same number of decimals, so that 0.5 and 1.0 line up. Very
  // large values change to the short float form, as in FormatValue.
  [[nodiscard]] std::string Label(double value) const {
    if (std::fabs(value) < step * 1e-9) value = 0;  // no "-0" from rounding noise
    if (std::fabs(value) >= 1e15) return FloatToStr(value);
    std::string picture = "#,##0";
    if (decimals > 0) picture += "." + std::string(static_cast<size_t>(decimals), '0');
    return FormatFloat(picture, value);
  }
};

// Round steps of 1, 2, 2.5 or 5 times a power of ten covering min..max with
// about `ticks` intervals.
TScale NiceScale(double min, double max, int ticks) {
  // Written as a negation so that a NaN also lands here. Equal values are spread to give the axis
  // a length: 50 becomes 45 to 55, and 0 becomes -1 to 1.
  if (!(max > min)) {
    const double spread = min == 0 ? 1 : std::fabs(min) * 0.1;
    min -= spread;
    max += spread;
  }
  ticks = std::max(ticks, 1);
  const double raw = (max - min) / ticks;
  TScale scale;
  // A step that is infinite or has vanished to zero cannot go through the logarithm below, so the
  // range is then used as it is, with a single interval.
  if (!std::isfinite(raw) || raw <= 0) {
    scale.lo = min;
    scale.hi = max;
    scale.step = max - min;
    return scale;
  }
  // The magnitude is the power of ten at or below the raw step, which leaves normal between 1 and
  // 10. For 0 to 87 with 5 ticks, raw is 17.4, magnitude 10 and normal 1.74, so nice becomes 2 and
  // the step 20. The scale then runs from 0 to 100.
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normal = raw / magnitude;
  double nice = 10;
  if (normal <= 1)
    nice = 1;
  else if (normal <= 2)
    nice = 2;
  else if (normal <= 2.5)
    nice = 2.5;
  else if (normal <= 5)
    nice = 5;
  scale.step = nice * magnitude;
  // The ends move outwards to multiples of the step. The small nudge absorbs division noise: 0.3 /
  // 0.1 comes out just under 3, and a bare floor would start the axis one whole step too low.
  scale.lo = std::floor(min / scale.step + 1e-9) * scale.step;
  scale.hi = std::ceil(max / scale.step - 1e-9) * scale.step;
  if (!(scale.hi > scale.lo)) scale.hi = scale.lo + scale.step;
  // The decimals follow from the power of ten in the step: 0.2 needs one and 20 needs none, after
  // the clamp. A step of the 2.5 family needs one more, so 0.25 gets two.
  int decimals = static_cast<int>(-std::floor(std::log10(scale.step) + 1e-9));
  if (nice == 2.5) ++decimals;
  scale.decimals = std::clamp(decimals, 0, 8);
  return scale;
}

// ---- The painter -------------------------------------------------------------

struct TLegendEntry {
  // One legend line, already cut to its width by LayoutLegend, so that DrawLegend can show it
  // without measuring for fit again.
  TRgb colour;
  std::string text;   // UTF-8
  std::string value;  // UTF-8, may be empty
};

// Everything about one drawing: the generator's settings, the points and
// the cairo context, with the layout steps in order.
class TChartPainter {
 public:
  // Takes the points by value because it limits them and cleans their labels in place. The
  // generator is kept by reference and must outlive the painter, as must the cairo context.
  TChartPainter(cairo_t* cr, const TChartGenerator& chart, std::vector<TChartPoint> points)
      : cr_(cr), chart_(chart), points_(std::move(points)) {
    const double side = std::min(chart.Width, chart.Height);
    // Text grows with the picture's area, so wide and flat pictures keep
    // readable labels.
    base_ =
        std::clamp(std::sqrt(static_cast<double>(chart.Width) * chart.Height) / 30.0, 8.0, 15.0);
    // A picture of 400 by 300 gets a base text size of about 11.5 and a margin of 10.5 pixels.
    // Most paddings and gaps below are multiples of base_, so they grow with the text.
    margin_ = std::clamp(side * 0.035, 4.0, 16.0);
    for (TChartPoint& p : points_) {
      // Keeps every difference of two values finite.
      p.value = std::clamp(p.value, -1e300, 1e300);
      p.label = DrawableText(p.label);
    }
    // The loop is separate because it must add up the limited values. Points of 30 and -10 give a
    // total_ of 40 and a sum_ of 20.
    for (const TChartPoint& p : points_) {
      total_ += std::fabs(p.value);
      sum_ += p.value;
    }
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    // Without metric hinting, text widths are not rounded to whole pixels, so the widths measured
    // during layout match the turned labels as well.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    layout_ = pango_cairo_create_layout(cr_);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout_), options);
    // The layout already exists when its context gets the font options, and Pango requires this
    // call before it takes up such a change.
    pango_layout_context_changed(layout_);
    cairo_font_options_destroy(options);
    font_ = pango_font_description_new();
    pango_font_description_set_family(font_, kFontFamily);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  }
  // Frees only what the constructor made. The cairo context belongs to Render, which ends the
  // painter's scope before it destroys the context.
  ~TChartPainter() {
    pango_font_description_free(font_);
    g_object_unref(layout_);
  }
  // A copy would free the same Pango objects a second time.
  TChartPainter(const TChartPainter&) = delete;
  TChartPainter& operator=(const TChartPainter&) = delete;

  void Paint();

 private:
  // Fonts and text.
  void UseFont(const TFont& font);
  // Measures in the font last set by UseFont and leaves the text in the layout, which ShowText
  // relies on.
  [[nodiscard]] double TextWidth(const std::string& text);
  [[nodiscard]] double LineHeight();
  [[nodiscard]] double Ascent();
  // The text cut to maxWidth with an ellipsis.
  [[nodiscard]] std::string Fit(const std::string& text, double maxWidth);
  void ShowText(double x, double baseline, const std::string& text, TChartAlign align);

  // The fonts are fixed multiples of base_. A caller must pass one to UseFont before it measures
  // or draws, and must do so again after another method may have changed it.
  [[nodiscard]] TFont TitleFont() const { return {base_ * 1.35, true, false}; }
  [[nodiscard]] TFont FootFont() const { return {base_ * 0.95, false, true}; }
  [[nodiscard]] TFont LabelFont() const { return {base_ * 0.92, false, false}; }
  [[nodiscard]] TFont MarkFont() const { return {base_ * 0.85, false, false}; }

  [[nodiscard]] TRgb PointColour(size_t i) const;
  [[nodiscard]] std::string MarkText(size_t i) const;
  [[nodiscard]] std::string LegendText(size_t i) const;

  void DrawTitleAndFoot(TRect& area);
  void LayoutLegend(TRect& area);
  void DrawLegend();
  void DrawLegendSwatch(const TRect& box, TRgb colour);

  // 3D: the depth vector of the back plane and, off the orthogonal view, a
  // slight perspective towards the plot's centre.
  void SetupDepth(const TRect& area);
  // Maps a point of the plot plane to the picture; z runs from 0 at the front to 1 at the back.
  [[nodiscard]] TPt Project(double x, double y, double z) const;
  [[nodiscard]] bool FaceVisible(TPt a, TPt b, bool clockwise) const;
  void DrawPrism(const std::vector<TPt>& front, double z0, double z1, TRgb colour);

  // Marks: small rounded callouts, skipped where they would overlap.
  enum class TSide { Above, Below, Right };
  void DrawMark(double x, double y, const std::string& text, TSide side);
  void DrawMarkBox(const TRect& box, const std::string& text);

  void DrawPie(const TRect& area);
  void DrawCartesian(const TRect& area);
  void DrawGantt(const TRect& area);
  void DrawWalls();
  void DrawCategoryLabels(double baseline, double bottom);

  void DrawBar(size_t i);
  void DrawLine();
  void DrawArea();
  void DrawPoints();
  void DrawMarker(TPt centre, double hw, double hh, TPointShape shape, TRgb colour);
  [[nodiscard]] std::vector<TPt> MarkerOutline(TPt centre, double hw, double hh,
                                               TPointShape shape) const;

  // The scale's hi lies at the top of the plot, as y grows downwards. With a scale of 0 to 100 and
  // a plot from y = 20 with height 200, the value 25 lands at 20 + 200 * 0.75 = 170.
  [[nodiscard]] double ValueY(double v) const {
    return plot_.y + plot_.h * (scale_.hi - v) / (scale_.hi - scale_.lo);
  }
  [[nodiscard]] double ValueX(double v) const {
    return plot_.x + plot_.w * (v - scale_.lo) / (scale_.hi - scale_.lo);
  }
  // Gives the middle of a slot: with the plot starting at 50 and slots of 40, point 0 sits at 70
  // and point 1 at 110.
  [[nodiscard]] double SlotX(size_t i) const { return plot_.x + slot_ * (i + 0.5); }

  // The layout puts text in the current font; Ascent and LineHeight are the
  // font's own, so a line of text takes the same room whatever it holds.
  void SetText(const std::string& text);

  // Borrowed from Render, while the layout and the font description below are owned.
  cairo_t* cr_;
  PangoLayout* layout_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  // Metrics of the current font in pixels, refreshed by UseFont and zero before its first call.
  double ascent_ = 0, descent_ = 0;
  const TChartGenerator& chart_;
  std::vector<TChartPoint> points_;
  // total_ adds the sizes of the values and is the base of the percentages and pie angles; sum_
  // adds them with their signs and is the figure shown after "of" in marks.
  double total_ = 0, sum_ = 0;
  double base_ = 11, margin_ = 8;

  // Filled by LayoutLegend and read by DrawLegend. An empty list means that no legend is drawn,
  // either because none was wanted or because there was no room.
  std::vector<TLegendEntry> legend_;
  TRect legendBox_;
  int legendRows_ = 0, legendColumns_ = 1;
  bool legendHorizontal_ = false;
  double legendColumnWidth_ = 0, legendValueWidth_ = 0;

  bool depth_ = false;
  // The shift from the front plane to the back one. depthX_ points right and depthY_ is negative,
  // thus upwards; both stay 0 in a flat chart, which lets Project leave points unmoved.
  double depthX_ = 0, depthY_ = 0, perspective_ = 0;
  // The centre of the plot, towards which Project pulls distant points. It is set after plot_ and
  // before the first projection.
  TPt vanishing_;

  // The front plane of the plot, without the room taken by the depth, the labels or the ticks.
  TRect plot_;
  TScale scale_;
  double slot_ = 1;
  // Boxes of the callouts already drawn by DrawMark, in drawing order, so an earlier point keeps
  // its mark when a later one would cover it.
  std::vector<TRect> markBoxes_;
};

// Sets the font for all measuring and drawing that follows. The line metrics come from the font
// itself and not from a text, so rows keep an even height.
void TChartPainter::UseFont(const TFont& font) {
  pango_font_description_set_style(font_, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(font_, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font_, font.size * PANGO_SCALE);
  pango_layout_set_font_description(layout_, font_);
  PangoFontMetrics* metrics =
      pango_context_get_metrics(pango_layout_get_context(layout_), font_, nullptr);
  ascent_ = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  descent_ = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
}

void TChartPainter::SetText(const std::string& text) {
  // The length is passed explicitly because Pango would otherwise look for a terminating zero; -1
  // is its value for that case.
  pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
}

double TChartPainter::TextWidth(const std::string& text) {
  // An empty text returns early and leaves the previous text in the layout, which is why ShowText
  // turns empty texts away before it measures.
  if (text.empty()) return 0;
  SetText(text);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

double TChartPainter::LineHeight() { return ascent_ + descent_; }

double TChartPainter::Ascent() { return ascent_; }

// Shortens from the end, one character at a time, measuring the ellipsis along with what is left.
// If not even the ellipsis fits, the result is empty, and ShowText then draws nothing.
std::string TChartPainter::Fit(const std::string& text, double maxWidth) {
  maxWidth += 0.01;  // widths measured for the same text must fit again
  if (TextWidth(text) <= maxWidth) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";
  std::string cut = text;
  while (!cut.empty()) {
    // Back by one whole UTF-8 character.
    size_t end = cut.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80) --end;
    // Trailing spaces go together with the character, so "Net sales" cut inside its second word
    // can end as "Net" with the ellipsis directly after it.
    cut.resize(end);
    while (!cut.empty() && cut.back() == ' ') cut.pop_back();
    if (TextWidth(cut + kEllipsis) <= maxWidth) return cut + kEllipsis;
  }
  return TextWidth(kEllipsis) <= maxWidth ? kEllipsis : "";
}

// Draws one line with its baseline at the given height; x is the left edge, centre or right edge
// of the text according to align. The colour is the context's current source.
void TChartPainter::ShowText(double x, double baseline, const std::string& text,
                             TChartAlign align) {
  if (text.empty()) return;
  const double width = TextWidth(text);  // and the text in the layout
  if (align == TChartAlign::Centre)
    x -= width / 2;
  else if (align == TChartAlign::Right)
    x -= width;
  // The layout's top left corner, from the baseline of its first line; the
  // transformation may have turned since the layout was made.
  pango_cairo_update_layout(cr_, layout_);
  // cairo places a layout by its top left corner, so the distance from there to the baseline is
  // taken off. Lines in different fallback fonts therefore still share a baseline.
  const double layoutBaseline =
      static_cast<double>(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
  cairo_move_to(cr_, x, baseline - layoutBaseline);
  pango_cairo_show_layout(cr_, layout_);
  // Drops the current point left by the move, which a following arc would otherwise connect to.
  cairo_new_path(cr_);
}

// Charts without a colour per point use palette entry 0 throughout, and point charts belong to
// these through the default case. With colours per point the palette repeats: point 12 takes entry
// 2.
TRgb TChartPainter::PointColour(size_t i) const {
  bool each = false;
  switch (chart_.Kind) {
    case TChartKind::Pie:
    case TChartKind::Gantt:
      each = true;
      break;
    case TChartKind::Bar:
      each = chart_.BarColourEachPoint;
      break;
    case TChartKind::Line:
      each = chart_.LineColourEachPoint;
      break;
    case TChartKind::Area:
      each = chart_.AreaColourEachPoint;
      break;
    default:
      break;
  }
  return FromHex(ChartPaletteColour(each ? static_cast<int>(i % kPalette.size()) : 0));
}

std::string TChartPainter::LegendText(size_t i) const {
  const TChartPoint& p = points_[i];
  // An unlabelled point is named by its value. LayoutLegend checks for this case so that the value
  // does not appear twice.
  return p.label.empty() ? FormatValue(p.value) : p.label;
}

std::string TChartPainter::MarkText(size_t i) const {
  const TChartPoint& p = points_[i];
  const std::string value = FormatValue(p.value);
  // The size of the value counts, so a negative point has a positive share that matches its pie
  // slice.
  const std::string percent = FormatPercent(std::fabs(p.value), total_);
  const std::string percentTotal = percent + " of " + FormatValue(sum_);
  auto withLabel = [&](const std::string& text) {
    return p.label.empty() ? text : p.label + " " + text;
  };
  switch (chart_.MarksStyle) {
    case TMarksStyle::Value:
      return value;
    case TMarksStyle::Percent:
      return percent;
    case TMarksStyle::LabelAndPercent:
      return withLabel(percent);
    case TMarksStyle::LabelAndValue:
    case TMarksStyle::Legend:
      return withLabel(value);
    case TMarksStyle::PercentTotal:
      return percentTotal;
    case TMarksStyle::LabelAndPercentTotal:
      return withLabel(percentTotal);
    // Shows the position of the point, counted from 0, and not its label.
    case TMarksStyle::XValue:
      return std::to_string(i);
    // Leaves the switch for the shared ending, which shows the label and falls back to the value
    // for a point without one.
    case TMarksStyle::Label:
      break;
  }
  return p.label.empty() ? value : p.label;
}

// ---- Title, foot and legend ----------------------------------------------------

void TChartPainter::DrawTitleAndFoot(TRect& area) {
  auto x = [&](TChartAlign align) {
    if (align == TChartAlign::Left) return area.x;
    if (align == TChartAlign::Right) return area.Right();
    return area.x + area.w / 2;
  };
  const std::string title = DrawableText(chart_.Title);
  if (!Trim(title).empty()) {
    UseFont(TitleFont());
    const double lh = LineHeight();
    SetColour(cr_, kTitleText);
    // The anchor comes from the area's edges while Fit limits the text to its width, so a long
    // title is shortened instead of running into the margins.
    ShowText(x(chart_.TitleAlign), area.y + Ascent(), Fit(title, area.w), chart_.TitleAlign);
    area.y += lh + base_ * 0.6;
    area.h -= lh + base_ * 0.6;
  }
  const std::string foot = DrawableText(chart_.Foot);
  if (!Trim(foot).empty()) {
    UseFont(FootFont());
    const double lh = LineHeight();
    SetColour(cr_, kMutedText);
    ShowText(x(chart_.FootAlign), area.Bottom() - lh + Ascent(), Fit(foot, area.w),
             chart_.FootAlign);
    area.h -= lh + base_ * 0.5;
  }
}

// Decides the size, place and texts of the legend and takes its room from the area, but draws
// nothing. It has to run before the chart is laid out. When the legend does not fit, the area
// stays untouched and legend_ stays empty.
void TChartPainter::LayoutLegend(TRect& area) {
  if (!chart_.LegendVisible || points_.empty()) return;
  UseFont(LabelFont());
  const double lh = LineHeight();
  const double rowHeight = lh * 1.3;
  const double pad = base_ * 0.55;
  const double swatch = lh * 0.8;
  const double gap = base_ * 0.45;
  // A maximum of 0 rows means no limit, expressed as one row per point.
  const size_t limit =
      chart_.LegendMaxRows > 0 ? static_cast<size_t>(chart_.LegendMaxRows) : points_.size();
  const bool vertical = chart_.LegendPosition == TLegendPosition::Left ||
                        chart_.LegendPosition == TLegendPosition::Right;
  if (vertical) {
    // The number of whole rows that the height can hold: with 200 pixels, a padding of 6 and rows
    // of 18, 188 / 18 gives 10. Points beyond the last row are not listed.
    const size_t fit = static_cast<size_t>(std::max(0.0, (area.h - 2 * pad) / rowHeight));
    legendRows_ = static_cast<int>(std::min({points_.size(), limit, fit}));
    if (legendRows_ == 0) return;
    double textWidth = 0;
    bool values = false;
    for (int i = 0; i < legendRows_; ++i) {
      textWidth = std::max(textWidth, TextWidth(LegendText(static_cast<size_t>(i))));
      // One labelled entry among those shown is enough for a value column. Without labels,
      // LegendText is already the value and a second column would repeat it.
      values = values || !points_[static_cast<size_t>(i)].label.empty();
    }
    legendValueWidth_ = 0;
    if (values) {
      for (int i = 0; i < legendRows_; ++i)
        legendValueWidth_ = std::max(legendValueWidth_,
                                     TextWidth(FormatValue(points_[static_cast<size_t>(i)].value)));
    }
    // A side legend may use at most 42 percent of the width, so the plot keeps the larger part.
    const double maxWidth = area.w * 0.42;
    // The width needed apart from the label text: padding, swatch, gap and, where shown, the value
    // column with a double gap before it.
    double fixed = 2 * pad + swatch + gap + (values ? gap * 2 + legendValueWidth_ : 0);
    // Where room is short the values go first, then the whole legend.
    if (values && fixed + base_ * 3 > maxWidth) {
      values = false;
      fixed = 2 * pad + swatch + gap;
    }
    if (fixed + base_ * 2 > maxWidth) {
      legendRows_ = 0;
      return;
    }
    textWidth = std::max(0.0, std::min(textWidth, maxWidth - fixed));
    legendColumnWidth_ = textWidth;
    const double width = fixed + textWidth;
    // The last row needs no spacing below it, so the extra is taken off. Three rows with a line
    // height of 10 and a padding of 6 need 39 + 12 - 3 = 48 pixels.
    const double height = legendRows_ * rowHeight + 2 * pad - (rowHeight - lh);
    const double x =
        chart_.LegendPosition == TLegendPosition::Right ? area.Right() - width : area.x;
    legendBox_ = {x, area.y + (area.h - height) / 2, width, height};
    legendColumns_ = 1;
    // A legend on the right only narrows the area, while one on the left must also move its start.
    if (chart_.LegendPosition == TLegendPosition::Right) {
      area.w -= width + base_;
    } else {
      area.x += width + base_;
      area.w -= width + base_;
    }
    for (int i = 0; i < legendRows_; ++i) {
      const size_t k = static_cast<size_t>(i);
      legend_.push_back({PointColour(k), Fit(LegendText(k), textWidth),
                         values ? FormatValue(points_[k].value) : ""});
    }
    return;
  }
  // Top and bottom: a grid of equal columns, filled row by row.
  // Labelled entries carry their value after the label.
  legendHorizontal_ = true;
  auto valueOf = [&](size_t i) {
    return points_[i].label.empty() ? std::string() : FormatValue(points_[i].value);
  };
  double itemWidth = 0;
  for (size_t i = 0; i < points_.size(); ++i) {
    const std::string value = valueOf(i);
    itemWidth = std::max(itemWidth,
                         TextWidth(LegendText(i)) + (value.empty() ? 0 : gap + TextWidth(value)));
  }
  const double inner = area.w - 2 * pad;
  const double spacing = base_ * 1.2;
  // A column is as wide as the widest entry plus the spacing to its neighbour, so that the entries
  // line up from row to row.
  double column = swatch + gap + itemWidth + spacing;
  if (column > inner) column = inner;
  // The last column needs no spacing after it, hence the addition. With an inner width of 300, a
  // spacing of 12 and columns of 104, 312 / 104 gives 3, where 300 / 104 would give only 2.
  int columns = std::max(1, static_cast<int>((inner + spacing) / column));
  columns = std::min(columns, static_cast<int>(points_.size()));
  // Division rounded up: 7 points in 3 columns need (7 + 2) / 3 = 3 rows.
  const size_t neededRows =
      (points_.size() + static_cast<size_t>(columns) - 1) / static_cast<size_t>(columns);
  // A legend above or below the chart may take at most 40 percent of the height. What does not fit
  // is left out by the shown count below.
  const size_t fit = static_cast<size_t>(std::max(0.0, (area.h * 0.4 - 2 * pad) / rowHeight));
  legendRows_ = static_cast<int>(std::min({neededRows, limit, fit}));
  if (legendRows_ == 0) return;
  legendColumns_ = columns;
  legendColumnWidth_ = column;
  legendValueWidth_ = 0;
  const double textWidth = std::max(0.0, column - swatch - gap - spacing);
  const double width = columns * column - spacing + 2 * pad;
  const double height = legendRows_ * rowHeight + 2 * pad - (rowHeight - lh);
  const double y = chart_.LegendPosition == TLegendPosition::Top ? area.y : area.Bottom() - height;
  legendBox_ = {area.x + (area.w - width) / 2, y, width, height};
  // Only a legend at the top moves the start of the area; in both places the height shrinks by the
  // legend and its gap.
  if (chart_.LegendPosition == TLegendPosition::Top) area.y += height + base_ * 0.8;
  area.h -= height + base_ * 0.8;
  const size_t shown =
      std::min(points_.size(), static_cast<size_t>(legendRows_) * static_cast<size_t>(columns));
  for (size_t i = 0; i < shown; ++i) {
    const std::string value = valueOf(i);
    const double valueWidth = value.empty() ? 0 : gap + TextWidth(value);
    // The value goes first when the label would keep less than a few letters.
    const double labelWidth = TextWidth(LegendText(i));
    // Applies only when label and value do not fit together. If the value would leave the label
    // less than 2.5 times the base size, the value is dropped and the label takes the whole width;
    // otherwise the label is shortened to make room.
    if (labelWidth + valueWidth > textWidth + 0.01 && textWidth - valueWidth < base_ * 2.5) {
      legend_.push_back({PointColour(i), Fit(LegendText(i), textWidth), ""});
    } else {
      legend_.push_back({PointColour(i), Fit(LegendText(i), textWidth - valueWidth), value});
    }
  }
}

// The swatch imitates the chart's own drawing: a stroke with an optional dot for lines, the chosen
// marker for points and a filled box for the other kinds. The line reaches a fifth of the box
// beyond it on each side.
void TChartPainter::DrawLegendSwatch(const TRect& box, TRgb colour) {
  const TPt centre{box.x + box.w / 2, box.y + box.h / 2};
  switch (chart_.Kind) {
    case TChartKind::Line:
      SetColour(cr_, colour);
      cairo_set_line_width(cr_, std::max(1.5, box.h * 0.22));
      cairo_move_to(cr_, box.x - box.w * 0.2, centre.y);
      cairo_line_to(cr_, box.Right() + box.w * 0.2, centre.y);
      cairo_stroke(cr_);
      if (chart_.LinePointers) {
        cairo_arc(cr_, centre.x, centre.y, box.h * 0.3, 0, 2 * kPi);
        cairo_fill(cr_);
      }
      break;
    case TChartKind::Point:
      DrawMarker(centre, box.w / 2, box.h / 2, chart_.PointShape, colour);
      break;
    default:
      SetColour(cr_, colour);
      RoundedRect(cr_, box, box.h * 0.2);
      cairo_fill(cr_);
      break;
  }
}

// Draws what LayoutLegend prepared. The row height, padding, swatch and gap are computed here by
// the same formulas, so a change to one of them must be made in both methods or the entries will
// miss their box.
void TChartPainter::DrawLegend() {
  if (legend_.empty()) return;
  UseFont(LabelFont());
  const double lh = LineHeight();
  const double ascent = Ascent();
  const double rowHeight = lh * 1.3;
  const double pad = base_ * 0.55;
  const double swatch = lh * 0.8;
  const double gap = base_ * 0.45;

  SetColour(cr_, kWhite);
  RoundedRect(cr_, legendBox_, 4);
  cairo_fill_preserve(cr_);
  SetColour(cr_, kBorder);
  cairo_set_line_width(cr_, 1);
  cairo_stroke(cr_);

  for (size_t i = 0; i < legend_.size(); ++i) {
    // Entries run row by row. With 3 columns, entry 4 is in row 1 and column 1; a side legend has
    // one column, so its row is simply the index.
    const size_t row = i / static_cast<size_t>(legendColumns_);
    const size_t column = i % static_cast<size_t>(legendColumns_);
    const double x = legendBox_.x + pad + column * legendColumnWidth_;
    const double y = legendBox_.y + pad + row * rowHeight;
    DrawLegendSwatch({x, y + (lh - swatch) / 2, swatch, swatch}, legend_[i].colour);
    SetColour(cr_, kText);
    ShowText(x + swatch + gap, y + ascent, legend_[i].text, TChartAlign::Left);
    if (!legend_[i].value.empty()) {
      SetColour(cr_, kMutedText);
      // In a grid the value follows the drawn width of its label, while in a side legend the
      // values form a column aligned on the right.
      if (legendHorizontal_)
        ShowText(x + swatch + gap + TextWidth(legend_[i].text) + gap, y + ascent, legend_[i].value,
                 TChartAlign::Left);
      else
        ShowText(legendBox_.Right() - pad, y + ascent, legend_[i].value, TChartAlign::Right);
    }
  }
}

// ---- 3D ------------------------------------------------------------------------

void TChartPainter::SetupDepth(const TRect& area) {
  depth_ = chart_.View3D;
  if (!depth_) return;
  const double length = std::max(
      2.0, std::min(area.w, area.h) * 0.2 * std::clamp(chart_.Depth3DPercent, 1, 100) / 100.0);
  const double angle = chart_.Orthogonal ? kPi / 4 : kPi / 5;
  depthX_ = length * std::cos(angle);
  depthY_ = -length * std::sin(angle);
  // The back plane shrinks by about a third of the depth at the far edges.
  perspective_ =
      chart_.Orthogonal ? 0 : 0.35 * length / std::max(1.0, std::max(area.w, area.h) / 2);
}

// Shifts the point along the depth vector, then, with perspective, draws it towards the likewise
// shifted centre. At z = 0 nothing changes, so front edges can be drawn with or without projecting
// them.
TPt TChartPainter::Project(double x, double y, double z) const {
  TPt p{x + depthX_ * z, y + depthY_ * z};
  if (perspective_ > 0) {
    const double f = 1 - perspective_ * z;
    const TPt c{vanishing_.x + depthX_ * z, vanishing_.y + depthY_ * z};
    p = {c.x + (p.x - c.x) * f, c.y + (p.y - c.y) * f};
  }
  return p;
}

// An edge a->b of a polygon wound `clockwise` (on screen) faces the viewer's
// side of the depth when its outward normal points along the depth vector.
bool TChartPainter::FaceVisible(TPt a, TPt b, bool clockwise) const {
  // For a clockwise rectangle, the top edge runs right, its normal points up and agrees with the
  // upward depth, so it is visible. The right edge is visible too, while the left and bottom edges
  // are not.
  const double ex = b.x - a.x, ey = b.y - a.y;
  // Outward normal of a clockwise polygon in screen coordinates (y down).
  double nx = ey, ny = -ex;
  if (!clockwise) {
    nx = -nx;
    ny = -ny;
  }
  return nx * depthX_ + ny * depthY_ > 1e-9;
}

// Draws a polygon pushed from z0 at the front to z1 at the back. Visible side faces come first and
// the front face last, so that it covers their inner edges. The outline should have no notches,
// since the sides are not sorted by depth; DrawPoints stacks layers for such shapes.
void TChartPainter::DrawPrism(const std::vector<TPt>& front, double z0, double z1, TRgb colour) {
  if (front.size() < 3) return;
  double area = 0;
  for (size_t i = 0; i < front.size(); ++i) {
    const TPt& a = front[i];
    const TPt& b = front[(i + 1) % front.size()];
    // Twice the signed area. With y growing downwards, a positive sum means that the points run
    // clockwise on screen, so callers may give them in either direction.
    area += a.x * b.y - b.x * a.y;
  }
  const bool clockwise = area > 0;
  cairo_set_line_width(cr_, 0.6);
  for (size_t i = 0; i < front.size(); ++i) {
    const TPt& a = front[i];
    const TPt& b = front[(i + 1) % front.size()];
    if (!FaceVisible(a, b, clockwise)) continue;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len < 1e-9) continue;
    // Upward faces a little darker, sideways faces clearly darker.
    const double sideways = std::fabs(b.y - a.y) / len;
    // A level edge keeps 0.86 of the colour and an upright one 0.68, with slanted edges in
    // between.
    const TRgb shade = Darken(colour, 0.86 - 0.18 * sideways);
    PolygonPath(cr_, {Project(a.x, a.y, z0), Project(b.x, b.y, z0), Project(b.x, b.y, z1),
                      Project(a.x, a.y, z1)});
    SetColour(cr_, shade);
    // Filling keeps the path so that a thin stroke in the same colour can cover the hairline that
    // smoothing would leave between neighbouring faces.
    cairo_fill_preserve(cr_);
    cairo_stroke(cr_);
  }
  std::vector<TPt> face;
  for (const TPt& p : front) face.push_back(Project(p.x, p.y, z0));
  PolygonPath(cr_, face);
  SetColour(cr_, colour);
  cairo_fill_preserve(cr_);
  cairo_stroke(cr_);
}

// ---- Marks ---------------------------------------------------------------------

void TChartPainter::DrawMarkBox(const TRect& box, const std::string& text) {
  RoundedRect(cr_, box, std::min(3.5, box.h / 2));
  SetColour(cr_, kWhite, 0.94);
  cairo_fill_preserve(cr_);
  SetColour(cr_, FromHex(0xB9B9B9));
  cairo_set_line_width(cr_, 0.8);
  cairo_stroke(cr_);
  SetColour(cr_, kText);
  const double padX = base_ * 0.35;
  ShowText(box.x + padX, box.y + (box.h - LineHeight()) / 2 + Ascent(), text, TChartAlign::Left);
}

// Places a callout beside the point (x, y), with a short line leading to it. The mark is dropped
// without a trace if its box would overlap one drawn before.
void TChartPainter::DrawMark(double x, double y, const std::string& text, TSide side) {
  UseFont(MarkFont());
  const double padX = base_ * 0.35, padY = base_ * 0.18;
  const double w = TextWidth(text) + 2 * padX;
  const double h = LineHeight() + 2 * padY;
  const double gap = base_ * 0.6;
  TRect box;
  TPt tip{x, y};
  // The tip is the middle of the box edge that faces the point, which is where the leader line
  // ends.
  switch (side) {
    case TSide::Above:
      box = {x - w / 2, y - gap - h, w, h};
      tip = {x, box.Bottom()};
      break;
    case TSide::Below:
      box = {x - w / 2, y + gap, w, h};
      tip = {x, box.y};
      break;
    case TSide::Right:
      box = {x + gap, y - h / 2, w, h};
      tip = {box.x, y};
      break;
  }
  // Keep the callout inside the picture.
  box.x = std::clamp(box.x, 1.0, std::max(1.0, chart_.Width - w - 1));
  box.y = std::clamp(box.y, 1.0, std::max(1.0, chart_.Height - h - 1));
  // The test comes after the box has been moved into the picture, because that move can itself
  // bring two callouts together.
  for (const TRect& other : markBoxes_)
    if (box.Intersects(other)) return;
  markBoxes_.push_back(box);
  SetColour(cr_, kAxis);
  cairo_set_line_width(cr_, 0.8);
  cairo_move_to(cr_, x, y);
  cairo_line_to(cr_, tip.x, tip.y);
  cairo_stroke(cr_);
  DrawMarkBox(box, text);
}

// ---- Pie -----------------------------------------------------------------------

void TChartPainter::DrawPie(const TRect& area) {
  const size_t n = points_.size();
  std::vector<std::string> marks;
  double markWidth = 0, markHeight = 0;
  const double padX = base_ * 0.35, padY = base_ * 0.18;
  if (chart_.MarksVisible) {
    UseFont(MarkFont());
    for (size_t i = 0; i < n; ++i) {
      marks.push_back(MarkText(i));
      markWidth = std::max(markWidth, TextWidth(marks.back()));
    }
    // Callouts share one width limit, at most 30 percent of the area, so that a long label cannot
    // squeeze the pie away. Longer texts are cut further down.
    markWidth = std::min(markWidth + 2 * padX, area.w * 0.3);
    markHeight = LineHeight() + 2 * padY;
  }
  const double leader = chart_.MarksVisible ? base_ : 0;
  const double thickness =
      chart_.View3D ? std::max(3.0, std::min(area.w, area.h) * 0.12 *
                                        std::clamp(chart_.Depth3DPercent, 1, 100) / 100.0)
                    : 0;
  // The vertical squeeze that makes the pie look tilted. Only the 3D view that is not orthogonal
  // has it; otherwise the pie stays round and 3D adds only the wall.
  const double tilt = chart_.View3D && !chart_.Orthogonal ? 0.6 : 1.0;
  const double explode = std::clamp(chart_.PieExplodeBiggest, 0, 100) / 100.0;

  double availX = area.w / 2 - (chart_.MarksVisible ? markWidth + leader + 2 : 2);
  double availY = (area.h - thickness) / 2 - (chart_.MarksVisible ? markHeight * 0.5 + leader : 2);
  // Lower limits that keep a small pie visible when the callouts claim nearly all the room.
  availX = std::max(availX, std::min(area.w, area.h) * 0.15);
  availY = std::max(availY, std::min(area.w, area.h) * 0.12);
  double rx = 0, ry = 0;
  if (chart_.PieCircular) {
    // The radius is limited across and, through the tilt, downwards. With 150 across, 90 down and
    // a tilt of 0.6, r is 150 and ry 90.
    const double r = std::min(availX, availY / tilt);
    rx = r;
    ry = r * tilt;
  } else {
    // Filling the plot, but never flatter or taller than two to one.
    rx = std::min(availX, availY / tilt * 2);
    ry = std::min(availY, rx * tilt);
    // Checked again because ry may have been reduced. With 300 across, 90 down and no tilt, rx
    // ends at 180 and ry at 90, exactly two to one.
    rx = std::min(rx, ry / tilt * 2);
    ry = std::max(ry, rx * tilt / 2);
  }
  // Makes room for the slice that is pulled out. At 10 percent, a radius of 110 shrinks to 100,
  // and the offset of 10 brings the slice back to the original limit.
  rx /= 1 + explode;
  ry /= 1 + explode;
  const TPt centre{area.x + area.w / 2, area.y + (area.h - thickness) / 2};

  if (total_ <= 0) {
    // Only zero values: an empty pie.
    cairo_save(cr_);
    cairo_translate(cr_, centre.x, centre.y);
    // A scale of zero would put the cairo context into an error state that ends all further
    // drawing, so each radius is at least one pixel.
    cairo_scale(cr_, std::max(rx, 1.0), std::max(ry, 1.0));
    cairo_arc(cr_, 0, 0, 1, 0, 2 * kPi);
    // Restoring before the stroke keeps the line evenly thick; the path itself has already been
    // recorded with the scaled points.
    cairo_restore(cr_);
    SetColour(cr_, kWall);
    cairo_fill_preserve(cr_);
    SetColour(cr_, kBorder);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
    return;
  }

  // Compares sizes without their signs. Of several equally large slices the first counts as the
  // biggest, because only a strictly larger one replaces it.
  size_t biggest = 0;
  for (size_t i = 1; i < n; ++i)
    if (std::fabs(points_[i].value) > std::fabs(points_[biggest].value)) biggest = i;

  struct TSlice {
    double a0, a1, mid;
    TPt offset;
    TRgb colour;
  };
  std::vector<TSlice> slices;
  // Starts at twelve o'clock and, as y grows downwards, goes round clockwise. A rotation of 90
  // starts at three o'clock. The remainder keeps the start within one turn either way, which the
  // wall loop below depends on.
  double start = -kPi / 2 + (chart_.PieRotation % 360) * kPi / 180;
  for (size_t i = 0; i < n; ++i) {
    const double sweep = 2 * kPi * std::fabs(points_[i].value) / total_;
    TSlice s{start, start + sweep, start + sweep / 2, {}, PointColour(i)};
    if (i == biggest && explode > 0)
      s.offset = {std::cos(s.mid) * rx * explode, std::sin(s.mid) * ry * explode};
    slices.push_back(s);
    start += sweep;
  }

  // The point on the slice's rim at angle a, with the pull-out offset included; drop lowers it to
  // the foot of the wall.
  auto rim = [&](const TSlice& s, double a, double drop) {
    return TPt{centre.x + s.offset.x + rx * std::cos(a),
               centre.y + s.offset.y + ry * std::sin(a) + drop};
  };
  auto slicePath = [&](const TSlice& s) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, centre.x + s.offset.x, centre.y + s.offset.y);
    cairo_save(cr_);
    cairo_translate(cr_, centre.x + s.offset.x, centre.y + s.offset.y);
    cairo_scale(cr_, std::max(rx, 0.5), std::max(ry, 0.5));
    // The arc starts with a line from the centre set above, and closing the path adds the second
    // straight side. As with the empty pie, the scaling is undone before anything is stroked.
    cairo_arc(cr_, 0, 0, 1, s.a0, s.a1);
    cairo_restore(cr_);
    cairo_close_path(cr_);
  };

  if (thickness > 0) {
    // Side faces from the back to the front, then the tops.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // A larger sine of the middle angle lies lower on screen and thus nearer to the viewer, so
    // those slices are painted later and cover the ones behind.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::sin(slices[a].mid) < std::sin(slices[b].mid);
    });
    cairo_set_line_width(cr_, 0.6);
    for (size_t k : order) {
      const TSlice& s = slices[k];
      if (s.a1 - s.a0 <= 1e-9) continue;
      const TRgb wall = Darken(s.colour, 0.72);
      // Radial cut faces show where a slice stands apart.
      if (s.offset.x != 0 || s.offset.y != 0 || n == 1) {
        // Both straight sides are drawn as walls without a visibility test; the slice top painted
        // later covers the parts that lie beneath it.
        for (double a : {s.a0, s.a1}) {
          const TPt c{centre.x + s.offset.x, centre.y + s.offset.y};
          const TPt r = rim(s, a, 0);
          PolygonPath(cr_, {c, r, {r.x, r.y + thickness}, {c.x, c.y + thickness}});
          SetColour(cr_, Darken(s.colour, 0.8));
          cairo_fill_preserve(cr_);
          cairo_stroke(cr_);
        }
      }
      // The outer wall is seen where the rim runs along the front (lower) half.
      for (int turn = -2; turn <= 2; ++turn) {
        // Angles from 0 to pi are the lower half of the circle. The slice is cut against that half
        // in each turn, since its angles may lie outside 0 to 2 pi: a slice from 150 to 210
        // degrees has a wall from 150 to 180 only.
        const double lo = std::max(s.a0, 2 * kPi * turn);
        const double hi = std::min(s.a1, 2 * kPi * turn + kPi);
        if (hi <= lo) continue;
        std::vector<TPt> wallPath;
        // One step per 3 degrees, and at least two, so a stretch of 60 degrees is drawn with 20.
        // The path runs along the upper rim and returns along the lower one.
        const int steps = std::max(2, static_cast<int>((hi - lo) / (kPi / 60)));
        for (int j = 0; j <= steps; ++j) wallPath.push_back(rim(s, lo + (hi - lo) * j / steps, 0));
        for (int j = steps; j >= 0; --j)
          wallPath.push_back(rim(s, lo + (hi - lo) * j / steps, thickness));
        PolygonPath(cr_, wallPath);
        SetColour(cr_, wall);
        cairo_fill_preserve(cr_);
        cairo_stroke(cr_);
      }
    }
  }
  for (const TSlice& s : slices) {
    if (s.a1 - s.a0 <= 1e-9) continue;
    slicePath(s);
    SetColour(cr_, s.colour);
    cairo_fill_preserve(cr_);
    SetColour(cr_, kWhite);
    cairo_set_line_width(cr_, n > 1 ? 1.2 : 0);
    // White lines part neighbouring slices. A lone slice is not stroked, as its line would be a
    // cut from the centre to the rim; the call below then clears the path that the fill kept.
    if (n > 1) cairo_stroke(cr_);
    cairo_new_path(cr_);
  }

  if (!chart_.MarksVisible) return;
  // Callouts around the pie with leader lines; on each side they are pushed
  // apart vertically so that small neighbouring slices stay readable.
  UseFont(MarkFont());
  struct TCallout {
    size_t index;
    TPt anchor, elbow;
    TRect box;
    bool right;
  };
  std::vector<TCallout> callouts;
  for (size_t i = 0; i < n; ++i) {
    const TSlice& s = slices[i];
    if (s.a1 - s.a0 <= 1e-9) continue;
    const double c = std::cos(s.mid), sn = std::sin(s.mid);
    // On the front half the leader starts lower, by up to the wall's thickness at the very bottom,
    // so that it leaves from the wall. On the back half the wall is hidden and nothing is added.
    const double drop = sn > 0 ? thickness * sn : 0;
    const TPt anchor = rim(s, s.mid, drop);
    const TPt elbow{anchor.x + c * leader, anchor.y + sn * leader};
    const std::string text = Fit(marks[i], markWidth - 2 * padX);
    const double w = TextWidth(text) + 2 * padX;
    const bool right = c >= 0;
    const double bx = right ? elbow.x + base_ * 0.3 : elbow.x - base_ * 0.3 - w;
    callouts.push_back({i, anchor, elbow, {bx, elbow.y - markHeight / 2, w, markHeight}, right});
    // Stores the shortened text, because the box was sized for it and DrawMarkBox draws it
    // unchanged.
    marks[i] = text;
  }
  for (bool right : {false, true}) {
    // Holds pointers into callouts, so that moving a box here changes the one drawn later. The
    // vector must not grow while they are in use.
    std::vector<TCallout*> side;
    for (TCallout& c : callouts)
      if (c.right == right) side.push_back(&c);
    std::sort(side.begin(), side.end(),
              [](const TCallout* a, const TCallout* b) { return a->box.y < b->box.y; });
    for (size_t k = 1; k < side.size(); ++k)
      side[k]->box.y = std::max(side[k]->box.y, side[k - 1]->box.Bottom() + 1);
    const double bottom = chart_.Height - 1.0;
    if (!side.empty() && side.back()->box.Bottom() > bottom) {
      // When the column runs off the bottom, its last box is set on the edge and the others are
      // pushed up as far as needed, from the bottom to the top. The loop's test decrements first,
      // so the unsigned index stops cleanly after 0.
      side.back()->box.y = bottom - markHeight;
      for (size_t k = side.size() - 1; k-- > 0;)
        side[k]->box.y = std::min(side[k]->box.y, side[k + 1]->box.y - markHeight - 1);
    }
  }
  for (TCallout& c : callouts) {
    c.box.x = std::clamp(c.box.x, 1.0, std::max(1.0, chart_.Width - c.box.w - 1));
    c.box.y = std::max(c.box.y, 1.0);
    const double joinY = c.box.y + c.box.h / 2;
    const double joinX = c.right ? c.box.x : c.box.Right();
    SetColour(cr_, kAxis);
    cairo_set_line_width(cr_, 0.9);
    cairo_move_to(cr_, c.anchor.x, c.anchor.y);
    // The leader bends at the height of the box after it has been moved, not at the height of the
    // original elbow, so its last piece is always level.
    cairo_line_to(cr_, c.elbow.x, joinY);
    cairo_line_to(cr_, joinX, joinY);
    cairo_stroke(cr_);
    DrawMarkBox(c.box, marks[c.index]);
  }
}

// ---- Axes ----------------------------------------------------------------------

void TChartPainter::DrawWalls() {
  const double x0 = plot_.x, x1 = plot_.Right(), y0 = plot_.y, y1 = plot_.Bottom();
  const bool horizontal = chart_.Kind == TChartKind::Gantt;
  if (depth_) {
    cairo_set_line_width(cr_, 1);
    PolygonPath(cr_,
                {Project(x0, y0, 1), Project(x1, y0, 1), Project(x1, y1, 1), Project(x0, y1, 1)});
    SetColour(cr_, kWall);
    cairo_fill_preserve(cr_);
    SetColour(cr_, kBorder);
    cairo_stroke(cr_);
    // The left wall and the floor, each spanning the depth from the front plane to the back wall.
    for (const std::vector<TPt>& wall :
         {std::vector<TPt>{Project(x0, y0, 0), Project(x0, y0, 1), Project(x0, y1, 1),
                           Project(x0, y1, 0)},
          std::vector<TPt>{Project(x0, y1, 0), Project(x0, y1, 1), Project(x1, y1, 1),
                           Project(x1, y1, 0)}}) {
      PolygonPath(cr_, wall);
      SetColour(cr_, kSideWall);
      cairo_fill_preserve(cr_);
      SetColour(cr_, kBorder);
      cairo_stroke(cr_);
    }
  }
  cairo_set_line_width(cr_, 1);
  for (int i = 0; i <= scale_.TickCount(); ++i) {
    const double v = scale_.Tick(i);
    SetColour(cr_, kGrid);
    if (horizontal) {
      // A line one pixel wide is sharp only when centred on a pixel, hence the half added after
      // rounding.
      const double x = std::round(ValueX(v)) + 0.5;
      if (depth_) {
        // In 3D the grid line runs across the floor to the back and then up the back wall. For a
        // vertical value axis it takes the left wall and the back wall instead.
        const TPt a = Project(x, y1, 0), b = Project(x, y1, 1), c = Project(x, y0, 1);
        cairo_move_to(cr_, a.x, a.y);
        cairo_line_to(cr_, b.x, b.y);
        cairo_line_to(cr_, c.x, c.y);
      } else {
        cairo_move_to(cr_, x, y0);
        cairo_line_to(cr_, x, y1);
      }
    } else {
      const double y = std::round(ValueY(v)) + 0.5;
      if (depth_) {
        const TPt a = Project(x0, y, 0), b = Project(x0, y, 1), c = Project(x1, y, 1);
        cairo_move_to(cr_, a.x, a.y);
        cairo_line_to(cr_, b.x, b.y);
        cairo_line_to(cr_, c.x, c.y);
      } else {
        cairo_move_to(cr_, x0, y);
        cairo_line_to(cr_, x1, y);
      }
    }
    cairo_stroke(cr_);
  }
  // Axis lines in 2D; the zero line where the scale crosses zero.
  SetColour(cr_, kAxis);
  if (!depth_) {
    cairo_move_to(cr_, std::round(x0) + 0.5, y0);
    cairo_line_to(cr_, std::round(x0) + 0.5, std::round(y1) + 0.5);
    cairo_line_to(cr_, x1, std::round(y1) + 0.5);
    cairo_stroke(cr_);
  }
  if (scale_.lo < 0 && scale_.hi > 0) {
    SetColour(cr_, Darken(kAxis, 0.9));
    if (horizontal) {
      const double x = std::round(ValueX(0)) + 0.5;
      // In 3D the zero line lies on the back wall, so the bars and lines drawn later pass in front
      // of it.
      const TPt a = Project(x, y1, depth_ ? 1 : 0), b = Project(x, y0, depth_ ? 1 : 0);
      cairo_move_to(cr_, a.x, a.y);
      cairo_line_to(cr_, b.x, b.y);
    } else {
      const double y = std::round(ValueY(0)) + 0.5;
      const TPt a = Project(x0, y, depth_ ? 1 : 0), b = Project(x1, y, depth_ ? 1 : 0);
      cairo_move_to(cr_, a.x, a.y);
      cairo_line_to(cr_, b.x, b.y);
    }
    cairo_stroke(cr_);
  }
}

// Category labels under the slots: level when they fit, turned by 45 degrees
// when not, and only every k-th one when even turned ones would collide.
void TChartPainter::DrawCategoryLabels(double baseline, double bottom) {
  UseFont(LabelFont());
  const double lh = LineHeight();
  const double ascent = Ascent();
  std::vector<std::string> labels;
  double widest = 0;
  for (const TChartPoint& p : points_) {
    labels.push_back(p.label);
    widest = std::max(widest, TextWidth(p.label));
  }
  // Without a single label there is nothing to place, and bottomRoom has likewise reserved only
  // the tick.
  if (widest <= 0) return;
  SetColour(cr_, kText);
  const double maxHeight = bottom - baseline;
  // The same 92 percent test as in DrawCartesian, which reserved the height for it; the two must
  // agree or turned labels would get the room of level ones.
  if (widest <= slot_ * 0.92) {
    for (size_t i = 0; i < labels.size(); ++i)
      ShowText(SlotX(i), baseline + ascent, labels[i], TChartAlign::Centre);
    return;
  }
  // Neighbouring turned labels need a little more than a line height between them. With a line
  // height of 14 and slots of 5 pixels, 16.1 / 5 rounds up to 4, so every fourth label is drawn.
  const size_t every =
      std::max<size_t>(1, static_cast<size_t>(std::ceil(lh * 1.15 / std::max(slot_, 0.01))));
  // 0.7071 is the sine and cosine of 45 degrees; dividing by it turns an available height into a
  // length along the slanted text.
  const double maxWidth = std::max(0.0, (maxHeight - lh * 0.7) / 0.7071);
  for (size_t i = 0; i < labels.size(); i += every) {
    // Turned labels run down to the left and must not leave the picture.
    const double anchorX = SlotX(i) + lh * 0.3;
    const double room = std::max(0.0, (anchorX - 1 - ascent * 0.35) / 0.7071);
    const std::string text = Fit(labels[i], std::min(maxWidth, room));
    cairo_save(cr_);
    cairo_translate(cr_, anchorX, baseline + lh * 0.25);
    // The negative angle makes the text rise to the right. It is aligned on the right, so its end
    // sits under the slot and its start hangs down to the left.
    cairo_rotate(cr_, -kPi / 4);
    ShowText(0, ascent * 0.5, text, TChartAlign::Right);
    cairo_restore(cr_);
  }
}

// Bar, line, point and area: a vertical value axis and one slot per point.
void TChartPainter::DrawCartesian(const TRect& area) {
  const size_t n = points_.size();
  SetupDepth(area);
  UseFont(LabelFont());
  const double lh = LineHeight();

  double min = points_[0].value, max = points_[0].value;
  for (const TChartPoint& p : points_) {
    min = std::min(min, p.value);
    max = std::max(max, p.value);
  }
  const bool bars = chart_.Kind == TChartKind::Bar;
  double base = 0;
  // Bars grow from a base and areas from zero, so the range must include it. Lines and points have
  // no such foot, and their axis may start well above zero.
  if (bars) {
    base = chart_.BarUseOrigin ? chart_.BarOrigin : 0;
    min = std::min(min, base);
    max = std::max(max, base);
  } else if (chart_.Kind == TChartKind::Area) {
    min = std::min(min, 0.0);
    max = std::max(max, 0.0);
  }

  // Room under the plot for the category labels, decided from the slot
  // width; at most a third of the picture.
  double widest = 0;
  for (const TChartPoint& p : points_) widest = std::max(widest, TextWidth(p.label));
  const double tick = base_ * 0.35;
  // Returns the height needed below a plot of the given width. With labels up to 80 wide, slots of
  // 50, a line height of 14 and an area 300 high, turned labels need 56.6 + 14, which is under the
  // limit of 100, plus the tick.
  auto bottomRoom = [&](double plotWidth) {
    if (widest <= 0) return tick + 2;
    const double slot = plotWidth / n;
    if (widest <= slot * 0.92) return lh + tick + 2;
    return std::min(widest * 0.7071 + lh, area.h / 3) + tick;
  };

  // Two passes: the tick labels' width depends on the scale, the scale on
  // the plot height, the plot height on the labels below it.
  TRect plot = area;
  const double markRoom = chart_.MarksVisible ? lh * 1.6 + base_ * 0.6 : 0;
  // Only a first guess for the value labels; the first pass measures the real width for the
  // second.
  double leftRoom = lh * 2;
  for (int pass = 0; pass < 2; ++pass) {
    plot.x = area.x + leftRoom;
    // The back plane lies to the right and above, so the depth is taken from the width here and
    // from the top below.
    plot.w = area.w - leftRoom - (depth_ ? depthX_ : 0) - base_ * 0.5;
    plot.w = std::max(plot.w, 1.0);
    plot.y = area.y + lh * 0.5 + (depth_ ? -depthY_ : 0);
    plot.h = area.Bottom() - plot.y - bottomRoom(plot.w);
    plot.h = std::max(plot.h, 1.0);
    // One interval per 2.6 line heights, between 2 and 10: a plot of 260 with a line height of 14
    // aims at 7.
    const int ticks = std::clamp(static_cast<int>(plot.h / (lh * 2.6)), 2, 10);
    double hi = max, lo = min;
    if (markRoom > 0 && plot.h > markRoom * 2) {
      // Headroom so the callouts of the extreme points stay inside.
      const double span = (max - min) != 0 ? (max - min) : std::max(std::fabs(max), 1.0);
      // Solved so that the added range covers markRoom pixels on the enlarged scale. With a span
      // of 100, a height of 330 and 30 pixels wanted, 100 * 30 / 300 = 10, and 10 of 110 is indeed
      // 30 of 330 pixels.
      const double extra = span * markRoom / (plot.h - markRoom);
      // Bars need headroom above only when one rises over the base, and below only for negative
      // values, whose marks hang under them. Other charts put their marks above the point.
      if (max > base || !bars) hi += extra;
      if (min < 0 && bars) lo -= extra;
    }
    scale_ = NiceScale(lo, hi, ticks);
    double width = 0;
    for (int i = 0; i <= scale_.TickCount(); ++i)
      width = std::max(width, TextWidth(scale_.Label(scale_.Tick(i))));
    leftRoom = width + tick + base_ * 0.4;
    // Room for the first category label where the labels are turned.
    const double first = TextWidth(points_[0].label);
    const double slot = plot.w / n;
    if (widest > slot * 0.92 && first > 0)
      leftRoom = std::max(leftRoom, std::min(first * 0.7071 + lh * 0.2 - slot / 2, area.w * 0.25));
  }
  // From here on ValueY, SlotX and Project give valid results; DrawWalls and everything after it
  // use them.
  plot_ = plot;
  slot_ = plot_.w / n;
  vanishing_ = {plot_.x + plot_.w / 2, plot_.y + plot_.h / 2};

  DrawWalls();

  // Value labels at the front of the left wall.
  SetColour(cr_, kMutedText);
  for (int i = 0; i <= scale_.TickCount(); ++i) {
    const double v = scale_.Tick(i);
    const double y = ValueY(v);
    ShowText(plot_.x - tick - base_ * 0.2, y - lh / 2 + Ascent(), scale_.Label(v),
             TChartAlign::Right);
  }

  switch (chart_.Kind) {
    case TChartKind::Bar:
      for (size_t i = 0; i < n; ++i) DrawBar(i);
      break;
    case TChartKind::Line:
      DrawLine();
      break;
    case TChartKind::Area:
      DrawArea();
      break;
    case TChartKind::Point:
      DrawPoints();
      break;
    default:
      break;
  }
  DrawCategoryLabels(plot_.Bottom() + tick + 1, area.Bottom());

  if (chart_.MarksVisible) {
    // The base limited to the scale, as DrawBar does it, so that a mark is put on the side to
    // which its bar really points.
    const double clampedBase = std::clamp(base, scale_.lo, scale_.hi);
    for (size_t i = 0; i < n; ++i) {
      const double v = points_[i].value;
      const double z = depth_ ? 0.5 : 0;
      const bool below = bars && v < clampedBase;
      const TPt p = Project(SlotX(i), ValueY(v), z);
      double y = p.y;
      // The top of a 3D bar reaches up to its back edge. Taking the height from there keeps the
      // callout clear of the top face.
      if (bars && depth_ && !below) y = Project(SlotX(i), ValueY(v), 1).y;
      DrawMark(p.x, y, MarkText(i), below ? TSide::Below : TSide::Above);
    }
  }
}

void TChartPainter::DrawBar(size_t i) {
  const double v = points_[i].value;
  // An origin outside the scale would put the foot of the bar outside the plot, so it is held to
  // the scale.
  const double base = std::clamp(chart_.BarUseOrigin ? chart_.BarOrigin : 0, scale_.lo, scale_.hi);
  const double xc = SlotX(i);
  // A bar takes 62 percent of its slot and is never thinner than one pixel, even with very many
  // points.
  const double half = std::max(0.5, slot_ * 0.31);
  const double x0 = xc - half, x1 = xc + half;
  const double yb = ValueY(base), yv = ValueY(std::clamp(v, scale_.lo, scale_.hi));
  const TRgb colour = PointColour(i);
  const double top = std::min(yb, yv), bottom = std::max(yb, yv);
  // Remembers the direction, because top and bottom are sorted by height and no longer tell which
  // end is the value.
  const bool up = yv <= yb;

  switch (chart_.BarShape) {
    case TBarShape::Rectangle:
      if (depth_) {
        DrawPrism({{x0, top}, {x1, top}, {x1, bottom}, {x0, bottom}}, 0, 1, colour);
      } else {
        SetColour(cr_, colour);
        cairo_rectangle(cr_, x0, top, x1 - x0, bottom - top);
        cairo_fill(cr_);
      }
      break;
    case TBarShape::Arrow: {
      const double length = bottom - top;
      // The head is at most 60 percent of the length, so a short arrow keeps some shaft. With half
      // = 20 and a length of 30 it is 18 instead of 28.
      const double head = std::min(half * 1.4, length * 0.6);
      const double shaft = half * 0.55;
      const double neck = up ? yv + head : yv - head;
      const std::vector<TPt> arrow = {{xc - shaft, yb}, {xc - shaft, neck}, {x0, neck},
                                      {xc, yv},         {x1, neck},         {xc + shaft, neck},
                                      {xc + shaft, yb}};
      if (depth_) {
        DrawPrism(arrow, 0, 1, colour);
      } else {
        PolygonPath(cr_, arrow);
        SetColour(cr_, colour);
        cairo_fill(cr_);
      }
      break;
    }
    case TBarShape::Pyramid:
      if (depth_) {
        // The tip stands in the middle of the depth. The right face is painted before the front
        // one, which overlaps it.
        const TPt apex = Project(xc, yv, 0.5);
        const TPt fl = Project(x0, yb, 0), fr = Project(x1, yb, 0), br = Project(x1, yb, 1),
                  bl = Project(x0, yb, 1);
        cairo_set_line_width(cr_, 0.6);
        if (!up) {
          // Pointing down: the base is the visible top.
          PolygonPath(cr_, {fl, fr, br, bl});
          SetColour(cr_, Darken(colour, 0.9));
          cairo_fill_preserve(cr_);
          cairo_stroke(cr_);
        }
        PolygonPath(cr_, {fr, br, apex});
        SetColour(cr_, Darken(colour, 0.7));
        cairo_fill_preserve(cr_);
        cairo_stroke(cr_);
        PolygonPath(cr_, {fl, fr, apex});
        SetColour(cr_, colour);
        cairo_fill_preserve(cr_);
        cairo_stroke(cr_);
      } else {
        PolygonPath(cr_, {{x0, yb}, {x1, yb}, {xc, yv}});
        SetColour(cr_, colour);
        cairo_fill(cr_);
      }
      break;
    case TBarShape::Cylinder: {
      // Shaded across its width so that it reads as round.
      auto shading = [&](double left, double right) {
        // The lightest stop lies at 35 percent, left of the middle, as if lit from the left. The
        // context keeps its own reference to the gradient, so it can be released at once.
        cairo_pattern_t* gradient = cairo_pattern_create_linear(left, 0, right, 0);
        const TRgb light = Mix(colour, kWhite, 0.35), dark = Darken(colour, 0.72);
        cairo_pattern_add_color_stop_rgb(gradient, 0, dark.r, dark.g, dark.b);
        cairo_pattern_add_color_stop_rgb(gradient, 0.35, light.r, light.g, light.b);
        cairo_pattern_add_color_stop_rgb(gradient, 1, dark.r, dark.g, dark.b);
        cairo_set_source(cr_, gradient);
        cairo_pattern_destroy(gradient);
      };
      if (!depth_) {
        cairo_rectangle(cr_, x0, top, x1 - x0, bottom - top);
        shading(x0, x1);
        cairo_fill(cr_);
        break;
      }
      // The round ends, drawn as ellipses around the middle of the depth.
      auto ellipse = [&](double y) {
        std::vector<TPt> ring;
        for (int k = 0; k < 48; ++k) {
          const double t = 2 * kPi * k / 48;
          // As the angle runs round, x swings across the bar and z through the full depth: a
          // quarter turn gives z = 0 at the front and three quarters give z = 1 at the back.
          ring.push_back(Project(xc + half * std::cos(t), y, 0.5 - 0.5 * std::sin(t)));
        }
        return ring;
      };
      const std::vector<TPt> lower = ellipse(bottom), upper = ellipse(top);
      auto extreme = [](const std::vector<TPt>& ring, bool right) {
        return *std::max_element(ring.begin(), ring.end(), [&](const TPt& a, const TPt& b) {
          return right ? a.x < b.x : a.x > b.x;
        });
      };
      // The outermost points of both rings become the corners of the body. The lower ring is
      // painted first, the body over it and the upper ring last, which leaves the front curve of
      // the foot showing below the body.
      const TPt ll = extreme(lower, false), lr = extreme(lower, true);
      const TPt ul = extreme(upper, false), ur = extreme(upper, true);
      PolygonPath(cr_, lower);
      shading(ll.x, lr.x);
      cairo_fill(cr_);
      PolygonPath(cr_, {ul, ur, lr, ll});
      shading(std::min(ll.x, ul.x), std::max(lr.x, ur.x));
      cairo_fill(cr_);
      PolygonPath(cr_, upper);
      SetColour(cr_, Mix(colour, kWhite, 0.15));
      cairo_fill_preserve(cr_);
      SetColour(cr_, Darken(colour, 0.85));
      cairo_set_line_width(cr_, 0.6);
      cairo_stroke(cr_);
      break;
    }
  }
}

void TChartPainter::DrawLine() {
  const size_t n = points_.size();
  std::vector<TPt> pts;
  for (size_t i = 0; i < n; ++i) pts.push_back({SlotX(i), ValueY(points_[i].value)});
  // The stroke grows with the smaller side: 300 pixels give about 2.3, within limits of 1.5 and 4.
  const double width = std::clamp(std::min(chart_.Width, chart_.Height) / 130.0, 1.5, 4.0);

  // Each segment from point i-1 to point i, with the colour of point i.
  struct TSegment {
    std::vector<TPt> path;
    TRgb colour;
  };
  std::vector<TSegment> segments;
  // Stairs: the step at a point's value takes that point's colour, the
  // riser to the next value the next point's.
  for (size_t i = 1; i < n; ++i) {
    if (chart_.LineStairs) {
      // A step keeps the earlier value until the next point's x and only then rises or falls to
      // the new value.
      const TPt corner{pts[i].x, pts[i - 1].y};
      segments.push_back({{pts[i - 1], corner}, PointColour(i - 1)});
      segments.push_back({{corner, pts[i]}, PointColour(i)});
    } else {
      segments.push_back({{pts[i - 1], pts[i]}, PointColour(i)});
    }
  }
  if (depth_) {
    // A ribbon through the depth; its front edge drawn firmly.
    cairo_set_line_width(cr_, 0.7);
    for (const TSegment& s : segments) {
      for (size_t k = 1; k < s.path.size(); ++k) {
        const TPt a = s.path[k - 1], b = s.path[k];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // 0 for a level segment and 1 for an upright one. Level parts of the ribbon are lightened
        // by a quarter and upright ones darkened to 0.7, which makes its slopes readable.
        const double steep = len > 0 ? std::fabs(b.y - a.y) / len : 0;
        PolygonPath(cr_, {Project(a.x, a.y, 0), Project(b.x, b.y, 0), Project(b.x, b.y, 1),
                          Project(a.x, a.y, 1)});
        SetColour(cr_, Mix(Darken(s.colour, 1 - 0.3 * steep), kWhite, 0.25 * (1 - steep)));
        cairo_fill_preserve(cr_);
        SetColour(cr_, Darken(s.colour, 0.85));
        cairo_stroke(cr_);
      }
    }
    cairo_set_line_width(cr_, std::max(1.5, width * 0.75));
    for (const TSegment& s : segments) {
      cairo_move_to(cr_, s.path[0].x, s.path[0].y);
      for (size_t k = 1; k < s.path.size(); ++k) cairo_line_to(cr_, s.path[k].x, s.path[k].y);
      SetColour(cr_, Darken(s.colour, 0.75));
      cairo_stroke(cr_);
    }
  } else {
    cairo_set_line_width(cr_, width);
    // One colour per segment needs a stroke for each. A line of one colour is drawn below as a
    // single path, so that its corners are joined properly.
    if (chart_.LineColourEachPoint) {
      for (const TSegment& s : segments) {
        cairo_move_to(cr_, s.path[0].x, s.path[0].y);
        for (size_t k = 1; k < s.path.size(); ++k) cairo_line_to(cr_, s.path[k].x, s.path[k].y);
        SetColour(cr_, s.colour);
        cairo_stroke(cr_);
      }
    } else if (!segments.empty()) {
      cairo_move_to(cr_, pts[0].x, pts[0].y);
      for (const TSegment& s : segments)
        for (size_t k = 1; k < s.path.size(); ++k) cairo_line_to(cr_, s.path[k].x, s.path[k].y);
      SetColour(cr_, PointColour(0));
      cairo_stroke(cr_);
    }
  }
  // A single point has no segment: its marker is drawn all the same.
  if (chart_.LinePointers || n == 1) {
    const double r = std::max(3.0, width * 1.7);
    for (size_t i = 0; i < n; ++i) {
      // Markers lie on the front edge of the ribbon, at z = 0.
      const TPt p = Project(pts[i].x, pts[i].y, 0);
      cairo_arc(cr_, p.x, p.y, r, 0, 2 * kPi);
      SetColour(cr_, PointColour(i));
      cairo_fill_preserve(cr_);
      SetColour(cr_, kWhite);
      cairo_set_line_width(cr_, 1.5);
      cairo_stroke(cr_);
    }
  }
}

void TChartPainter::DrawArea() {
  const size_t n = points_.size();
  // The foot of the area. DrawCartesian has put zero into the range, so the clamp only guards
  // against rounding at the ends of the scale.
  const double baseY = ValueY(std::clamp(0.0, scale_.lo, scale_.hi));
  std::vector<TPt> pts;
  for (size_t i = 0; i < n; ++i) pts.push_back({SlotX(i), ValueY(points_[i].value)});
  if (n == 1) {
    // One value: a band over its slot.
    pts = {{plot_.x + slot_ * 0.2, pts[0].y}, {plot_.Right() - slot_ * 0.2, pts[0].y}};
  }
  // The outline from the first to the last point, stepped for stairs.
  std::vector<TPt> outline{pts[0]};
  std::vector<size_t> owner{0};  // the point whose colour a stretch takes
  for (size_t i = 1; i < pts.size(); ++i) {
    if (chart_.AreaStairs) {
      // For stairs a corner is added at the earlier value. It belongs to the earlier point, while
      // the riser after it belongs to the next one, as in DrawLine.
      outline.push_back({pts[i].x, pts[i - 1].y});
      owner.push_back(i - 1);
    }
    outline.push_back(pts[i]);
    // A single value was widened to two outline points above, but only point 0 exists, so both
    // must name it as owner.
    owner.push_back(n == 1 ? 0 : i);
  }
  const double width = std::clamp(std::min(chart_.Width, chart_.Height) / 150.0, 1.5, 3.5);
  const bool each = chart_.AreaColourEachPoint && n > 1;

  if (depth_) {
    cairo_set_line_width(cr_, 0.7);
    for (size_t k = 1; k < outline.size(); ++k) {
      const TPt a = outline[k - 1], b = outline[k];
      const TRgb c = PointColour(owner[k]);
      PolygonPath(cr_, {Project(a.x, a.y, 0), Project(b.x, b.y, 0), Project(b.x, b.y, 1),
                        Project(a.x, a.y, 1)});
      SetColour(cr_, Darken(c, 0.82));
      cairo_fill_preserve(cr_);
      cairo_stroke(cr_);
    }
    // The face that closes the solid on the right, from the last value down to zero. The left end
    // is turned away from the viewer and is not drawn.
    const TPt last = outline.back();
    const TRgb lastColour = PointColour(owner.back());
    PolygonPath(cr_, {Project(last.x, last.y, 0), Project(last.x, baseY, 0),
                      Project(last.x, baseY, 1), Project(last.x, last.y, 1)});
    SetColour(cr_, Darken(lastColour, 0.7));
    cairo_fill_preserve(cr_);
    cairo_stroke(cr_);
  }
  // Fills from the base line up to the outline between two of its points. In 2D the fill is
  // translucent so that the grid shows through; in 3D it must be opaque to hide the faces drawn
  // behind it.
  auto fillStretch = [&](size_t from, size_t to, TRgb colour) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, outline[from].x, baseY);
    for (size_t k = from; k <= to; ++k) cairo_line_to(cr_, outline[k].x, outline[k].y);
    cairo_line_to(cr_, outline[to].x, baseY);
    cairo_close_path(cr_);
    if (depth_)
      SetColour(cr_, Mix(colour, kWhite, 0.12));
    else
      SetColour(cr_, colour, 0.38);
    cairo_fill(cr_);
  };
  if (each) {
    for (size_t k = 1; k < outline.size(); ++k) fillStretch(k - 1, k, PointColour(owner[k]));
  } else {
    fillStretch(0, outline.size() - 1, PointColour(0));
  }
  cairo_set_line_width(cr_, width);
  for (size_t k = 1; k < outline.size(); ++k) {
    // The upper edge is stroked piece by piece, after the fills, so that no neighbouring fill
    // covers half of the line.
    cairo_move_to(cr_, outline[k - 1].x, outline[k - 1].y);
    cairo_line_to(cr_, outline[k].x, outline[k].y);
    SetColour(cr_, Darken(PointColour(each ? owner[k] : 0), depth_ ? 0.85 : 1));
    cairo_stroke(cr_);
  }
}

// Gives the outline around c, where hw and hh are half the width and half the height. The points
// are not projected; in 3D the callers do that.
std::vector<TPt> TChartPainter::MarkerOutline(TPt c, double hw, double hh,
                                              TPointShape shape) const {
  std::vector<TPt> pts;
  switch (shape) {
    case TPointShape::Rectangle:
      pts = {
          {c.x - hw, c.y - hh}, {c.x + hw, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
      break;
    case TPointShape::Circle:
      for (int k = 0; k < 32; ++k) {
        const double t = 2 * kPi * k / 32;
        pts.push_back({c.x + hw * std::cos(t), c.y + hh * std::sin(t)});
      }
      break;
    case TPointShape::Triangle:
      pts = {{c.x, c.y - hh}, {c.x + hw, c.y + hh}, {c.x - hw, c.y + hh}};
      break;
    case TPointShape::Star:
      for (int k = 0; k < 10; ++k) {
        const double t = -kPi / 2 + kPi * k / 5;
        // Ten corners alternate between the full radius and 0.45 of it, starting at the top, which
        // gives five tips.
        const double f = k % 2 == 0 ? 1.0 : 0.45;
        pts.push_back({c.x + hw * f * std::cos(t), c.y + hh * f * std::sin(t)});
      }
      break;
    case TPointShape::Cross:
    case TPointShape::DiagonalCross: {
      // A thick plus sign, turned by 45 degrees for the diagonal cross.
      const double a = 0.3;
      // The plus in units from -1 to 1. It is turned first and scaled afterwards, so a marker of
      // unequal sides gets a stretched cross and not a skewed one.
      const std::vector<TPt> plus = {{-a, -1}, {a, -1}, {a, -a}, {1, -a}, {1, a},   {a, a},
                                     {a, 1},   {-a, 1}, {-a, a}, {-1, a}, {-1, -a}, {-a, -a}};
      const double turn = shape == TPointShape::DiagonalCross ? kPi / 4 : 0;
      for (const TPt& p : plus) {
        const double x = p.x * std::cos(turn) - p.y * std::sin(turn);
        const double y = p.x * std::sin(turn) + p.y * std::cos(turn);
        pts.push_back({c.x + x * hw, c.y + y * hh});
      }
      break;
    }
  }
  return pts;
}

void TChartPainter::DrawMarker(TPt centre, double hw, double hh, TPointShape shape, TRgb colour) {
  PolygonPath(cr_, MarkerOutline(centre, hw, hh, shape));
  SetColour(cr_, colour);
  cairo_fill_preserve(cr_);
  SetColour(cr_, Darken(colour, 0.7));
  cairo_set_line_width(cr_, 1);
  cairo_stroke(cr_);
}

void TChartPainter::DrawPoints() {
  // A marker may reach at most a quarter of the smaller side from its centre. In a picture of 400
  // by 300 that is 75, so a configured size of 4 is used as it is and spans 8 pixels.
  const double limit = std::max(2.0, std::min(chart_.Width, chart_.Height) / 4.0);
  const double hw = std::clamp(static_cast<double>(chart_.PointWidth), 1.0, limit);
  const double hh = std::clamp(static_cast<double>(chart_.PointHeight), 1.0, limit);
  const double depthLength = std::hypot(depthX_, depthY_);
  for (size_t i = 0; i < points_.size(); ++i) {
    const TPt c{SlotX(i), ValueY(points_[i].value)};
    const TRgb colour = PointColour(i);
    if (depth_ && depthLength > 0) {
      // A marker as deep as it is wide, standing in the middle of the depth.
      const double half = std::min(0.5, hw / depthLength);
      const bool convex = chart_.PointShape == TPointShape::Rectangle ||
                          chart_.PointShape == TPointShape::Circle ||
                          chart_.PointShape == TPointShape::Triangle;
      if (convex) {
        DrawPrism(MarkerOutline(c, hw, hh, chart_.PointShape), 0.5 - half, 0.5 + half, colour);
      } else {
        // Shapes with notches are stacked from the back, one pixel apart, so
        // no face can be drawn in the wrong order.
        const double z0 = 0.5 - half, z1 = 0.5 + half;
        const int layers = std::max(1, static_cast<int>(depthLength * (z1 - z0)));
        // Runs from the back layer towards the front and stops before z0, where the front face is
        // drawn in the full colour with a darker edge.
        for (int k = layers; k > 0; --k) {
          const double z = z0 + (z1 - z0) * k / layers;
          std::vector<TPt> layer;
          for (const TPt& p : MarkerOutline(c, hw, hh, chart_.PointShape))
            layer.push_back(Project(p.x, p.y, z));
          PolygonPath(cr_, layer);
          SetColour(cr_, Darken(colour, 0.7));
          cairo_fill(cr_);
        }
        std::vector<TPt> front;
        for (const TPt& p : MarkerOutline(c, hw, hh, chart_.PointShape))
          front.push_back(Project(p.x, p.y, z0));
        PolygonPath(cr_, front);
        SetColour(cr_, colour);
        cairo_fill_preserve(cr_);
        SetColour(cr_, Darken(colour, 0.6));
        cairo_set_line_width(cr_, 0.8);
        cairo_stroke(cr_);
      }
    } else {
      DrawMarker(c, hw, hh, chart_.PointShape, colour);
    }
  }
}

// ---- Gantt ---------------------------------------------------------------------

// Rows of bars from the top down, each starting at its value, on a
// horizontal value axis.
void TChartPainter::DrawGantt(const TRect& area) {
  const size_t n = points_.size();
  SetupDepth(area);
  UseFont(LabelFont());
  const double lh = LineHeight();
  const double tick = base_ * 0.35;

  double min = points_[0].value, max = points_[0].value;
  for (const TChartPoint& p : points_) {
    min = std::min(min, p.value);
    max = std::max(max, p.value);
  }
  // An eighth of the range: starts from 10 to 50 give bars of 5. When all starts are equal it is a
  // tenth of the value but at least 1, so that the bars never vanish.
  const double length = max > min ? (max - min) / 8 : std::max(std::fabs(max) * 0.1, 1.0);
  double hi = max + length;
  // Marks stand to the right of the bars and need some more room there.
  if (chart_.MarksVisible) hi += (hi - min) * 0.12;

  double labelWidth = 0;
  for (const TChartPoint& p : points_) labelWidth = std::max(labelWidth, TextWidth(p.label));
  // Row labels take at most 30 percent of the width; longer ones are cut when drawn.
  labelWidth = std::min(labelWidth, area.w * 0.3);

  TRect plot = area;
  plot.x = area.x + (labelWidth > 0 ? labelWidth + tick + base_ * 0.4 : tick);
  plot.y = area.y + (depth_ ? -depthY_ : 0) + lh * 0.3;
  plot.h = std::max(1.0, area.Bottom() - plot.y - lh - tick - 2);
  const int ticks = 5;
  scale_ = NiceScale(min, hi, ticks);
  const double lastLabel = TextWidth(scale_.Label(scale_.hi));
  // The last value label is centred under the end of the axis, so half of it must fit to the right
  // of the plot, next to the depth.
  plot.w = std::max(1.0, area.Right() - plot.x - (depth_ ? depthX_ : 0) - lastLabel / 2);
  // Fewer ticks when the value labels would touch.
  double widest = 0;
  for (int i = 0; i <= scale_.TickCount(); ++i)
    widest = std::max(widest, TextWidth(scale_.Label(scale_.Tick(i))));
  const int fit = std::max(1, static_cast<int>(plot.w / (widest + base_)));
  // The scale is remade with fewer intervals, while the plot keeps its size. Its ends may move
  // outwards, but the bars stay inside because the range asked for is the same.
  if (fit < scale_.TickCount()) scale_ = NiceScale(min, hi, fit);
  plot_ = plot;
  vanishing_ = {plot_.x + plot_.w / 2, plot_.y + plot_.h / 2};
  const double row = plot_.h / n;

  DrawWalls();
  SetColour(cr_, kMutedText);
  for (int i = 0; i <= scale_.TickCount(); ++i) {
    const double v = scale_.Tick(i);
    ShowText(ValueX(v), plot_.Bottom() + tick + Ascent(), scale_.Label(v), TChartAlign::Centre);
  }

  // When rows are lower than a line of text, only every k-th label is drawn. With a line height of
  // 14 and rows of 6, 14.7 / 6 rounds up to 3. The bars are drawn for all rows.
  const size_t every =
      std::max<size_t>(1, static_cast<size_t>(std::ceil(lh * 1.05 / std::max(row, 0.01))));
  for (size_t i = 0; i < n; ++i) {
    const double yc = plot_.y + row * (i + 0.5);
    const double half = std::max(0.5, row * 0.3);
    const double x0 = ValueX(points_[i].value), x1 = ValueX(points_[i].value + length);
    const TRgb colour = PointColour(i);
    if (depth_) {
      // The bar leaves 15 percent of the depth free in front and behind, so it appears to stand
      // between the walls.
      DrawPrism({{x0, yc - half}, {x1, yc - half}, {x1, yc + half}, {x0, yc + half}}, 0.15, 0.85,
                colour);
    } else {
      SetColour(cr_, colour);
      RoundedRect(cr_, {x0, yc - half, x1 - x0, 2 * half}, std::min(3.0, half / 2));
      cairo_fill(cr_);
    }
    if (i % every == 0 && !points_[i].label.empty()) {
      SetColour(cr_, kText);
      ShowText(plot_.x - tick - base_ * 0.2, yc - lh / 2 + Ascent(),
               Fit(points_[i].label, labelWidth), TChartAlign::Right);
    }
  }
  if (chart_.MarksVisible) {
    for (size_t i = 0; i < n; ++i) {
      const double yc = plot_.y + row * (i + 0.5);
      const TPt p = Project(ValueX(points_[i].value + length), yc, depth_ ? 0.5 : 0);
      DrawMark(p.x, p.y, MarkText(i), TSide::Right);
    }
  }
}

// ---- The whole picture ---------------------------------------------------------

void TChartPainter::Paint() {
  // A new surface is black in this format and JPEG knows no transparency, so the white ground has
  // to be painted.
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  TRect area{margin_, margin_, chart_.Width - 2 * margin_, chart_.Height - 2 * margin_};
  DrawTitleAndFoot(area);
  LayoutLegend(area);
  if (chart_.Kind == TChartKind::Pie)
    DrawPie(area);
  else if (chart_.Kind == TChartKind::Gantt)
    DrawGantt(area);
  else
    DrawCartesian(area);
  DrawLegend();
}

// ---- JPEG ----------------------------------------------------------------------

struct TJpegError {
  // Must stay the first member: JpegErrorExit receives a pointer to it and casts that back to the
  // whole structure.
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's own handler ends the process; this one returns to the caller.
void JpegErrorExit(j_common_ptr info) {
  TJpegError* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  // Jumps back to the setjmp in CompressJpeg, so the handler never returns to libjpeg, which does
  // not expect it to.
  longjmp(error->jump, 1);
}

// Only plain data lives in this frame, as longjmp leaves it without
// running destructors.
bool CompressJpeg(const uint8_t* rgb, int width, int height, int quality, unsigned char** out,
                  unsigned long* outSize, char* message) {
  jpeg_compress_struct info;
  TJpegError error;
  // Zeroed so that destroying the structure does no harm even if the error comes before the
  // compressor has been created.
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.message[0] = '\0';
  // Must be armed before the first libjpeg call that can fail. After a jump, execution continues
  // here with a non-zero result; the message is copied out because the error structure ends with
  // this frame.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output buffer itself, as the caller passes a null pointer. The caller
  // has to release it with free, after a failure too.
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full colour resolution: thin coloured lines and text stay sharp.
  for (int i = 0; i < info.num_components; ++i) {
    // Equal sampling factors switch off the usual halving of the colour channels.
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    // The interface wants a writable row pointer, but compression only reads the row, so the
    // constness can be cast away.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// ---- PNG -----------------------------------------------------------------------

cairo_status_t AppendPngBytes(void* closure, const unsigned char* data, unsigned int length) {
  // Called by cairo once for each piece of the file; closure is the output string, which grows
  // until the picture is complete.
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Packs the RGB bytes into a cairo surface and lets cairo write it as PNG to out. On failure the
// message says why, and the surface is released on every way out.
bool CompressPng(const std::vector<uint8_t>& rgb, int width, int height, std::string& out,
                 std::string& message) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    message = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return false;
  }
  // cairo wants a flush before its pixels are touched directly and a dirty mark afterwards, or it
  // may work with outdated data.
  cairo_surface_flush(surface);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* in = rgb.data();
  for (int y = 0; y < height; ++y) {
    // Rows of the surface may be padded, so each starts at a multiple of the stride, while the
    // input is packed and its pointer simply runs on.
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x, in += 3)
      row[x] = 0xFF000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
  }
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, AppendPngBytes, &out);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    message = cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace

// Wraps any index into the palette, negative ones included: -1 gives entry 9 and 12 gives entry 2.
// The second remainder is needed because C++ keeps the sign of the first.
uint32_t ChartPaletteColour(int index) {
  const int size = static_cast<int>(kPalette.size());
  return kPalette[static_cast<size_t>(((index % size) + size) % size)];
}

// Copies a stored graph definition into the settings and replaces unknown words and unusable
// numbers with defaults, so the painter need not check them. It does not touch the size, data or
// file name.
void TChartGenerator::ApplyDefinition(const TGraphMasterItem& d) {
  // In TGraphType's order.
  static constexpr TChartKind kKinds[kGraphTypeCount] = {TChartKind::Pie,   TChartKind::Bar,
                                                         TChartKind::Line,  TChartKind::Point,
                                                         TChartKind::Gantt, TChartKind::Area};
  // A type outside the table becomes None, which Render refuses.
  Kind = d.graphtype >= 0 && d.graphtype < kGraphTypeCount ? kKinds[d.graphtype] : TChartKind::None;

  auto align = [](const std::string& word) {
    if (SameText(word, "left")) return TChartAlign::Left;
    if (SameText(word, "right")) return TChartAlign::Right;
    return TChartAlign::Centre;
  };
  Title = d.graphheader;
  Foot = d.graphfooter;
  TitleAlign = align(d.graphheaderalign);
  FootAlign = align(d.graphfooteralign);

  View3D = d.graph3D;
  // A depth outside 1 to 100 counts as the full depth and is not moved to the nearer limit: 0
  // gives 100, not 1.
  Depth3DPercent = d.graph3Dpercent >= 1 && d.graph3Dpercent <= 100 ? d.graph3Dpercent : 100;
  Orthogonal = d.graphorthogonal;

  LegendVisible = d.graphlegend;
  if (SameText(d.graphlegendalign, "left"))
    LegendPosition = TLegendPosition::Left;
  else if (SameText(d.graphlegendalign, "bottom"))
    LegendPosition = TLegendPosition::Bottom;
  else if (SameText(d.graphlegendalign, "top"))
    LegendPosition = TLegendPosition::Top;
  else
    LegendPosition = TLegendPosition::Right;
  // Negative limits become 0, which LayoutLegend takes as no limit.
  LegendMaxRows = std::max(0, d.graphlegendmaxrows);

  MarksVisible = d.graphmarks;
  static constexpr std::pair<std::string_view, TMarksStyle> kMarks[] = {
      {"value", TMarksStyle::Value},
      {"percent", TMarksStyle::Percent},
      {"labelandpercent", TMarksStyle::LabelAndPercent},
      {"labelandvalue", TMarksStyle::LabelAndValue},
      {"legend", TMarksStyle::Legend},
      {"percenttotal", TMarksStyle::PercentTotal},
      {"labelandpercenttotal", TMarksStyle::LabelAndPercentTotal},
      {"xvalue", TMarksStyle::XValue}};
  // Set first, so that a word missing from the table leaves the plain label.
  MarksStyle = TMarksStyle::Label;
  for (const auto& [word, style] : kMarks)
    if (SameText(d.graphmarkstype, word)) MarksStyle = style;

  PieExplodeBiggest = d.graphpieexplode;
  PieCircular = d.graphpiecircular;
  PieRotation = d.graphpierotation;

  BarColourEachPoint = d.graphbarcolour;
  // Only an origin above zero counts as set; otherwise the bars start at 0.
  BarUseOrigin = d.graphbarorigin > 0;
  BarOrigin = d.graphbarorigin;
  if (SameText(d.graphbarshape, "pyramid"))
    BarShape = TBarShape::Pyramid;
  else if (SameText(d.graphbarshape, "cylinder"))
    BarShape = TBarShape::Cylinder;
  else if (SameText(d.graphbarshape, "arrow"))
    BarShape = TBarShape::Arrow;
  else
    BarShape = TBarShape::Rectangle;

  LineColourEachPoint = d.graphlinecolour;
  LineStairs = d.graphlinestair;
  LinePointers = d.graphlinepoints;

  static constexpr std::pair<std::string_view, TPointShape> kShapes[] = {
      {"circle", TPointShape::Circle},
      {"triangle", TPointShape::Triangle},
      {"cross", TPointShape::Cross},
      {"diamond", TPointShape::DiagonalCross},
      {"star", TPointShape::Star}};
  PointShape = TPointShape::Rectangle;
  for (const auto& [word, shape] : kShapes)
    if (SameText(d.graphpointshape, word)) PointShape = shape;
  // Zero or less would draw nothing; such markers get the usual size.
  PointWidth = d.graphpointwidth > 0 ? d.graphpointwidth : 4;
  PointHeight = d.graphpointheight > 0 ? d.graphpointheight : 4;

  AreaColourEachPoint = d.graphareacolour;
  AreaStairs = d.graphareastair;
}

bool TChartGenerator::SetSize(const std::string& width, const std::string& height) {
  double w = 0, h = 0;
  if (!TextToFloat(width, w) || !TextToFloat(height, h)) return false;
  // The limit is applied before rounding, because a huge number would not fit into the integer
  // result.
  const long pw = std::lround(std::min(w, static_cast<double>(kMaxPictureSide)));
  const long ph = std::lround(std::min(h, static_cast<double>(kMaxPictureSide)));
  if (pw < 1 || ph < 1) return false;
  Width = static_cast<int>(pw);
  Height = static_cast<int>(ph);
  return true;
}

// Pairs values with labels by position and drops a value that is no number together with its
// label. Values 5, x, 7 with labels a, b, c give 5 with a and 7 with c. Missing labels become
// empty.
std::vector<TChartPoint> TChartGenerator::Points() const {
  std::vector<TChartPoint> points;
  for (size_t i = 0; i < Values.size(); ++i) {
    double value = 0;
    if (!TextToFloat(Values[i], value)) continue;
    points.push_back({value, i < Labels.size() ? Labels[i] : std::string()});
  }
  return points;
}

// Checks the kind, the data and the size, paints the chart and returns it as packed RGB, three
// bytes per pixel without row padding. The painter relies on these checks, above all on there
// being at least one point.
bool TChartGenerator::Render(std::vector<uint8_t>& rgb) {
  if (Kind == TChartKind::None) {
    LastError = "unknown graph type";
    return false;
  }
  std::vector<TChartPoint> points = Points();
  if (points.empty()) {
    LastError = "no numeric values";
    return false;
  }
  if (Width < 1 || Height < 1 || Width > kMaxPictureSide || Height > kMaxPictureSide) {
    LastError = "picture size out of range";
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    LastError = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = cairo_create(surface);
  {
    // The inner block ends the painter, and with it the Pango objects, before the context it draws
    // on is destroyed.
    TChartPainter painter(cr, *this, std::move(points));
    painter.Paint();
  }
  // cairo remembers the first error and ignores later drawing, so one check after painting covers
  // all the calls. It has to be read before the context goes.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    LastError = cairo_status_to_string(status);
    cairo_surface_destroy(surface);
    return false;
  }
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  rgb.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 3, 0);
  for (int y = 0; y < Height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(Width) * 3;
    for (int x = 0; x < Width; ++x) {
      // The pixel is read as a whole number with red in the upper bits, so the shifts give the
      // right order on machines of either byte order.
      const uint32_t pixel = row[x];
      *out++ = static_cast<uint8_t>(pixel >> 16);
      *out++ = static_cast<uint8_t>(pixel >> 8);
      *out++ = static_cast<uint8_t>(pixel);
    }
  }
  cairo_surface_destroy(surface);
  return true;
}

// Renders and compresses into data, which is emptied first so that a failed rendering leaves no
// old picture behind. The compressors report through a message, to which the name of the format is
// added here.
bool TChartGenerator::Encode(std::string& data) {
  data.clear();
  std::vector<uint8_t> rgb;
  if (!Render(rgb)) return false;
  if (Format == TPictureFormat::Png) {
    std::string message;
    if (!CompressPng(rgb, Width, Height, data, message)) {
      LastError = "PNG: " + message;
      return false;
    }
    return true;
  }
  // Null tells libjpeg to allocate, and makes the free on the failure path harmless if nothing was
  // allocated.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = "";
  if (!CompressJpeg(rgb.data(), Width, Height, kJpegQuality, &buffer, &size, message)) {
    std::free(buffer);
    LastError = std::string("JPEG: ") + message;
    return false;
  }
  data.assign(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return true;
}

// Encodes the whole picture in memory before it touches the file, so a chart that cannot be drawn
// writes nothing.
bool TChartGenerator::Draw() {
  std::string data;
  if (!Encode(data)) return false;
  // Pictures live in the session folder: private to the server, as everything there.
  const int error = WriteFileAtomically(FileName, data, 0600);
  // The result is used as an errno value, with 0 for success.
  if (error != 0) {
    LastError = FileName + ": " + std::strerror(error);
    return false;
  }
  return true;
}

// Draws one graph field of a report into the session folder. The folder is joined to the name as
// it stands, so it must end with a separator. The generator is local, so the caller learns only
// that it failed, not why.
bool DrawGraph(const TGraphMasterItem& definition, const TWRGraphField& item,
               const std::vector<std::string>& values, const std::vector<std::string>& labels,
               const std::string& pictureName, const std::string& sessionFolder) {
  TChartGenerator chart;
  if (!chart.SetSize(item.width, item.height)) return false;
  chart.ApplyDefinition(definition);
  chart.FileName = sessionFolder + pictureName + ".jpg";
  chart.Values = values;
  chart.Labels = labels;
  return chart.Draw();
}

}  // namespace orv
