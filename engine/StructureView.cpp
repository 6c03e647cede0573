#include "engine/StructureView.h"

#include <filesystem>
#include <system_error>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SystemVars.h"
#include "base/WebFuncs.h"
#include "engine/CSSMaster.h"
#include "model/ReportSummaries.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// Items stand this far right of the section's left edge; the layout edits
// take it off again when they read "x" back.
constexpr double kItemOffset = 30;
constexpr std::string_view kMissingPicture = "red_close.png";
constexpr std::string_view kGraphPicture = "Chart-Pie.png";
constexpr std::string_view kDefaultGrid = "20x20.gif";

std::string Esc(std::string_view text) { return EscapeMarkup(text); }

// A script string inside a double-quoted attribute.
std::string ScriptAttr(std::string_view text) { return EscapeMarkup(ScriptEscape(text)); }

// A value inside the stylesheet: anything that could end the value, the rule
// or the style element becomes a CSS escape.
std::string CssValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       c == '-' || c == '_' || c == '.' || c == '/' || c == ':' || c == '%' ||
                       c == '~' || c == '+' || c == ',';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += '\\';
      if (c >= 16) out += kHex[c >> 4];
      out += kHex[c & 15];
      out += ' ';
    }
  }
  return out;
}

std::string_view TrueFalse(bool flag) { return flag ? "true" : "false"; }
std::string_view TrueOrEmpty(bool flag) { return flag ? "true" : ""; }

// The stored x moved right by the offset. A stored x that is no number is
// shown at the section's edge.
std::string ShownX(std::string_view xpos) {
  const std::string_view text = Trim(xpos);
  if (const std::optional<long long> whole = StrToInt64(text);
      whole && *whole > -1000000000 && *whole < 1000000000)
    return std::to_string(*whole + static_cast<long long>(kItemOffset));
  double value = 0;
  if (!text.empty() && TextToFloat(text, value) && value > -1e9 && value < 1e9)
    return FloatToStr(value + kItemOffset);
  return FloatToStr(kItemOffset);
}

// ---- Inputs ----------------------------------------------------------------

std::string XInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"xpos\" name=\"" + id + "x\" value=\"" + ShownX(item.xpos) +
         "\" />\n";
}

std::string YInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"ypos\" name=\"" + id + "y\" value=\"" + Esc(item.ypos) +
         "\" />\n";
}

std::string WidthInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"width\" value=\"" + Esc(item.width) + "\" name=\"" + id +
         "width\" />\n";
}

std::string HeightInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"height\" value=\"" + Esc(item.height) + "\" name=\"" + id +
         "height\" />\n";
}

std::string SelectedInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"selected\" name=\"" + id + "selected\" value=\"" +
         std::string(TrueFalse(item.selected)) + "\" />\n";
}

std::string ColourInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" class=\"colour\" value=\"" + Esc(item.colour) + "\" name=\"" + id +
         "colour\" id=\"" + id + "colour\"/>\n";
}

std::string FieldTypeInput(const std::string& id, std::string_view value) {
  return "<input type=\"hidden\" class=\"fieldtype\" name=\"" + id + "\" value=\"" + Esc(value) +
         "\" />\n";
}

std::string DeleteInput(const std::string& id) {
  return "<input type=\"hidden\" class=\"deleteItem\" name=\"" + id + "delete\" value=\"\" />\n";
}

// The suppress input of boxes, pictures and graphs: no class, no id.
std::string PlainSuppressInput(const std::string& id, const TWRReportField& item) {
  return "<input type=\"hidden\" name=\"" + id + "suppress\" value=\"" +
         std::string(TrueFalse(item.suppress)) + "\" />\n";
}

std::string ParentInput(const std::string& id, const std::string& section) {
  return "<input type=\"hidden\" class=\"itemparent\" name=\"" + id + "section\" id=\"" + id +
         "section\" value=\"" + section + "\"/>\n";
}

// An input whose name and id are the item id + word.
std::string NamedInput(const std::string& id, std::string_view cls, std::string_view word,
                       std::string_view value) {
  const std::string name = id + std::string(word);
  return "<input type=\"hidden\" class=\"" + std::string(cls) + "\" id=\"" + name + "\" name=\"" +
         name + "\" value=\"" + std::string(value) + "\" />\n";
}

std::string DragScript(const std::string& id) {
  return "<script type=\"text/javascript\">\nvar dragthing = document.getElementById(\"" +
         ScriptEscape(id) +
         "\");\nDrag.init(dragthing, null, false);\ndragthing.onDragEnd = "
         "saveDragObjects;\ndragthing.onResizeEnd = saveResizePos;\n</script>\n";
}

