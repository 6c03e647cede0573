// The markup fragments of report HTML: one element per shown item, the
// section blocks around them, the page-break fragments and the first-page
// wrapper. Every item element carries the item's id as its class; positions
// and styles live in the report's stylesheet.
//
// Contract: pure text functions; they append to out (or return the text)
// exactly as the report output defines it. Values passed as "escaped" are
// HTML-escaped here; values passed as markup are inserted as they are.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/PagePieces.h"

namespace orv {

class TWRImageField;

// HtmlEscape(text) appended to out, without a temporary for the usual text
// that needs no escaping.
void AppendEscaped(std::string& out, std::string_view text);

// "<span class=\"id\">" + content + "</span>" LF; content as it is.
void AppendSpan(std::string& out, std::string_view id, std::string_view content);
// The same with the content HTML-escaped (data, label, formula, parameter);
// a negative value whose format prints it red also gets the class
// kNegativeClass.
void AppendEscapedSpan(std::string& out, std::string_view id, std::string_view text,
                       bool negativeRed = false);
inline constexpr std::string_view kNegativeClass = "negative";

// The value shown for a data item whose column is missing from the result.
[[nodiscard]] std::string NotFoundText(std::string_view table, std::string_view field);

// "<span class=\"id\" " + style + ">" + value + "</span>" LF.
void AppendSpecial(std::string& out, std::string_view id, std::string_view style,
                   std::string_view value);

// Marks for numbers a band is rendered before they are known: the number of
// the page it lands on, the report's page count and its record count. The
// mark starts with "<", which escaped text never holds, so no value of the
// report can pass for one.
inline constexpr char kPageNumberMarkLetter = 'N';
inline constexpr char kPageCountMarkLetter = 'M';
inline constexpr char kRecordCountMarkLetter = 'R';
inline constexpr std::string_view kPageNumberMark = "<\x01N";
inline constexpr std::string_view kPageCountMark = "<\x01M";
inline constexpr std::string_view kRecordCountMark = "<\x01R";
static_assert(kPageNumberMark[1] == kMarkByte);
// The text of a "pageno" ("Page N") or "pageof" ("Page N of M") special;
// page 0 stands for a page not known yet (its mark), M is always a mark.
[[nodiscard]] std::string PageSpecialText(std::string_view type, int page);
// A mark's letter and the text it stands for.
struct TMarkValue {
  char letter;
  std::string_view value;
};
// Appends text to out with the marks of the given letters replaced by their
// values; other marks are kept.
void FillMarks(std::string& out, std::string_view text, std::initializer_list<TMarkValue> values);
// Replaces the page number marks of markup by page.
void FillPageNumber(std::string& markup, int page);

void AppendBox(std::string& out, std::string_view id);
// The picture is shown as an img only with stretchfit; otherwise the span is
// empty and the stylesheet gives it the picture as background.
void AppendImage(std::string& out, const TWRImageField& item, std::string_view imageBase);
// A graph picture; groupSection selects the " />" ending of group sections.
void AppendGraph(std::string& out, std::string_view id, std::string_view pictureFolder,
                 std::string_view pictureName, std::string_view graphName, std::string_view height,
                 std::string_view width, bool groupSection);

// The boundary between two pages: the ending page's footer, its end, the
// next page (hidden until shown in the page-by-page preview) and its header.
// Every page element holds its own header and footer.
[[nodiscard]] std::string PageBoundaryMarkup(std::string_view pageFooter, int page, bool hidden,
                                             std::string_view pageHeader);

// The report header and footer blocks (id "reportheader" / "reportfooter").
[[nodiscard]] std::string ReportBandMarkup(std::string_view id, std::string_view items);
// A page header or footer block (id "pageheader" / "pagefooter"); "" when
// items is empty.
[[nodiscard]] std::string PageBandMarkup(std::string_view id, std::string_view items);

// The first-page wrapper of HTML output.
inline constexpr std::string_view kFirstPageStart = "<div class=\"showpage\" id=\"page1\">";
inline constexpr std::string_view kFirstPageEnd = "</div>";
inline constexpr std::string_view kBodyStart = "<div class=\"groupbody\">\n";
inline constexpr std::string_view kSectionEnd = "</div>\n";
// The content of a grouped report without records.
inline constexpr std::string_view kNoGroupContent = "none";

}  // namespace orv
