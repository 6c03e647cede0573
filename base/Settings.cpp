#include "base/Settings.h"

#include <fontconfig/fontconfig.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>

#include "base/AppLog.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/IniFile.h"
#include "base/WebFuncs.h"

#ifndef ORVANDEL_VERSION
#define ORVANDEL_VERSION ""
#endif

namespace orv {

// ---------------------------------------------------------------------------
// The settings lock. There is one lock for the process, so its state lives
// here rather than in the (stateless) handle class.

namespace {

struct TLockState {
  std::shared_mutex mutex;
  std::atomic<std::thread::id> owner{};
  int writeDepth = 0;  // touched only by the owner
};

TLockState& LockState() {
  static TLockState state;
  return state;
}

thread_local int tSharedDepth = 0;  // shared holds of this thread on the mutex itself
thread_local int tNestedReads = 0;  // shared holds taken while holding it exclusively

}  // namespace

void TSettingsLock::BeginRead() {
  TLockState& s = LockState();
  if (s.owner.load() == std::this_thread::get_id()) {
    ++tNestedReads;
    return;
  }
  // A thread's repeated shared holds count once on the mutex, so a waiting
  // writer can never wedge a reader against itself.
  if (tSharedDepth++ == 0) s.mutex.lock_shared();
}

void TSettingsLock::EndRead() {
  if (tNestedReads > 0) {
    --tNestedReads;
    return;
  }
  if (tSharedDepth > 0 && --tSharedDepth == 0) LockState().mutex.unlock_shared();
}

void TSettingsLock::BeginWrite() {
  TLockState& s = LockState();
  const std::thread::id me = std::this_thread::get_id();
  if (s.owner.load() == me) {
    ++s.writeDepth;
    return;
  }
  if (tSharedDepth > 0) {
    // Upgrading a shared hold would wait for this very thread for ever.
    std::fputs("orvandel: settings lock taken exclusively inside a shared hold\n", stderr);
    std::abort();
  }
  s.mutex.lock();
  s.owner.store(me);
  s.writeDepth = 1;
}

void TSettingsLock::EndWrite() {
  TLockState& s = LockState();
  if (s.owner.load() != std::this_thread::get_id()) return;
  if (--s.writeDepth == 0) {
    s.owner.store(std::thread::id());
    s.mutex.unlock();
  }
}

bool TSettingsLock::HeldExclusively() const {
  return LockState().owner.load() == std::this_thread::get_id();
}

TSettingsLock& SettingsLock() {
  static TSettingsLock lock;
  return lock;
}

// ---------------------------------------------------------------------------
// Process-wide values, guarded by the settings lock.

namespace {

TProgramSettings& Globals() {
  static TProgramSettings settings;
  return settings;
}

std::shared_ptr<const TFontLists>& GlobalFonts() {
  static std::shared_ptr<const TFontLists> fonts = std::make_shared<const TFontLists>();
  return fonts;
}

constexpr int kDefaultSessionTimeoutMs = 1200000;
constexpr int kDefaultRendererTimeoutSeconds = 300;
constexpr size_t kDefaultMaxPageBytes = size_t{512} << 20;
constexpr size_t kDefaultMaxLogBytes = size_t{16} << 20;

// A whole number of bytes above 0, or the default.
size_t ByteCount(std::string_view text, size_t fallback) {
  text = Trim(text);
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > SIZE_MAX)
    return fallback;
  return static_cast<size_t>(value);
}

constexpr int kDefaultReportListSize = 25;
constexpr int kMaxPort = 65535;

constexpr int kPaperSizeCount = static_cast<int>(std::size(kPaperSizes));

int ExactPaperSize(std::string_view name) {
  for (int i = 0; i < kPaperSizeCount; ++i) {
    if (name == kPaperSizes[i].name) return i;
  }
  return -1;
}

// A paper dimension ("210mm", "8.5in") as a number in the report units: the
// tab treats anything but "mm" or nothing as inches.
std::string PaperDimension(std::string_view dimension, std::string_view units) {
  const bool wantInches = !(units.empty() || units == "mm");
  const bool isInches = EndsText(dimension, "in");
  std::string number(dimension.substr(0, dimension.size() - 2));
  if (wantInches == isInches) return number;
  double value = std::strtod(number.c_str(), nullptr);
  value = wantInches ? value / 25.4 : value * 25.4;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string out(text);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// Home folder + a folder from the settings; an absolute one is taken as it is.
std::string AbsoluteFolder(const std::string& home, const std::string& folder) {
  std::string rel = SlashPath(folder);
  return TrailingBackslash(!rel.empty() && rel.front() == '/' ? rel
                                                              : TrailingBackslash(home) + rel);
}

bool InsideAllowedFolder(const std::string& folder);

// A folder typed on the application tab: relative to the home folder, ending
// in "/"; an absolute one only inside a folder allowed at start.
std::string EnteredFolder(const std::string& entered) {
  std::string path = SlashPath(entered);
  if (path.size() > 1 && path[0] == '/' && path[1] != '/' && InsideAllowedFolder(path))
    return TrailingBackslash(path);
  const size_t first = path.find_first_not_of('/');
  path.erase(0, first == std::string::npos ? path.size() : first);
  return TrailingBackslash(path);
}

// A renderer path typed as a folder gets the program's name when it is there.
std::string CompletedProgramPath(const std::string& entered) {
  std::string path = SlashPath(entered);
  if (path.empty() || path.back() != '/') return path;
  for (const char* program : {"render-pdf", "prince"}) {
    if (IsRegularFile(path + program)) return path + program;
  }
  return path;
}

int ValidPort(int port) { return port >= 0 && port <= kMaxPort ? port : 0; }

// Whether the renderer path names a program this process may run.
bool RendererAvailable(const std::string& path) {
  return IsRegularFile(path) && IsAllowedRenderer(path);
}

// The keys of the connection's security in the "MySQL" section.
constexpr const char* kTlsKey = "TLS";
constexpr const char* kTlsCaKey = "TLSCAFile";
constexpr const char* kTlsCertKey = "TLSCertFile";
constexpr const char* kTlsKeyKey = "TLSKeyFile";
constexpr const char* kPublicKeyKey = "ServerPublicKeyFile";
constexpr const char* kClearTextKey = "ClearTextAuth";

// Whether the settings are those of a new installation: no MySQL server yet,
// and no TLS mode chosen.
bool NewInstallation(const TIniFile& ini) {
  return ini.ReadString("MySQL", "Host", "").empty() && !ini.ValueExists("MySQL", kTlsKey);
}

// The connection security of the "MySQL" section, its files made absolute.
// Without a mode, a configured installation's file predates TLS and its
// connections stay plain; a mode that cannot be read is taken as the
// strictest, so a mistyped setting never weakens the connection.
TConnectionSecurity SecurityFromIni(const TIniFile& ini, const std::string& home) {
  TConnectionSecurity s;
  if (ini.ValueExists("MySQL", kTlsKey))
    s.tls =
        TlsModeFromName(ini.ReadString("MySQL", kTlsKey, "")).value_or(TTlsMode::kVerifyIdentity);
  else if (NewInstallation(ini))
    s.tls = kNewInstallationTls;
  s.caFile = ini.ReadString("MySQL", kTlsCaKey, "");
  s.certFile = ini.ReadString("MySQL", kTlsCertKey, "");
  s.keyFile = ini.ReadString("MySQL", kTlsKeyKey, "");
  s.serverPublicKeyFile = ini.ReadString("MySQL", kPublicKeyKey, "");
  s.clearTextAuth = ini.ReadBool("MySQL", kClearTextKey, false);
  return SecurityWithPaths(home, std::move(s));
}

// Files are kept as entered, so a home folder that moves takes them along.
void WriteSecurity(TIniFile& ini, const TConnectionSecurity& entered) {
  const auto file = [](const std::string& path) { return SlashPath(std::string(Trim(path))); };
  ini.WriteString("MySQL", kTlsKey, std::string(TlsModeName(entered.tls)));
  ini.WriteString("MySQL", kTlsCaKey, file(entered.caFile));
  ini.WriteString("MySQL", kTlsCertKey, file(entered.certFile));
  ini.WriteString("MySQL", kTlsKeyKey, file(entered.keyFile));
  ini.WriteString("MySQL", kPublicKeyKey, file(entered.serverPublicKeyFile));
  ini.WriteBool("MySQL", kClearTextKey, entered.clearTextAuth);
}

// The home folder of a settings file, ending in "/".
std::string HomeOf(const std::string& settingsPath) {
  return TrailingBackslash(std::filesystem::path(settingsPath).parent_path().string());
}

TProgramSettings SettingsFromIni(const TIniFile& ini, const std::string& home) {
  TProgramSettings s;
  s.sessionTimeoutMs = ini.ReadInteger("Settings", "SessionTimeout", kDefaultSessionTimeoutMs);
  if (s.sessionTimeoutMs <= 0) s.sessionTimeoutMs = kDefaultSessionTimeoutMs;
  s.reportsFolder = AbsoluteFolder(home, ini.ReadString("Settings", "ReportsPath", "reports/"));
  s.imagesFolder = AbsoluteFolder(home, ini.ReadString("Settings", "ImagesPath", "images/"));
  s.cssFolder = AbsoluteFolder(home, ini.ReadString("Settings", "CSSDir", ""));
  s.scriptFolder = AbsoluteFolder(home, ini.ReadString("Settings", "JavaDir", ""));
  s.princePath = SlashPath(ini.ReadString("Settings", "PrincePath", ""));
  s.rendererTimeoutSeconds =
      ini.ReadInteger("Settings", "RendererTimeout", kDefaultRendererTimeoutSeconds);
  if (s.rendererTimeoutSeconds <= 0) s.rendererTimeoutSeconds = kDefaultRendererTimeoutSeconds;
  s.maxPageBytes = ByteCount(ini.ReadString("Settings", "MaxPageBytes", ""), kDefaultMaxPageBytes);
  s.csvFormulaPrefix = ini.ReadBool("Settings", "CsvFormulaPrefix", true);
  s.maxLogBytes = ByteCount(ini.ReadString("Settings", "MaxLogBytes", ""), kDefaultMaxLogBytes);

  s.reportListSize = ini.ReadInteger("Reports", "ReportListSize", kDefaultReportListSize);
  if (s.reportListSize < 1) s.reportListSize = kDefaultReportListSize;
  TReportDefaults& d = s.reportDefaults;
  const auto text = [&](const char* key, std::string& value) {
    value = ini.ReadString("Reports", key, value);
  };
  text("PageWidth", d.pageWidth);
  text("PageHeight", d.pageHeight);
  text("PageSectionHeight", d.groupHeight);
  text("FontName", d.fontName);
  text("FontSize", d.fontSize);
  text("GridName", d.gridName);
  text("DefaultImage", d.defaultImage);
  text("Database", d.database);
  text("LeftMargin", d.marginLeft);
  text("RightMargin", d.marginRight);
  text("TopMargin", d.marginTop);
  text("BottomMargin", d.marginBottom);
  text("ReportUnits", d.units);
  if (ini.ValueExists("Reports", "Output")) {
    d.outputPdf = SameText(ini.ReadString("Reports", "Output", ""), "pdf");
  }
  int paper = ini.ReadInteger("Reports", "PaperSize", d.paperSizeIndex);
  if (paper >= 0 && paper < kPaperSizeCount) d.paperSizeIndex = paper;

  s.protocol = ini.ReadString("MySQL", "Driver", "mysql");
  s.host = ini.ReadString("MySQL", "Host", "");
  s.port = ValidPort(ini.ReadInteger("MySQL", "Port", 0));
  s.security = SecurityFromIni(ini, home);
  return s;
}

// Reads a shared file under both locks; 0, or the error number of the read
// (ENOENT when there is no file).
int ReadSettingsFile(const std::string& path, TIniFile& ini) {
  TSharedHold hold;
  TFileLock fileLock(path, TFileLock::Mode::kShared);
  return ini.LoadFromFile(path);
}

// One read-modify-write of the settings file under both locks, saved with
// mode 0600. `change` returns false when there is nothing to write. A file
// that exists but cannot be read is not overwritten.
template <class Change>
int ModifySettingsFile(const std::string& path, Change change) {
  TExclusiveHold hold;
  TFileLock fileLock(path, TFileLock::Mode::kExclusive);
  TIniFile ini;
  int rc = ini.LoadFromFile(path);
  if (rc != 0 && rc != ENOENT) return rc;
  if (!change(ini)) return 0;
  return ini.Save(path, 0600);
}

}  // namespace

TProgramSettings CurrentSettings() {
  TSharedHold hold;
  return Globals();
}

std::shared_ptr<const TFontLists> CurrentFonts() {
  TSharedHold hold;
  return GlobalFonts();
}

namespace {

// Which version of the settings file the process-wide values were loaded
// from: every save replaces the file (a new inode), and its time and size
// tell a change made in place by hand.
struct TFileStamp {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  long long modifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const std::string& path) {
  TFileStamp stamp;
  stamp.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return stamp;
}

std::mutex gStampMutex;
TFileStamp gLoadedStamp;

}  // namespace

bool ReloadSettingsIfChanged(TModuleSettings& module) {
  const std::string path = module.SettingsPath();
  const TFileStamp now = StampOf(path);
  {
    std::lock_guard<std::mutex> hold(gStampMutex);
    // Only the file the values came from is watched.
    if (gLoadedStamp.path != path || gLoadedStamp == now) return false;
  }
  LoadSettings(module);
  return true;
}

void LoadSettings(TModuleSettings& module) {
  {
    // Taken before the file is read: a change made while it is read is
    // seen by the next look.
    const TFileStamp stamp = StampOf(module.SettingsPath());
    std::lock_guard<std::mutex> hold(gStampMutex);
    gLoadedStamp = stamp;
  }
  TIniFile ini;
  if (int rc = ReadSettingsFile(module.SettingsPath(), ini); rc != 0 && rc != ENOENT) {
    // A file that is there but cannot be read (for a moment, or by mistake)
    // must not unconfigure a running server: the values stay as they are.
    RefreshModuleSettings(module);
    return;
  }
  TProgramSettings fresh = SettingsFromIni(ini, module.homeFolder);
  fresh.princeAvailable = RendererAvailable(fresh.princePath);
  // A folder outside the home folder and the folders allowed at start is not
  // used (a settings file written before that rule, or by hand): its
  // default inside the home folder takes its place.
  std::vector<std::string> refused;
  const auto keepInside = [&](std::string& folder, const char* key, const char* fallback) {
    if (IsAllowedFolder(folder, module.homeFolder)) return;
    const std::string instead = AbsoluteFolder(module.homeFolder, fallback);
    refused.push_back(std::string("Settings: ") + key + " " + folder +
                      " lies outside the home folder and the folders allowed at start "
                      "(--allow-folder); " +
                      instead + " is used instead");
    folder = instead;
  };
  keepInside(fresh.reportsFolder, "ReportsPath", "reports/");
  keepInside(fresh.imagesFolder, "ImagesPath", "images/");
  keepInside(fresh.cssFolder, "CSSDir", "");
  keepInside(fresh.scriptFolder, "JavaDir", "");

  module.sessionTimeoutSeconds = -(fresh.sessionTimeoutMs / 1000);
  module.protocol = fresh.protocol;
  module.host = fresh.host;
  module.port = fresh.port;
  module.security = fresh.security;
  const std::string reports = fresh.reportsFolder;
  const std::string images = fresh.imagesFolder;
  {
    TExclusiveHold hold;
    fresh.imageUrlPrefix = std::move(Globals().imageUrlPrefix);
    Globals() = std::move(fresh);
  }

  // A folder that cannot be created stays missing; the pages that need it say so.
  for (const std::string& folder : {reports, images}) {
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder, ec);
    }
  }
  // Every worker loads the settings: each refusal is logged once.
  static std::mutex loggedMutex;
  static std::vector<std::string> logged;
  for (const std::string& line : refused) {
    {
      std::lock_guard<std::mutex> hold(loggedMutex);
      if (std::find(logged.begin(), logged.end(), line) != logged.end()) continue;
      logged.push_back(line);
    }
    LogLine(line);
  }
}

