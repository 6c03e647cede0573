/*
 * Checks names that come from outside before they are used on disk, and makes the folders of
 * sessions. A name must first pass a test of its text alone; FileInsideFolder then also resolves
 * links, so a link that leads out of the folder is refused. Session ids are drawn from the same
 * character set that the form check accepts.
 */
#include "base/FileNames.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/SessionKeys.h"

namespace fs = std::filesystem;

namespace orv {

bool IsSafeFileName(std::string_view name) {
  if (name.empty()) return false;
  if (name.find_first_of("/\\:") != std::string_view::npos) return false;
  // Refuses two dots anywhere, so a harmless name such as "a..b" is turned away too.
  if (name.find("..") != std::string_view::npos) return false;
  return name.find('\0') == std::string_view::npos;
}

std::optional<std::string> FindFileNoCase(const std::string& folder, std::string_view fileName) {
  if (!IsSafeFileName(fileName)) return std::nullopt;
  std::error_code ec;
  fs::path exact = fs::path(folder) / std::string(fileName);
  if (fs::is_regular_file(exact, ec)) return exact.string();
  // The folder's order is unspecified: when two names differ from fileName only in case, either
  // may be returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (SameText(name, fileName) && it->is_regular_file(ec)) return it->path().string();
  }
  return std::nullopt;
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  // canonical needs an existing path, so a file still to be made counts as outside.
  const fs::path inner = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path outer = fs::canonical(folder, ec);
  if (ec) return false;
  // Component by component, so /srv/images2 is not inside /srv/images.
  auto o = outer.begin();
  auto i = inner.begin();
  // Walks the folder's components: for folder /srv/images, the path /srv runs out at "images" and
  // is refused, while /srv/images itself passes.
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

std::string FileInsideFolder(const std::string& folder, std::string_view name) {
  if (folder.empty() || !IsSafeFileName(name)) return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  if (!IsRegularFile(path) || !IsInsideFolder(path, folder)) return {};
  return path;
}

bool IsPictureFileName(std::string_view name) {
  // The name must be longer than the extension, so ".png" alone is no picture.
  for (std::string_view extension : {".png", ".jpg", ".jpeg", ".gif", ".bmp"})
    if (name.size() > extension.size() && EndsText(name, extension)) return true;
  return false;
}

static constexpr std::string_view kSessionIdChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

bool IsSessionIdForm(std::string_view id) {
  if (id.size() != kSessionIdLength) return false;
  for (char c : id)
    if (kSessionIdChars.find(c) == std::string_view::npos) return false;
  return true;
}

std::string NewSessionId() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::string id;
  id.reserve(kSessionIdLength);
  // A uniform draw avoids the bias of a remainder: a byte modulo these 61 characters would favour
  // the first 12.
  for (size_t i = 0; i < kSessionIdLength; ++i)
    id += kSessionIdChars[randombytes_uniform(static_cast<uint32_t>(kSessionIdChars.size()))];
  return id;
}

bool CreateSessionFolder(const std::string& homeFolder, const std::string& id,
                         const std::string& user) {
  const std::string folder = SessionFolderOf(homeFolder, id);
  if (folder.empty()) return false;
  // Private to the server's user, whatever the process's umask: the folder
  // holds the working copy, the run's pictures and PDF.
  for (const std::string& dir : {homeFolder + "sessions", folder.substr(0, folder.size() - 1)}) {
    // Parent first, since mkdir makes one level. A folder already there is reused.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir leaves the mode of an existing folder alone, so it is set here.
  if (::chmod(folder.c_str(), 0700) != 0) return false;
  std::error_code ec;
  // An owner file already there is kept, so user counts only for a folder without one.
  if (!fs::exists(folder + kSessionOwnerFileName, ec))
    return WriteFileAtomically(folder + kSessionOwnerFileName, user, 0600) == 0;
  return true;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace orv
