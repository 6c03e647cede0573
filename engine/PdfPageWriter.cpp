/*
 * Draws laid out report pages into a PDF file, with cairo for shapes and pictures and Pango for
 * text. WriteReportPdf drives it: it opens the writer, takes one page at a time from
 * TLaidOutPageReader, hands it to DrawPage and closes the file, removing it if a step failed.
 * TState holds the open document from Open to Close, with fonts, text layouts and pictures cached
 * across pages. DrawPage sets scale and origin, then sends each item to the TState method for its
 * kind. Open must succeed before DrawPage can draw, and Close reports errors that show only when
 * the file is finished.
 */
#include "engine/PdfPageWriter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"
#include "engine/ChartGenerator.h"
#include "engine/PictureSizes.h"
#include "engine/ReportStylesheet.h"

namespace orv {
namespace {

// Cairo measures a PDF surface in points, 72 to the inch, while items are placed in pixels, 96 to
// the inch: one pixel is 0.75 point.
constexpr double kPointsPerPixel = 72.0 / 96.0;
constexpr double kPointsPerMillimetre = 72.0 / 25.4;
// Pictures kept for reuse: a picture repeated on many pages goes into the
// file once.
constexpr size_t kPictureCacheLimit = 64;
constexpr size_t kLayoutCacheLimit = 4096;

// The colour is red, green and blue from the high byte down, and cairo wants each from 0 to 1:
// 0xff8000 becomes 1, 0.502 and 0.
void SetColour(cairo_t* cr, std::uint32_t colour) {
  cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                       (colour & 0xff) / 255.0);
}

// The family list with each report font followed by the face the preview's
// stylesheet shows it in where the machine lacks it.
std::string FaceList(std::string_view families) {
  // If the table pairs Arial with a face F, the list "Arial", serif gives Arial,F,serif, so Pango
  // tries F before the general family.
  std::string out;
  size_t from = 0;
  // With <= an empty list, or the empty rest after a final comma, still gets one pass; from then
  // becomes size + 1 and the loop ends.
  while (from <= families.size()) {
    size_t comma = families.find(',', from);
    if (comma == std::string_view::npos) comma = families.size();
    std::string name(Trim(families.substr(from, comma - from)));
    // CSS quotes come off because Pango's comma separated list would take them as part of the
    // name.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) {
      if (!out.empty()) out += ',';
      out += name;
      for (const TReportFontFace& f : kReportFontFaces)
        if (SameText(name, f.font)) out.append(1, ',').append(f.face);
    }
    from = comma + 1;
  }
  return out.empty() ? std::string("DejaVu Sans") : out;
}

// An ISO date for the PDF's creation date.
std::string CreationDate() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // UTC, as the Z at the end of the text says.
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

// Owns the cairo and Pango objects and the caches of one document. Open makes a new one and Close
// destroys it, so nothing cached passes from one document to the next.
struct TPdfPageWriter::TState {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* context = nullptr;
  // Text laid out once for each font, text, width and alignment: a page's
  // labels and the values that repeat are shaped only the first time.
  std::unordered_map<std::string, PangoLayout*> layouts;
  TPaperBox paper;
  std::map<std::string, PangoFontDescription*> fonts;
  std::map<std::string, cairo_surface_t*> pictures;  // nullptr: cannot be read

  // cr and context can be null here: Open returns early when the surface fails, and Close clears
  // cr after destroying it.
  ~TState() {
    for (auto& [key, font] : fonts) pango_font_description_free(font);
    for (auto& [key, picture] : pictures)
      if (picture) cairo_surface_destroy(picture);
    ForgetLayouts();
    if (context) g_object_unref(context);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }

  void ForgetLayouts() {
    for (auto& [key, layout] : layouts) g_object_unref(layout);
    layouts.clear();
  }

