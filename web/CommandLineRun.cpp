#include "web/CommandLineRun.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "model/ReportFileFormat.h"
#include "pagekit/ErrorTables.h"
#include "pagekit/Markup.h"
#include "pages/PageController.h"
#include "run/RunService.h"
#include "web/HomeFolder.h"
#include "web/ProgramOptions.h"
#include "web/SecurityOptions.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr const char* kPasswordVariable = "ORVANDEL_PASSWORD";
constexpr const char* kImageUrl = "images/";
constexpr const char* kWho = "command line";
// A password file is a small text; only its start is read.
constexpr size_t kPasswordFileLimit = 64 * 1024;

std::string SystemMessage(int error) { return std::generic_category().message(error); }

std::string RunUsage(const TOptionValues& values) {
  return "Usage: orvandel run --home DIR --report NAME --user USER [--password-file FILE]\n"
         "                    [--param NAME=VALUE]... [--format html|pdf|csv|xlsx] [--out FILE]\n"
         "                    [--out-mode MODE] [--renderer PATH]... [--allow-folder DIR]...\n"
         "                    [--www DIR] [--mysql-tls MODE ...]\n"
         "Runs one report as USER runs it from the report list, without a browser.\n" +
         OptionUsage(values) +
         "The command line wins over the environment, the environment over the\n"
         "configuration file (the server's: orvandel --help).\n"
         "Exit status: 0 when the report was written; 1 on a report error, with\n"
         "\"Error N : message; detail\" on standard error; 2 on a wrong command line.\n"
         "SIGINT and SIGTERM cancel the run; the output file is written only when complete.\n";
}

// The command line; a password in it is refused by name.
bool ReadRunCommandLine(const std::vector<std::string>& args, TOptionValues& values,
                        std::string& error) {
  if (values.ReadCommandLine(args, error)) return true;
  // A password in the arguments is seen by every local user in the process
  // list and kept in shell histories and crontabs.
  for (const std::string& a : args) {
    if ((a.starts_with("--password") && a != "--password-file") ||
        (a.starts_with("-p") && !a.starts_with("--"))) {
      error = "a password is never taken from the command line: use --password-file FILE or " +
              std::string(kPasswordVariable);
      break;
    }
  }
  return false;
}

// The request the options in effect make; false with the reason.
bool RunRequestFrom(const TOptionValues& values, TRunRequest& request, std::string& error) {
  request = TRunRequest{};
  request.home = values.Value("home");
  request.www = values.Value("www");
  request.report = values.Value("report");
  request.user = values.Value("user");
  request.passwordFile = values.Value("password-file");
  request.out = values.Value("out");
  request.renderers = values.Texts("renderer");
  request.allowedFolders = values.Texts("allow-folder");
  for (const std::string& value : values.Texts("param")) {
    const size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "--param needs NAME=VALUE, not " + value;
      return false;
    }
    std::string name = value.substr(0, eq);
    for (const auto& given : request.parameters) {
      if (given.first == name) {
        error = "the parameter " + name + " is given twice";
        return false;
      }
    }
    request.parameters.emplace_back(std::move(name), value.substr(eq + 1));
  }
  if (values.Given("format")) {
    request.format = OutputFromName(values.Value("format"));
    // The command line's HTML is a document of its own.
    if (request.format == TOutputFormat::kHtml) request.format = TOutputFormat::kHtmlDocument;
    if (!request.format) {
      error = "--format is html, pdf, csv or xlsx, not " + values.Value("format");
      return false;
    }
  }
  if (const std::vector<TOptionValue>& given = values.Values("out-mode"); !given.empty()) {
    const std::string& text = given.back().text;
    unsigned mode = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), mode, 8);
    if (text.empty() || failed != std::errc() || end != text.data() + text.size() || mode > 0777) {
      error = values.Where("out-mode", given.back()) +
              " is an octal mode such as 600 or 640, not " + text;
      return false;
    }
    request.outMode = mode;
  }
  TSecurityOptions security;
  if (!TakeSecurityOptions(values, security, error) ||
      !GivenSecurity(security, request.security, error))
    return false;
  if (request.report.empty()) {
    error = "--report NAME is missing";
    return false;
  }
  if (request.user.empty()) {
    error = "--user USER is missing";
    return false;
  }
  if (request.out == "-" && request.format &&
      (*request.format == TOutputFormat::kPdf || *request.format == TOutputFormat::kXlsx)) {
    error = "standard output (--out -) takes html and csv only";
    return false;
  }
  return true;
}

