// Small helpers of the designer pages: which posted texts may go into the
// report file as they stand, the designer stylesheet, and the pieces every
// tab's toolbars are made of.
#pragma once

#include <string>
#include <string_view>

#include "pagekit/Markup.h"

namespace orv {

// The report file writes most values between their tags as they stand, so a
// value that could open or close an element ("<", ">"), start a character
// reference ("&") or break the writer's line layout (control characters)
// cannot go there: such posted values are refused. Defined in FieldEdits.cpp.
[[nodiscard]] bool FitsReportFile(std::string_view text);

// The text of "reportstylesheet.css" in the stylesheet folder; empty when
// there is none.
[[nodiscard]] std::string DesignerStylesheet();

class TPageContext;
// The body of a tab whose page comes with a change of its own.
[[nodiscard]] std::string PendingTabBody(const TPageContext& context, std::string_view tab);

// One tab of a tab list: the current one as a selected item, the others as a
// link calling function with the tab's value. Value, caption and function
// are the page's own texts.
[[nodiscard]] inline std::string TabItem(std::string_view value, std::string_view caption,
                                         bool current, std::string_view function) {
  if (current) return "<li class=\"selected\"><a href=\"#\">" + std::string(caption) + "</a></li>";
  return "<li><a href=\"javascript: " + std::string(function) + "('" + std::string(value) +
         "');\">" + std::string(caption) + "</a></li>";
}

// A toolbar button: a link that runs a script of the page. The script, title,
// caption and id are the page's own texts (markup as they stand).
[[nodiscard]] inline std::string ScriptLink(std::string_view script, std::string_view title,
                                            std::string_view caption, std::string_view id = {},
                                            std::string_view cls = {}) {
  std::string out = "<a";
  if (!id.empty()) out += " id=\"" + std::string(id) + "\"";
  if (!cls.empty()) out += " class=\"" + std::string(cls) + "\"";
  return out + " href=\"javascript: " + std::string(script) + "\" title=\"" + std::string(title) +
         "\">" + std::string(caption) + "</a>";
}

// A button of the tab toolbars that posts a command ("newfieldtype").
[[nodiscard]] inline std::string CommandLink(std::string_view command, std::string_view title,
                                             std::string_view caption, std::string_view id = {}) {
  return ScriptLink("doSubmit('" + std::string(command) + "');", title, caption, id);
}

// <option value="V">V</option>, selected when asked; the value escaped.
[[nodiscard]] inline std::string PlainOption(const std::string& value, bool selected) {
  return "<option value=\"" + Esc(value) + "\"" + (selected ? " selected=\"selected\"" : "") + ">" +
         Esc(value) + "</option>";
}

}  // namespace orv
