/*
 * Runs the built server as a child process and learns its port from what it prints. The
 * constructor sends both output streams to temporary files, spawns the program and polls the
 * output file until the listening line shows up, the child ends or the time is over. From then on
 * pid_ carries the state: above zero there is a child still to be reaped, and -1 makes Signal,
 * Wait and the destructor leave processes alone.
 */
#include "tests/support/TestProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace orv::test {

std::string ProgramPath() { return std::string(ORVANDEL_BINARY_DIR) + "/orvandel"; }

TTestProgram::TTestProgram(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment, bool journal) {
  char name[] = "/tmp/orv-program-XXXXXX";
  const int errorFd = ::mkstemp(name);
  if (errorFd < 0) return;
  errorFile_ = name;
  // Standard output in a file as well: a pipe nobody reads any more would
  // stop the program at its next line.
  char outName[] = "/tmp/orv-program-out-XXXXXX";
  const int outFd = ::mkstemp(outName);
  if (outFd < 0) {
    ::close(errorFd);
    return;
  }
  outFile_ = outName;
  std::vector<std::string> args{ProgramPath()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // argv points into the strings of args, so args must not change before the spawn; envp depends
  // on env the same way.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), environment.begin(), environment.end());
  // Device and inode of the very file that becomes standard error, in the form "2049:131", so a
  // program that compares them with its own descriptor 2 finds a match.
  if (struct stat st{}; journal && ::fstat(errorFd, &st) == 0)
    env.push_back("JOURNAL_STREAM=" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  // The test runner may block signals; the program gets the ordinary mask.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  // posix_spawn returns an error number and may leave pid_ unspecified on failure, hence the
  // reset.
  if (::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(outFd);
  ::close(errorFd);

  // "... listening on http://ADDR:PORT/..." within a minute (a sanitized
  // build starts slowly on a busy machine).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The slash after the port is part of the match, so a line caught half written, say "...:80" of
  // "...:8080/", is not taken for port 80.
  static const std::regex listening("listening on http://[^ ]*:([0-9]+)/");
  std::smatch m;
  while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
    std::ifstream in(outFile_);
    std::stringstream text;
    text << in.rdbuf();
    const std::string said = text.str();
    if (std::regex_search(said, m, listening)) {
      port_ = std::stoi(m[1]);
      break;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child and its number may be reused; forgetting it keeps the
      // destructor from killing another process.
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TTestProgram::~TTestProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (!errorFile_.empty()) ::unlink(errorFile_.c_str());
  if (!outFile_.empty()) ::unlink(outFile_.c_str());
}

std::string TTestProgram::ErrorText() const {
  std::ifstream in(errorFile_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void TTestProgram::Signal(int sig) const {
  // kill with -1 would signal every process this user may reach, so the check matters once pid_
  // has been reset.
  if (pid_ > 0) ::kill(pid_, sig);
}

// Looks at the child before the clock, so a timeout of 0 still reports one that has already ended.
// After a timeout pid_ stays set, and Wait can be called again.
int TTestProgram::Wait(int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (pid_ > 0) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace orv::test
