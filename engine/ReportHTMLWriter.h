// The markup fragments of report HTML: one element per shown item, the
// section blocks around them, the page-break fragments and the first-page
// wrapper. Every item element carries the item's id as its class; positions
// and styles live in the report's stylesheet.
//
// Contract: pure text functions; they append to out (or return the text)
// exactly as the report output defines it. Values passed as "escaped" are
// HTML-escaped here; values passed as markup are inserted as they are.
#pragma once

#include <string>
#include <string_view>

namespace orv {

class TWRImageField;

// HtmlEscape(text) appended to out, without a temporary for the usual text
// that needs no escaping.
void AppendEscaped(std::string& out, std::string_view text);

// "<span class=\"id\">" + content + "</span>" LF; content as it is.
void AppendSpan(std::string& out, std::string_view id, std::string_view content);
// The same with the content HTML-escaped (data, label, formula, parameter).
void AppendEscapedSpan(std::string& out, std::string_view id, std::string_view text);

// The value shown for a data item whose column is missing from the result.
[[nodiscard]] std::string NotFoundText(std::string_view table, std::string_view field);

// The style attribute of a special item ("pageof", "pageno"), or "".
[[nodiscard]] std::string_view SpecialStyle(std::string_view type);
// "<span class=\"id\" " + style + ">" + value + "</span>" LF.
void AppendSpecial(std::string& out, std::string_view id, std::string_view style,
                   std::string_view value);

void AppendBox(std::string& out, std::string_view id);
// The picture is shown as an img only with stretchfit; otherwise the span is
// empty and the stylesheet gives it the picture as background.
void AppendImage(std::string& out, const TWRImageField& item, std::string_view imageBase);
// A graph picture; groupSection selects the " />" ending of group sections.
void AppendGraph(std::string& out, std::string_view id, std::string_view pictureFolder,
                 std::string_view pictureName, std::string_view graphName, std::string_view height,
                 std::string_view width, bool groupSection);

// Page overflow: in split mode the page footer, the end of the page and a
// hidden page numbered page, then the page header; otherwise the page header.
[[nodiscard]] std::string OverflowMarkup(bool split, std::string_view pageFooter, int page,
                                         std::string_view pageHeader);
// newpagebefore / newpageafter: end of the page, page footer, next page,
// page header.
[[nodiscard]] std::string PageChangeMarkup(std::string_view pageFooter, int page,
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