void RefreshModuleSettings(TModuleSettings& module) {
  TSharedHold hold;
  module.sessionTimeoutSeconds = -(Globals().sessionTimeoutMs / 1000);
  module.protocol = Globals().protocol;
  module.host = Globals().host;
  module.port = Globals().port;
  module.security = Globals().security;
}

std::vector<std::string> InstalledFonts() {
  // Installing a font needs a restart: the list is asked for once per process,
  // since LoadFonts runs at the start of every request.
  static const std::vector<std::string> fonts = [] {
    std::vector<std::string> names;
    // A configuration of our own, destroyed after use: the same font list as
    // the library's current one, without leaving that one allocated for good.
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = config && pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    if (set != nullptr) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
            family != nullptr && *family != 0) {
          names.emplace_back(reinterpret_cast<const char*>(family));
        }
      }
      FcFontSetDestroy(set);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    if (config) FcConfigDestroy(config);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      int c = CompareText(a, b);
      return c != 0 ? c < 0 : a < b;
    });
    // Names differing only in case would be one key of the "Fonts" section.
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const std::string& a, const std::string& b) { return SameText(a, b); }),
        names.end());
    return names;
  }();
  return fonts;
}

void LoadFonts(const std::string& settingsPath) {
  auto fresh = std::make_shared<TFontLists>();
  TIniFile ini;
  (void)ReadSettingsFile(settingsPath, ini);
  for (const std::string& font : ini.SectionKeys("Fonts")) {
    if (ini.ReadBool("Fonts", font, false)) fresh->offered.push_back(font);
  }
  fresh->all = InstalledFonts();
  if (fresh->offered.empty()) fresh->offered = fresh->all;

  // Nothing changed, as at most requests: no need to stop the other threads.
  std::shared_ptr<const TFontLists> current = CurrentFonts();
  if (current->all == fresh->all && current->offered == fresh->offered) return;
  TExclusiveHold hold;
  GlobalFonts() = std::move(fresh);
}