// ---- Text-like items -------------------------------------------------------

std::string TextStyle(const TWRReportField& item) {
  std::string style = "left : " + ShownX(item.xpos) + "px;top : " + Esc(item.ypos) + "px;";
  style += item.bold ? "font-weight : bold;" : "font-weight : normal;";
  if (!item.fontname.empty()) style += "font-family : " + Esc(FontFamily(item.fontname)) + ";";
  if (item.italic) style += "font-style : italic;";
  if (item.underline) style += "text-decoration : underline;";
  if (!item.fontsize.empty()) style += "font-size : " + Esc(item.fontsize) + "px;";
  if (!item.width.empty()) style += "width : " + Esc(item.width) + "px;";
  if (!item.height.empty()) style += "height : " + Esc(item.height) + "px;";
  if (!item.textalign.empty()) style += "text-align : " + Esc(item.textalign) + ";";
  if (item.suppress) {
    style += "color : gray;";
  } else if (!item.fontcolour.empty()) {
    style += "color : #" + Esc(item.fontcolour) + ";";
  }
  style += item.colour.empty() ? "z-index : 100;" : "background-color : #" + Esc(item.colour) + ";";
  return style;
}

struct TTextKind {
  std::string_view elementClass;
  std::string caption;    // as shown: already escaped
  std::string fieldType;  // raw
  bool oneSpace = false;  // formula items have a single space before onmousemove
};

std::string TextItem(const TWRReportField& item, const TTextKind& kind,
                     const std::string& section) {
  const std::string& id = item.ItemName;
  std::string out = "<div class=\"" + std::string(kind.elementClass) + "\" id=\"" + id +
                    "\" style=\"" + TextStyle(item) + "\" " + (kind.oneSpace ? "" : " ") +
                    "onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n";
  out += kind.caption + "\n";
  out += XInput(id, item);
  out += YInput(id, item);
  out += "<input type=\"hidden\" name=\"" + id + "suppress\" id=\"" + id + "suppress\" value=\"" +
         std::string(TrueFalse(item.suppress)) + "\" />\n";
  out += WidthInput(id, item);
  out += HeightInput(id, item);
  out += NamedInput(id, "textalign", "textalign", Esc(item.textalign));
  out += SelectedInput(id, item);
  out += NamedInput(id, "fontbold", "bold", TrueFalse(item.bold));
  out += NamedInput(id, "fontitalic", "italic", TrueFalse(item.italic));
  out += NamedInput(id, "fontname", "fontname", Esc(item.fontname));
  out += NamedInput(id, "fontsize", "fontsize", Esc(item.fontsize));
  out += DeleteInput(id);
  out += FieldTypeInput(id, kind.fieldType);
  out += ColourInput(id, item);
  out += NamedInput(id, "fontcolour", "fontcolour", Esc(item.fontcolour));
  out += NamedInput(id, "fontunderline", "underline", TrueFalse(item.underline));
  out += ParentInput(id, section);
  out += "</div>\r\n";
  return out;
}

std::string Caption(std::string_view text) { return HtmlEscape(text); }

std::string SummaryCaption(const TWRSummaryField& item) {
  if (item.table.empty()) return "Error";
  if (item.name.empty()) return Caption(item.table);
  return Caption(item.table + "." + item.name);
}

// ---- Boxes, pictures, graphs -------------------------------------------------

std::string BoxItem(const TWRBoxField& item, const std::string& section) {
  const std::string& id = item.ItemName;
  std::string style = "left:" + ShownX(item.xpos) + "px; top:" + Esc(item.ypos) + "px; " +
                      "width: " + Esc(item.width) + "px; height : " + Esc(item.height) + "px; ";
  if (!item.colour.empty()) style += "background-color : #" + Esc(item.colour) + ";";
  std::string out = "<div class=\"structuredatabox\" id=\"" + id + "\" style=\"" + style +
                    "\"  onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n";
  out += XInput(id, item);
  out += YInput(id, item);
  out += SelectedInput(id, item);
  out += ColourInput(id, item);
  out += FieldTypeInput(id, "Box");
  out += DeleteInput(id);
  out += "<input type=\"hidden\" class=\"itemheight\" name=\"" + id + "height\" value=\"" +
         Esc(item.height) + "\" />\n";
  out += PlainSuppressInput(id, item);
  out += ParentInput(id, section);
  out += "<input type=\"hidden\" class=\"itemwidth\" name=\"" + id + "width\" value=\"" +
         Esc(item.width) + "\" />\n";
  out += "</div>\r\n";
  return out;
}