// The scratch folder of one run: where the engine draws its charts, the
// renderer and the exports write, and the output is made before it is
// renamed into place. Private (mkdtemp makes it 0700) and removed with all
// it holds at the end, whatever way the run ends.
class TScratchFolder {
 public:
  TScratchFolder() = default;
  ~TScratchFolder() { Remove(); }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // Makes the folder inside parent; 0 or the operating system's error.
  [[nodiscard]] int Make(const std::string& parent);
  [[nodiscard]] const std::string& Path() const { return path_; }  // ends in "/"
  [[nodiscard]] std::string Name() const {
    return ExtractFileName(path_.substr(0, path_.size() - 1));
  }
  void Remove();

 private:
  std::string path_;
};

// The scratch folder of the run in progress, for the stop signals' thread.
std::mutex gScratchMutex;
std::string gScratch;

int TScratchFolder::Make(const std::string& parent) {
  std::string pattern = parent + ".orvandel-run-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  path_ = pattern + "/";
  std::lock_guard<std::mutex> hold(gScratchMutex);
  gScratch = path_;
  return 0;
}

void TScratchFolder::Remove() {
  if (path_.empty()) return;
  {
    std::lock_guard<std::mutex> hold(gScratchMutex);
    if (gScratch == path_) gScratch.clear();
  }
  std::error_code ec;
  fs::remove_all(path_, ec);
  path_.clear();
}

// Renames a finished file of the scratch folder over the target, with the
// target's mode and flushed, so the target is either the old file or the
// whole new one. 0 or the operating system's error.
int MoveIntoPlace(const std::string& from, const std::string& to, mode_t mode) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = 0;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) rc = errno;
  ::close(fd);
  if (rc == 0 && ::rename(from.c_str(), to.c_str()) != 0) rc = errno;
  if (rc != 0) return rc;
  const int dir = ::open(ExtractFilePath(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    // The rename is done; a folder that cannot be flushed loses nothing now.
    [[maybe_unused]] const int flushed = ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// Copies a finished file to standard output.
bool CopyToStandardOutput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::cout << in.rdbuf();
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

// Asks every child process (a PDF renderer, with what it started in its
// process group) to end.
void StopChildProcesses() {
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!ReadWholeFile(entry.path().string() + "/stat", stat)) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent != self) continue;
    const pid_t child = static_cast<pid_t>(std::atoi(name.c_str()));
    ::kill(-child, SIGTERM);
    ::kill(child, SIGTERM);
  }
}

// SIGINT and SIGTERM, taken by a thread of their own for the run: the first
// sets the cancel flag and stops the renderer, a second one ends the
// program at once (its scratch folder removed first).
class TStopSignals {
 public:
  explicit TStopSignals(TCancelFlag& cancel) : cancel_(cancel) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    thread_ = std::thread([this] { Watch(); });
  }
  ~TStopSignals() {
    done_ = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  void Watch() {
    int received = 0;
    for (;;) {
      int sig = 0;
      if (sigwait(&signals_, &sig) != 0 || done_) return;
      if (++received == 1) {
        cancel_.Cancel();
        StopChildProcesses();
        continue;
      }
      {
        std::lock_guard<std::mutex> hold(gScratchMutex);
        std::error_code ec;
        if (!gScratch.empty()) fs::remove_all(gScratch, ec);
      }
      static constexpr char kMessage[] = "Error 818 : Report run cancelled; stopped at once\n";
      [[maybe_unused]] const ssize_t n = ::write(2, kMessage, sizeof kMessage - 1);
      std::_Exit(1);
    }
  }

  TCancelFlag& cancel_;
  sigset_t signals_{};
  sigset_t previous_{};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The error line of the command line: "Error N : message; detail", on one line.
std::string ErrorText(const TStatus& status) {
  std::string detail = status.detail();
  for (char& c : detail)
    if (c == '\r' || c == '\n') c = ' ';
  return "Error " + std::to_string(status.code()) + " : " + ErrorMessage(status.code()) + "; " +
         detail;
}

}  // namespace

