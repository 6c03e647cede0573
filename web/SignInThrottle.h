// The limit on failed sign-ins, per client address and per user name, so
// that passwords cannot be guessed at the speed of the MySQL server: the
// first kFreeFailures quick failures cost nothing; after them each failure
// makes the next attempt wait, twice as long each time, up to a lock of
// kLockSeconds. A success clears the address and the user name; failures
// older than kForgetSeconds are forgotten. An attempt during the wait is
// refused without asking MySQL and does not count as a failure.
//
// One process-wide table, safe from any thread; times are seconds of the
// request entry's clock. Its size is bounded: the oldest entries go first.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

class TSignInThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr long long kLockSeconds = 300;
  static constexpr long long kForgetSeconds = 15 * 60;
  static constexpr size_t kMaxEntries = 10000;

  static TSignInThrottle& Instance();

  // Whether an attempt may go ahead now; when not, waitSeconds says how long
  // the client has to wait (at least 1).
  [[nodiscard]] bool Allowed(const std::string& address, const std::string& user, long long now,
                             long long& waitSeconds);
  void Failed(const std::string& address, const std::string& user, long long now);
  void Succeeded(const std::string& address, const std::string& user);
  // Forgets everything (tests).
  void Clear();

  // The wait after `failures` failures in a row.
  [[nodiscard]] static long long WaitAfter(int failures);

 private:
  TSignInThrottle() = default;
  struct Impl;
  Impl& State();
};

}  // namespace orv
