// Small helpers of the designer pages: which posted texts may go into the
// report file as they stand, and the designer stylesheet.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The report file writes most values between their tags as they stand, so a
// value with "<" or ">" could close or open an element, and a line break
// would break the writer's line layout. Such posted values are refused.
[[nodiscard]] inline bool FitsReportFile(std::string_view text) {
  return text.find_first_of("<>\r\n") == std::string_view::npos;
}

// The text of "reportstylesheet.css" in the stylesheet folder; empty when
// there is none.
[[nodiscard]] std::string DesignerStylesheet();

class TPageContext;
// The body of a tab whose page comes with a change of its own.
[[nodiscard]] std::string PendingTabBody(const TPageContext& context, std::string_view tab);

}  // namespace orv
