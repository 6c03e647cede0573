/*
 * Turns a report into the markup of its layout page, where bands and items carry hidden inputs
 * holding the stored values an edit works on. Layout calls Section for the bands to be shown and
 * joins the pieces in page order; Section writes one band, then its items kind by kind through
 * small helpers that append to one buffer. Output goes two ways: markup is returned, while the
 * rules for bands and unstretched pictures are added to stylesheet_, so that stylesheet is
 * complete only after Layout returns. Values are escaped for the place they stand in: attribute,
 * script string or stylesheet.
 */
#include "engine/StructureView.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/RegionalFormats.h"
#include "base/WebFuncs.h"
#include "engine/ReportStylesheet.h"
#include "model/DisplayFormat.h"
#include "model/ReportSummaries.h"
#include "model/StyleValues.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Items stand this far right of the section's left edge; the layout edits
// take it off again when they read "x" back.
constexpr double kItemOffset = 30;
// The missing picture is appended to imageUrl_ like any stored picture. The chart and grid names
// below are written without a prefix, so they resolve against the page or stylesheet that names
// them.
constexpr std::string_view kMissingPicture = "red_close.png";
constexpr std::string_view kGraphPicture = "Chart-Pie.png";
constexpr std::string_view kDefaultGrid = "20x20.gif";

// For text and double-quoted attributes. Values inside a script string need ScriptAttr and values
// in the stylesheet need CssValue, since each place has its own characters that end a value.
std::string Esc(std::string_view text) { return EscapeMarkup(text); }

// A script string inside a double-quoted attribute.
std::string ScriptAttr(std::string_view text) { return EscapeMarkup(ScriptEscape(text)); }

// A value inside the stylesheet: anything that could end the value, the rule
// or the style element becomes a CSS escape.
std::string CssValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: a byte of 128 or more read as a signed char would be negative, and
  // its shifted value would index kHex out of bounds.
  for (unsigned char c : text) {
    // The allowed set leaves out quotes, brackets, semicolons, braces, spaces and the backslash,
    // so none of them reaches the stylesheet as itself. The slash, colon, dot and percent sign
    // stay so that ordinary URLs remain readable.
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == '%' ||
                       c == '~' || c == '+' || c == ',';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      // Writes a backslash, the hex code without a leading zero, and a space. The space ends the
      // escape; without it a following digit or letter a to f would be read as part of the code.
      // So "(" (40) becomes "\28 " and a line feed (10) becomes "\a ".
      static constexpr char kHex[] = "0123456789abcdef";
      out += '\\';
      if (c >= 16) out += kHex[c >> 4];
      out += kHex[c & 15];
      out += ' ';
    }
  }
  return out;
}

// The two flag forms are not interchangeable in the inputs: a false flag is the word "false" in
// one and an empty value in the other. Items and the new-page flags use the first; suppressgroup,
// suppressempty and reversesort use the second.
std::string_view TrueFalse(bool flag) { return flag ? "true" : "false"; }
std::string_view TrueOrEmpty(bool flag) { return flag ? "true" : ""; }

// The stored x moved right by the offset. A stored x that is no number is
// shown at the section's edge.
std::string ShownX(std::string_view xpos) {
  const std::string_view text = Trim(xpos);
  // Whole numbers are handled first and stay whole: "70" gives "100". The range test keeps the
  // addition far from overflow; a whole number outside it falls through to the next test, which
  // has the same bounds.
  if (const std::optional<long long> whole = StrToInt64(text);
      whole && *whole > -1000000000 && *whole < 1000000000)
    return std::to_string(*whole + static_cast<long long>(kItemOffset));
  double value = 0;
  // Fractions move by the same offset, so 12.5 gives 42.5.
  if (!text.empty() && TextToFloat(text, value) && value > -1e9 && value < 1e9)
    return FloatToStr(value + kItemOffset);
  // Empty, unreadable and out-of-range text all end here, which gives the offset alone, 30.
  return FloatToStr(kItemOffset);
}

// Appends every piece to out: the view is written into one buffer, as a
// report of some hundred items has some thousand inputs.
template <class... Parts>
void Append(std::string& out, const Parts&... parts) {
  (out.append(std::string_view(parts)), ...);
}

// ---- Inputs ----------------------------------------------------------------

