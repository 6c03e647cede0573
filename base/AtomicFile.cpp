#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace orv {

namespace {

// Closes a descriptor without letting EINTR leak it.
void CloseQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

TAtomicOutputFile::TAtomicOutputFile(std::string path, mode_t mode, TFlush flush)
    : path_(std::move(path)), mode_(mode), flush_(flush) {}

TAtomicOutputFile::~TAtomicOutputFile() { Discard(); }

int TAtomicOutputFile::Open() {
  Discard();
  if (path_.empty()) return ENOENT;
  const size_t slash = path_.rfind('/');
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (base.empty()) return EISDIR;
  // The temporary file lives beside the target so the rename stays within one
  // file system and is atomic.
  std::string temp = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) +
                     "." + base + ".XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) return errno;
  temp_ = std::move(temp);
  return 0;
}

int TAtomicOutputFile::Write(std::string_view data) {
  if (fd_ < 0) return EBADF;
  return WriteAll(fd_, data);
}

int TAtomicOutputFile::Commit() {
  if (temp_.empty()) return EBADF;
  // The file may have been written through its name by someone else: its
  // data is flushed through a descriptor of its own.
  int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  int rc = fd < 0 ? errno : 0;
  if (rc == 0 && flush_ == TFlush::kToDisk && ::fsync(fd) != 0) rc = errno;
  if (rc == 0 && ::fchmod(fd, mode_) != 0) rc = errno;
  CloseQuietly(fd);
  if (fd_ >= 0 && ::close(fd_) != 0 && rc == 0) rc = errno;
  fd_ = -1;
  if (rc == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) rc = errno;
  if (rc != 0) {
    Discard();
    return rc;
  }
  temp_.clear();
  if (flush_ == TFlush::kNone) return 0;

  // Flush the folder so the rename itself survives a crash. File systems that
  // cannot flush a folder (EINVAL) already made the rename durable their way.
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
  int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;  // the new file is in place; nothing more we can do
  if (::fsync(dirFd) != 0 && errno != EINVAL) rc = errno;
  CloseQuietly(dirFd);
  return rc;
}

void TAtomicOutputFile::Discard() {
  CloseQuietly(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode, TFlush flush) {
  TAtomicOutputFile file(path, mode, flush);
  int rc = file.Open();
  if (rc == 0) rc = file.Write(data);
  if (rc == 0) rc = file.Commit();
  return rc;
}

bool IsAtomicTemporaryName(std::string_view fileName) {
  // "." + at least one character of the target's name + "." + mkostemp's six.
  constexpr size_t kSuffix = 7;
  if (fileName.size() < 2 + kSuffix || fileName.front() != '.') return false;
  const std::string_view suffix = fileName.substr(fileName.size() - kSuffix);
  if (suffix.front() != '.') return false;
  for (char c : suffix.substr(1)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

int RemoveStaleTemporaries(const std::string& folder, int minAgeSeconds) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const std::time_t now = std::time(nullptr);
  const int dirFd = ::dirfd(dir);
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsAtomicTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (now - st.st_mtime < minAgeSeconds) continue;
    // Only beside the file it was to replace: a hidden file of someone else's
    // that happens to look alike has no such twin.
    const std::string target(name.substr(1, name.size() - 8));
    struct stat targetSt {};
    if (::fstatat(dirFd, target.c_str(), &targetSt, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

bool ReadWholeFile(const std::string& path, std::string& out, int& error) {
  out.clear();
  error = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      out.clear();
      CloseQuietly(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  CloseQuietly(fd);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  int error = 0;
  return ReadWholeFile(path, out, error);
}

}  // namespace orv
