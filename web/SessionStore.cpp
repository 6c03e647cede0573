#include "web/SessionStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/IniFile.h"
#include "base/RegionalFormats.h"
#include "base/SessionKeys.h"
#include "base/TextEncoding.h"
#include "web/UsersFile.h"

namespace orv {

namespace {

constexpr const char* kSection = "Session";
constexpr const char* kSuffix = ".session";

std::string RecordText(const TSessionRecord& record) {
  TIniFile file;
  (void)file.WriteString(kSection, "User", record.user);
  (void)file.WriteString(kSection, "Pass", record.pass);
  (void)file.WriteString(kSection, "LastAccess", record.lastAccess);
  return file.ToText();
}

TSessionRecord RecordOf(std::string_view text) {
  TIniFile file;
  file.LoadFromText(text);
  TSessionRecord record;
  record.user = file.ReadString(kSection, "User", "");
  record.pass = file.ReadString(kSection, "Pass", "");
  record.lastAccess = file.ReadString(kSection, "LastAccess", "");
  TDateTime t = 0;
  record.lastAccessTime = StrToDateTime(record.lastAccess, t) ? t : 0;
  return record;
}

// This process's side of the lock of a session's file: the file's own lock
// is taken by descriptor, which a file system shared between machines may
// keep per process only.
std::mutex& StripeFor(const std::string& path) {
  static std::mutex stripes[64];
  return stripes[std::hash<std::string>()(path) % 64];
}

// Runs change(fd) on the session's file at path while holding its lock,
// once the file held is still the one at path (a touch replaces it: a
// request that waited for the old one goes on with the new one). True when
// the file is not there; else what change gives.
bool WithSessionFile(const std::string& path, const std::function<bool(int fd)>& change) {
  std::lock_guard<std::mutex> hold(StripeFor(path));
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Writable: a record lock for writing needs it; the file is replaced,
    // never written through it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    // A POSIX record lock of the open file, as TFileLock takes: it reaches the
    // other machines of a shared file system.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int rc = 0;
    do {
      rc = ::fcntl(fd, F_OFD_SETLKW, &whole);
    } while (rc != 0 && errno == EINTR);
    struct stat held {
    }, now{};
    if (rc != 0 || ::fstat(fd, &held) != 0) {
      ::close(fd);
      return false;
    }
    if (::stat(path.c_str(), &now) != 0) {
      const bool gone = errno == ENOENT;  // ended while this one waited
      ::close(fd);
      return gone;
    }
    if (now.st_ino != held.st_ino || now.st_dev != held.st_dev) {
      ::close(fd);
      continue;
    }
    const bool ok = change(fd);
    ::close(fd);  // and with it the lock
    return ok;
  }
  return false;
}

bool ReadDescriptor(int fd, std::string& text) {
  text.clear();
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// Removes the file when, read again under its lock, its session should go.
bool EndWhen(const std::string& path, const std::function<bool(const TSessionRecord&)>& ends) {
  return WithSessionFile(path, [&](int fd) {
    std::string text;
    if (!ReadDescriptor(fd, text)) return false;
    if (ends && !ends(RecordOf(text))) return true;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  });
}

long long Seconds(double t) { return std::llround(t * 86400.0); }

}  // namespace

bool SessionTimedOut(double lastAccess, double now, int timeoutSeconds) {
  // The time-out is negative, as the settings keep it.
  return lastAccess != 0 && Seconds(lastAccess) < Seconds(now) + timeoutSeconds;
}

std::string SessionFilePath(const std::string& homeFolder, const std::string& id) {
  const std::string name = SessionFolderName(homeFolder, id);
  return name.empty() ? std::string() : homeFolder + "sessions/" + name + kSuffix;
}

bool ReadSession(const std::string& homeFolder, const std::string& id, TSessionRecord& record,
                 bool& found) {
  record = {};
  found = false;
  const std::string path = SessionFilePath(homeFolder, id);
  if (path.empty()) return true;
  std::string text;
  int error = 0;
  if (!ReadWholeFile(path, text, error)) return error == ENOENT;
  found = true;
  record = RecordOf(text);
  return true;
}

bool StoreSession(const std::string& homeFolder, const std::string& id,
                  const TSessionRecord& record) {
  const std::string path = SessionFilePath(homeFolder, id);
  return !path.empty() && WriteFileAtomically(path, RecordText(record), 0600) == 0;
}

bool TouchSession(const std::string& homeFolder, const std::string& id,
                  const std::string& lastAccess) {
  const std::string path = SessionFilePath(homeFolder, id);
  if (path.empty()) return true;
  return WithSessionFile(path, [&](int fd) {
    std::string text;
    if (!ReadDescriptor(fd, text)) return false;
    TSessionRecord record = RecordOf(text);
    record.lastAccess = lastAccess;
    // Replaced while its lock is held: whoever waits for it sees it is
    // no longer the session's file and takes the new one.
    return WriteFileAtomically(path, RecordText(record), 0600) == 0;
  });
}

bool EndSession(const std::string& homeFolder, const std::string& id) {
  const std::string path = SessionFilePath(homeFolder, id);
  return path.empty() || EndWhen(path, nullptr);
}

void SweepSessions(const std::string& homeFolder, double now, int timeoutSeconds,
                   size_t maxSessions, int budget) {
  struct TWalk {
    std::mutex mutex;
    std::string folder;
    DIR* dir = nullptr;
    std::vector<double> seen;  // last accesses of this walk's live sessions
    double evictBefore = 0;    // of the walk before: sessions beyond the bound
  };
  static TWalk walk;
  // One sweeper at a time; the others have their request to answer.
  std::unique_lock<std::mutex> hold(walk.mutex, std::try_to_lock);
  if (!hold.owns_lock()) return;
  const std::string folder = homeFolder + "sessions";
  if (walk.folder != folder || walk.dir == nullptr) {
    if (walk.dir != nullptr) ::closedir(walk.dir);
    walk.seen.clear();
    walk.evictBefore = 0;
    walk.folder = folder;
    walk.dir = ::opendir(folder.c_str());
    if (walk.dir == nullptr) return;
  }
  for (int looked = 0; looked < budget; ++looked) {
    errno = 0;
    const dirent* entry = ::readdir(walk.dir);
    if (entry == nullptr) {
      // A whole walk: the oldest beyond the bound go in the next.
      walk.evictBefore = 0;
      if (walk.seen.size() > maxSessions) {
        std::nth_element(
            walk.seen.begin(),
            walk.seen.begin() + static_cast<std::ptrdiff_t>(walk.seen.size() - maxSessions),
            walk.seen.end());
        walk.evictBefore = walk.seen[walk.seen.size() - maxSessions];
      }
      walk.seen.clear();
      ::rewinddir(walk.dir);
      return;
    }
    const std::string name = entry->d_name;
    if (name.front() == '.' || !EndsText(name, kSuffix)) continue;
    const std::string path = folder + "/" + name;
    std::string text;
    if (!ReadWholeFile(path, text)) continue;
    const TSessionRecord record = RecordOf(text);
    auto ends = [&](const TSessionRecord& r) {
      return SessionTimedOut(r.lastAccessTime, now, timeoutSeconds) ||
             (walk.evictBefore != 0 && r.lastAccessTime < walk.evictBefore);
    };
    if (ends(record))
      (void)EndWhen(path, ends);
    else
      walk.seen.push_back(record.lastAccessTime);
  }
}

bool TakeOverUsersFile(const std::string& homeFolder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  std::lock_guard<std::mutex> hold(mutex);
  if (done.count(homeFolder)) return true;
  const std::string path = homeFolder + "users.ini";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    done.insert(homeFolder);
    return true;
  }
  // Another server process sharing the folder may be moving it too.
  TFileLock lock(path, TFileLock::Mode::kExclusive);
  std::string text;
  int error = 0;
  if (!ReadWholeFile(path, text, error)) {
    if (error != ENOENT) return false;
    done.insert(homeFolder);
    return true;
  }
  TUsersFile users;
  // Written in UTF-8, or in latin1 by older versions.
  users.LoadFromText(Utf8OrLatin1(text));
  for (const std::string& id : users.Ids()) {
    const TUsersEntry* entry = users.Find(id);
    if (!IsSessionIdForm(id) || entry == nullptr) continue;
    TSessionRecord record;
    bool found = false;
    if (!ReadSession(homeFolder, id, record, found)) return false;
    if (found) continue;  // a later sign-in's
    if (!StoreSession(homeFolder, id,
                      {entry->user, entry->pass, entry->lastAccess, entry->lastAccessTime}))
      return false;
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  done.insert(homeFolder);
  return true;
}

}  // namespace orv