void XInput(std::string& out, const std::string& id, const TWRReportField& item) {
  // Carries the moved x, the same number the element's style uses, not the stored one. Whoever
  // reads this input back must subtract kItemOffset exactly once, or the item drifts right with
  // each save.
  Append(out, "<input type=\"hidden\" class=\"xpos\" name=\"", id, "x\" value=\"",
         ShownX(item.xpos), "\" />\n");
}

void YInput(std::string& out, const std::string& id, const TWRReportField& item) {
  // Unlike x, the stored y is written without an offset, so it can be read back as it is.
  Append(out, "<input type=\"hidden\" class=\"ypos\" name=\"", id, "y\" value=\"", Esc(item.ypos),
         "\" />\n");
}

void WidthInput(std::string& out, const std::string& id, const TWRReportField& item) {
  // The stored width is written even when the style leaves it out because it failed the length
  // check, so the input still shows what the report holds. The same goes for the height and colour
  // inputs.
  Append(out, "<input type=\"hidden\" class=\"width\" value=\"", Esc(item.width), "\" name=\"", id,
         "width\" />\n");
}

void HeightInput(std::string& out, const std::string& id, const TWRReportField& item) {
  Append(out, "<input type=\"hidden\" class=\"height\" value=\"", Esc(item.height), "\" name=\"",
         id, "height\" />\n");
}

void SelectedInput(std::string& out, const std::string& id, const TWRReportField& item) {
  Append(out, "<input type=\"hidden\" class=\"selected\" name=\"", id, "selected\" value=\"",
         TrueFalse(item.selected), "\" />\n");
}

void ColourInput(std::string& out, const std::string& id, const TWRReportField& item) {
  Append(out, "<input type=\"hidden\" class=\"colour\" value=\"", Esc(item.colour), "\" name=\"",
         id, "colour\" id=\"", id, "colour\"/>\n");
}

void FieldTypeInput(std::string& out, const std::string& id, std::string_view value) {
  // The name is the bare item id with no word after it, unlike the other inputs of an item.
  Append(out, "<input type=\"hidden\" class=\"fieldtype\" name=\"", id, "\" value=\"", Esc(value),
         "\" />\n");
}

void DeleteInput(std::string& out, const std::string& id) {
  // Starts out empty for every item; the view itself never marks an item as deleted.
  Append(out, "<input type=\"hidden\" class=\"deleteItem\" name=\"", id,
         "delete\" value=\"\" />\n");
}

// The suppress input of boxes, pictures and graphs: no class, no id.
void PlainSuppressInput(std::string& out, const std::string& id, const TWRReportField& item) {
  Append(out, "<input type=\"hidden\" name=\"", id, "suppress\" value=\"", TrueFalse(item.suppress),
         "\" />\n");
}

void ParentInput(std::string& out, const std::string& id, const std::string& section) {
  // Records which band an item belongs to. The items are written after the band's element has been
  // closed, so nesting alone would not tell.
  Append(out, "<input type=\"hidden\" class=\"itemparent\" name=\"", id, "section\" id=\"", id,
         "section\" value=\"", section, "\"/>\n");
}

// An input whose name and id are the item id + word.
void NamedInput(std::string& out, const std::string& id, std::string_view cls,
                std::string_view word, std::string_view value) {
  // The value goes in as given, so callers must pass it already escaped, as they do with Esc for
  // stored text; TrueFalse yields plain words that need no escaping.
  Append(out, "<input type=\"hidden\" class=\"", cls, "\" id=\"", id, word, "\" name=\"", id, word,
         "\" value=\"", value, "\" />\n");
}

// ---- Styles -------------------------------------------------------------------

// A declaration of an inline style whose value the report gives: "before" +
// value + "after", left out when the value does not fit its kind
// (StyleValues); escaped for the attribute it stands in.
void StylePart(std::string& out, std::string_view before, TStyleKind kind, const std::string& value,
               std::string_view after) {
  // A rejected value drops the whole declaration, name included, so the rest of the style string
  // stays well formed. What is written is the text StyleValue returned, not the stored one.
  if (const std::optional<std::string> checked = StyleValue(kind, value))
    Append(out, before, Esc(*checked), after);
}

// A length in pixels: the number is checked with its unit, which the
// declaration then writes after it.
void PixelPart(std::string& out, std::string_view before, const std::string& value,
               std::string_view after) {
  // The unit is added only for the check; the caller's "after" text has to bring it again. A
  // stored "12" is checked as "12px" and written as "top : 12px;".
  if (StyleValue(TStyleKind::kLength, value + "px")) Append(out, before, Esc(value), after);
}