std::string PictureStyle(const TWRReportField& item) {
  std::string style = "left : " + ShownX(item.xpos) + "px;top : " + Esc(item.ypos) + "px;";
  if (!item.width.empty()) style += "width : " + Esc(item.width) + "px;";
  if (!item.height.empty()) style += "height : " + Esc(item.height) + "px;";
  if (item.suppress) style += "color : gray;";
  return style;
}

std::string PictureElementStart(std::string_view cls, const TWRReportField& item) {
  return "<div class=\"" + std::string(cls) + "\" id=\"" + item.ItemName + "\" style=\"" +
         PictureStyle(item) + "\"  onmousemove=\"javascript:fieldResizeCursor(event, this);\">\n";
}

// The inputs of pictures and graphs (pictures have a stretch input after
// their position), the element's end and the drag script.
std::string PictureInputs(const TWRReportField& item, std::string_view stretchInput,
                          std::string_view fieldType, const std::string& section) {
  const std::string& id = item.ItemName;
  return XInput(id, item) + YInput(id, item) + std::string(stretchInput) + WidthInput(id, item) +
         HeightInput(id, item) + SelectedInput(id, item) + FieldTypeInput(id, fieldType) +
         PlainSuppressInput(id, item) + ParentInput(id, section) + DeleteInput(id) + "</div>\r\n" +
         DragScript(id);
}

bool PictureExists(const std::string& folder, const std::string& name) {
  if (!IsSafeFileName(name)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(folder + name, ec);
}

}  // namespace

TStructureView::TStructureView(const TWrenReport& report, TCSSFile& stylesheet,
                               std::string imagesFolder, std::string imageUrl)
    : report_(report),
      stylesheet_(stylesheet),
      imagesFolder_(TrailingBackslash(imagesFolder)),
      imageUrl_(std::move(imageUrl)) {}

