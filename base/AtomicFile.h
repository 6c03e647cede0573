// Whole-file writes that never leave a half-written file behind: the data goes
// to a temporary file in the target's folder, is flushed to disk, and is then
// renamed over the target; the folder is flushed too so the rename survives a
// crash. Either the old or the new contents remain, never a mixture.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orv {

// How far an atomic write is flushed before it counts as done.
enum class TFlush {
  kToDisk,  // the new contents and the rename survive a crash
  // Readers still see the old or the new file, never a mixture, but after a
  // crash the new file may be missing or empty: only for files whose loss is
  // harmless and noticed by their reader (a cache, the designer's history).
  kNone,
};

// Writes `data` to `path` atomically with permission bits `mode`. Returns 0 on
// success, else the operating system's error number; on failure the previous
// file (if any) is untouched and the temporary file is removed. The one
// exception is a failed flush of the folder after the rename (EIO and the
// like): the new contents are then in place but may not survive a crash.
[[nodiscard]] int WriteFileAtomically(const std::string& path, std::string_view data,
                                      mode_t mode = 0644, TFlush flush = TFlush::kToDisk);

// Removes the temporary files that WriteFileAtomically leaves in folder when
// the process is killed between making and renaming them ("." + name +
// "." + six characters, beside the file name), when they are older than
// minAgeSeconds (younger ones may belong to a write of another process
// sharing the folder). Returns how many it removed.
int RemoveStaleTemporaries(const std::string& folder, int minAgeSeconds);
// Whether fileName has the form of such a temporary file.
[[nodiscard]] bool IsAtomicTemporaryName(std::string_view fileName);

// A file written piece by piece that appears under its name only when it is
// complete: Open creates a temporary file beside the target, Write appends
// to it, Commit flushes it, renames it over the target and flushes the
// folder. Destroyed without a successful Commit (a failure, a cancelled
// run), it removes the temporary file, so nothing half-written is ever found
// under the target's name and an older target stays as it was. A writer that
// makes the file itself by name (a library that opens its output) writes to
// TempPath between Open and Commit. Errors are the operating system's error
// numbers; 0 is success.
class TAtomicOutputFile {
 public:
  explicit TAtomicOutputFile(std::string path, mode_t mode = 0644, TFlush flush = TFlush::kToDisk);
  ~TAtomicOutputFile();
  TAtomicOutputFile(const TAtomicOutputFile&) = delete;
  TAtomicOutputFile& operator=(const TAtomicOutputFile&) = delete;

  [[nodiscard]] int Open();
  [[nodiscard]] int Write(std::string_view data);
  [[nodiscard]] int Commit();
  // Removes the temporary file; harmless when there is none.
  void Discard();

  [[nodiscard]] const std::string& Path() const { return path_; }
  // Empty before Open and after Commit or Discard.
  [[nodiscard]] const std::string& TempPath() const { return temp_; }

 private:
  std::string path_;
  mode_t mode_;
  TFlush flush_;
  std::string temp_;
  int fd_ = -1;
};

// Reads the whole file into `out`. False (and `out` empty) when it cannot be
// opened or read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out);
// The same, giving the operating system's error number in `error` (0 on
// success), so a caller can tell a missing file (ENOENT) from an unreadable one.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out, int& error);

}  // namespace orv