// ---- Text-like items -------------------------------------------------------

void TextStyle(std::string& out, const TWRReportField& item) {
  // Appends declarations only; TextItem opens the style attribute before the call and closes it
  // after. The left position needs no check because ShownX produces its own number.
  Append(out, "left : ", ShownX(item.xpos), "px;");
  PixelPart(out, "top : ", item.ypos, "px;");
  Append(out, item.bold ? "font-weight : bold;" : "font-weight : normal;");
  if (!item.fontname.empty())
    StylePart(out, "font-family : ", TStyleKind::kFontFamily, FontFamily(item.fontname), ";");
  if (item.italic) Append(out, "font-style : italic;");
  if (item.underline) Append(out, "text-decoration : underline;");
  if (!item.fontsize.empty()) PixelPart(out, "font-size : ", item.fontsize, "px;");
  if (!item.width.empty()) PixelPart(out, "width : ", item.width, "px;");
  if (!item.height.empty()) PixelPart(out, "height : ", item.height, "px;");
  if (!item.textalign.empty())
    StylePart(out, "text-align : ", TStyleKind::kKeyword, item.textalign, ";");
  // Gray takes the place of the item's own colour, so a suppressed item stands out in the layout.
  // Its fontcolour is still kept in the inputs.
  if (item.suppress) {
    Append(out, "color : gray;");
  } else if (!item.fontcolour.empty()) {
    // Colours are stored without the hash, so it is added before the check: "ff0000" is tested and
    // written as "#ff0000".
    StylePart(out, "color : ", TStyleKind::kColour, "#" + item.fontcolour, ";");
  }
  // Only items without a background are given the raised z-index; an item with one gets its
  // background declaration and no z-index here.
  if (item.colour.empty())
    Append(out, "z-index : 100;");
  else
    StylePart(out, "background-color : ", TStyleKind::kColour, "#" + item.colour, ";");
}

// What differs between the text-like kinds; everything else comes from the item itself. The
// caption is put into the markup unchanged, while fieldType is escaped by FieldTypeInput, so
// escaping it beforehand would do it twice. elementClass and format are borrowed and must stay
// alive during the TextItem call.
struct TTextKind {
  std::string_view elementClass;
  std::string caption;    // as shown: already escaped
  std::string fieldType;  // raw
  bool oneSpace = false;  // formula items have a single space before onmousemove
  // The display format of the kinds that take one, carried in its text form
  // for the page to show and change; null for the others.
  const TDisplayFormat* format = nullptr;
};

// Each item is a div of its kind's class; the layout page's script makes
// every such div draggable (layout.js), so the view writes no script.
void TextItem(std::string& out, const TWRReportField& item, const TTextKind& kind,
              const std::string& section) {
  // The item id is the stem of every input name, so ids have to differ between items for their
  // values to be told apart.
  const std::string& id = item.ItemName;
  Append(out, "<div class=\"", kind.elementClass, "\" id=\"", id, "\" style=\"");
  TextStyle(out, item);
  Append(out, "\" ", kind.oneSpace ? "" : " ",
         "onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n", kind.caption, "\n");
  XInput(out, id, item);
  YInput(out, id, item);
  Append(out, "<input type=\"hidden\" name=\"", id, "suppress\" id=\"", id, "suppress\" value=\"",
         TrueFalse(item.suppress), "\" />\n");
  WidthInput(out, id, item);
  HeightInput(out, id, item);
  NamedInput(out, id, "textalign", "textalign", Esc(item.textalign));
  SelectedInput(out, id, item);
  NamedInput(out, id, "fontbold", "bold", TrueFalse(item.bold));
  NamedInput(out, id, "fontitalic", "italic", TrueFalse(item.italic));
  NamedInput(out, id, "fontname", "fontname", Esc(item.fontname));
  NamedInput(out, id, "fontsize", "fontsize", Esc(item.fontsize));
  DeleteInput(out, id);
  FieldTypeInput(out, id, kind.fieldType);
  ColourInput(out, id, item);
  NamedInput(out, id, "fontcolour", "fontcolour", Esc(item.fontcolour));
  NamedInput(out, id, "fontunderline", "underline", TrueFalse(item.underline));
  ParentInput(out, id, section);
  // Data, summary, formula and parameter items pass a format; labels and special items leave the
  // pointer null and so have no such input.
  if (kind.format)
    NamedInput(out, id, "displayformat", "displayformat", Esc(DisplayFormatText(*kind.format)));
  Append(out, "</div>\r\n");
}