int SaveApplicationSettings(const std::string& settingsPath,
                            const TApplicationSettingsEntry& entry) {
  TExclusiveHold hold;
  std::optional<int> minutes = entry.sessionTimeoutMinutes;
  if (!minutes || *minutes < 1 || *minutes > 999) minutes = kSessionTimeoutFallbackMinutes;
  const int timeoutMs = *minutes * 60000;
  const std::string reports = EnteredFolder(entry.reportsFolder);
  const std::string images = EnteredFolder(entry.imagesFolder);
  const std::string prince = CompletedProgramPath(entry.rendererPath);
  // A list size below one would leave the report list without pages.
  std::optional<int> listSize = entry.reportListSize;
  if (!listSize || *listSize < 1) listSize = CurrentSettings().reportListSize;

  int rc = ModifySettingsFile(settingsPath, [&](TIniFile& ini) {
    ini.WriteString("Settings", "ReportsPath", reports);
    ini.WriteString("Settings", "ImagesPath", images);
    ini.WriteInteger("Settings", "SessionTimeout", timeoutMs);
    ini.WriteInteger("Reports", "ReportListSize", *listSize);
    ini.WriteString("Settings", "PrincePath", prince);
    return true;
  });
  if (rc != 0) return rc;
  TProgramSettings& g = Globals();
  g.sessionTimeoutMs = timeoutMs;
  g.princePath = prince;
  g.princeAvailable = RendererAvailable(prince);
  g.reportListSize = *listSize;
  return 0;
}

