// The installation's home folder: where settings.ini, users.ini, the secret
// key, the reports, images and session folders live. Never served over HTTP.
#pragma once

#include <string>
#include <vector>

namespace orv {

// Creates what is missing in a new home folder: reports/, images/ with the
// default pictures, sessions/, the designer stylesheet and the secret key.
// Defaults are copied from wwwFolder + "defaults/". The private parts are made
// private to the server's user, new or not: sessions/ and every session
// folder 0700; the users file, the settings file and the secret key 0600.
// When WeasyPrint is installed and settings.ini names no PDF renderer, it
// names the shipped adapter (ShippedRenderer). False with a message when the
// folder cannot be prepared.
[[nodiscard]] bool PrepareHomeFolder(const std::string& homeFolder, const std::string& wwwFolder,
                                     std::string& error);

// The PDF renderer that comes with the program: tools/render-pdf beside the
// static files' folder.
[[nodiscard]] std::string ShippedRenderer(const std::string& wwwFolder);

// Lets the settings name only the given renderers (made absolute), or the
// shipped one when none is given (SetAllowedRenderers).
void AllowRenderers(const std::vector<std::string>& given, const std::string& wwwFolder);

// Removes what writes cut short by a crash left behind (the temporary files
// of atomic writes, RemoveStaleTemporaries) in the home folder, its session
// folders and the reports folder of the loaded settings. Returns how many.
int RemoveStaleTemporaryFiles(const std::string& homeFolder);

// "dir" made absolute and ending in "/".
[[nodiscard]] std::string FolderPath(const std::string& dir);

}  // namespace orv