std::string Caption(std::string_view text) { return HtmlEscape(text); }

// What a summary sums, with its kind: "Sum(orders.total)", "Mean(Profit)"
// for a summary of a formula.
std::string SummaryCaption(const TWRSummaryField& item) {
  // Without a table there is nothing to name, so the layout shows a plain word instead of an empty
  // caption.
  if (item.table.empty()) return "Error";
  // A summary of a formula keeps the formula's name in table and has an empty name, so no dot is
  // added.
  const std::string field = item.name.empty() ? item.table : item.table + "." + item.name;
  // The range is tested before the array is indexed. A type outside it gives an empty kind, and
  // the caption is then the field alone, such as "orders.total", without brackets.
  const std::string_view kind = item.type >= 0 && item.type < kSummaryTypeCount
                                    ? kSummaryCaptions[item.type]
                                    : std::string_view();
  return Caption(kind.empty() ? field : std::string(kind) + "(" + field + ")");
}

// What a special item prints, as far as the layout can show it ("Page 1 of
// 3"); an unknown word as it is.
std::string SpecialCaption(const TWRSpecialField& item) {
  // The first matching entry decides, so the order of kSpecialTypes would matter if two entries
  // had the same type.
  for (const TSpecialType& special : kSpecialTypes)
    if (SameText(item.type, special.type)) return Caption(special.sample);
  return Caption(item.type);
}

// ---- Boxes, pictures, graphs -------------------------------------------------

void BoxItem(std::string& out, const TWRBoxField& item, const std::string& section) {
  const std::string& id = item.ItemName;
  Append(out, "<div class=\"structuredatabox\" id=\"", id, "\" style=\"left:", ShownX(item.xpos),
         "px; ");
  // Each part ends with a space after its semicolon, and a part that fails its check vanishes
  // completely, leaving the others unaffected.
  PixelPart(out, "top:", item.ypos, "px; ");
  PixelPart(out, "width: ", item.width, "px; ");
  PixelPart(out, "height : ", item.height, "px; ");
  if (!item.colour.empty())
    StylePart(out, "background-color : ", TStyleKind::kColour, "#" + item.colour, ";");
  Append(out, "\"  onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n");
  XInput(out, id, item);
  YInput(out, id, item);
  SelectedInput(out, id, item);
  ColourInput(out, id, item);
  FieldTypeInput(out, id, "Box");
  DeleteInput(out, id);
  // Boxes use the classes itemheight and itemwidth where other items use height and width, so
  // WidthInput and HeightInput cannot replace these lines. The input names follow the same id and
  // word pattern as elsewhere.
  Append(out, "<input type=\"hidden\" class=\"itemheight\" name=\"", id, "height\" value=\"",
         Esc(item.height), "\" />\n");
  PlainSuppressInput(out, id, item);
  ParentInput(out, id, section);
  Append(out, "<input type=\"hidden\" class=\"itemwidth\" name=\"", id, "width\" value=\"",
         Esc(item.width), "\" />\n");
  Append(out, "</div>\r\n");
}

// Leaves the div open so that the caller can put an image inside it. Each call has to be followed
// by PictureInputs, which writes the closing tag.
void PictureElementStart(std::string& out, std::string_view cls, const TWRReportField& item) {
  Append(out, "<div class=\"", cls, "\" id=\"", item.ItemName,
         "\" style=\"left : ", ShownX(item.xpos), "px;");
  PixelPart(out, "top : ", item.ypos, "px;");
  if (!item.width.empty()) PixelPart(out, "width : ", item.width, "px;");
  if (!item.height.empty()) PixelPart(out, "height : ", item.height, "px;");
  if (item.suppress) Append(out, "color : gray;");
  Append(out, "\"  onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n");
}

// The inputs of pictures and graphs (pictures have a stretch input after
// their position), the element's end and the drag script.
void PictureInputs(std::string& out, const TWRReportField& item, std::string_view stretchInput,
                   std::string_view fieldType, const std::string& section) {
  const std::string& id = item.ItemName;
  XInput(out, id, item);
  YInput(out, id, item);
  // Ready-made markup, appended unescaped. Graphs pass an empty string, so they have no stretch
  // input.
  Append(out, stretchInput);
  WidthInput(out, id, item);
  HeightInput(out, id, item);
  SelectedInput(out, id, item);
  FieldTypeInput(out, id, fieldType);
  PlainSuppressInput(out, id, item);
  ParentInput(out, id, section);
  DeleteInput(out, id);
  Append(out, "</div>\r\n");
}