int SaveFontSettings(const std::string& settingsPath, const std::vector<std::string>& offered) {
  const std::vector<std::string> fonts = InstalledFonts();
  return ModifySettingsFile(settingsPath, [&](TIniFile& ini) {
    ini.EraseSection("Fonts");
    for (const std::string& font : fonts)
      ini.WriteBool("Fonts", font,
                    std::find(offered.begin(), offered.end(), font) != offered.end());
    return true;
  });
}

int SaveReportDefaults(const std::string& settingsPath, const TReportDefaultsEntry& entry) {
  TExclusiveHold hold;
  TReportDefaults d = CurrentSettings().reportDefaults;
  d.pageWidth = entry.pageWidth.value_or("");
  d.pageHeight = entry.pageHeight.value_or("");
  d.groupHeight = entry.groupHeight;
  d.gridName = entry.gridName;
  d.defaultImage = entry.defaultImage;
  d.database = entry.database;
  d.marginLeft = entry.marginLeft;
  d.marginRight = entry.marginRight;
  d.marginTop = entry.marginTop;
  d.marginBottom = entry.marginBottom;
  d.units = entry.units;
  d.fontName = entry.fontName;
  d.fontSize = entry.fontSize;
  // Explicit width and height win over the paper size's.
  const int paper = ExactPaperSize(entry.paperSize);
  if (paper >= 0) {
    d.paperSizeIndex = paper;
    if (!entry.pageWidth) d.pageWidth = PaperDimension(kPaperSizes[paper].width, d.units);
    if (!entry.pageHeight) d.pageHeight = PaperDimension(kPaperSizes[paper].height, d.units);
  }
  d.outputPdf = entry.outputPdf;

  int rc = ModifySettingsFile(settingsPath, [&](TIniFile& ini) {
    const std::pair<const char*, const std::string*> keys[] = {
        {"PageWidth", &d.pageWidth},
        {"PageHeight", &d.pageHeight},
        {"PageSectionHeight", &d.groupHeight},
        {"FontName", &d.fontName},
        {"FontSize", &d.fontSize},
        {"GridName", &d.gridName},
        {"DefaultImage", &d.defaultImage},
        {"Database", &d.database},
        {"LeftMargin", &d.marginLeft},
        {"RightMargin", &d.marginRight},
        {"TopMargin", &d.marginTop},
        {"BottomMargin", &d.marginBottom},
        {"ReportUnits", &d.units},
    };
    for (const auto& [key, value] : keys) ini.WriteString("Reports", key, *value);
    ini.WriteString("Reports", "Output", d.outputPdf ? "pdf" : "html");
    ini.WriteInteger("Reports", "PaperSize", d.paperSizeIndex);
    return true;
  });
  if (rc == 0) Globals().reportDefaults = d;
  return rc;
}