  // Returns a layout the cache owns. The key holds what shapes the text; colour is left out
  // because DrawText sets it at drawing time, so one layout serves text of different colours.
  PangoLayout* Layout(const TDrawnItem& item, const std::string& text) {
    PangoFontDescription* font = Font(item);
    std::string key;
    key.reserve(text.size() + 64);
    // The address can stand for the font because Font frees no entry while the state lives, so two
    // fonts never share one.
    key.append(std::to_string(reinterpret_cast<std::uintptr_t>(font))).append(1, '|');
    key.append(std::to_string(item.width)).append(1, '|').append(item.align);
    key.append(item.underline ? "|u|" : "||").append(text);
    if (auto it = layouts.find(key); it != layouts.end()) return it->second;
    // This also frees layouts returned earlier, so a caller must be done with its layout before
    // asking for another.
    if (layouts.size() >= kLayoutCacheLimit) ForgetLayouts();
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (item.underline) {
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      pango_layout_set_attributes(layout, attributes);
      pango_attr_list_unref(attributes);
    }
    // Without a width, lines break only where the text has line breaks. Pango counts 1024 units to
    // the pixel, so 200 pixels are 204800; a single word wider than that is not split and sticks
    // out.
    if (item.width > 0) {
      pango_layout_set_width(layout, static_cast<int>(item.width * PANGO_SCALE));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    if (item.align == "center") alignment = PANGO_ALIGN_CENTER;
    if (item.align == "right") alignment = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, alignment);
    pango_layout_set_justify(layout, item.align == "justify");
    return layouts.emplace(std::move(key), layout).first->second;
  }

  PangoFontDescription* Font(const TDrawnItem& item) {
    std::string key = item.fontFamily + '|' + std::to_string(item.fontSize) +
                      (item.bold ? "b" : "") + (item.italic ? "i" : "");
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, FaceList(item.fontFamily).c_str());
    // An absolute size is in the drawing's own units, here pixels under DrawPage's scale; the
    // plain size call would take points and convert them by the context's resolution.
    pango_font_description_set_absolute_size(font, item.fontSize * PANGO_SCALE);
    pango_font_description_set_weight(font, item.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, item.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return fonts.emplace(std::move(key), font).first->second;
  }

  // The surface belongs to the cache and is valid until a later call empties it. The file's ending
  // alone picks the reader, and other endings give null. Null is cached too, so a picture that
  // fails is not read again for each item that shows it.
  cairo_surface_t* Picture(const std::string& path) {
    auto it = pictures.find(path);
    if (it != pictures.end()) return it->second;
    if (pictures.size() >= kPictureCacheLimit) {
      for (auto& [key, picture] : pictures)
        if (picture) cairo_surface_destroy(picture);
      pictures.clear();
    }
    cairo_surface_t* picture = nullptr;
    const std::string lower = LowerCase(path);
    if (EndsText(lower, ".png")) {
      picture = cairo_image_surface_create_from_png(path.c_str());
    } else if (EndsText(lower, ".jpg") || EndsText(lower, ".jpeg")) {
      // The JPEG goes into the PDF as it is: the surface only gives its size.
      std::string w, h, bytes;
      if (GetImageSize(path, w, h) && ReadJpeg(path, bytes)) {
        const int width = std::atoi(w.c_str()), height = std::atoi(h.c_str());
        if (width > 0 && height > 0) {
          picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
          // The surface goes on using these bytes after the local string is gone, so it gets its
          // own copy and g_free to release it with.
          auto* data = static_cast<unsigned char*>(g_malloc(bytes.size()));
          memcpy(data, bytes.data(), bytes.size());
          cairo_surface_set_mime_data(picture, CAIRO_MIME_TYPE_JPEG, data, bytes.size(), g_free,
                                      data);
        }
      }
    }
    // Cairo reports a PNG it cannot read with an error surface, not null; making it null leaves
    // DrawPicture one case to test.
    if (picture && cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(picture);
      picture = nullptr;
    }
    if (picture) {
      // With the path as its id, a picture loaded again after the cache was emptied is still known
      // to cairo as the same one.
      auto* id = static_cast<unsigned char*>(g_malloc(path.size()));
      memcpy(id, path.data(), path.size());
      cairo_surface_set_mime_data(picture, CAIRO_MIME_TYPE_UNIQUE_ID, id, path.size(), g_free, id);
    }
    return pictures.emplace(path, picture).first->second;
  }

  static bool ReadJpeg(const std::string& path, std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    // ff d8 opens every JPEG, so a file of another kind under a .jpg name is not passed on as JPEG
    // data.
    return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
           static_cast<unsigned char>(bytes[1]) == 0xd8;
  }

  void DrawText(const TDrawnItem& item) {
    // Pango needs valid UTF-8, so the text is put right before it enters the cache key and the
    // layout.
    const std::string text = ValidUtf8(item.text);
    PangoLayout* layout = Layout(item, text);
    // Comes before the test for empty text, so an empty item still shows its background. A side
    // below 0 takes the laid out size: 18432 Pango units are 18 pixels.
    if (item.hasBackground) {
      int w = 0, h = 0;
      pango_layout_get_size(layout, &w, &h);
      cairo_rectangle(cr, item.left, item.top,
                      item.width >= 0 ? item.width : static_cast<double>(w) / PANGO_SCALE,
                      item.height >= 0 ? item.height : static_cast<double>(h) / PANGO_SCALE);
      SetColour(cr, item.background);
      cairo_fill(cr);
    }
    if (text.empty()) return;
    SetColour(cr, item.colour);
    cairo_move_to(cr, item.left, item.top);
    pango_cairo_show_layout(cr, layout);
  }

