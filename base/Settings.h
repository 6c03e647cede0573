// The settings store: "settings.ini" in the home folder, the process-wide
// configuration values loaded from it, the settings lock that guards them and
// the users file, the two font lists, and the save steps of the program
// settings pages.
//
// Process-wide values are replaced only while the settings lock is held
// exclusively, each as a whole; readers take a copy under the shared lock
// (CurrentSettings, CurrentFonts), so no request sees a half-replaced value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ConnectionSecurity.h"

namespace orv {

// One readers-writer lock for the process. The thread holding it exclusively
// may take it again, shared or exclusive (the reloads inside a settings save
// do so). Not copyable.
class TSettingsLock {
 public:
  void BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();
  // True when the calling thread holds the lock exclusively.
  [[nodiscard]] bool HeldExclusively() const;
};

TSettingsLock& SettingsLock();

class TSharedHold {
 public:
  TSharedHold() { SettingsLock().BeginRead(); }
  ~TSharedHold() { SettingsLock().EndRead(); }
  TSharedHold(const TSharedHold&) = delete;
  TSharedHold& operator=(const TSharedHold&) = delete;
};

class TExclusiveHold {
 public:
  TExclusiveHold() { SettingsLock().BeginWrite(); }
  ~TExclusiveHold() { SettingsLock().EndWrite(); }
  TExclusiveHold(const TExclusiveHold&) = delete;
  TExclusiveHold& operator=(const TExclusiveHold&) = delete;
};

// Report defaults offered to new reports (the report defaults tab).
struct TReportDefaults {
  std::string pageWidth = "210";
  std::string pageHeight = "297";
  std::string groupHeight = "8";
  std::string fontSize = "13";
  std::string fontName = "Verdana";
  std::string gridName = "20x20.gif";
  std::string defaultImage = "red_close.png";
  std::string database;
  std::string marginLeft = "16mm";
  std::string marginRight = "16mm";
  std::string marginTop = "27mm";
  std::string marginBottom = "27mm";
  std::string units = "mm";
  bool outputPdf = false;
  // The entry selected on the report defaults tab: the one that matches the
  // default page size (A4), so saving the tab unchanged keeps that size.
  int paperSizeIndex = 1;
};

// The process-wide configuration values. Folders are absolute and end in "/".
struct TProgramSettings {
  int sessionTimeoutMs = 1200000;
  std::string reportsFolder;
  std::string imagesFolder;
  std::string cssFolder;
  std::string scriptFolder;
  std::string princePath;  // the PDF renderer program
  bool princeAvailable = false;
  int rendererTimeoutSeconds = 300;
  // The most of a report's page a run may hold ("MaxPageBytes"): what must
  // wait for the run's end (a page sent as it is made holds little); a run
  // that passes it stops with an error. The default holds a million-row list.
  size_t maxPageBytes = size_t{512} << 20;
  int reportListSize = 25;
  // The application log's size before it is renamed to ".1" and begun anew
  // ("MaxLogBytes").
  size_t maxLogBytes = size_t{16} << 20;
  // CSV exports put "'" before text cells a spreadsheet would run as a
  // formula ("CsvFormulaPrefix", on unless set to 0).
  bool csvFormulaPrefix = true;
  TReportDefaults reportDefaults;
  std::string imageUrlPrefix;
  // The MySQL connection settings. Kept process-wide so that a save through
  // one worker thread is seen by every other thread's module at its next request.
  std::string protocol = "mysql";
  std::string host;
  int port = 0;
  // Its files are absolute paths.
  TConnectionSecurity security;
};

constexpr int kSessionTimeoutFallbackMinutes = 20;
constexpr const char* kSettingsFileName = "settings.ini";

// A copy of the process-wide values taken under the shared lock.
[[nodiscard]] TProgramSettings CurrentSettings();

struct TFontLists {
  std::vector<std::string> all;      // the fonts installed on the server
  std::vector<std::string> offered;  // the fonts offered in reports
};
// The current pair of font lists (never null); replaced as a whole by LoadFonts.
[[nodiscard]] std::shared_ptr<const TFontLists> CurrentFonts();

// The values one web module instance keeps of the settings.
struct TModuleSettings {
  std::string homeFolder;  // ends in "/"
  std::string settingsFileName = kSettingsFileName;
  int sessionTimeoutSeconds = -1200;  // negative: added to the current time
  std::string protocol;
  std::string host;
  int port = 0;
  TConnectionSecurity security;