int SaveConnectionSettings(const std::string& settingsPath, const TConnectionSettings& connection) {
  TExclusiveHold hold;
  TConnectionSecurity security;
  int rc = ModifySettingsFile(settingsPath, [&](TIniFile& ini) {
    const bool newInstallation = NewInstallation(ini);
    ini.WriteString("MySQL", "Driver", connection.driver);
    ini.WriteString("MySQL", "Host", connection.host);
    ini.WriteString("MySQL", "Port", connection.port);
    if (connection.security)
      WriteSecurity(ini, *connection.security);
    else if (newInstallation)
      ini.WriteString("MySQL", kTlsKey, std::string(TlsModeName(kNewInstallationTls)));
    security = SecurityFromIni(ini, HomeOf(settingsPath));
    return true;
  });
  if (rc != 0) return rc;
  // Every thread's module picks these up with RefreshModuleSettings.
  TProgramSettings& g = Globals();
  g.protocol = connection.driver;
  g.host = connection.host;
  g.port = ValidPort(StrToInt(Trim(connection.port)).value_or(0));
  g.security = security;
  return 0;
}

int SaveConnectionSecurity(const std::string& settingsPath, const TConnectionSecurity& entered) {
  TExclusiveHold hold;
  TConnectionSecurity security;
  int rc = ModifySettingsFile(settingsPath, [&](TIniFile& ini) {
    WriteSecurity(ini, entered);
    security = SecurityFromIni(ini, HomeOf(settingsPath));
    return true;
  });
  if (rc == 0) Globals().security = security;
  return rc;
}

