// File names that come from requests or report files, and the session ids
// that name session folders. Nothing else is ever used as a file or folder name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The report-name rule: a name that names a file directly inside a folder.
// Refuses an empty name and any name with "/", "\", ":" or "..".
[[nodiscard]] bool IsSafeFileName(std::string_view name);

// Finds fileName in folder: the exact name first, then a name that differs
// only in letter case. None when there is no such regular file or the name
// fails the report-name rule.
[[nodiscard]] std::optional<std::string> FindFileNoCase(const std::string& folder,
                                                        std::string_view fileName);

// A session id has the generated form: exactly 15 characters from
// "a"-"z", "A"-"Z" and "1"-"9".
constexpr size_t kSessionIdLength = 15;
[[nodiscard]] bool IsSessionIdForm(std::string_view id);
// A new id, each character drawn uniformly from a secure random source.
[[nodiscard]] std::string NewSessionId();

// Creates the session folder (SessionFolderOf, mode 0700) when missing, with
// the owner file naming the MySQL user it belongs to (a later sign-in of the
// same user takes the folder over). False when the id is not of the
// generated form or the folder cannot be made.
[[nodiscard]] bool CreateSessionFolder(const std::string& homeFolder, const std::string& id,
                                       const std::string& user);
constexpr const char* kSessionOwnerFileName = "owner";

// A regular file is there at path (following links); false for an empty path.
[[nodiscard]] bool IsRegularFile(const std::string& path);

// The folder part of a path ("a/b/c.txt" -> "a/b/"), and the name part.
[[nodiscard]] std::string ExtractFilePath(std::string_view path);
[[nodiscard]] std::string ExtractFileName(std::string_view path);

}  // namespace orv
