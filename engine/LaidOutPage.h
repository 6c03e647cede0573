// The pages of a run as drawings: every item the preview shows on a page,
// with its box, font, colours and content, in CSS pixels (1/96 inch) from
// the top left corner of the page's printable box. What the preview's
// browser lays out from the run's page elements and stylesheet, a drawing
// writer (the built-in PDF writer) draws from these.
//
// Contract:
// - TLaidOutPageReader walks the HTML of one run, as the run wrote it, one
//   page element at a time; the run decided the pages, so the pages read are
//   the preview's pages, in its order, and nothing is laid out twice.
// - The report is the run's (its items named as in the markup) and outlives
//   the reader; the html outlives it too. Only the current page is held.
// - Positions and sizes are the item rules' values (ItemStyle, BoxStyle,
//   ImageStyle); band heights are the band rules' values; the page footer
//   stands at the foot of the printable box, as in the sheet rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TGraphMasterItem;
class TWrenReport;
class TWRReportField;
class TWRReportSection;

// Millimetres and CSS pixels.
inline constexpr double kPixelsPerMillimetre = 96.0 / 25.4;

struct TDrawnItem {
  enum class TKind { kText, kBox, kFill, kPicture, kChart };
  TKind kind = TKind::kText;
  // The item's box; width or height below 0: as wide or tall as its text.
  double left = 0, top = 0, width = -1, height = -1;
  // kText: UTF-8, line breaks as "\n".
  std::string text;
  // The CSS family list ("Arial, sans-serif"), size in pixels.
  std::string fontFamily;
  double fontSize = 16;
  bool bold = false, italic = false, underline = false;
  std::uint32_t colour = 0x000000;
  bool hasBackground = false;
  std::uint32_t background = 0xffffff;
  std::string align;  // "", "left", "center", "right", "justify"
  // kPicture: the file; stretched to the box, else at its own size repeated
  // over the box as a background.
  std::string picture;
  bool stretch = false;
  // kChart: a chart the run kept for drawing (the report's, valid while it
  // lives), drawn in the item's box.
  const TGraphMasterItem* chart = nullptr;
  const std::vector<std::string>* chartValues = nullptr;
  const std::vector<std::string>* chartLabels = nullptr;
};

struct TLaidOutPage {
  int number = 0;  // from 1
  std::vector<TDrawnItem> items;
};

// The paper in millimetres, turned for landscape.
struct TPaperBox {
  double width = 0, height = 0;
  double marginTop = 0, marginRight = 0, marginBottom = 0, marginLeft = 0;
};
[[nodiscard]] TPaperBox PaperBox(const TWrenReport& report);

class TLaidOutPageReader {
 public:
  // imagesFolder and pictureFolder (the run's session folder) hold the
  // report's pictures and the run's chart pictures; both end in "/".
  TLaidOutPageReader(const TWrenReport& report, std::string_view html, std::string imagesFolder,
                     std::string pictureFolder);

  // The next page; false after the last one.
  [[nodiscard]] bool Next(TLaidOutPage& page);

 private:
  struct TItemEntry {
    const TWRReportField* item;
    TDrawnItem::TKind kind;
  };
  struct TSectionEntry {
    const TWRReportSection* section;
    bool footer;  // the page footer: at the foot of the box
  };
  [[nodiscard]] const TItemEntry* FindItem(std::string_view name) const;
  [[nodiscard]] const TSectionEntry* FindSection(std::string_view name) const;
  [[nodiscard]] double BandHeight(const TWRReportSection& section) const;
  void AddItem(TLaidOutPage& page, const TItemEntry& entry, double sectionTop,
               std::string_view content);

  const TWrenReport& report_;
  std::string_view html_;
  size_t at_ = 0;
  std::string imagesFolder_, pictureFolder_;
  double unitPixels_ = kPixelsPerMillimetre;               // pixels in one report unit
  double printableHeight_ = 0;                             // pixels
  std::vector<std::pair<std::string, TItemEntry>> items_;  // sorted by name
  std::vector<std::pair<std::string, TSectionEntry>> sections_;
  int pages_ = 0;
};

}  // namespace orv
