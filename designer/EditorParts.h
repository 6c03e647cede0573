// Pieces every designer page is made of: the dictionary of the report's
// database, the report field list of their selects, the toolbar buttons that
// run a page script or post a command, plain options, and the tab items of
// their tab lists. All text is escaped here; the callers pass names and
// values as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

class TDictionary;
class TTableStore;
class TWrenReport;

// The dictionary of the report's database when the store has it loaded, else
// null.
[[nodiscard]] const TDictionary* LoadedDictionary(const TTableStore& store,
                                                  const TWrenReport& report);

// Every table of the report in collection order with its fields as the
// dictionary lists them, each as table.field. Empty when the report is not
// Connected or no dictionary of its database is loaded.
[[nodiscard]] std::vector<std::string> ReportFieldList(const TWrenReport& report,
                                                       const TDictionary* dictionary);

// <a id="ID" class="CLASS" href="javascript: SCRIPT" title="TITLE">CAPTION</a>,
// id and class only when given. script is script text written by the page
// (a statement with its ";", fixed arguments), never input.
[[nodiscard]] std::string ScriptButton(std::string_view script, std::string_view title,
                                       std::string_view caption, std::string_view id = {},
                                       std::string_view cls = {});
// A button of the tab toolbars that posts a command ("newfieldtype"):
// doSubmit('COMMAND');
[[nodiscard]] std::string CommandButton(std::string_view command, std::string_view title,
                                        std::string_view caption, std::string_view id = {});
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
// The same whose link calls the page's function with the tab's value:
// javascript: FUNCTION('VALUE');
[[nodiscard]] std::string ScriptTabItem(std::string_view caption, bool current,
                                        std::string_view function, std::string_view value);

}  // namespace orv