int ResetConnectionSettings(TModuleSettings& module) {
  TExclusiveHold hold;
  int rc = ModifySettingsFile(module.SettingsPath(), [](TIniFile& ini) {
    if (!ini.SectionExists("MySQL")) return false;
    ini.EraseSection("MySQL");
    return true;
  });
  // Forget the server in this process even if the file could not be written;
  // the installation is a new one again.
  TConnectionSecurity unconfigured;
  unconfigured.tls = kNewInstallationTls;
  module.protocol.clear();
  module.host.clear();
  module.port = 0;
  module.security = unconfigured;
  TProgramSettings& g = Globals();
  g.protocol.clear();
  g.host.clear();
  g.port = 0;
  g.security = unconfigured;
  return rc;
}

TConnectionSecurity SecurityWithPaths(const std::string& home, TConnectionSecurity entered) {
  for (std::string* file :
       {&entered.caFile, &entered.certFile, &entered.keyFile, &entered.serverPublicKeyFile})
    *file = SettingsFilePath(home, *file);
  return entered;
}

std::string SettingsFilePath(const std::string& home, const std::string& entered) {
  const std::string path = SlashPath(std::string(Trim(entered)));
  if (path.empty() || path.front() == '/') return path;
  return TrailingBackslash(home) + path;
}

