// Small helpers of the designer pages: which posted texts may go into the
// report file as they stand and the designer stylesheet. The pieces of the
// pages' toolbars and tab lists are in EditorParts.h.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// The report file writes most values between their tags as they stand, so a
// value that could open or close an element ("<", ">"), start a character
// reference ("&") or break the writer's line layout (control characters)
// cannot go there: such posted values are refused. Defined in FieldEdits.cpp.
[[nodiscard]] bool FitsReportFile(std::string_view text);

// The text of "reportstylesheet.css" in the stylesheet folder; empty when
// there is none.
[[nodiscard]] std::string DesignerStylesheet();

}  // namespace orv