  void DrawBox(const TDrawnItem& item) {
    // A box's border lies around its width and height.
    const double w = std::max(0.0, item.width) + 2, h = std::max(0.0, item.height) + 2;
    if (item.hasBackground) {
      cairo_rectangle(cr, item.left, item.top, w, h);
      SetColour(cr, item.background);
      cairo_fill(cr);
    }
    // Cairo centres a stroke on its path, so moving in half a pixel keeps the border within the
    // filled area: width 100 gives w 102, a path 101 wide and ink from left to left + 102.
    cairo_rectangle(cr, item.left + 0.5, item.top + 0.5, w - 1, h - 1);
    cairo_set_line_width(cr, 1);
    SetColour(cr, 0x808080);
    cairo_stroke(cr);
  }

  // A chart as paths and text, by the painter that draws its pictures.
  void DrawChart(const TDrawnItem& item) {
    // SetSize is given whole pixels, 200 for a width of 200.5; the scale below, item size over
    // chart size, makes up the difference.
    TChartGenerator chart;
    if (item.width <= 0 || item.height <= 0 ||
        !chart.SetSize(std::to_string(static_cast<int>(item.width)),
                       std::to_string(static_cast<int>(item.height))))
      return;
    // The three pointers are followed untested, so a kChart item must carry them all.
    chart.ApplyDefinition(*item.chart);
    chart.Values = *item.chartValues;
    chart.Labels = *item.chartLabels;
    cairo_save(cr);
    cairo_translate(cr, item.left, item.top);
    // As the preview shows a picture larger than the painter draws: scaled.
    cairo_scale(cr, item.width / chart.Width, item.height / chart.Height);
    // A chart that cannot be drawn is left out, as its picture would be.
    static_cast<void>(chart.Paint(cr));
    cairo_restore(cr);
  }

  void DrawFill(const TDrawnItem& item) {
    cairo_rectangle(cr, item.left, item.top, item.width, item.height);
    SetColour(cr, item.background);
    cairo_fill(cr);
  }

  void DrawPicture(const TDrawnItem& item) {
    // Painted before the picture is looked up, so the colour shows even when the file cannot be
    // read.
    if (item.hasBackground) DrawFill(item);
    cairo_surface_t* picture = Picture(item.picture);
    if (!picture) return;
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    if (pw <= 0 || ph <= 0) return;
    cairo_save(cr);
    if (item.stretch) {
      // A side not given takes the picture's own size, which is scale 1; a picture 100 pixels wide
      // in a box of 250 is scaled by 2.5.
      const double w = item.width > 0 ? item.width : pw, h = item.height > 0 ? item.height : ph;
      cairo_translate(cr, item.left, item.top);
      cairo_scale(cr, w / pw, h / ph);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_paint(cr);
    } else {
      // A background: at its own size, repeated over the item's box.
      if (item.width <= 0 || item.height <= 0) {
        // Balances the save above, so that DrawPage's restore meets its own saved state.
        cairo_restore(cr);
        return;
      }
      cairo_rectangle(cr, item.left, item.top, item.width, item.height);
      cairo_clip(cr);
      cairo_set_source_surface(cr, picture, item.left, item.top);
      // Setting a source makes a new pattern that does not repeat, so this must follow it. Paint
      // would then cover the whole page but for the clip.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
      cairo_paint(cr);
    }
    cairo_restore(cr);
  }
};

TPdfPageWriter::TPdfPageWriter() = default;
TPdfPageWriter::~TPdfPageWriter() = default;

