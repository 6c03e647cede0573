// The limit on failed sign-ins, so that passwords cannot be guessed at the
// speed of the MySQL server, and so that the limit can neither be flushed by
// an attacker nor turned against a user.
//
// Failures are counted per client address (an IPv6 address per /64, the
// smallest network a home or a host is given), per user name, and per
// browser that signed in successfully before (its signed "device" cookie,
// as OWASP describes device cookies). The first kFreeFailures quick failures
// of a count cost nothing; after them each failure makes the next attempt
// wait, twice as long each time, up to a lock of kLockSeconds; failures
// older than kForgetSeconds are forgotten. An attempt during the wait is
// refused without asking MySQL and does not count as a failure.
//
// - An attempt from a browser without a device cookie for that user waits
//   for its address and for the user name. Its failures count on both.
// - An attempt from a browser with a device cookie for that user waits only
//   for that device, whose own failures count on it (and on the address):
//   a flood of wrong guesses from elsewhere does not lock out a user who
//   signs in from a browser that has signed in before.
// - A success clears only what its own address and user name failed
//   together (and its device's failures), never the failures of others.
// - Each table's size is bounded. When one is full, the entries that are
//   forgotten go first, then the oldest of those that are not failing (fewer
//   than kFreeFailures), and only then the oldest failing one: a flood of
//   made-up user names, or of addresses that fail once, does not clear the
//   counts that hold an attacker back.
//
// One process-wide table, safe from any thread; times are seconds of the
// request entry's clock. Servers that share a home folder share the counts
// through a file of it (ShareThrough): each attempt reads them under the
// file's lock and a failure or success writes them back before the lock is
// let go, so an attacker gains nothing by sending each guess to another
// server behind a load balancer.
#pragma once

#include <cstddef>
#include <string>

namespace orv {

// The shared counts' file in the home folder.
inline constexpr const char* kSignInFailuresFileName = "signin-failures";

class TSignInThrottle {
 public:
  static constexpr int kFreeFailures = 5;
  static constexpr long long kLockSeconds = 300;
  static constexpr long long kForgetSeconds = 15 * 60;
  static constexpr size_t kMaxEntries = 10000;

  static TSignInThrottle& Instance();

  // device is the device cookie's nonce when the browser brought one issued
  // for this user name, else empty.
  // Whether an attempt may go ahead now; when not, waitSeconds says how long
  // the client has to wait (at least 1).
  [[nodiscard]] bool Allowed(const std::string& address, const std::string& user,
                             const std::string& device, long long now, long long& waitSeconds);
  void Failed(const std::string& address, const std::string& user, const std::string& device,
              long long now);
  void Succeeded(const std::string& address, const std::string& user, const std::string& device,
                 long long now);
  // Forgets everything, and stops sharing (tests).
  void Clear();
  // Keeps the counts in the file at path (mode 0600), shared with the other
  // processes that name it.
  void ShareThrough(const std::string& path);

  // The wait after `failures` failures in a row.
  [[nodiscard]] static long long WaitAfter(int failures);
  // What an address is counted as: an IPv4 address (also one written as an
  // IPv4-mapped IPv6 address) as it is, an IPv6 address as its /64 network,
  // anything else as it stands.
  [[nodiscard]] static std::string AddressKey(const std::string& address);

 private:
  TSignInThrottle() = default;
  struct Impl;
  class THold;
  Impl& State();
};

}  // namespace orv
