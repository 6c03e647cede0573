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

// Whether path, with every link in it followed, is folder or lies inside it
// (folder's own links followed too). False when either cannot be resolved:
// a folder that does not exist holds nothing.
[[nodiscard]] bool IsInsideFolder(const std::string& path, const std::string& folder);
// folder + name when that is a regular file inside folder by IsInsideFolder
// (a link in the folder that points out of it does not count); empty
// otherwise. name must pass the report-name rule.
[[nodiscard]] std::string FileInsideFolder(const std::string& folder, std::string_view name);

// A name with the extension of a picture the pages show: .png, .jpg, .jpeg,
// .gif or .bmp, without regard to case.
[[nodiscard]] bool IsPictureFileName(std::string_view name);

// A regular file is there at path (following links); false for an empty path.
[[nodiscard]] bool IsRegularFile(const std::string& path);

// The folder part of a path ("a/b/c.txt" -> "a/b/"), and the name part.
[[nodiscard]] std::string ExtractFilePath(std::string_view path);
[[nodiscard]] std::string ExtractFileName(std::string_view path);

}  // namespace orv