bool PictureExists(const std::string& folder, const std::string& name) {
  // The name is tested before the disk is touched, so a refused name never becomes part of a path.
  if (!IsSafeFileName(name)) return false;
  std::error_code ec;
  // The overload with an error code answers false when the file cannot be examined, instead of
  // throwing, and the layout then shows the missing picture. Folder and name are simply joined, so
  // the folder must already end in a separator; the constructor sees to that.
  return std::filesystem::is_regular_file(folder + name, ec);
}

}  // namespace

TStructureView::TStructureView(const TWrenReport& report, TCSSFile& stylesheet,
                               std::string imagesFolder, std::string imageUrl)
    : report_(report),
      stylesheet_(stylesheet),
      imagesFolder_(TrailingBackslash(imagesFolder)),
      imageUrl_(std::move(imageUrl)) {}

// Returns the band's markup and, although const, also adds rules to stylesheet_, so calling it
// twice for a band adds its rules twice. The section must be the report's own object, because the
// band is recognised by address: a copy would match nothing and be captioned "body".
std::string TStructureView::Section(const TWRReportSection& section,
                                    std::string_view printableWidth) const {
  const std::string& s = section.SectionName;
  // The effective height goes into the status text and the band's rule, while the hidden height
  // input carries the stored section.height. An edit therefore starts from what was stored rather
  // than from the value in effect.
  const std::string height = section.EffectiveHeight();
  // Kept raw, since it is escaped together with the status text it joins. A height of 40 in mm
  // gives "  (40mm)".
  const std::string size = "  (" + height + report_.reportunits + ")";

  // Which band this is: one of the five, or a group's header or footer.
  int groupIndex = -1;
  bool groupHeader = false;
  std::string groupValue;
  // Header and footer of a group are tested together, then groupHeader tells which one matched.
  // groupIndex stays -1 for the report's own bands, and later steps use that to tell the two sorts
  // apart.
  for (int g = 0; g < report_.groups.Count(); ++g) {
    const TWRGroup& group = *report_.groups.ItemAt(g);
    if (&group.header == &section || &group.footer == &section) {
      groupIndex = g;
      groupHeader = &group.header == &section;
      groupValue = group.table + "." + group.field;
      break;
    }
  }
  const bool pageBand = &section == &report_.pageheader || &section == &report_.pagefooter;

  std::string caption;
  std::string status;
  if (groupIndex >= 0) {
    const std::string_view which = groupHeader ? "header" : "footer";
    // This form is for the quoted arguments of the link's script. The visible link text uses Esc
    // on the raw value instead, as script escapes would show up there.
    const std::string value = ScriptAttr(groupValue);
    caption = "<a href=\"javascript: groupEditSubmit('groups', '" + value + "', '" +
              std::string(which) + "')\">group #" + std::to_string(groupIndex + 1) + " " +
              std::string(which) + "</a> (<a href=\"javascript: groupChangeSubmit('groups', '" +
              value + "', '" + std::string(which) + "')\">" + Esc(groupValue) + "</a>)";
    status = "javascript: window.status='" +
             ScriptAttr((groupHeader ? "Group Header : " : "Group Footer : ") + groupValue + size) +
             "'";
  } else {
    // Body is the default, and the tests below replace it. The report header and footer take their
    // wording from the section name.
    std::string text = "body";
    if (&section == &report_.pagefooter) text = "page footer";
    if (&section == &report_.pageheader) text = "page header";
    if (&section == &report_.header || &section == &report_.footer) text = "report " + s;
    caption = "<a href=\"javascript: groupEditSubmit('groups', '" + ScriptAttr(s) + "')\">" +
              Esc(text) + "</a>\n";
    status = "javascript: window.status='" + ScriptAttr(s + size) + "'";
  }

  std::string out = "<div class=\"groupdescriptor\">" + caption + "</div>\n";
  // Reserves a rough size up front: ten items add 1024 + 24000 = 25024 bytes to the caption's
  // length. It is an estimate and no limit, as the string still grows when items need more.
  out.reserve(out.size() + 1024 + 2400 * static_cast<size_t>(section.ItemCount()));
  out += "<div id=\"" + s + "\" class=\"" + (groupIndex >= 0 ? "reportgroup" : "reportsection") +
         "\" onmousemove=\"" + status + "\" onmouseup=\"clearfocus();\" >\n";
  out +=
      "<input type=\"hidden\" name=\"" + s + "height\" value=\"" + Esc(section.height) + "\" />\n";
  out += "<input type=\"hidden\" name=\"" + s + "suppress\" id=\"" + s + "suppress\" value=\"" +
         std::string(TrueOrEmpty(section.suppressgroup)) + "\"/>\n";
  out += "<input type=\"hidden\" class=\"colour\" name=\"" + s + "colour\" id=\"" + s +
         "colour\" value=\"" + Esc(section.EffectiveColour()) + "\"/>\n";
  out += "<input type=\"hidden\" class=\"suppressempty\" name=\"" + s + "suppressempty\" id=\"" +
         s + "suppressempty\" value=\"" + std::string(TrueOrEmpty(section.suppressempty)) +
         "\"/>\n";
  // Page headers and footers have no page-break settings to edit, so the two inputs are left out
  // for them.
  if (!pageBand) {
    out += "<input type=\"hidden\" name=\"" + s + "newpageafter\" id=\"" + s +
           "newpageafter\" value=\"" + std::string(TrueFalse(section.newpageafter)) + "\"/>\n";
    out += "<input type=\"hidden\" name=\"" + s + "newpagebefore\" id=\"" + s +
           "newpagebefore\" value=\"" + std::string(TrueFalse(section.newpagebefore)) + "\"/>\n";
  }
  if (groupIndex >= 0) {
    // Counts from 0, while the caption counts from 1: the band shown as "group #1" has the input
    // "group0reverse".
    const std::string g = std::to_string(groupIndex);
    out += "<input type=\"hidden\" name=\"group" + g + "reverse\" id=\"group" + g +
           "reverse\" value=\"" +
           std::string(TrueOrEmpty(report_.groups.ItemAt(groupIndex)->reversesort)) + "\"/>";
  }
  // The last piece closes the band's own div, so the items below follow it as siblings. The 30px
  // left margin in the band's rule equals kItemOffset, which accounts for the shift added to their
  // x.
  out +=
      "<input type=\"hidden\" name=\"group\" id=\"group\" value=\"\" />\n"
      "<input type=\"hidden\" name=\"groupname\" id=\"groupname\" value=\"\" />\n"
      "<input type=\"hidden\" name=\"section\" id=\"section\" value=\"\" />\n"
      "</div>\n";

  // The items, in the kind order of the view, each followed by its drag script.
  for (const auto& item : section.datafields)
    TextItem(out, *item,
             {"structuredatafield", Caption(item->table + "." + item->name), "Data", false,
              &item->displayformat},
             s);
  for (const auto& item : section.summaryfields)
    TextItem(out, *item,
             {"structuredatasummary", SummaryCaption(*item), item->TypeName(), false,
              &item->displayformat},
             s);
  for (const auto& item : section.labelfields)
    TextItem(out, *item, {"structuredatalabel", Caption(item->usertext), "Label"}, s);
  for (const auto& item : section.boxfields) BoxItem(out, *item, s);
  for (const auto& item : section.specialfields)
    TextItem(out, *item, {"structuredataspecial", SpecialCaption(*item), "Special"}, s);
  for (const auto& item : section.imagefields) {
    const std::string& id = item->ItemName;
    // A missing file changes only the picture shown. The alt text and the field type input keep
    // the stored name, so the layout does not lose it.
    const std::string picture =
        PictureExists(imagesFolder_, item->image) ? item->image : std::string(kMissingPicture);
    PictureElementStart(out, "structuredatagraph", *item);
    // A stretched picture is an img element given the item's height and width. Otherwise it
    // becomes a background, set by a stylesheet rule that finds the element by its id.
    if (item->stretchfit) {
      Append(out, "<img class=\"reportimage\" src=\"", Esc(imageUrl_ + picture), "\" alt=\"",
             Esc(item->image), "\" height=\"", Esc(item->height), "\" width=\"", Esc(item->width),
             "\"/>");
    } else {
      stylesheet_.AddRule("#" + id + "{  background-image : url(" + CssValue(imageUrl_ + picture) +
                          ")\r  }");
    }
    const std::string stretch = "<input type=\"hidden\" class=\"stretch\" name=\"" + id +
                                "stretch\" value=\"" + std::string(TrueFalse(item->stretchfit)) +
                                "\" />\n";
    PictureInputs(out, *item, stretch, item->image, s);
  }
  for (const auto& item : section.graphfields) {
    PictureElementStart(out, "structuredataimage", *item);
    // A fixed picture stands in for every graph, whatever its data, scaled to the item's height
    // and width.
    Append(out, "<img class=\"reportimage\" src=\"", kGraphPicture, "\" alt=\"", Esc(item->name),
           "\" height=\"", Esc(item->height), "\" width=\"", Esc(item->width), "\"/>");
    PictureInputs(out, *item, "", item->name, s);
  }
  for (const auto& item : section.formulafields)
    TextItem(out, *item,
             {"structuredataformula", Caption(item->name), item->name, true, &item->displayformat},
             s);
  for (const auto& item : section.parameterfields)
    TextItem(
        out, *item,
        {"structuredataparameter", Caption(item->name), item->name, false, &item->displayformat},
        s);

  // The band's own rule: its size and colour, the designer's grid, a dashed
  // border while suppressed.
  std::string rule = "#" + s + " {\r  width : " + CssValue(printableWidth) +
                     ";\r  position : relative;\r  height : " + CssValue(height) +
                     CssValue(report_.reportunits) +
                     ";\r  z-index : auto;\r  margin-left : 30px;\r  background-color : #" +
                     CssValue(section.EffectiveColour()) + ";\r";
  // There are three cases: no gridsize gives the default grid, "none" gives no background line at
  // all, and any other text is taken as a picture name. A name that StylePictureUrl refuses falls
  // back to the default grid.
  if (report_.gridsize.empty()) {
    rule += "  background-image :url(" + std::string(kDefaultGrid) + ");\r";
  } else if (!SameText(report_.gridsize, "none")) {
    // A grid is a picture beside the page, by a name that stays there.
    const std::optional<std::string> grid = StylePictureUrl("", report_.gridsize);
    rule +=
        "  background-image :" + grid.value_or("url(" + std::string(kDefaultGrid) + ")") + ";\r";
  }
  // This also shows a suppressed band in the layout, where it has to remain visible to be edited.
  rule += section.suppressgroup ? "  border : 1px dashed;\r" : "  border : 1px solid;\r";
  rule += "  }\r\n";
  // Added after the items, so in the stylesheet the rules of the band's unstretched pictures come
  // before the band's own rule.
  stylesheet_.AddRule(std::move(rule));
  return out;
}

