// Test helpers: the server program itself (this build's orvandel) started as
// a child process with its own options and environment, its standard error
// in a file, stopped by a signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orv::test {

class TTestProgram {
 public:
  // Starts orvandel with the arguments (after the program's name) and the
  // environment entries besides this process's own ("NAME=VALUE"), and
  // waits until it says where it listens. Port() is 0 when it did not start.
  // journal: JOURNAL_STREAM names the standard error file, as systemd names
  // the journal's stream.
  TTestProgram(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, bool journal = false);
  // Kills the program if it still runs.
  ~TTestProgram();
  TTestProgram(const TTestProgram&) = delete;
  TTestProgram& operator=(const TTestProgram&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // The file its standard error goes to.
  [[nodiscard]] const std::string& ErrorFile() const { return errorFile_; }
  [[nodiscard]] std::string ErrorText() const;

  void Signal(int sig) const;
  // Waits for the program's end, at most timeoutSeconds; its exit status, or
  // -1 when it did not end (or ended by a signal).
  int Wait(int timeoutSeconds);

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string errorFile_, outFile_;
};

// The server program of this build.
[[nodiscard]] std::string ProgramPath();

}  // namespace orv::test
