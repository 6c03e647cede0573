/*
 * Keeps open MySQL connections between uses in one process-wide list guarded by a mutex. A
 * connection enters through Give and leaves through Take when its key matches, through expiry, or
 * through Clear. Take and Give first sweep out expired entries, so no background thread is needed.
 * Entries are appended at the end, so the list runs from the longest idle to the most recently
 * returned, and both the search and the evictions rely on that order. Connections are unlinked
 * under the lock but pinged and closed after it is released, so a slow server does not block other
 * threads.
 */
#include "db/ConnectionPool.h"

#include <mysql.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>

namespace orv {
namespace {

constexpr size_t kMaxIdle = 64;
constexpr size_t kMaxIdlePerKey = 4;
// A connection older than this is not kept, however busy its session.
constexpr auto kLifetime = std::chrono::minutes(10);
// The server ends a pooled connection left idle this long.
constexpr auto kServerIdleLimit = kLifetime + std::chrono::minutes(1);

struct THashKey {
  bool ready = false;
  std::array<unsigned char, crypto_generichash_KEYBYTES> bytes{};
};

// The key is made once, on first use, and stays the same for the life of the process, since hashes
// made with different keys would not match. If sodium cannot start, ready stays false for good and
// Of takes its other branch.
const THashKey& HashKey() {
  static const THashKey key = [] {
    THashKey made;
    if (sodium_init() >= 0) {
      crypto_generichash_keygen(made.bytes.data());
      made.ready = true;
    }
    return made;
  }();
  return key;
}

}  // namespace

TConnectionKey TConnectionKey::Of(const std::string& host, int port, const std::string& protocol,
                                  const std::string& user, const std::string& database,
                                  const std::string& password,
                                  const TConnectionSecurity& security) {
  TConnectionKey key{host, port, protocol, user, database, security, {}};
  const THashKey& hashKey = HashKey();
  if (hashKey.ready) {
    crypto_generichash(key.passwordHash.data(), key.passwordHash.size(),
                       reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                       hashKey.bytes.data(), hashKey.bytes.size());
  } else {
    // Without a hash nothing can be matched: every key stays unlike the others.
    randombytes_buf(key.passwordHash.data(), key.passwordHash.size());
  }
  return key;
}

bool TConnectionKey::Matches(const TConnectionKey& other) const {
  // Computed before the && chain, so the hash comparison runs in full whichever other fields
  // differ.
  const bool same =
      sodium_memcmp(passwordHash.data(), other.passwordHash.data(), passwordHash.size()) == 0;
  return same && port == other.port && host == other.host && protocol == other.protocol &&
         user == other.user && database == other.database && security == other.security;
}

TConnectionPool& TConnectionPool::Instance() {
  static TConnectionPool pool;
  return pool;
}

TConnectionPool::TConnectionPool() : owner_(getpid()) {}

TConnectionPool::~TConnectionPool() { Clear(); }

void TConnectionPool::ForgetIfForked() {
  if (owner_ == getpid()) return;
  idle_.clear();
  owner_ = getpid();
}

std::string TConnectionPool::ServerIdleLimitStatement() {
  // The variable counts whole seconds: 10 minutes and 1 minute give 660.
  return "SET SESSION wait_timeout = " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kServerIdleLimit).count());
}

void TConnectionPool::TakeExpired(TClock::time_point now, std::vector<st_mysql*>& expired) {
  ForgetIfForked();
  auto stale = [&](const TEntry& entry) {
    return now - entry.idleSince >= idleTimeout_ || now - entry.opened >= kLifetime;
  };
  // The handles are copied out before the entries are erased, as the list holds the pool's only
  // record of them.
  for (const TEntry& entry : idle_)
    if (stale(entry)) expired.push_back(entry.mysql);
  std::erase_if(idle_, stale);
}

st_mysql* TConnectionPool::Take(const TConnectionKey& key, TClock::time_point& opened) {
  // Each round removes the entry it found, so the loop ends with a live connection or with no
  // match left.
  for (;;) {
    std::vector<st_mysql*> expired;
    st_mysql* found = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      TakeExpired(TClock::now(), expired);
      // The most recently used first: it is the likeliest to be alive.
      for (auto entry = idle_.rbegin(); entry != idle_.rend(); ++entry) {
        if (!entry->key.Matches(key)) continue;
        found = entry->mysql;
        opened = entry->opened;
        // A reverse iterator's base() points one element past it, so it is advanced first: for the
        // entry at index 2, next refers to index 1 and its base is index 2.
        idle_.erase(std::next(entry).base());
        break;
      }
    }
    for (st_mysql* mysql : expired) mysql_close(mysql);
    if (!found) return nullptr;
    // A connection the server ended meanwhile (killed, timed out, restarted)
    // fails here and is replaced, never handed out.
    if (mysql_ping(found) == 0) return found;
    mysql_close(found);
  }
}

void TConnectionPool::Give(const TConnectionKey& key, st_mysql* mysql, TClock::time_point opened) {
  if (!mysql) return;
  const TClock::time_point now = TClock::now();
  std::vector<st_mysql*> closing;
  // Age counts from the opening, which Take hands out and the caller passes back, so reuse does
  // not extend it.
  if (now - opened >= kLifetime) {
    closing.push_back(mysql);
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    TakeExpired(now, closing);
    const size_t sameKey = static_cast<size_t>(std::count_if(
        idle_.begin(), idle_.end(), [&](const TEntry& entry) { return entry.key.Matches(key); }));
    // Replacing an entry of the same key leaves the total unchanged, so the overall limit matters
    // only in the other branch. With four idle, a fifth pushes out the first of them.
    if (sameKey >= kMaxIdlePerKey) {
      const auto oldest = std::find_if(idle_.begin(), idle_.end(),
                                       [&](const TEntry& entry) { return entry.key.Matches(key); });
      closing.push_back(oldest->mysql);
      idle_.erase(oldest);
    } else if (idle_.size() >= kMaxIdle) {
      closing.push_back(idle_.front().mysql);
      idle_.erase(idle_.begin());
    }
    idle_.push_back({key, mysql, opened, now});
  }
  for (st_mysql* each : closing) mysql_close(each);
}

size_t TConnectionPool::IdleCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

void TConnectionPool::Clear() {
  std::vector<TEntry> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ForgetIfForked();
    entries.swap(idle_);
  }
  for (const TEntry& entry : entries) mysql_close(entry.mysql);
}

void TConnectionPool::SetIdleTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  idleTimeout_ = timeout;
}

}  // namespace orv