std::string TStructureView::Section(const TWRReportSection& section,
                                    std::string_view printableWidth) const {
  const std::string& s = section.SectionName;
  const std::string height = section.EffectiveHeight();
  const std::string size = "  (" + height + report_.reportunits + ")";

  // Which band this is: one of the five, or a group's header or footer.
  int groupIndex = -1;
  bool groupHeader = false;
  std::string groupValue;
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
    const std::string value = ScriptAttr(groupValue);
    caption = "<a href=\"javascript: groupEditSubmit('groups', '" + value + "', '" +
              std::string(which) + "')\">group #" + std::to_string(groupIndex + 1) + " " +
              std::string(which) + "</a> (<a href=\"javascript: groupChangeSubmit('groups', '" +
              value + "', '" + std::string(which) + "')\">" + Esc(groupValue) + "</a>)";
    status = "javascript: window.status='" +
             ScriptAttr((groupHeader ? "Group Header : " : "Group Footer : ") + groupValue + size) +
             "'";
  } else {
    std::string text = "body";
    if (&section == &report_.pagefooter) text = "page footer";
    if (&section == &report_.pageheader) text = "page header";
    if (&section == &report_.header || &section == &report_.footer) text = "report " + s;
    caption = "<a href=\"javascript: groupEditSubmit('groups', '" + ScriptAttr(s) + "')\">" +
              Esc(text) + "</a>\n";
    status = "javascript: window.status='" + ScriptAttr(s + size) + "'";
  }

  std::string out = "<div class=\"groupdescriptor\">" + caption + "</div>\n";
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
  if (!pageBand) {
    out += "<input type=\"hidden\" name=\"" + s + "newpageafter\" id=\"" + s +
           "newpageafter\" value=\"" + std::string(TrueFalse(section.newpageafter)) + "\"/>\n";
    out += "<input type=\"hidden\" name=\"" + s + "newpagebefore\" id=\"" + s +
           "newpagebefore\" value=\"" + std::string(TrueFalse(section.newpagebefore)) + "\"/>\n";
  }
  if (groupIndex >= 0) {
    const std::string g = std::to_string(groupIndex);
    out += "<input type=\"hidden\" name=\"group" + g + "reverse\" id=\"group" + g +
           "reverse\" value=\"" +
           std::string(TrueOrEmpty(report_.groups.ItemAt(groupIndex)->reversesort)) + "\"/>";
  }
  out +=
      "<input type=\"hidden\" name=\"group\" id=\"group\" value=\"\" />\n"
      "<input type=\"hidden\" name=\"groupname\" id=\"groupname\" value=\"\" />\n"
      "<input type=\"hidden\" name=\"section\" id=\"section\" value=\"\" />\n"
      "</div>\n";

  // The items, in the kind order of the view, each followed by its drag script.
  for (const auto& item : section.datafields) {
    out +=
        TextItem(*item, {"structuredatafield", Caption(item->table + "." + item->name), "Data"}, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.summaryfields) {
    out += TextItem(*item, {"structuredatasummary", SummaryCaption(*item), item->TypeName()}, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.labelfields) {
    out += TextItem(*item, {"structuredatalabel", Caption(item->usertext), "Label"}, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.boxfields) {
    out += BoxItem(*item, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.specialfields) {
    out += TextItem(*item, {"structuredataspecial", Caption(item->type), "Special"}, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.imagefields) {
    const std::string& id = item->ItemName;
    const std::string picture =
        PictureExists(imagesFolder_, item->image) ? item->image : std::string(kMissingPicture);
    out += PictureElementStart("structuredatagraph", *item);
    if (item->stretchfit) {
      out += "<img class=\"reportimage\" src=\"" + Esc(imageUrl_ + picture) + "\" alt=\"" +
             Esc(item->image) + "\" height=\"" + Esc(item->height) + "\" width=\"" +
             Esc(item->width) + "\"/>";
    } else {
      stylesheet_.AddRule("#" + id + "{  background-image : url(" + CssValue(imageUrl_ + picture) +
                          ")\r  }");
    }
    const std::string stretch = "<input type=\"hidden\" class=\"stretch\" name=\"" + id +
                                "stretch\" value=\"" + std::string(TrueFalse(item->stretchfit)) +
                                "\" />\n";
    out += PictureInputs(*item, stretch, item->image, s);
  }
  for (const auto& item : section.graphfields) {
    out += PictureElementStart("structuredataimage", *item);
    out += "<img class=\"reportimage\" src=\"" + std::string(kGraphPicture) + "\" alt=\"" +
           Esc(item->name) + "\" height=\"" + Esc(item->height) + "\" width=\"" + Esc(item->width) +
           "\"/>";
    out += PictureInputs(*item, "", item->name, s);
  }
  for (const auto& item : section.formulafields) {
    out += TextItem(*item, {"structuredataformula", Caption(item->name), item->name, true}, s);
    out += DragScript(item->ItemName);
  }
  for (const auto& item : section.parameterfields) {
    out += TextItem(*item, {"structuredataparameter", Caption(item->name), item->name}, s);
    out += DragScript(item->ItemName);
  }

  // The band's own rule: its size and colour, the designer's grid, a dashed
  // border while suppressed.
  std::string rule = "#" + s + " {\r  width : " + CssValue(printableWidth) +
                     ";\r  position : relative;\r  height : " + CssValue(height) +
                     CssValue(report_.reportunits) +
                     ";\r  z-index : auto;\r  margin-left : 30px;\r  background-color : #" +
                     CssValue(section.EffectiveColour()) + ";\r";
  if (report_.gridsize.empty()) {
    rule += "  background-image :url(" + std::string(kDefaultGrid) + ");\r";
  } else if (!SameText(report_.gridsize, "none")) {
    rule += "  background-image :url(" + CssValue(report_.gridsize) + ");\r";
  }
  rule += section.suppressgroup ? "  border : 1px dashed;\r" : "  border : 1px solid;\r";
  rule += "  }\r\n";
  stylesheet_.AddRule(std::move(rule));
  return out;
}

std::string TStructureView::Layout() const {
  const std::string width = SectionWidth(report_);
  const int groups = report_.groups.Count();
  std::string groupHeaders, groupFooters;
  for (int g = 0; g < groups; ++g) groupHeaders += Section(report_.groups.ItemAt(g)->header, width);
  for (int g = groups - 1; g >= 0; --g)
    groupFooters += Section(report_.groups.ItemAt(g)->footer, width);
  const std::string pageHeader =
      report_.showpageheader ? Section(report_.pageheader, width) : std::string();
  const std::string pageFooter =
      report_.showpagefooter ? Section(report_.pagefooter, width) : std::string();
  const std::string header = Section(report_.header, width);
  const std::string body = Section(report_.body, width);
  const std::string footer = Section(report_.footer, width);
  return header + pageHeader + groupHeaders + body + groupFooters + pageFooter + footer;
}

}  // namespace orv
