#include "web/HomeFolder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/AtomicFile.h"
#include "base/IniFile.h"
#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"

namespace fs = std::filesystem;

namespace orv {

std::string FolderPath(const std::string& dir) {
  std::error_code ec;
  std::string p = fs::absolute(dir.empty() ? "." : dir, ec).lexically_normal().string();
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

static bool MakeFolder(const std::string& path, std::string& error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec || !fs::is_directory(path)) {
    error = "Cannot create folder " + path + ": " + ec.message();
    return false;
  }
  return true;
}

// Copies every file of the defaults folder that the target does not have yet.
static void CopyMissing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    fs::path target = to / it->path().filename();
    if (!fs::exists(target, ec)) fs::copy_file(it->path(), target, ec);
  }
}

static bool IsExecutable(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

static bool ProgramOnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir :
       SplitList(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ':'))
    if (!dir.empty() && IsExecutable(fs::path(dir) / program)) return true;
  return false;
}

// The session folders under home + "sessions/" (a link to a folder is none).
static std::vector<std::string> SessionFolders(const std::string& homeFolder) {
  std::vector<std::string> folders;
  std::error_code ec;
  for (fs::directory_iterator it(homeFolder + "sessions", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError))
      folders.push_back(it->path().string());
  }
  return folders;
}

std::string ShippedRenderer(const std::string& wwwFolder) {
  return (fs::path(wwwFolder) / ".." / "tools" / "render-pdf").lexically_normal().string();
}

void AllowRenderers(const std::vector<std::string>& given, const std::string& wwwFolder) {
  std::vector<std::string> renderers;
  for (const std::string& renderer : given) renderers.push_back(fs::absolute(renderer).string());
  if (renderers.empty()) renderers.push_back(ShippedRenderer(wwwFolder));
  SetAllowedRenderers(renderers);
}

// With WeasyPrint installed, PDF output works out of the box: an installation
// without a renderer path of its own gets our adapter, tools/render-pdf beside
// the static files. A path the administrator set, even an empty one, stays.
static void PointRendererAtAdapter(const std::string& homeFolder, const std::string& wwwFolder) {
  const fs::path adapter = ShippedRenderer(wwwFolder);
  if (!IsExecutable(adapter) || !ProgramOnPath("weasyprint")) return;
  const std::string settingsPath = homeFolder + kSettingsFileName;
  TFileLock fileLock(settingsPath, TFileLock::Mode::kExclusive);
  TIniFile ini;
  const int rc = ini.LoadFromFile(settingsPath);
  if ((rc != 0 && rc != ENOENT) || ini.ValueExists("Settings", "PrincePath")) return;
  ini.WriteString("Settings", "PrincePath", adapter.string());
  // Without the entry the settings page simply offers no PDF output.
  (void)ini.Save(settingsPath, 0600);
}

bool PrepareHomeFolder(const std::string& homeFolder, const std::string& wwwFolder,
                       std::string& error) {
  if (!MakeFolder(homeFolder, error)) return false;
  for (const char* sub : {"reports", "images", "sessions"})
    if (!MakeFolder(homeFolder + sub, error)) return false;

  fs::path defaults = fs::path(wwwFolder) / "defaults";
  CopyMissing(defaults / "images", fs::path(homeFolder) / "images");
  std::error_code ec;
  fs::path css = fs::path(homeFolder) / "reportstylesheet.css";
  if (!fs::exists(css, ec)) fs::copy_file(defaults / "reportstylesheet.css", css, ec);

  std::string key;
  if (!SecretKey(homeFolder, key)) {
    error = "Cannot read or make " + homeFolder + kSecretKeyName;
    return false;
  }
  sodium_memzero(key.data(), key.size());

  // Another local account must not list the sessions (their folders hold the
  // working copies) nor read the users, the settings or the key.
  if (::chmod((homeFolder + "sessions").c_str(), 0700) != 0) {
    error = "Cannot make " + homeFolder + "sessions private: " + std::strerror(errno);
    return false;
  }
  for (const std::string& folder : SessionFolders(homeFolder)) ::chmod(folder.c_str(), 0700);
  for (const char* file : {kSecretKeyName, kSettingsFileName, "users.ini"}) {
    const std::string path = homeFolder + file;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
      ::chmod(path.c_str(), 0600);
  }
  PointRendererAtAdapter(homeFolder, wwwFolder);
  return true;
}

int RemoveStaleTemporaryFiles(const std::string& homeFolder) {
  // Younger ones may belong to a write in progress of another server process
  // sharing the home folder.
  constexpr int kMinAgeSeconds = 60;
  std::vector<std::string> folders = {homeFolder, homeFolder + "sessions/",
                                      CurrentSettings().reportsFolder};
  for (const std::string& folder : SessionFolders(homeFolder)) folders.push_back(folder + "/");
  int removed = 0;
  for (const std::string& folder : folders)
    if (!folder.empty()) removed += RemoveStaleTemporaries(folder, kMinAgeSeconds);
  return removed;
}

}  // namespace orv
