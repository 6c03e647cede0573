#include "web/SignInThrottle.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/AtomicFile.h"
#include "base/IniFile.h"

namespace orv {

namespace {

using T = TSignInThrottle;

struct TFailures {
  int count = 0;
  // Of a pair: the failures that counted on the user name as well.
  int untrusted = 0;
  long long last = 0;  // when the last failure was
};

bool Forgotten(const TFailures& f, long long now) { return now - f.last > T::kForgetSeconds; }

// One bounded count table.
class TTable {
 public:
  // The entry of key with its failures still remembered at now; null when
  // there is none.
  const TFailures* Find(const std::string& key, long long now) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || Forgotten(it->second, now)) return nullptr;
    return &it->second;
  }

  long long WaitLeft(const std::string& key, long long now) const {
    const TFailures* f = Find(key, now);
    if (f == nullptr || f->count < T::kFreeFailures) return 0;
    return std::max(0LL, f->last + T::WaitAfter(f->count) - now);
  }

  // One more failure; untrusted says whether it counted on the user name.
  void Count(const std::string& key, long long now, bool untrusted = false) {
    if (entries_.size() >= T::kMaxEntries && !entries_.count(key)) MakeRoom(now);
    TFailures& f = entries_[key];
    if (Forgotten(f, now)) f = {};
    ++f.count;
    if (untrusted) ++f.untrusted;
    f.last = now;
  }

  // The failures a success takes back; the entry goes when none are left.
  void TakeBack(const std::string& key, int failures) {
    auto it = entries_.find(key);
    if (it == entries_.end() || failures <= 0) return;
    it->second.count -= failures;
    if (it->second.count <= 0) entries_.erase(it);
  }

  // The entry's failures still remembered at now (none when forgotten); the
  // entry goes.
  TFailures Take(const std::string& key, long long now) {
    const TFailures* f = Find(key, now);
    const TFailures taken = f ? *f : TFailures{};
    entries_.erase(key);
    return taken;
  }

  void Erase(const std::string& key) { entries_.erase(key); }
  void Clear() { entries_.clear(); }

  // One line an entry that is still remembered: the tag, the key in hex
  // (it holds any byte), the counts and the last failure's time.
  void Write(char tag, long long now, std::string& out) const {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const auto& [key, f] : entries_) {
      if (Forgotten(f, now)) continue;
      out += tag;
      out += ' ';
      for (unsigned char c : key) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      out += ' ' + std::to_string(f.count) + ' ' + std::to_string(f.untrusted) + ' ' +
             std::to_string(f.last) + '\n';
    }
  }
  // An entry of a line Write made; false for a line that is not one.
  bool Read(std::string_view hex, const TFailures& f) {
    if (hex.size() % 2 != 0 || entries_.size() >= T::kMaxEntries) return false;
    std::string key;
    for (size_t i = 0; i < hex.size(); i += 2) {
      const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      };
      const int high = digit(hex[i]), low = digit(hex[i + 1]);
      if (high < 0 || low < 0) return false;
      key += static_cast<char>(high * 16 + low);
    }
    entries_[key] = f;
    return true;
  }

 private:
  // The forgotten entries go, then the oldest that is not failing, and only
  // when every entry is failing, the oldest of them.
  void MakeRoom(long long now) {
    std::erase_if(entries_, [&](const auto& item) { return Forgotten(item.second, now); });
    if (entries_.size() < T::kMaxEntries) return;
    auto oldest = entries_.end(), oldestFailing = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      auto& slot = it->second.count < T::kFreeFailures ? oldest : oldestFailing;
      if (slot == entries_.end() || it->second.last < slot->second.last) slot = it;
    }
    entries_.erase(oldest != entries_.end() ? oldest : oldestFailing);
  }

  std::unordered_map<std::string, TFailures> entries_;
};

std::string PairKey(const std::string& address, const std::string& user) {
  std::string key = address;
  key += '\0';
  key += user;
  return key;
}

}  // namespace

struct TSignInThrottle::Impl {
  std::mutex mutex;
  TTable byAddress;
  TTable byUser;           // attempts from browsers without a device cookie
  TTable byDevice;         // attempts from browsers with one
  TTable byPair;           // address and user name together
  std::string sharedFile;  // empty: this process's alone

