#include "web/ServiceControl.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>
#include <utility>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "web/HomeFolder.h"

namespace orv {

namespace {

sigset_t ServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// What a running server cannot change: its socket, its folders, and the
// connection settings it wrote to the settings file at start.
constexpr const char* kRestartOptions[] = {
    "listen",
    "port",
    "path",
    "home",
    "www",
    "mysql-host",
    "mysql-port",
    "mysql-driver",
    "mysql-tls",
    "mysql-tls-ca",
    "mysql-tls-cert",
    "mysql-tls-key",
    "mysql-server-public-key",
    "mysql-clear-text-auth",
};

}  // namespace

bool TakeLiveOptions(const TOptionValues& values, TLiveOptions& live, std::string& error) {
  live.renderers = values.Texts("renderer");
  live.allowedFolders = values.Texts("allow-folder");
  live.adminUsers = values.Texts("admin-user");
  live.monitorFrom = values.Texts("monitor-from");
  for (const std::string& address : live.monitorFrom)
    if (NormalAddress(address).empty()) {
      error = values.Where("monitor-from", values.Values("monitor-from").front()) +
              " needs IP addresses, not " + address;
      return false;
    }
  const std::string grace = values.Value("stop-grace");
  const std::optional<int> seconds = StrToInt(grace);
  if (!seconds || *seconds < 0 || grace.find_first_not_of("0123456789") != std::string::npos) {
    error = values.Where("stop-grace", values.Values("stop-grace").back()) +
            " needs a whole number of seconds, not " + grace;
    return false;
  }
  live.stopGraceSeconds = *seconds;
  return true;
}

void ApplyLiveOptions(const TLiveOptions& live, const std::string& www,
                      TServiceEndpoints& endpoints) {
  // Only these renderers may be named by the settings: the path decides
  // which program runs as the server's user. Likewise the folders outside
  // the home folder, and who besides root administers the installation.
  AllowRenderers(live.renderers, www);
  SetAllowedFolders(live.allowedFolders);
  SetAdministrators(live.adminUsers);
  endpoints.SetAllowed(live.monitorFrom);
}

std::string RestartOptionsChanged(const TOptionValues& before, const TOptionValues& after) {
  std::string changed;
  for (const char* name : kRestartOptions) {
    if (before.Texts(name) == after.Texts(name)) continue;
    if (!changed.empty()) changed += ", ";
    changed += name;
  }
  return changed;
}

void BlockServiceSignals() {
  const sigset_t set = ServiceSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct TSignalWaiter::Impl {
  std::atomic<bool> finishing{false};
  std::thread thread;
};

TSignalWaiter::TSignalWaiter(std::function<void()> reload, std::function<void()> stop)
    : impl_(new Impl) {
  Impl* impl = impl_;
  impl->thread = std::thread([impl, reload = std::move(reload), stop = std::move(stop)] {
    const sigset_t set = ServiceSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (impl->finishing.load()) return;
      if (sig == SIGHUP) {
        reload();
        continue;
      }
      stop();
      return;
    }
  });
}

void TSignalWaiter::Finish() {
  if (!impl_->thread.joinable()) return;
  impl_->finishing = true;
  // Wakes the wait if no stop signal ended it.
  pthread_kill(impl_->thread.native_handle(), SIGTERM);
  impl_->thread.join();
}

TSignalWaiter::~TSignalWaiter() {
  Finish();
  delete impl_;
}

}  // namespace orv