bool ParseRunArguments(const std::vector<std::string>& args, TRunRequest& request, bool& help,
                       std::string& error) {
  request = TRunRequest{};
  help = false;
  TOptionValues values(ProgramOptions(), kRunCommand);
  if (!ReadRunCommandLine(args, values, error)) return false;
  help = values.Switch("help");
  return help || RunRequestFrom(values, request, error);
}

std::string TakeEnvironmentPassword() {
  const std::string prefix = std::string(kPasswordVariable) + "=";
  std::string value;
  char* entry = nullptr;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) == 0) {
      entry = *e;
      value = entry + prefix.size();
      break;
    }
  }
  // Out of the environment programs started later get, then gone from the
  // bytes the process was started with (or that setenv made).
  ::unsetenv(kPasswordVariable);
  if (entry != nullptr) sodium_memzero(entry, std::strlen(entry));
  return value;
}

bool ReadRunPassword(const std::string& passwordFile, std::string& password, std::string& error) {
  return ReadRunPassword(passwordFile, TakeEnvironmentPassword(), password, error);
}

bool ReadRunPassword(const std::string& passwordFile, const std::string& fromEnvironment,
                     std::string& password, std::string& error) {
  password.clear();
  error.clear();
  if (passwordFile.empty()) {
    if (fromEnvironment.empty()) {
      error = "no password: give --password-file FILE or set " + std::string(kPasswordVariable);
      return false;
    }
    password = fromEnvironment;
    return true;
  }
  // Checked and read through one descriptor, so the file read is the file
  // checked; a pipe or a device is refused before anything is read from it.
  const int fd = ::open(passwordFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read the password file " + passwordFile + ": " + SystemMessage(errno);
    return false;
  }
  struct TCloser {
    int fd;
    ~TCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "the password file " + passwordFile + " is not a regular file";
    return false;
  }
  // As ssh does with its keys: a password others can read or change is no
  // longer this user's secret.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    error = "the password file " + passwordFile + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    error = "the password file " + passwordFile +
            " may be read or written by others: make it private (chmod 600 " + passwordFile + ")";
    return false;
  }
  std::string text(kPasswordFileLimit, '\0');
  size_t length = 0;
  while (length < text.size()) {
    const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the password file " + passwordFile + ": " + SystemMessage(errno);
      return false;
    }
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  text.resize(length);
  const size_t end = text.find('\n');
  password = text.substr(0, end);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) {
    error = "the first line of the password file " + passwordFile + " is empty";
    return false;
  }
  return true;
}