// The order of the calls sets the order of the rules in the stylesheet, while the list at the end
// sets the order of the markup, and the two differ. Rules start with the group headers; markup
// starts with the report header.
std::string TStructureView::Layout() const {
  const std::string width = SectionWidth(report_);
  const int groups = report_.groups.Count();
  std::string groupHeaders, groupFooters;
  for (int g = 0; g < groups; ++g) groupHeaders += Section(report_.groups.ItemAt(g)->header, width);
  // Footers run backwards because groups nest: with groups 0 and 1 the page reads header 0, header
  // 1, body, footer 1, footer 0.
  for (int g = groups - 1; g >= 0; --g)
    groupFooters += Section(report_.groups.ItemAt(g)->footer, width);
  // A page band that is switched off is never passed to Section, so it leaves neither markup nor a
  // rule. The report header, body and footer are written in any case.
  const std::string pageHeader =
      report_.showpageheader ? Section(report_.pageheader, width) : std::string();
  const std::string pageFooter =
      report_.showpagefooter ? Section(report_.pagefooter, width) : std::string();
  const std::string header = Section(report_.header, width);
  const std::string body = Section(report_.body, width);
  const std::string footer = Section(report_.footer, width);
  std::string out;
  out.reserve(header.size() + pageHeader.size() + groupHeaders.size() + body.size() +
              groupFooters.size() + pageFooter.size() + footer.size());
  // The list holds pointers because an initializer list of strings would copy every band's markup
  // before it is joined. The reserve above covers the exact total, so the appends need no further
  // growth.
  for (const std::string* part : std::initializer_list<const std::string*>{
           &header, &pageHeader, &groupHeaders, &body, &groupFooters, &pageFooter, &footer})
    out += *part;
  return out;
}

}  // namespace orv