std::string SettingsFileProblem(const std::string& home, const std::string& entered,
                                std::string_view caption) {
  namespace fs = std::filesystem;
  const std::string named =
      "the " + std::string(caption) + " \"" + std::string(Trim(entered)) + "\"";
  std::error_code ec;
  const fs::path file = fs::canonical(SettingsFilePath(home, entered), ec);
  if (ec || !fs::is_regular_file(file, ec)) return named + " is not a file";
  const fs::path folder = fs::canonical(home, ec);
  const std::string inside = TrailingBackslash(folder.string());
  if (ec || !file.string().starts_with(inside))
    return named + " is not inside the installation's home folder";
  if (!std::ifstream(file).is_open()) return named + " cannot be read by the server";
  return {};
}

std::string ConnectionSecurityProblem(const std::string& home, const TConnectionSecurity& entered) {
  const std::string refused = "Settings not saved: ";
  const auto given = [](const std::string& path) { return !Trim(path).empty(); };
  if (entered.VerifiesServer() && !given(entered.caFile))
    return refused +
           "verifying the MySQL server's certificate needs a CA File, the certificate "
           "of the authority that signed it.";
  if (given(entered.certFile) != given(entered.keyFile))
    return refused + "a Client Certificate needs its Client Key, and a key its certificate.";
  if (entered.clearTextAuth && !entered.VerifiesServer())
    return refused +
           "clear-text and dialog sign-in (PAM, LDAP) send the password itself, so they "
           "need a TLS setting that verifies the MySQL server's certificate.";
  const std::pair<const std::string*, const char*> files[] = {
      {&entered.caFile, "CA File"},
      {&entered.certFile, "Client Certificate"},
      {&entered.keyFile, "Client Key"},
      {&entered.serverPublicKeyFile, "Server Public Key File"},
  };
  for (const auto& [path, caption] : files) {
    if (!given(*path)) continue;
    if (std::string problem = SettingsFileProblem(home, *path, caption); !problem.empty())
      return refused + problem + ".";
  }
  return {};
}

void SetImageUrlPrefix(const std::string& prefix) {
  {
    TSharedHold hold;
    if (Globals().imageUrlPrefix == prefix) return;
  }
  TExclusiveHold hold;
  Globals().imageUrlPrefix = prefix;
}

std::string ProductVersion() { return ORVANDEL_VERSION; }

std::string SlashPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool MayChangeInstallation(const std::string& host, const std::string& user) {
  return host.empty() || IsAdministrator(user);
}

