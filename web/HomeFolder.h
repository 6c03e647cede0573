// The installation's home folder: where settings.ini, users.ini, the secret
// key, the reports, images and session folders live. Never served over HTTP.
#pragma once

#include <string>

namespace orv {

constexpr const char* kSecretKeyName = "secret.key";

// Creates what is missing in a new home folder: reports/, images/ with the
// default pictures, sessions/, the designer stylesheet and the secret key
// (mode 0600). Defaults are copied from wwwFolder + "defaults/". When
// WeasyPrint is installed and settings.ini names no PDF renderer, it names the
// adapter tools/render-pdf beside wwwFolder. False with a message when the
// folder cannot be prepared.
[[nodiscard]] bool PrepareHomeFolder(const std::string& homeFolder, const std::string& wwwFolder,
                                     std::string& error);

// "dir" made absolute and ending in "/".
[[nodiscard]] std::string FolderPath(const std::string& dir);

}  // namespace orv