TStatus RunReportCommand(const TRunRequest& request, const std::string& password,
                         const TCancelFlag& cancel, std::string& written) {
  written.clear();
  const auto mode = static_cast<mode_t>(request.outMode);

  // The installation's settings, read as the server reads them at start.
  TModuleSettings module;
  module.homeFolder = FolderPath(request.home);
  AllowRenderers(request.renderers, FolderPath(request.www));
  SetAllowedFolders(request.allowedFolders);
  LoadSettings(module);
  LoadFonts(module.SettingsPath());
  SetImageUrlPrefix(kImageUrl);
  const TProgramSettings settings = CurrentSettings();
  if (module.host.empty())
    return {kErrUnableToConnect, "no MySQL server is configured in " + module.SettingsPath()};
  if (request.security) {
    // Checked as the administrator settings check it, then used as saved.
    if (std::string problem = ConnectionSecurityProblem(module.homeFolder, *request.security);
        !problem.empty())
      return {kErrUnableToConnect, problem};
    module.security = SecurityWithPaths(module.homeFolder, *request.security);
  }

  // 1. Sign-in, as the sign-in page does it: the account's databases or its error.
  const std::string& user = request.user;
  const std::string who = "user \"" + user + "\" from " + kWho;
  std::vector<std::string> databases;
  {
    TDBConnection connection;
    connection.Configure("", user, password, module.host, module.port, module.protocol,
                         module.security);
    TStatus signedIn = connection.Connect();
    if (signedIn) signedIn = connection.GetCatalogNames(databases);
    connection.Disconnect();
    if (!signedIn) {
      LogLine("Sign-in failed: " + who + ": " + signedIn.detail());
      return {kErrUnableToConnect, signedIn.detail()};
    }
  }
  LogLine("Sign-in succeeded: " + who);

  // 2. The report: a name of the list, the user's to run. The designer's
  // working copy belongs to a browser session; the command line has none.
  const std::string& name = request.report;
  std::optional<std::string> file;
  if (!IsWorkingCopyName(name)) file = ReportFileOf(settings.reportsFolder, name);
  if (!file) return {kErrOpenReportFile, name};
  {
    TWrenReport properties;
    if (!properties.ReadPropertiesFromFile(*file) ||
        !ReportRights(properties, IsFileReadOnly(*file), user, databases).runnable)
      return {kErrOpenReportFile, name};
  }

  // 3. The account's store, as a session of the browser would have it.
  TTableStore store;
  store.user = user;
  store.password = password;
  store.host = module.host;
  store.port = module.port;
  store.protocol = module.protocol;
  store.security = module.security;
  store.databases = databases;
  store.clientAddress = kWho;
  TWrenReport report;
  if (!report.ReadFile(*file)) return report.Status();

  // 4. The output (a PDF report reads as one only where the renderer may
  // run, as in the browser; "html" is one document) and where it goes.
  TRunOrder order;
  order.output = request.format.value_or(report.output);
  if (order.output == TOutputFormat::kHtml) order.output = TOutputFormat::kHtmlDocument;
  if (order.output == TOutputFormat::kPdf && !settings.princeAvailable)
    return {kErrUnknownApplication, "no PDF renderer is available: the setting PrincePath (\"" +
                                        settings.princePath +
                                        "\") names no renderer this program may run"};
  std::string stem = ExtractFileName(*file);
  if (EndsText(stem, ".xml")) stem.resize(stem.size() - 4);
  const bool toStandardOutput = request.out == "-";
  const std::string_view extension = OutputKind(order.output).extension;
  // Known only now for a report whose own output is PDF.
  if (toStandardOutput &&
      (order.output == TOutputFormat::kPdf || order.output == TOutputFormat::kXlsx))
    return {kErrUnknownApplication,
            "the report's output is PDF, and standard output takes html and csv only: choose "
            "--format html or csv"};
  const std::string target =
      toStandardOutput
          ? std::string("-")
          : fs::absolute(request.out.empty() ? stem + std::string(extension) : request.out)
                .string();
  TScratchFolder scratch;
  std::error_code ec;
  const std::string parent =
      toStandardOutput ? FolderPath(fs::temp_directory_path(ec).string()) : ExtractFilePath(target);
  if (int rc = scratch.Make(parent); rc != 0) return {kErrSave, target + ": " + SystemMessage(rc)};

  // 5. The run, with the parameters by name, into the scratch folder.
  order.parameters = request.parameters;
  order.folder = scratch.Path();
  order.title = Trim(report.name).empty() ? stem : std::string(Trim(report.name));
  order.cancel = &cancel;
  TRunResult result = RunReport(report, store, order);
  if (!result.status.ok()) return result.status;
  std::string made = result.file;
  if (order.output == TOutputFormat::kHtmlDocument) {
    if (cancel.Cancelled()) return {kErrRunCancelled, {}};
    if (toStandardOutput) {
      std::cout << result.html;
      std::cout.flush();
      if (!std::cout) return {kErrSave, "standard output: " + SystemMessage(EIO)};
      written = target;
      return {};
    }
    made = scratch.Path() + stem + ".html";
    // Flushed once, when it is moved into place.
    if (int rc = WriteFileAtomically(made, result.html, 0600, TFlush::kNone); rc != 0)
      return {kErrSave, made + ": " + SystemMessage(rc)};
  }

  // 6. Into place, only when complete and not cancelled.
  if (cancel.Cancelled()) return {kErrRunCancelled, {}};
  if (toStandardOutput) {
    if (!CopyToStandardOutput(made)) return {kErrSave, "standard output: " + SystemMessage(EIO)};
  } else if (int rc = MoveIntoPlace(made, target, mode); rc != 0) {
    return {kErrSave, target + ": " + SystemMessage(rc)};
  }
  written = target;
  return {};
}