  [[nodiscard]] std::string SettingsPath() const { return homeFolder + settingsFileName; }
};

// Reads settings.ini into the process-wide values and the module's copy of
// the connection settings, then creates missing reports and images folders.
void LoadSettings(TModuleSettings& module);
// Loads the settings again when settings.ini is not the version they were
// last loaded from: another server sharing the home folder saved it (or it
// was edited by hand). One stat of the file; true when it loaded them.
bool ReloadSettingsIfChanged(TModuleSettings& module);
// Copies the process-wide values a module keeps a copy of (the session
// time-out and the connection settings) into the module, so that a save
// through any worker thread reaches every thread at its next request.
void RefreshModuleSettings(TModuleSettings& module);
// Rebuilds the font lists from the "Fonts" section and the installed fonts.
void LoadFonts(const std::string& settingsPath);
// The installed font families (fontconfig), without duplicates, sorted
// without regard to case.
[[nodiscard]] std::vector<std::string> InstalledFonts();

// What the save steps write: typed values, which the program settings pages
// make from the posted fields of their tabs.
struct TApplicationSettingsEntry {
  // Minutes; none, or outside 1 to 999, saves the fallback of 20.
  std::optional<int> sessionTimeoutMinutes;
  // Folders as entered, relative to the home folder ("\\" or "/" separators).
  std::string reportsFolder;
  std::string imagesFolder;
  // The PDF renderer; a folder gets the program's name when it is there.
  std::string rendererPath;
  // None, or below one, keeps the current size.
  std::optional<int> reportListSize;
};

struct TReportDefaultsEntry {
  // None: the dimension of the paper size, in the units below.
  std::optional<std::string> pageWidth;
  std::optional<std::string> pageHeight;
  std::string groupHeight;
  std::string gridName;
  std::string defaultImage;
  std::string database;
  std::string marginLeft;
  std::string marginRight;
  std::string marginTop;
  std::string marginBottom;
  std::string units;
  std::string fontName;
  std::string fontSize;
  // A paper size name of kPaperSizes exactly; any other keeps the current size.
  std::string paperSize;
  bool outputPdf = false;
};

// The MySQL connection settings; the port is written as it was entered.
struct TConnectionSettings {
  std::string driver;
  std::string host;
  std::string port;
  // Files as entered (relative to the home folder, or absolute); checked by
  // ConnectionSecurityProblem before the save. None: the security stays as
  // it is, or, for a new installation, TLS kNewInstallationTls.
  std::optional<TConnectionSecurity> security;
};

// The save steps run inside the exclusive hold of the request entry. Each
// returns 0 when the file was written, else the operating system's error number.
[[nodiscard]] int SaveApplicationSettings(const std::string& settingsPath,
                                          const TApplicationSettingsEntry& entry);
// Every installed font is written, as offered when it is in offered.
[[nodiscard]] int SaveFontSettings(const std::string& settingsPath,
                                   const std::vector<std::string>& offered);
[[nodiscard]] int SaveReportDefaults(const std::string& settingsPath,
                                     const TReportDefaultsEntry& entry);
[[nodiscard]] int SaveConnectionSettings(const std::string& settingsPath,
                                         const TConnectionSettings& connection);
// Writes only the connection's security (files as entered).
[[nodiscard]] int SaveConnectionSecurity(const std::string& settingsPath,
                                         const TConnectionSecurity& entered);
// Why the entered connection security may not be saved, as the page shows
// it; empty when it may. A verifying TLS mode needs a CA file, a client
// certificate its key (and the other way round), the clear-text methods a
// verifying mode, and every file named passes SettingsFileProblem.
[[nodiscard]] std::string ConnectionSecurityProblem(const std::string& home,
                                                    const TConnectionSecurity& entered);
// The entered security with its files made absolute (SettingsFilePath).
[[nodiscard]] TConnectionSecurity SecurityWithPaths(const std::string& home,
                                                    TConnectionSecurity entered);
// A file named in the settings, as entered ("\" or "/" separators; relative
// to the home folder, or absolute): the absolute path it names; empty for none.
[[nodiscard]] std::string SettingsFilePath(const std::string& home, const std::string& entered);
// Why a file named in the settings may not be used, naming it by caption
// and as entered; empty when it may: an existing, readable regular file
// inside the home folder, compared by canonical path, so that no link and
// no ".." leads out of it. The one check of such files.
[[nodiscard]] std::string SettingsFileProblem(const std::string& home, const std::string& entered,
                                              std::string_view caption);
// Erases the MySQL section and clears the connection settings everywhere.
[[nodiscard]] int ResetConnectionSettings(TModuleSettings& module);

// The administrator: the MySQL account named exactly "root", and the
// accounts named at start (the server's "--admin-user" options), compared
// exactly as MySQL compares user names ("ROOT" and "Root" are other
// accounts, which anyone allowed to create accounts could make).
void SetAdministrators(const std::vector<std::string>& users);
[[nodiscard]] bool IsAdministrator(std::string_view user);

// Whether the user may save the application and administrator settings: any
// visitor of an unconfigured installation (the server itself), otherwise only
// the administrator.
[[nodiscard]] bool MayChangeInstallation(const std::string& host, const std::string& user);

// The PDF renderers the installation may run, fixed at start (the server's
// "--renderer" options): the settings can name only one of them, since the
// renderer path decides which program the server starts. A path is allowed
// when it names the same file as one of them. Until set, none is allowed.
void SetAllowedRenderers(const std::vector<std::string>& paths);
[[nodiscard]] std::vector<std::string> AllowedRenderers();
// Whether path names an allowed renderer; the empty path (no PDF output) always is.
[[nodiscard]] bool IsAllowedRenderer(const std::string& path);
// The renderer path an application save would store for what was entered.
[[nodiscard]] std::string EnteredRendererPath(const std::string& entered);

// The folders outside the home folder that the settings may name (the
// reports, images, stylesheet and script folders), fixed at start (the
// server's "--allow-folder" options): the settings decide which files the
// server reads, writes and serves, so a folder they name must lie inside the
// home folder or one of these, compared by canonical path (links followed;
// a part that does not exist yet is taken as written). Until set, none.
void SetAllowedFolders(const std::vector<std::string>& folders);
[[nodiscard]] bool IsAllowedFolder(const std::string& folder, const std::string& homeFolder);
// The absolute folder an application save would store for what was entered
// in a folder field of the application tab.
[[nodiscard]] std::string EnteredFolderPath(const std::string& homeFolder,
                                            const std::string& entered);

// The one-time set-up code: while no MySQL host is configured, a settings save
// from a browser needs it, since being able to reach the server is not being
// its administrator. NewSetupCode makes a fresh one (at start, and whenever
// the installation is reset) and returns it; the server prints and logs it.
[[nodiscard]] std::string NewSetupCode();
// Whether code is the current set-up code (spaces around it allowed); false
// while none was made.
[[nodiscard]] bool IsSetupCode(std::string_view code);

// Sets the process-wide image URL prefix (done by every request).
void SetImageUrlPrefix(const std::string& prefix);

// The product version compiled into the program.
[[nodiscard]] std::string ProductVersion();

// Accepts "\" or "/" as separator; stores "/".
[[nodiscard]] std::string SlashPath(std::string path);

}  // namespace orv
