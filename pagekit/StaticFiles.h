#pragma once

#include <string>
#include <string_view>

namespace orv {

// The addresses under which pages name the program's own static files
// (scripts, stylesheets, pictures of the www folder). Once the folder is
// opened, a file is named "static/<version>/<file>", where the version is a
// hash of the whole folder's content: a changed file changes every address,
// and a module's relative imports stay inside the same version, so the
// browser may keep every such file for good. Before the folder is opened (a
// page built without a server) files keep their plain names.
//
// OpenStaticFiles is called once at start, before requests are served; the
// addresses are read without a lock afterwards.
void OpenStaticFiles(const std::string& wwwFolder);

// Back to plain names, as before OpenStaticFiles.
void CloseStaticFiles();

// The current version, empty while no folder is open.
[[nodiscard]] const std::string& StaticFilesVersion();

// The address of a www file as pages write it.
[[nodiscard]] std::string StaticAddress(std::string_view fileName);

// The prefix of versioned addresses: "static/".
inline constexpr std::string_view kStaticPrefix = "static/";

}  // namespace orv
