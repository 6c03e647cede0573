// The external HTML-to-PDF renderer: a finished report, made a document of
// its own (PdfDocument), goes to it as files. The renderer is
// started with an argument vector (never through a shell), in a process
// group of its own so that a renderer that overruns the time limit is
// stopped together with anything it started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "pagekit/Markup.h"
#include "run/PdfRenderer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr const char* kRendererLogName = "tempreport.log";
constexpr size_t kRunNameLength = 8;

// The name with its extension (from the last "." on) replaced by ext.
std::string ChangeFileExt(const std::string& name, const char* ext) {
  const size_t dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

// The text as lines, each ended by CR LF; CR LF, LF and a lone CR all end a line.
std::string CrLfLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      out.append(text, i, std::string::npos);
      out += "\r\n";
      break;
    }
    out.append(text, i, end - i);
    out += "\r\n";
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return out;
}

void AppendToLog(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  // The note is for people reading the log; a short write loses nothing else.
  [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

// The outcome of one renderer run.
struct TRunOutcome {
  int startError = 0;  // errno when the program could not be started
  bool timedOut = false;
  bool cancelled = false;
  int status = 0;  // waitpid status when it ended
};

// How often a wait looks at the cancel flag.
constexpr long long kCancelLookMs = 100;

// Waits until the child ends, the deadline passes or the run is cancelled;
// true when it ended (and was reaped). Blocks on a process descriptor, so the
// request learns of the end at once; where there is none, it looks in short,
// growing pauses.
bool WaitForChild(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status,
                  const TCancelFlag* cancel) {
  using Clock = std::chrono::steady_clock;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      if (cancel && cancel->Cancelled()) break;
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const bool last = !cancel || left <= kCancelLookMs;
      if (!last) left = kCancelLookMs;
      pollfd p{pidfd, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
      if (ready > 0) {
        ended = true;
        break;
      }
      if (ready == 0 && last) break;
      if (ready < 0 && errno != EINTR) break;
    }
    ::close(pidfd);
    if (!ended) return false;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return true;  // reaped elsewhere; nothing to wait for
    }
    return true;
  }
  std::chrono::milliseconds pause(2);
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    const Clock::time_point now = Clock::now();
    if (now >= deadline || (cancel && cancel->Cancelled())) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

// Starts argv[0] with argv and waits for it, at most timeoutSeconds. Standard
// input is empty; standard output and error go to logPath, started afresh.
TRunOutcome RunRenderer(const std::vector<std::string>& args, const std::string& logPath,
                        int timeoutSeconds, const TCancelFlag* cancel) {
  TRunOutcome outcome;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int logFd =
      ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (logFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The server's sockets and files are none of the renderer's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The server blocks its stop signals in every thread and may ignore others;
  // the renderer starts with none blocked and every signal at its default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (logFd >= 0) ::close(logFd);
  if (rc != 0) {
    outcome.startError = rc;
    return outcome;
  }

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  if (WaitForChild(pid, deadline, outcome.status, cancel)) return outcome;
  outcome.cancelled = cancel && cancel->Cancelled();
  outcome.timedOut = !outcome.cancelled;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

}  // namespace

namespace {

std::string PdfDocumentHead(std::string_view title) {
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" + Esc(title) +
         "</title>\n</head>\n<body>\n";
}
constexpr std::string_view kPdfDocumentEnd = "\n</body>\n</html>\n";

}  // namespace

std::string PdfDocument(std::string_view title, std::string_view html) {
  std::string document = PdfDocumentHead(title);
  document.reserve(document.size() + html.size() + kPdfDocumentEnd.size());
  document += html;
  document += kPdfDocumentEnd;
  return document;
}

std::string PdfDocumentStart(std::string_view title) { return PdfDocumentHead(title); }

std::string_view PdfDocumentEnd() { return kPdfDocumentEnd; }

TStatus RenderPdf(const std::string& fileName, const std::string& html,
                  const std::string& stylesheet, const TCancelFlag* cancel, std::string& pdfPath) {
  pdfPath.clear();
  const TProgramSettings settings = CurrentSettings();
  // The path decides which program runs as the server's user: only one
  // allowed at start.
  if (!IsAllowedRenderer(settings.princePath)) {
    const std::string why = "The PDF renderer " + settings.princePath +
                            " is not one this server may run (start it with --renderer PATH)";
    LogLine(why);
    return {kErrUnknownApplication, why};
  }
  // Each run has files of its own, so two runs of one session never swap them.
  const std::string folder = ExtractFilePath(fileName);
  const std::string run =
      ChangeFileExt(ExtractFileName(fileName), "") + "-" + NewSessionId().substr(0, kRunNameLength);
  const std::string htmlPath = folder + run + ".HTML";
  const std::string cssPath = folder + run + ".CSS";
  const std::string runPdf = folder + run + ".PDF";
  const std::string runLog = folder + run + ".log";
  const std::string logPath = folder + kRendererLogName;

  for (const auto& [path, text] : {std::pair{&htmlPath, &html}, std::pair{&cssPath, &stylesheet}}) {
    if (int rc = WriteFileAtomically(*path, CrLfLines(*text), 0600); rc != 0) {
      return {kErrSave, *path + ": " + std::generic_category().message(rc)};
    }
  }

  const std::vector<std::string> args = {settings.princePath,
                                         htmlPath,
                                         "-s",
                                         cssPath,
                                         "-o",
                                         runPdf,
                                         "--log=" + runLog,
                                         "--baseurl=" + settings.imagesFolder};
  const TRunOutcome outcome = RunRenderer(args, runLog, settings.rendererTimeoutSeconds, cancel);
  if (outcome.startError != 0) {
    const std::string why = "Cannot start the PDF renderer " + settings.princePath + ": " +
                            std::generic_category().message(outcome.startError);
    LogLine(why);
    std::error_code ec;
    fs::remove(runLog, ec);
    return {kErrUnknownApplication, why};
  }

  std::error_code ec;
  fs::remove(htmlPath, ec);
  fs::remove(cssPath, ec);
  // The session's log is always the last run's.
  fs::rename(runLog, logPath, ec);
  // The renderer writes with its own mode; the session folder's files are
  // the server's alone.
  ::chmod(runPdf.c_str(), 0600);

  if (outcome.cancelled) {
    // Nothing half-made is left: the run's files go with it.
    fs::remove(runPdf, ec);
    return {kErrRunCancelled, {}};
  }
  if (outcome.timedOut) {
    const std::string why = "The PDF renderer was stopped at its time limit (RendererTimeout=" +
                            std::to_string(settings.rendererTimeoutSeconds) + " s)";
    AppendToLog(logPath, why);
    LogLine(why + "; " + logPath);
    fs::remove(runPdf, ec);
    return {kErrUnknownApplication, why};
  }
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    const std::string how =
        WIFEXITED(outcome.status)
            ? "exited with status " + std::to_string(WEXITSTATUS(outcome.status))
            : "ended by signal " + std::to_string(WTERMSIG(outcome.status));
    LogLine("The PDF renderer " + how + "; see " + logPath);
  }
  pdfPath = runPdf;
  return {};
}

}  // namespace orv
