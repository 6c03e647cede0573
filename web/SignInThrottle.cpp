/*
 * Counts failed sign-ins in two tables, one keyed by address and one by user name, and turns the
 * counts into a waiting time. Allowed reports the longer of the two waits and records nothing; the
 * outcome of an attempt comes in through Failed or Succeeded. One mutex guards both tables: those
 * methods and Clear take it, while the helpers they call take no lock.
 */
#include "web/SignInThrottle.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace orv {

namespace {

struct TFailures {
  int count = 0;
  long long last = 0;  // when the last failure was
};

using TTable = std::unordered_map<std::string, TFailures>;

// The failures still remembered at now; 0 when they are forgotten.
int Remembered(const TTable& table, const std::string& key, long long now) {
  auto it = table.find(key);
  if (it == table.end() || now - it->second.last > TSignInThrottle::kForgetSeconds) return 0;
  return it->second.count;
}

long long WaitLeft(const TTable& table, const std::string& key, long long now) {
  const int failures = Remembered(table, key, now);
  if (failures < TSignInThrottle::kFreeFailures) return 0;
  // at() finds the key, since a count this high can only come from an entry. Six failures with the
  // last at 100 give a wait of 4, so at 101 there are 3 seconds left.
  const long long until = table.at(key).last + TSignInThrottle::WaitAfter(failures);
  return std::max(0LL, until - now);
}

void Count(TTable& table, const std::string& key, long long now) {
  if (table.size() >= TSignInThrottle::kMaxEntries && !table.count(key)) {
    std::erase_if(table, [&](const auto& item) {
      return now - item.second.last > TSignInThrottle::kForgetSeconds;
    });
    // Still full: the entry whose last failure is oldest goes.
    if (table.size() >= TSignInThrottle::kMaxEntries) {
      auto oldest = std::min_element(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return a.second.last < b.second.last;
      });
      table.erase(oldest);
    }
  }
  TFailures& f = table[key];
  // Worked out before last is set to now; in the other order a forgotten count would look fresh
  // and go on growing.
  f.count = Remembered(table, key, now) + 1;
  f.last = now;
}

}  // namespace

struct TSignInThrottle::Impl {
  std::mutex mutex;
  TTable byAddress;
  TTable byUser;
};

TSignInThrottle& TSignInThrottle::Instance() {
  static TSignInThrottle throttle;
  return throttle;
}

TSignInThrottle::Impl& TSignInThrottle::State() {
  static Impl impl;
  return impl;
}

long long TSignInThrottle::WaitAfter(int failures) {
  if (failures < kFreeFailures) return 0;
  // Five failures give 2 seconds, six give 4, twelve give 256, and thirteen give 512, cut to 300.
  // The cap of 20 keeps the shift in range for huge counts.
  const int doublings = std::min(failures - kFreeFailures + 1, 20);
  return std::min(kLockSeconds, 1LL << doublings);
}

bool TSignInThrottle::Allowed(const std::string& address, const std::string& user, long long now,
                              long long& waitSeconds) {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  waitSeconds = std::max(WaitLeft(s.byAddress, address, now), WaitLeft(s.byUser, user, now));
  return waitSeconds == 0;
}

void TSignInThrottle::Failed(const std::string& address, const std::string& user, long long now) {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  Count(s.byAddress, address, now);
  Count(s.byUser, user, now);
}

void TSignInThrottle::Succeeded(const std::string& address, const std::string& user) {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.byAddress.erase(address);
  s.byUser.erase(user);
}

void TSignInThrottle::Clear() {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.byAddress.clear();
  s.byUser.clear();
}

}  // namespace orv
