// The settings saves' typed values made from the fields the program settings
// tabs post (ProgramSettingsPages.cpp, where the tabs' field names live).
// Absent fields read as empty, as every request field does.
#pragma once

#include <string>
#include <vector>

#include "base/Settings.h"
#include "pagekit/WebRequest.h"

namespace orv {

[[nodiscard]] TApplicationSettingsEntry ApplicationSettingsFromForm(const TFieldList& posted);
// The installed fonts whose check box was posted.
[[nodiscard]] std::vector<std::string> OfferedFontsFromForm(const TFieldList& posted);
[[nodiscard]] TReportDefaultsEntry ReportDefaultsFromForm(const TFieldList& posted);
[[nodiscard]] TConnectionSettings ConnectionSettingsFromForm(const TFieldList& posted);

}  // namespace orv
