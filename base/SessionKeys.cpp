/*
 * Derives folder names, form tokens and device cookies from one secret key per home folder. Each
 * derivation goes through KeyedPartsHash, which asks SecretKey for the key and mixes in a purpose
 * text, so equal input gives unrelated values for different uses. SecretKey keeps the keys in a
 * map under a mutex and makes the file on first need. A missing key surfaces as an empty string,
 * which the checking functions treat as a refusal.
 */
#include "base/SessionKeys.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <map>
#include <mutex>

#include "base/AtomicFile.h"
#include "base/FileNames.h"

namespace orv {

namespace {

// Writes a fresh key only where there is none: another process may be making
// the same home folder's key at this moment, and the first one wins.
bool MakeKeyFile(const std::string& path) {
  std::string key(kSecretKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    sodium_memzero(key.data(), key.size());
    // Losing the race counts as success: the caller then reads the key the other process wrote.
    return errno == EEXIST;
  }
  bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  // The call stands before "&& ok" so that it runs even after a short write; the same order below
  // makes sure the descriptor is closed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  sodium_memzero(key.data(), key.size());
  if (!ok) ::unlink(path.c_str());
  return ok;
}

// A keyed hash of the parts, told apart by purpose, as hexadecimal.
std::string KeyedPartsHash(const std::string& homeFolder, std::string_view purpose,
                           std::initializer_list<std::string_view> parts) {
  std::string key;
  if (!SecretKey(homeFolder, key)) return {};
  std::string message(purpose);
  for (std::string_view part : parts) {
    // The zero byte marks where each part starts: "ab", "c" and "a", "bc" would otherwise give the
    // same message.
    message += '\0';
    message += part;
  }
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size(), reinterpret_cast<const unsigned char*>(key.data()),
                     key.size());
  sodium_memzero(key.data(), key.size());
  // 16 hash bytes make 32 hexadecimal digits, plus the terminating zero.
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

// A keyed hash of the id, told apart by purpose, as hexadecimal.
std::string KeyedHash(const std::string& homeFolder, std::string_view purpose,
                      std::string_view id) {
  if (!IsSessionIdForm(id)) return {};
  return KeyedPartsHash(homeFolder, purpose, {id});
}

constexpr std::string_view kDevicePurpose = "device cookie";

}  // namespace

bool SecretKey(const std::string& homeFolder, std::string& key) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  static std::mutex mutex;
  static std::map<std::string, std::string> keys;
  // Held through reading and creation, so threads of this process don't compete to make the file.
  std::lock_guard<std::mutex> hold(mutex);
  auto it = keys.find(homeFolder);
  if (it == keys.end()) {
    const std::string path = homeFolder + kSecretKeyName;
    std::string k;
    int error = 0;
    // Only a missing file leads to a new key; one that exists but can't be read is left alone.
    if (!ReadWholeFile(path, k, error) && error == ENOENT && MakeKeyFile(path))
      (void)ReadWholeFile(path, k, error);
    // A failure isn't remembered, so a file caught half written by another process is read again
    // at the next call.
    if (k.size() != kSecretKeyBytes) return false;
    it = keys.emplace(homeFolder, std::move(k)).first;
  }
  key = it->second;
  return true;
}

std::string SessionFolderName(const std::string& homeFolder, std::string_view id) {
  return KeyedHash(homeFolder, "session folder", id);
}

std::string SessionFolderOf(const std::string& homeFolder, std::string_view id) {
  const std::string name = SessionFolderName(homeFolder, id);
  // The home folder must already end in "/", as nothing is inserted here.
  return name.empty() ? std::string() : homeFolder + "sessions/" + name + "/";
}

std::string ChangeToken(const std::string& homeFolder, std::string_view id) {
  return KeyedHash(homeFolder, "change token", id);
}

bool IsChangeToken(const std::string& homeFolder, std::string_view id, std::string_view token) {
  const std::string expected = ChangeToken(homeFolder, id);
  // Without the check for empty, an empty token would match when there is no key. Equal sizes keep
  // the comparison within both buffers.
  return !expected.empty() && token.size() == expected.size() &&
         sodium_memcmp(expected.data(), token.data(), expected.size()) == 0;
}

std::string NewDeviceCookie(const std::string& homeFolder, std::string_view user) {
  const std::string nonce = NewSessionId();
  const std::string mac = KeyedPartsHash(homeFolder, kDevicePurpose, {nonce, user});
  return mac.empty() ? std::string() : nonce + "." + mac;
}

std::string DeviceOfCookie(const std::string& homeFolder, std::string_view user,
                           std::string_view cookie) {
  const size_t dot = cookie.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view nonce = cookie.substr(0, dot), mac = cookie.substr(dot + 1);
  if (!IsSessionIdForm(nonce)) return {};
  // The user name is part of the hash, so a nonce issued to one user fails under another name.
  const std::string expected = KeyedPartsHash(homeFolder, kDevicePurpose, {nonce, user});
  if (expected.empty() || mac.size() != expected.size() ||
      sodium_memcmp(expected.data(), mac.data(), expected.size()) != 0)
    return {};
  return std::string(nonce);
}

}  // namespace orv