  std::pair<char, TTable*> Tables(size_t i) {
    static constexpr char kTags[] = {'a', 'u', 'd', 'p'};
    TTable* tables[] = {&byAddress, &byUser, &byDevice, &byPair};
    return {kTags[i], tables[i]};
  }

  // The counts as the shared file holds them, replacing this process's.
  void Load() {
    for (size_t i = 0; i < 4; ++i) Tables(i).second->Clear();
    std::string text;
    if (!ReadWholeFile(sharedFile, text)) return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string tag, key;
      TFailures f;
      if (!(fields >> tag >> key >> f.count >> f.untrusted >> f.last) || tag.size() != 1) continue;
      for (size_t i = 0; i < 4; ++i)
        if (Tables(i).first == tag[0]) (void)Tables(i).second->Read(key, f);
    }
  }
  void Save(long long now) {
    std::string text;
    for (size_t i = 0; i < 4; ++i) Tables(i).second->Write(Tables(i).first, now, text);
    // A count that cannot be written is this process's until the next one.
    (void)WriteFileAtomically(sharedFile, text, 0600);
  }
};

// The tables under the process's mutex and, when they are shared, the
// shared file's lock, read from the file; a change is written back before
// the lock is given up.
class TSignInThrottle::THold {
 public:
  THold(Impl& s, bool change, long long now) : s_(s), guard_(s.mutex), change_(change), now_(now) {
    if (s.sharedFile.empty()) return;
    lock_.emplace(s.sharedFile, change ? TFileLock::Mode::kExclusive : TFileLock::Mode::kShared);
    s.Load();
  }
  ~THold() {
    if (change_ && lock_) s_.Save(now_);
  }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  Impl& s_;
  std::lock_guard<std::mutex> guard_;
  bool change_;
  long long now_;
  std::optional<TFileLock> lock_;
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

std::string TSignInThrottle::AddressKey(const std::string& address) {
  const std::string bare = address.substr(0, address.find('%'));  // an IPv6 zone
  in6_addr v6{};
  if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return address;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char v4[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4) != nullptr) return v4;
    return address;
  }
  // Anyone given one address of a /64 is given all of them.
  char network[64];
  std::snprintf(network, sizeof network, "%x:%x:%x:%x::/64", (v6.s6_addr[0] << 8) | v6.s6_addr[1],
                (v6.s6_addr[2] << 8) | v6.s6_addr[3], (v6.s6_addr[4] << 8) | v6.s6_addr[5],
                (v6.s6_addr[6] << 8) | v6.s6_addr[7]);
  return network;
}

bool TSignInThrottle::Allowed(const std::string& address, const std::string& user,
                              const std::string& device, long long now, long long& waitSeconds) {
  Impl& s = State();
  THold hold(s, false, now);
  if (!device.empty()) {
    waitSeconds = s.byDevice.WaitLeft(device, now);
  } else {
    waitSeconds =
        std::max(s.byAddress.WaitLeft(AddressKey(address), now), s.byUser.WaitLeft(user, now));
  }
  return waitSeconds == 0;
}

void TSignInThrottle::Failed(const std::string& address, const std::string& user,
                             const std::string& device, long long now) {
  Impl& s = State();
  THold hold(s, true, now);
  const std::string key = AddressKey(address);
  s.byAddress.Count(key, now);
  s.byPair.Count(PairKey(key, user), now, device.empty());
  if (device.empty())
    s.byUser.Count(user, now);
  else
    s.byDevice.Count(device, now);
}

void TSignInThrottle::Succeeded(const std::string& address, const std::string& user,
                                const std::string& device, long long now) {
  Impl& s = State();
  THold hold(s, true, now);
  const std::string key = AddressKey(address);
  // What this address and this user name failed together was the user's own
  // doing; the failures of other addresses and other names stay.
  const TFailures mine = s.byPair.Take(PairKey(key, user), now);
  s.byAddress.TakeBack(key, mine.count);
  s.byUser.TakeBack(user, mine.untrusted);
  if (!device.empty()) s.byDevice.Erase(device);
}

void TSignInThrottle::Clear() {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.byAddress.Clear();
  s.byUser.Clear();
  s.byDevice.Clear();
  s.byPair.Clear();
  s.sharedFile.clear();
}

void TSignInThrottle::ShareThrough(const std::string& path) {
  Impl& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.sharedFile = path;
}

}  // namespace orv