namespace {

// The file a path names, for comparing paths; empty when it cannot be told.
std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? std::string() : p.string();
}

struct TGuardedValues {
  std::mutex mutex;
  std::vector<std::string> allowedRenderers;   // as given
  std::vector<std::string> allowedKeys;        // SameFileKey of each
  std::vector<std::string> allowedFolderKeys;  // SameFileKey of each
  std::vector<std::string> administrators;     // besides root
  std::string setupCode;
};

// Whether path is folder or lies below it, both SameFileKey forms; compared
// component by component, so /srv/images2 is not inside /srv/images.
bool KeyInside(const std::string& path, const std::string& folder) {
  if (path.empty() || folder.empty()) return false;
  const std::filesystem::path inner(path), outer(folder);
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing separator of a folder
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

TGuardedValues& Guarded() {
  static TGuardedValues values;
  return values;
}

// The SameFileKey of every path that has one.
std::vector<std::string> SameFileKeys(const std::vector<std::string>& paths) {
  std::vector<std::string> keys;
  for (const std::string& path : paths)
    if (std::string key = SameFileKey(SlashPath(path)); !key.empty()) keys.push_back(key);
  return keys;
}

}  // namespace

void SetAllowedRenderers(const std::vector<std::string>& paths) {
  std::vector<std::string> keys = SameFileKeys(paths);
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  g.allowedRenderers = paths;
  g.allowedKeys = std::move(keys);
}

std::vector<std::string> AllowedRenderers() {
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  return g.allowedRenderers;
}

bool IsAllowedRenderer(const std::string& path) {
  if (path.empty()) return true;
  const std::string key = SameFileKey(SlashPath(path));
  if (key.empty()) return false;
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  return std::find(g.allowedKeys.begin(), g.allowedKeys.end(), key) != g.allowedKeys.end();
}

void SetAllowedFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> keys = SameFileKeys(folders);
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  g.allowedFolderKeys = std::move(keys);
}

namespace {

bool InsideAllowedFolder(const std::string& folder) {
  const std::string key = SameFileKey(SlashPath(folder));
  if (key.empty()) return false;
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  return std::any_of(g.allowedFolderKeys.begin(), g.allowedFolderKeys.end(),
                     [&](const std::string& allowed) { return KeyInside(key, allowed); });
}

}  // namespace

bool IsAllowedFolder(const std::string& folder, const std::string& homeFolder) {
  const std::string key = SameFileKey(SlashPath(folder));
  if (key.empty()) return false;
  return KeyInside(key, SameFileKey(homeFolder)) || InsideAllowedFolder(folder);
}

void SetAdministrators(const std::vector<std::string>& users) {
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  g.administrators = users;
}

bool IsAdministrator(std::string_view user) {
  if (user == "root") return true;
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  return std::find(g.administrators.begin(), g.administrators.end(), user) !=
         g.administrators.end();
}

std::string EnteredFolderPath(const std::string& homeFolder, const std::string& entered) {
  return AbsoluteFolder(homeFolder, EnteredFolder(entered));
}

std::string EnteredRendererPath(const std::string& entered) {
  return CompletedProgramPath(entered);
}

std::string NewSetupCode() {
  // No letters or digits that read alike (0 and o, 1 and l): the code is typed
  // from a console.
  static constexpr std::string_view kChars = "23456789abcdefghijkmnpqrstuvwxyz";
  static const bool ready = sodium_init() >= 0;
  std::string code;
  for (int i = 0; ready && i < 12; ++i)
    code += kChars[randombytes_uniform(static_cast<uint32_t>(kChars.size()))];
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  g.setupCode = code;
  return code;
}

bool IsSetupCode(std::string_view code) {
  code = Trim(code);
  TGuardedValues& g = Guarded();
  std::lock_guard<std::mutex> hold(g.mutex);
  return !g.setupCode.empty() && code.size() == g.setupCode.size() &&
         sodium_memcmp(code.data(), g.setupCode.data(), code.size()) == 0;
}

}  // namespace orv
