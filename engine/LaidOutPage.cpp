/*
 * Turns the HTML of a report run back into pages of items with pixel positions, ready to be drawn.
 * The constructor indexes the report's items and bands by the names the markup uses; each call of
 * Next then scans on from where the last one stopped and returns one page. Texts and chart names
 * come from the markup, but positions, sizes, fonts and colours come from the report's own items
 * through AddItem. The indexes and the kept charts are pointers into the report, so it must
 * outlive both the reader and the pages read.
 */
#include "engine/LaidOutPage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/TextEncoding.h"
#include "base/WebFuncs.h"
#include "engine/ReportStylesheet.h"
#include "model/ReportSummaries.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

using TKind = TDrawnItem::TKind;

// A length of an item rule in pixels: a bare number is in pixels, as the
// rule writes it; fallback when it is empty or not a length.
double Pixels(std::string_view text, double fallback) {
  // Splits the text into a leading number and a unit: "12pt" gives 12 * 96 / 72 = 16 and "1in"
  // gives 96. An unknown unit such as "%" gives the fallback, not the bare number.
  text = Trim(text);
  size_t digits = 0;
  while (digits < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.' ||
          text[digits] == '-' || text[digits] == '+'))
    ++digits;
  double value = 0;
  if (digits == 0 || !NumberFromText(text.substr(0, digits), value)) return fallback;
  const std::string unit = LowerCase(Trim(text.substr(digits)));
  if (unit.empty() || unit == "px") return value;
  if (unit == "mm") return value * kPixelsPerMillimetre;
  if (unit == "cm") return value * 10 * kPixelsPerMillimetre;
  if (unit == "in") return value * 96;
  if (unit == "pt") return value * 96 / 72;
  if (unit == "pc") return value * 16;
  return fallback;
}

// "rrggbb" or "rgb" as the rules write colours; fallback otherwise.
std::uint32_t Colour(std::string_view hex, std::uint32_t fallback) {
  std::string wide(Trim(hex));
  // Doubles each digit of the short form: "f80" becomes "ff8800".
  if (wide.size() == 3) wide = {wide[0], wide[0], wide[1], wide[1], wide[2], wide[2]};
  if (wide.size() != 6) return fallback;
  std::uint32_t value = 0;
  for (const char c : wide) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                      : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                  : -1;
    // One bad digit rejects the whole colour. A leading "#" already fails the length test, as
    // "#ff8800" has seven characters.
    if (digit < 0) return fallback;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The value of attribute name in the tag text, "" without one.
std::string_view Attribute(std::string_view tag, std::string_view name) {
  size_t at = 0;
  // The name may also turn up inside another name or a value, so a match counts only after a space
  // and before an equals sign with a quote. In a tag with data-id="a" id="b", looking for id
  // passes over the first and returns b.
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    const size_t eq = at + name.size();
    const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    if (starts && eq + 1 < tag.size() && tag[eq] == '=' && tag[eq + 1] == '"') {
      const size_t end = tag.find('"', eq + 2);
      if (end == std::string_view::npos) return {};
      return tag.substr(eq + 2, end - eq - 2);
    }
    // Goes on behind the rejected match, so the search always advances.
    at = eq;
  }
  return {};
}

