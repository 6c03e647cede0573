// The server as a service: the part of its configuration that a reload
// (SIGHUP) applies without a restart, and the signals that stop or reload it.
//
// A reload reads the command line, the environment and the configuration
// file again, as at start. A configuration with an error is not applied
// (the log names the error; the server goes on as it was). Otherwise the
// allowed renderers, folders and administrators, the monitoring addresses
// and the stop's grace take effect at once, the settings file is read
// again, and the options that only a start can apply (where the server
// listens, its folders, the MySQL connection written at start) are named in
// the log when they changed. Connections stay open throughout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/OptionTable.h"
#include "web/ServiceEndpoints.h"

namespace orv {

struct TLiveOptions {
  std::vector<std::string> renderers, allowedFolders, adminUsers, monitorFrom;
  int stopGraceSeconds = 30;
};

// The live options of values; false with the reason for a wrong one.
[[nodiscard]] bool TakeLiveOptions(const TOptionValues& values, TLiveOptions& live,
                                   std::string& error);
// Applies them to the process (www: where the shipped renderer is).
void ApplyLiveOptions(const TLiveOptions& live, const std::string& www,
                      TServiceEndpoints& endpoints);

// The options that only a start applies whose values differ between before
// and after, as their names ("listen, port"); empty when none.
[[nodiscard]] std::string RestartOptionsChanged(const TOptionValues& before,
                                                const TOptionValues& after);

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and in the threads
// it starts afterwards: call before any other thread is started.
void BlockServiceSignals();

// Waits for the service signals on its own thread: SIGHUP calls reload,
// SIGINT or SIGTERM calls stop once and ends the wait. Finish() ends it
// without a stop (the server ended by itself).
class TSignalWaiter {
 public:
  TSignalWaiter(std::function<void()> reload, std::function<void()> stop);
  ~TSignalWaiter();
  TSignalWaiter(const TSignalWaiter&) = delete;
  TSignalWaiter& operator=(const TSignalWaiter&) = delete;
  void Finish();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace orv
