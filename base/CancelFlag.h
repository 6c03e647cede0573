// A request to stop a long run, made on another thread (a Cancel button, a
// closed browser tab, a signal) and seen by the run's record loop, which
// looks at it every kCancelCheckInterval records. Setting it is one atomic
// store, safe from a signal handler; it is never reset: one flag, one run.
#pragma once

#include <atomic>

namespace orv {

class TCancelFlag {
 public:
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Records between two looks at the flag: a look costs next to nothing, and
// this many records take well under a second even with formulas.
inline constexpr int kCancelCheckInterval = 256;

// Whether a run that has read `records` records so far must stop now.
[[nodiscard]] inline bool CancelRequested(const TCancelFlag* flag, long long records) {
  return flag && records % kCancelCheckInterval == 0 && flag->Cancelled();
}

}  // namespace orv