// The text a span's content shows: entities decoded, line breaks as "\n",
// other markup left out; the src of its picture, if any, in picture.
std::string ContentText(std::string_view content, std::string_view& picture) {
  std::string text;
  text.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    // A tag that is never closed ends the text, since nothing after it can be told from markup.
    if (c == '<') {
      const size_t end = content.find('>', i);
      if (end == std::string_view::npos) break;
      const std::string_view tag = content.substr(i, end - i + 1);
      if (StartsText(tag, "<br")) text += '\n';
      // A view into the content, valid as long as the HTML is. With several pictures the last one
      // counts, and without one the caller's value is left as it was.
      if (StartsText(tag, "<img")) picture = Attribute(tag, "src");
      i = end;
    } else if (c == '&') {
      // A semicolon more than 10 bytes away is not taken as the end of an entity; the ampersand
      // then stands for itself and reading goes on with the next character.
      const size_t end = content.find(';', i);
      if (end == std::string_view::npos || end - i > 10) {
        text += c;
        continue;
      }
      const std::string_view name = content.substr(i + 1, end - i - 1);
      if (name == "amp")
        text += '&';
      else if (name == "lt")
        text += '<';
      else if (name == "gt")
        text += '>';
      else if (name == "quot")
        text += '"';
      else if (name == "apos")
        text += '\'';
      else if (name == "nbsp")
        AppendUtf8(text, char32_t{0xa0});
      else if (!name.empty() && name[0] == '#') {
        // Both "#65" and "#x41" give the letter A.
        const std::string digits(name.substr(1));
        const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
        // Beyond U+10FFFF: one U+FFFD, not a number cut to 32 bits.
        const unsigned long code =
            std::strtoul(digits.c_str() + (hex ? 1 : 0), nullptr, hex ? 16 : 10);
        AppendUtf8(text, static_cast<char32_t>(std::min(code, 0x110000UL)));
      } else {
        // An entity not known here is kept as written, ampersand and semicolon included.
        text.append(content.substr(i, end - i + 1));
      }
      i = end;
    } else {
      text += c;
    }
  }
  return text;
}

// Fills two lists in step: entry i of kinds belongs to entry i of out. The item pointers stay
// owned by the report.
template <class Items>
void Register(std::vector<std::pair<std::string, const TWRReportField*>>& out, const Items& items,
              std::vector<TKind>& kinds, TKind kind) {
  for (const auto& item : items) {
    out.emplace_back(item->ItemName, item.get());
    kinds.push_back(kind);
  }
}

}  // namespace

// The margins run clockwise from the top, and all the lengths are turned from the report's unit
// into millimetres.
TPaperBox PaperBox(const TWrenReport& report) {
  const TPageGeometry page = PageGeometry(report);
  const double mm = ReportUnitMillimetres(report);
  return {page.paperWidth * mm,  page.paperHeight * mm,  page.marginTop * mm,
          page.marginRight * mm, page.marginBottom * mm, page.marginLeft * mm};
}

TLaidOutPageReader::TLaidOutPageReader(const TWrenReport& report, std::string_view html,
                                       std::string imagesFolder, std::string pictureFolder)
    : report_(report),
      html_(html),
      imagesFolder_(std::move(imagesFolder)),
      pictureFolder_(std::move(pictureFolder)) {
  // Set first, as the printable height below and BandHeight both multiply by it.
  unitPixels_ = ReportUnitMillimetres(report) * kPixelsPerMillimetre;
  const TPageGeometry page = PageGeometry(report);
  printableHeight_ = page.PrintableHeight() * unitPixels_;

  for (const TWRReportSection* section : report.AllSections()) {
    std::vector<std::pair<std::string, const TWRReportField*>> named;
    std::vector<TKind> kinds;
    Register(named, section->datafields, kinds, TKind::kText);
    Register(named, section->labelfields, kinds, TKind::kText);
    Register(named, section->summaryfields, kinds, TKind::kText);
    Register(named, section->formulafields, kinds, TKind::kText);
    Register(named, section->parameterfields, kinds, TKind::kText);
    Register(named, section->specialfields, kinds, TKind::kText);
    Register(named, section->boxfields, kinds, TKind::kBox);
    // Images and graphs share the kind kPicture; AddItem tells them apart by their class.
    Register(named, section->imagefields, kinds, TKind::kPicture);
    Register(named, section->graphfields, kinds, TKind::kPicture);
    for (size_t i = 0; i < named.size(); ++i)
      items_.push_back({named[i].first, {named[i].second, kinds[i]}});
  }
  // The markup names the bands by these ids and classes.
  sections_ = {{report.pageheader.SectionName, {&report.pageheader, false}},
               {report.pagefooter.SectionName, {&report.pagefooter, true}},
               {"reportheader", {&report.header, false}},
               {"reportfooter", {&report.footer, false}},
               {"groupbody", {&report.body, false}}};
  for (const auto& group : report.groups) {
    sections_.push_back({group->header.SectionName, {&group->header, false}});
    sections_.push_back({group->footer.SectionName, {&group->footer, false}});
  }
  auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
  // FindItem and FindSection search by halving, so both lists must be sorted by name before the
  // first lookup and stay unchanged afterwards.
  std::sort(items_.begin(), items_.end(), byName);
  std::sort(sections_.begin(), sections_.end(), byName);
}

