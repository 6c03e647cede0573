// The settings saves' typed values made from the fields the program settings
// tabs post (ProgramSettingsPages.cpp, where the tabs' field names live).
// Absent fields read as empty, as every request field does. A report default
// without the form it needs (a number, a length) keeps its current value.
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

// The values of a posted tab that its save did not take as entered, each as
// a note naming the field, the entered text, why, and what stands instead
// (saved, the settings after the save). Empty when every value was taken.
[[nodiscard]] std::vector<std::string> SettingsNotTaken(const std::string& tab,
                                                        const TFieldList& posted,
                                                        const TProgramSettings& saved);

// Why a posted settings save may not be made, as the page shows it; empty
// when it may. host is the configured MySQL host (empty: not configured),
// user the signed-in user, setupCode the request's "setupcode" field, home
// the installation's folder. While no host is configured every save needs
// the set-up code; once one is, the application and administrator tabs are
// the administrator's; the renderer path must name an allowed renderer, and
// the folders must lie inside the home folder or a folder allowed at start;
// the connection's security must be one that can be saved
// (ConnectionSecurityProblem).
[[nodiscard]] std::string SettingsSaveRefusal(const TFieldList& posted,
                                              const std::string& setupCode, const std::string& host,
                                              const std::string& user, const std::string& home);
// The request field of the set-up code (the administrator tab's field).
constexpr const char* kSetupCodeField = "setupcode";

}  // namespace orv
