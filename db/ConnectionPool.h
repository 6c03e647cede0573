// TConnectionPool: the idle MySQL connections of live sessions, kept for
// their next request so that it need not sign in to the server again.
//
// Contract:
// - A connection is found again only by the same server (host, port,
//   protocol), user, database, password and security (TLS mode and files):
//   a connection verified one way never serves a request that asked for
//   another. The pool keeps no password: it
//   keeps a keyed hash of it (the key is random and lives only in this
//   process) and compares hashes in constant time.
// - A connection is checked with the server before it is handed out; one that
//   fails the check is closed and another is tried. Connections idle for
//   longer than the idle time-out, or older than the lifetime, are closed,
//   so a changed password or a removed account takes effect within that
//   time. The server closes pooled connections idle beyond the lifetime itself
//   (its wait_timeout for them), so an idle process holds none for long.
// - Only TDBConnection uses it (DBAccess.cpp); connections that met an error
//   are never given back. Safe to use from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "base/ConnectionSecurity.h"

struct st_mysql;

namespace orv {

struct TConnectionKey {
  std::string host;
  int port = 0;
  std::string protocol;
  std::string user;
  std::string database;
  TConnectionSecurity security;
  std::array<unsigned char, 32> passwordHash{};

  [[nodiscard]] static TConnectionKey Of(const std::string& host, int port,
                                         const std::string& protocol, const std::string& user,
                                         const std::string& database, const std::string& password,
                                         const TConnectionSecurity& security);
  // Everything but the hash compared exactly, the hash in constant time.
  [[nodiscard]] bool Matches(const TConnectionKey& other) const;
};

class TConnectionPool {
 public:
  using TClock = std::chrono::steady_clock;

  static TConnectionPool& Instance();

  // An idle connection of this key that answered the server's check, with
  // the time it was opened; nullptr when there is none.
  [[nodiscard]] st_mysql* Take(const TConnectionKey& key, TClock::time_point& opened);
  // Keeps a connection without errors for the next Take of its key, or
  // closes it when it is too old or the pool is full (the oldest idle
  // connection of the key then makes room).
  void Give(const TConnectionKey& key, st_mysql* mysql, TClock::time_point opened);

  [[nodiscard]] size_t IdleCount();
  // Closes every idle connection.
  void Clear();
  // For tests: how long a connection may wait in the pool.
  void SetIdleTimeout(std::chrono::milliseconds timeout);

  // The statement that makes the server end a pooled connection left idle.
  [[nodiscard]] static std::string ServerIdleLimitStatement();

 private:
  struct TEntry {
    TConnectionKey key;
    st_mysql* mysql;
    TClock::time_point opened, idleSince;
  };
  TConnectionPool();
  ~TConnectionPool();
  // Under the lock: a child process shares the parent's sockets, so it
  // forgets the parent's connections unclosed and the parent's sessions go on.
  void ForgetIfForked();
  // Under the lock: takes the expired entries out; the caller closes them.
  void TakeExpired(TClock::time_point now, std::vector<st_mysql*>& expired);

  std::mutex mutex_;
  std::vector<TEntry> idle_;
  std::chrono::milliseconds idleTimeout_{std::chrono::seconds(120)};
  int owner_;  // the process the connections belong to
};

}  // namespace orv
