/*
 * Builds the pieces of a report page as strings and holds no state of its own. Item functions
 * append one element to the caller's buffer, while band functions return a finished block. Text
 * from the report goes through AppendEscaped where it must not act as markup. Numbers unknown
 * while a band is rendered go in as marks from PageSpecialText; FillPageNumber or FillMarks swaps
 * them for values later, so the marks must stay unescaped.
 */
#include "engine/ReportHTMLWriter.h"

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/WebFuncs.h"
#include "model/WrenReport.h"

namespace orv {

// The first special character hands the whole text to HtmlEscape and ends the function; this works
// because nothing has been appended before that point. Text without one is copied once, straight
// from the view.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\r' || c == '\n') {
      // Line breaks and entities follow HtmlEscape's exact rules.
      out += HtmlEscape(text);
      return;
    }
  }
  out += text;
}

void AppendSpan(std::string& out, std::string_view id, std::string_view content) {
  out += "<span class=\"";
  out += id;
  out += "\">";
  out += content;
  out += "</span>\n";
}

void AppendEscapedSpan(std::string& out, std::string_view id, std::string_view text,
                       bool negativeRed) {
  out += "<span class=\"";
  out += id;
  if (negativeRed) {
    out += ' ';
    out += kNegativeClass;
  }
  out += "\">";
  AppendEscaped(out, text);
  out += "</span>\n";
}

std::string NotFoundText(std::string_view table, std::string_view field) {
  // The names come from the report file; escaping leaves ordinary names as
  // they are and keeps any markup in them from reaching the page.
  std::string text = "&lt;";
  AppendEscaped(text, table);
  text += '.';
  AppendEscaped(text, field);
  text += " not found &gt;";
  return text;
}

std::string PageSpecialText(std::string_view type, int page) {
  std::string text = "Page ";
  if (page > 0)
    text += std::to_string(page);
  else
    text += kPageNumberMark;
  if (SameText(type, "pageof")) {
    text += " of ";
    text += kPageCountMark;
  }
  return text;
}

// Example: with N given as "12", the text "Page ", mark N, " of ", mark M becomes "Page 12 of "
// followed by the untouched mark M. from is the start of what is not yet copied, so a kept mark
// simply stays in the pending stretch.
void FillMarks(std::string& out, std::string_view text, std::initializer_list<TMarkValue> values) {
  size_t from = 0;
  for (size_t at = text.find(kMarkByte); at != std::string_view::npos;
       at = text.find(kMarkByte, at + 1)) {
    // A mark is three characters: "<", the mark byte and a letter. A mark byte lacking either
    // neighbour is ordinary text, and the bounds are tested before the neighbours are read.
    if (at == 0 || text[at - 1] != '<' || at + 1 >= text.size()) continue;
    const TMarkValue* found = nullptr;
    for (const TMarkValue& mark : values)
      if (mark.letter == text[at + 1]) found = &mark;
    if (!found) continue;
    // at - 1 leaves out the "<", and at + 2 steps past the letter.
    out.append(text, from, at - 1 - from);
    out += found->value;
    from = at + 2;
  }
  out.append(text, from);
}

void FillPageNumber(std::string& markup, int page) {
  // Markup without the mark is left alone, which spares a copy for lines that show no page number.
  if (markup.find(kPageNumberMark) == std::string::npos) return;
  std::string filled;
  FillMarks(filled, markup, {{kPageNumberMarkLetter, std::to_string(page)}});
  markup = std::move(filled);
}

void AppendSpecial(std::string& out, std::string_view id, std::string_view style,
                   std::string_view value) {
  out += "<span class=\"";
  out += id;
  out += "\" ";
  out += style;
  out += ">";
  out += value;
  out += "</span>\n";
}

void AppendBox(std::string& out, std::string_view id) {
  out += "<div class=\"";
  out += id;
  out += "\"><input type=\"hidden\" name=\"noname\" value=\"\"/>\n</div>\n";
}

void AppendImage(std::string& out, const TWRImageField& item, std::string_view imageBase) {
  // Written in place: body images are rendered once per record.
  out += "<span class=\"";
  out += item.ItemName;
  out += "\">";
  // A picture's name stays inside the images folder; one that would not
  // counts as missing.
  if (item.stretchfit && IsSafeFileName(item.image)) {
    out += "<img src=\"";
    out += imageBase;
    AppendEscaped(out, item.image);
    out += "\" alt=\"";
    AppendEscaped(out, item.image);
    out += "\" width=\"";
    AppendEscaped(out, item.width);
    out += "\" height=\"";
    AppendEscaped(out, item.height);
    out += "\"/>";
  }
  out += "</span>\n";
}

void AppendGraph(std::string& out, std::string_view id, std::string_view pictureFolder,
                 std::string_view pictureName, std::string_view graphName, std::string_view height,
                 std::string_view width, bool groupSection) {
  out += "<span class=\"";
  out += id;
  out += "\"><img src=\"";
  out += pictureFolder;
  out += pictureName;
  out += ".jpg\" alt=\"";
  AppendEscaped(out, graphName);
  out += "\" height=\"";
  AppendEscaped(out, height);
  out += "\" width=\"";
  AppendEscaped(out, width);
  out += "\"";
  out += groupSection ? " />" : "/>";
  out += "</span>\n";
}

std::string PageBoundaryMarkup(std::string_view pageFooter, int page, bool hidden,
                               std::string_view pageHeader) {
  // The leading div end closes the page that is ending; the new page's div stays open for the next
  // boundary or kFirstPageEnd to close.
  std::string markup(pageFooter);
  markup += "</div><div id=\"page" + std::to_string(page) + "\" class=\"";
  markup += hidden ? "hidepage" : "reportpage";
  markup += "\">";
  markup += pageHeader;
  return markup;
}

std::string ReportBandMarkup(std::string_view id, std::string_view items) {
  std::string markup = "<div id=\"";
  markup += id;
  markup += "\">";
  markup += items;
  markup += "</div>\r\n";
  return markup;
}

std::string PageBandMarkup(std::string_view id, std::string_view items) {
  if (items.empty()) return {};
  std::string markup = "<div id=\"";
  markup += id;
  markup += "\">\n";
  markup += items;
  markup += "</div>";
  return markup;
}

}  // namespace orv