const TLaidOutPageReader::TItemEntry* TLaidOutPageReader::FindItem(std::string_view name) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  // lower_bound gives the first name not below the one sought, which may be a different name or
  // the end, hence both checks.
  return it != items_.end() && it->first == name ? &it->second : nullptr;
}

const TLaidOutPageReader::TSectionEntry* TLaidOutPageReader::FindSection(
    std::string_view name) const {
  auto it = std::lower_bound(sections_.begin(), sections_.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
  return it != sections_.end() && it->first == name ? &it->second : nullptr;
}

double TLaidOutPageReader::BandHeight(const TWRReportSection& section) const {
  double value = 0;
  // A height that is no number, or a negative one, counts as 0, so such a band does not move those
  // after it.
  if (!NumberFromText(section.EffectiveHeight(), value) || value < 0) return 0;
  return value * unitPixels_;
}

void TLaidOutPageReader::AddItem(TLaidOutPage& page, const TItemEntry& entry, double sectionTop,
                                 std::string_view content) {
  const TWRReportField& item = *entry.item;
  TDrawnItem drawn;
  drawn.kind = entry.kind;
  drawn.left = Pixels(item.xpos, 0);
  // Items are placed relative to their band, so a ypos of 10px in a band starting at 200 gives
  // 210.
  drawn.top = sectionTop + Pixels(item.ypos, 0);
  // -1 marks a width or height that the item does not give, as distinct from 0.
  drawn.width = Pixels(item.width, -1);
  drawn.height = Pixels(item.height, -1);
  drawn.hasBackground = !item.colour.empty();
  drawn.background = Colour(item.colour, 0xffffff);
  // A box has no text or font, so it is complete here.
  if (entry.kind == TKind::kBox) {
    page.items.push_back(std::move(drawn));
    return;
  }
  std::string_view picture;
  drawn.text = ContentText(content, picture);
  if (entry.kind == TKind::kPicture) {
    // For a picture the content was read only to find its src; any text in it is not drawn.
    drawn.text.clear();
    if (const auto* image = dynamic_cast<const TWRImageField*>(&item)) {
      // The picture the markup or the item rule names: one of the images
      // folder, by a name that stays inside it.
      if (!IsSafeFileName(image->image)) return;
      drawn.picture = imagesFolder_ + image->image;
      drawn.stretch = image->stretchfit;
    } else {
      // A chart: kept by the run to be drawn here, or the run's own picture
      // in its folder.
      const std::string name = ExtractFileName(picture);
      if (name.empty() || !IsSafeFileName(name)) return;
      // The cast relies on the constructor, which registers only image and graph fields as
      // kPicture; images were dealt with above.
      const auto& graph = static_cast<const TWRGraphField&>(item);
      for (const TWRGraphField::TKeptChart& kept : graph.KeptCharts) {
        // A graph may keep several charts, and the picture name in the markup says which one
        // belongs at this place.
        if (kept.picture != name) continue;
        drawn.kind = TKind::kChart;
        drawn.chart = report_.graphs.ItemAt(report_.graphs.IndexOfName(graph.name));
        // Pointers into the report, not copies: the kept charts must not change while a page that
        // shows them is in use.
        drawn.chartValues = &kept.values;
        drawn.chartLabels = &kept.labels;
        if (!drawn.chart) return;
        page.items.push_back(std::move(drawn));
        return;
      }
      // Reached when no kept chart has the name: the picture is then taken from the run's folder
      // and stretched to the item.
      drawn.picture = pictureFolder_ + name;
      drawn.stretch = true;
    }
    page.items.push_back(std::move(drawn));
    return;
  }
  // The body's font, as the stylesheet's body rule gives it, unless the
  // item names one.
  drawn.fontFamily = FontFamily(item.fontname.empty() ? std::string_view("Verdana")
                                                      : std::string_view(item.fontname));
  // Without a readable size the text is 16 pixels high.
  drawn.fontSize = Pixels(item.fontsize, 16);
  drawn.bold = item.bold;
  drawn.italic = item.italic;
  drawn.underline = item.underline;
  drawn.colour = Colour(item.fontcolour, 0x000000);
  drawn.align = LowerCase(Trim(item.textalign));
  page.items.push_back(std::move(drawn));
}

bool TLaidOutPageReader::Next(TLaidOutPage& page) {
  // The caller's page is reused, so what is left of the previous one goes first; number 0 means
  // that no page has begun yet.
  page.items.clear();
  page.number = 0;
  // The open divs: a band's top (>= 0) or -1 for any other div.
  struct TOpen {
    bool page;
    double top;
  };
  // Each div inside a page is pushed and each closing tag pops one, which is how the closing tag
  // of the page itself is recognised. A div opened without a push would end the page too early.
  std::vector<TOpen> open;
  double cursor = 0;      // where the next band in flow starts
  double sectionTop = 0;  // the band the items stand in
  while (at_ < html_.size()) {
    const size_t lt = html_.find('<', at_);
    if (lt == std::string_view::npos) {
      at_ = html_.size();
      break;
    }
    const size_t gt = html_.find('>', lt);
    if (gt == std::string_view::npos) {
      at_ = html_.size();
      break;
    }
    const std::string_view tag = html_.substr(lt, gt - lt + 1);
    at_ = gt + 1;
    if (StartsText(tag, "<div")) {
      const std::string_view cls = Attribute(tag, "class");
      const std::string_view id = Attribute(tag, "id");
      if (cls == "showpage" || cls == "reportpage" || cls == "hidepage") {
        open.push_back({true, 0});
        // The count is kept between calls, so pages are numbered through the whole document.
        page.number = ++pages_;
        cursor = 0;
        continue;
      }
      // Divs outside a page are not pushed; their closing tags find the list empty and are passed
      // over.
      if (page.number == 0) continue;
      // Items are looked up before bands, so a class that names an item is never taken for a band.
      // An item given as a div gets no content.
      if (const TItemEntry* item = FindItem(cls)) {
        AddItem(page, *item, sectionTop, {});
        open.push_back({false, -1});
        continue;
      }
      // The id names the band if there is one, otherwise the class does.
      const TSectionEntry* section = FindSection(id.empty() ? cls : id);
      if (!section) {
        open.push_back({false, -1});
        continue;
      }
      const double height = BandHeight(*section->section);
      // Bands follow one another from the top, but the page footer is set against the bottom: with
      // 1000 pixels to print on and a height of 60 it starts at 940, and the cursor stays where it
      // was.
      sectionTop = section->footer ? printableHeight_ - height : cursor;
      if (!section->footer) cursor += height;
      const std::string colour = section->section->EffectiveColour();
      const std::uint32_t fill = Colour(colour, 0xffffff);
      // White is also the fallback for an empty or unreadable colour, so such bands add no fill.
      if (fill != 0xffffff) {
        TDrawnItem band;
        band.kind = TKind::kFill;
        band.top = sectionTop;
        band.width = PageGeometry(report_).PrintableWidth() * unitPixels_;
        band.height = height;
        band.hasBackground = true;
        band.background = fill;
        // Added before the band's items are read, so the fill precedes them in the list.
        page.items.push_back(std::move(band));
      }
      open.push_back({false, sectionTop});
    } else if (StartsText(tag, "</div")) {
      if (open.empty()) continue;
      const bool pageEnds = open.back().page;
      open.pop_back();
      // at_ already stands behind the closing tag, where the next call goes on.
      if (pageEnds) return true;
    } else if (StartsText(tag, "<span") && page.number > 0) {
      // The content runs to the first closing span tag, or to the end of the HTML if there is
      // none; the 7 below is the length of that tag.
      const size_t end = html_.find("</span>", at_);
      const std::string_view content =
          html_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
      at_ = end == std::string_view::npos ? html_.size() : end + 7;
      if (const TItemEntry* item = FindItem(Attribute(tag, "class")))
        AddItem(page, *item, sectionTop, content);
    }
  }
  // Reached at the end of the HTML. A page that was begun but not closed is still returned; with
  // none begun the result is false, which ends the caller's loop.
  return page.number > 0;
}

}  // namespace orv