int RunCommand(const std::vector<std::string>& args, const char* const* environment,
               const std::string& programFolder) {
  // Before anything else: the password leaves the environment, so neither
  // the options read from it below nor /proc/PID/environ see it.
  const std::string fromEnvironment = TakeEnvironmentPassword();
  TOptionValues values = ProgramOptionValues(kRunCommand, programFolder);
  TRunRequest request;
  std::string error;
  if (!ReadRunCommandLine(args, values, error)) {
    std::cerr << "orvandel run: " << error << "\n" << RunUsage(values);
    return 2;
  }
  if (values.Switch("help")) {
    std::cout << RunUsage(values);
    return 0;
  }
  if (!ReadProgramSources(environment, values, error) || !RunRequestFrom(values, request, error)) {
    std::cerr << "orvandel run: " << error << "\n" << RunUsage(values);
    return 2;
  }
  std::error_code ec;
  if (!fs::is_directory(request.home, ec)) {
    std::cerr << "orvandel run: the home folder " << request.home << " is not there\n"
              << RunUsage(values);
    return 2;
  }
  std::string password;
  const bool havePassword = ReadRunPassword(request.passwordFile, fromEnvironment, password, error);
  if (values.Switch("check-config")) {
    std::cout << CheckConfigText(values, !havePassword ? std::string()
                                         : request.passwordFile.empty()
                                             ? "# the password: ORVANDEL_PASSWORD, not shown\n"
                                             : "# the password: the first line of " +
                                                   request.passwordFile + ", not shown\n");
    if (!havePassword) {
      std::cerr << "orvandel run: " << error << "\n";
      return 2;
    }
    return 0;
  }
  if (!havePassword) {
    std::cerr << "orvandel run: " << error << "\n" << RunUsage(values);
    return 2;
  }

  // A reader that went away (a closed pipe) is a failed write, not the end of the program.
  ::signal(SIGPIPE, SIG_IGN);
  TCancelFlag cancel;
  TStatus status;
  std::string written;
  {
    TStopSignals stopSignals(cancel);
    status = RunReportCommand(request, password, cancel, written);
  }
  // A run that wrote nothing has failed, whatever it said.
  if (status.ok() && written.empty())
    status = {kErrUnknownApplication, "the report was not written"};
  const std::string run =
      "Command-line run of report \"" + request.report + "\" by user \"" + request.user + "\": ";
  if (!status.ok()) {
    const std::string line = ErrorText(status);
    LogLine(run + "failed, " + line);
    std::cerr << line << "\n";
    return 1;
  }
  LogLine(run + "written to " + (written == "-" ? std::string("standard output") : written));
  return 0;
}

}  // namespace orv
