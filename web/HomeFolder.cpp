#include "web/HomeFolder.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/IniFile.h"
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

// With WeasyPrint installed, PDF output works out of the box: an installation
// without a renderer path of its own gets our adapter, tools/render-pdf beside
// the static files. A path the administrator set, even an empty one, stays.
static void PointRendererAtAdapter(const std::string& homeFolder, const std::string& wwwFolder) {
  const fs::path adapter = (fs::path(wwwFolder) / ".." / "tools" / "render-pdf").lexically_normal();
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

  std::string keyPath = homeFolder + kSecretKeyName;
  if (!fs::exists(keyPath, ec)) {
    if (sodium_init() < 0) {
      error = "Cannot initialise the random source";
      return false;
    }
    std::string key(32, '\0');
    randombytes_buf(key.data(), key.size());
    int rc = WriteFileAtomically(keyPath, key, 0600);
    sodium_memzero(key.data(), key.size());
    if (rc != 0) {
      error = "Cannot write " + keyPath + ": " + std::generic_category().message(rc);
      return false;
    }
  }
  PointRendererAtAdapter(homeFolder, wwwFolder);
  return true;
}

}  // namespace orv
