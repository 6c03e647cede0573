// Pieces the fields and graph pages share: the report field list of their
// selects, the toolbar buttons that run a page script, plain options, and
// the tab items of their tab lists. All text is escaped here; the callers
// pass names and values as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TDictionary;
class TWrenReport;

// Every table of the report in collection order with its fields as the
// dictionary lists them, each as table.field. Empty when the report is not
// Connected or no dictionary of its database is loaded.
[[nodiscard]] std::vector<std::string> ReportFieldList(const TWrenReport& report,
                                                       const TDictionary* dictionary);

// <a href="javascript: CALL;" title="TITLE">CAPTION</a>. call is script
// text written by the page (a function and fixed arguments), never input.
[[nodiscard]] std::string ScriptButton(std::string_view call, std::string_view title,
                                       std::string_view caption);
// <a href="URL" title="TITLE">CAPTION</a>
[[nodiscard]] std::string LinkButton(std::string_view url, std::string_view title,
                                     std::string_view caption);

// <option value="V">C</option>, with selected="selected" when chosen.
[[nodiscard]] std::string ValueOption(std::string_view value, std::string_view caption,
                                      bool selected);
// The same with the value as its caption.
[[nodiscard]] std::string ValueOption(std::string_view value, bool selected);

// A tab list item: the current tab as <li class="selected"><a href="#">…</a></li>,
// another as a link to href.
[[nodiscard]] std::string TabListItem(std::string_view caption, bool current,
                                      std::string_view href);

}  // namespace orv