TStatus TPdfPageWriter::Open(const std::string& path, const TPaperBox& paper,
                             const TPdfDocumentInfo& info) {
  state_ = std::make_unique<TState>();
  pages_ = 0;
  state_->paper = paper;
  // The surface size is in points: paper of 210 by 297 mm becomes about 595.3 by 841.9.
  state_->surface = cairo_pdf_surface_create(path.c_str(), paper.width * kPointsPerMillimetre,
                                             paper.height * kPointsPerMillimetre);
  // cr stays null on this path, and DrawPage refuses to draw by that.
  if (cairo_surface_status(state_->surface) != CAIRO_STATUS_SUCCESS)
    return {kErrSave, path + ": " + cairo_status_to_string(cairo_surface_status(state_->surface))};
  cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_TITLE,
                                 ValidUtf8(info.title).c_str());
  cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_AUTHOR,
                                 ValidUtf8(info.author).c_str());
  cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_CREATOR, "Orvandel");
  cairo_pdf_surface_set_metadata(state_->surface, CAIRO_PDF_METADATA_CREATE_DATE,
                                 CreationDate().c_str());
  state_->cr = cairo_create(state_->surface);
  state_->context = pango_cairo_create_context(state_->cr);
  // Glyphs at their design widths, as a browser lays text out for print.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(state_->context, options);
  cairo_font_options_destroy(options);
  return {};
}

TStatus TPdfPageWriter::DrawPage(const TLaidOutPage& page) {
  if (!state_ || !state_->cr) return {kErrUnknownApplication, "the PDF is not open"};
  cairo_t* cr = state_->cr;
  // Save and restore keep the scale and margins from adding up from page to page. A margin of 25.4
  // mm moves the origin by 96 pixels, 72 points on paper.
  cairo_save(cr);
  // Pixels from the printable box's corner, as the page's items are placed.
  cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
  cairo_translate(cr, state_->paper.marginLeft * kPixelsPerMillimetre,
                  state_->paper.marginTop * kPixelsPerMillimetre);
  // Every page has the same transformation: the layouts made on the first
  // fit all (setting it again would have each laid out anew).
  if (pages_ == 0) pango_cairo_update_context(cr, state_->context);
  // Items are painted in list order, so a later one covers an earlier one where they overlap.
  for (const TDrawnItem& item : page.items) {
    switch (item.kind) {
      case TDrawnItem::TKind::kText:
        state_->DrawText(item);
        break;
      case TDrawnItem::TKind::kBox:
        state_->DrawBox(item);
        break;
      case TDrawnItem::TKind::kFill:
        state_->DrawFill(item);
        break;
      case TDrawnItem::TKind::kPicture:
        state_->DrawPicture(item);
        break;
      case TDrawnItem::TKind::kChart:
        state_->DrawChart(item);
        break;
    }
  }
  cairo_restore(cr);
  cairo_show_page(cr);
  ++pages_;
  // A cairo context keeps its first error and ignores the drawing after it, so one test here
  // covers the whole page.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return {kErrSave, std::string("PDF: ") + cairo_status_to_string(cairo_status(cr))};
  return {};
}

TStatus TPdfPageWriter::Close() {
  if (!state_) return {};
  cairo_surface_t* surface = state_->surface;
  if (state_->cr) {
    cairo_destroy(state_->cr);
    state_->cr = nullptr;
  }
  TStatus status;
  if (surface) {
    // Finishing writes out what is left of the file, so a full disk may show only now. The status
    // must be read before the reset below frees the surface.
    cairo_surface_finish(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
      status = {kErrSave,
                std::string("PDF: ") + cairo_status_to_string(cairo_surface_status(surface))};
  }
  state_.reset();
  return status;
}

TStatus WriteReportPdf(const TWrenReport& report, std::string_view html,
                       const TReportPdfOptions& options) {
  TLaidOutPageReader reader(report, html, options.imagesFolder, options.pictureFolder);
  TPdfPageWriter writer;
  TStatus status = writer.Open(options.path, PaperBox(report), options.info);
  TLaidOutPage page;
  while (status.ok() && reader.Next(page)) {
    // Asked before each page, so a cancelled run stops between pages and its file is removed
    // below.
    if (options.cancel && options.cancel->Cancelled()) {
      status = {kErrRunCancelled, {}};
      break;
    }
    status = writer.DrawPage(page);
    if (status.ok() && options.progress) options.progress(writer.PagesWritten());
  }
  if (status.ok() && writer.PagesWritten() == 0)
    status = {kErrUnknownEngine, "the report made no page"};
  // Closes after a failure too, so that the file is finished before it is removed. The closing
  // status counts only when nothing failed earlier, which keeps the first error as the one
  // reported.
  const TStatus closed = writer.Close();
  if (status.ok()) status = closed;
  if (!status.ok()) {
    std::error_code ec;
    // With the error code this form does not throw, and the code is ignored: a file that was never
    // created leaves the status as it is.
    std::filesystem::remove(options.path, ec);
  }
  return status;
}

}  // namespace orv
