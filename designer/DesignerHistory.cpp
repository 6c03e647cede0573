/*
 * Keeps earlier texts of a session's working copy as files, with an index that lists the undo and
 * redo stacks, each oldest first. KeepBefore stores the text a change replaces, while Undo and
 * Redo put the newest version of one stack in place and move the current text to the other. Stacks
 * are not held between calls: each operation reads the index afresh, and those that change it take
 * the lock first. A version file is written before the index that names it. Damage empties the
 * whole history and sets reset_, while a failed write is reported through error_.
 */
#include "designer/DesignerHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/IniFile.h"
#include "model/ReportFileFormat.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

constexpr std::string_view kFolderName = "history/";
constexpr std::string_view kIndexName = "index";
constexpr std::string_view kLockName = "index.lock";
constexpr std::string_view kMagic = "orvandel-history 1";
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// The history's own files are not flushed to disk: a crash may lose them,
// and a lost or damaged one is noticed (the index's form, a version's size
// and hash) and resets the history. The working copy is always flushed.
constexpr TFlush kHistoryFlush = TFlush::kNone;

// Enough to tell a damaged version file from the one kept, eight bytes a
// step (the versions are whole working copies, hashed on every change).
std::uint64_t Hash(std::string_view text) {
  // The result is stored in the index, so changing this arithmetic makes the versions already kept
  // fail ReadVersion and resets their history.
  std::uint64_t hash = 14695981039346656037ull ^ text.size();
  size_t at = 0;
  // A text of 20 bytes takes two steps here and four in the byte loop below. The copy through
  // memcpy is needed because the text may start at an unaligned address.
  for (; at + sizeof(std::uint64_t) <= text.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  for (; at < text.size(); ++at)
    hash = (hash ^ static_cast<unsigned char>(text[at])) * 1099511628211ull;
  return hash;
}

// The next space-separated word of `line`, taken off its front.
std::string_view NextWord(std::string_view& line) {
  // Without a space the whole rest is the word and the line becomes empty. Two spaces in a row
  // give an empty word, which ParseNumber refuses.
  const size_t end = line.find(' ');
  std::string_view word = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return word;
}

bool ParseNumber(std::string_view word, std::uint64_t& value, int base = 10) {
  if (word.empty()) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  // The whole word must be the number: "12x" fails here, and so does a value too large for 64
  // bits.
  return ec == std::errc() && end == word.data() + word.size();
}

std::string NumberText(std::uint64_t value, int base = 10) {
  // Room for the 20 digits a 64-bit value can have in base 10, or 16 in base 16; a base as low as
  // 2 would not fit.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  return std::string(buffer, result.ptr);
}

// The names in a folder; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
  // Collected in full before returning, so callers can delete files without changing a folder that
  // is still being read.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

// Only composes the paths and touches no file: the designer page makes one even for an empty
// session folder and checks that before asking it anything.
TDesignerHistory::TDesignerHistory(std::string sessionFolder)
    : folder_(std::string(sessionFolder).append(kFolderName)),
      workingCopy_(std::string(sessionFolder).append(kWorkingCopyName)) {}

// Serial 12 gives "v12.xml" in the history folder. SaveIndex finds leftover versions by this "v"
// and ".xml" form, so both must change together.
std::string TDesignerHistory::VersionPath(std::uint64_t serial) const {
  return folder_ + "v" + NumberText(serial) + ".xml";
}

void TDesignerHistory::Fail(int error) {
  error_ = TStatus(kErrSave, std::system_category().message(error));
}

bool TDesignerHistory::MakeFolder() const {
  if (::mkdir(folder_.c_str(), kFolderMode) == 0) return true;
  struct stat st {};
  // errno is tested before lstat can overwrite it. As lstat does not follow links, a link in the
  // folder's place is refused.
  if (errno != EEXIST || ::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & 07777) == kFolderMode || ::chmod(folder_.c_str(), kFolderMode) == 0;
}

bool TDesignerHistory::LoadIndex(TIndex& index) const {
  index = TIndex();
  std::string text;
  int error = 0;
  // A missing index is an empty history and succeeds; any other read error counts as damage, like
  // a malformed index.
  if (!ReadWholeFile(folder_ + std::string(kIndexName), text, error)) return error == ENOENT;
  if (!text.ends_with('\n')) return false;  // empty or cut short

  std::vector<std::string_view> lines;
  for (std::string_view rest = text; !rest.empty();) {
    // The check for a final newline guarantees a match here; without it, npos + 1 would be 0 and
    // the loop would not advance.
    const size_t end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  if (lines.size() < 2 || lines[0] != kMagic) return false;
  std::string_view next = lines[1];
  if (NextWord(next) != "next" || !ParseNumber(next, index.next) || index.next == 0) return false;

  std::set<std::uint64_t> serials;
  for (size_t i = 2; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const std::string_view kind = NextWord(line);
    TEntry entry;
    // In "undo 3 5120 9f0c" the serial is 3, the size 5120 and the hash 9f0c in base 16. The hash
    // takes all that remains of the line, so an extra word fails.
    if (!ParseNumber(NextWord(line), entry.serial) || !ParseNumber(NextWord(line), entry.size) ||
        !ParseNumber(line, entry.hash, 16))
      return false;
    // Redo steps follow the undo steps; every serial is unique and given out.
    if (kind == "undo" && index.redo.empty()) {
      index.undo.push_back(entry);
    } else if (kind == "redo") {
      index.redo.push_back(entry);
    } else {
      return false;
    }
    // A serial at or above next would later be given out again and its file overwritten; a
    // repeated one would have two steps share a file.
    if (entry.serial >= index.next || !serials.insert(entry.serial).second) return false;
  }
  // KeepBefore trims the undo steps with redo empty, and Step moves one entry across, so a written
  // index stays within the limit.
  return index.undo.size() + index.redo.size() <= static_cast<size_t>(kLimit);
}

int TDesignerHistory::SaveIndex(const TIndex& index) {
  std::string text = std::string(kMagic) + "\nnext " + NumberText(index.next) + "\n";
  std::set<std::string> kept;
  for (const auto* stack : {&index.undo, &index.redo}) {
    for (const TEntry& entry : *stack) {
      text += (stack == &index.undo ? "undo " : "redo ") + NumberText(entry.serial) + " " +
              NumberText(entry.size) + " " + NumberText(entry.hash, 16) + "\n";
      kept.insert(fs::path(VersionPath(entry.serial)).filename().string());
    }
  }
  // Nothing is deleted until the new index is in place: if this write fails, the versions named by
  // the old index are still there.
  if (int rc =
          WriteFileAtomically(folder_ + std::string(kIndexName), text, kFileMode, kHistoryFlush);
      rc != 0)
    return rc;

  // Versions dropped by this change, or left by an interrupted one.
  std::error_code ec;
  // A file that cannot be removed is passed over and tried again at the next save.
  for (const std::string& name : NamesIn(folder_)) {
    if (name.starts_with("v") && name.ends_with(".xml") && !kept.count(name))
      fs::remove(folder_ + name, ec);
  }
  return 0;
}

bool TDesignerHistory::ReadVersion(const TEntry& entry, std::string& text) const {
  // The size is compared before hashing, so a version cut short is refused cheaply.
  return ReadWholeFile(VersionPath(entry.serial), text) && text.size() == entry.size &&
         Hash(text) == entry.hash;
}

void TDesignerHistory::Clear() {
  std::error_code ec;
  fs::remove(folder_ + std::string(kIndexName), ec);  // first: from here on the history is empty
  for (const std::string& name : NamesIn(folder_)) {
    // The callers hold the lock while this runs, so its file stays: another process could
    // otherwise lock a new file of the same name.
    if (name != kLockName) fs::remove_all(folder_ + name, ec);
  }
}

bool TDesignerHistory::IsLastKept(const TIndex& index, const TEntry& entry,
                                  std::string_view text) const {
  if (index.undo.empty()) return false;
  const TEntry& last = index.undo.back();
  std::string lastText;
  // The hash only narrows the search; the texts themselves decide. The serials are not compared,
  // as they always differ.
  return last.size == entry.size && last.hash == entry.hash && ReadVersion(last, lastText) &&
         lastText == text;
}

bool TDesignerHistory::KeepBefore(std::string_view previous, std::string_view next) {
  error_.Clear();
  reset_ = false;
  if (previous.empty() || previous == next || !MakeFolder()) return false;
  TFileLock lock(folder_ + std::string(kIndexName), TFileLock::Mode::kExclusive);
  TIndex index;
  if (!LoadIndex(index)) {
    // The history starts over within this call, so the current change still gets its undo step.
    Clear();
    reset_ = true;
    index = TIndex();
  }

  const TEntry entry{index.next, previous.size(), Hash(previous)};
  bool kept = false;
  // The same text can come twice, for instance when the working copy could not be written after
  // its version was kept. A second entry would make one Undo appear to do nothing.
  if (!IsLastKept(index, entry, previous)) {
    if (int rc = WriteFileAtomically(VersionPath(entry.serial), previous, kFileMode, kHistoryFlush);
        rc != 0) {
      Fail(rc);
      return false;
    }
    index.undo.push_back(entry);
    ++index.next;
    kept = true;
  }
  // Cleared even when no version was added, since the redo steps follow from a text that is now
  // being changed.
  index.redo.clear();
  if (index.undo.size() > static_cast<size_t>(kLimit))
    index.undo.erase(index.undo.begin(), index.undo.end() - kLimit);
  // On failure the old index stays and next is not advanced on disk, so the following change
  // reuses the serial and overwrites the unlisted file.
  if (int rc = SaveIndex(index); rc != 0) {
    Fail(rc);
    return false;
  }
  return kept;
}

// With undo steps A, B and a working copy C, Undo puts B in place and leaves undo A and redo C;
// Redo then puts C back and returns B to the undo steps.
bool TDesignerHistory::Step(bool undo) {
  error_.Clear();
  reset_ = false;
  if (!IsFolder(folder_)) return false;
  TFileLock lock(folder_ + std::string(kIndexName), TFileLock::Mode::kExclusive);
  TIndex index;
  if (!LoadIndex(index)) {
    Clear();
    reset_ = true;
    return false;
  }
  std::vector<TEntry>& from = undo ? index.undo : index.redo;
  std::vector<TEntry>& to = undo ? index.redo : index.undo;

  std::string current;
  if (from.empty() || !ReadWholeFile(workingCopy_, current)) return false;
  std::string earlier;
  // Checked before anything is written, so a damaged version costs the history but leaves the
  // working copy as it was.
  if (!ReadVersion(from.back(), earlier)) {
    Clear();
    reset_ = true;
    return false;
  }

  const TEntry saved{index.next, current.size(), Hash(current)};
  const std::string savedPath = VersionPath(saved.serial);
  // The current text must be kept before the working copy is overwritten, or the opposite step
  // would have nothing to return to.
  if (int rc = WriteFileAtomically(savedPath, current, kFileMode, kHistoryFlush); rc != 0) {
    Fail(rc);
    return false;
  }
  if (int rc = WriteFileAtomically(workingCopy_, earlier, kFileMode); rc != 0) {
    ::unlink(savedPath.c_str());
    Fail(rc);
    return false;
  }
  from.pop_back();
  to.push_back(saved);
  ++index.next;
  // SaveIndex fails only before it deletes anything, so the version popped above still has its
  // file and the old index remains usable.
  if (int rc = SaveIndex(index); rc != 0) {
    // The index still names the old stacks, so the working copy goes back to match.
    (void)WriteFileAtomically(workingCopy_, current, kFileMode);
    ::unlink(savedPath.c_str());
    Fail(rc);
    return false;
  }
  return true;
}

bool TDesignerHistory::Undo() { return Step(true); }

bool TDesignerHistory::Redo() { return Step(false); }

void TDesignerHistory::Reset() {
  error_.Clear();
  // Without a folder there is nothing to forget, and no lock is taken in a folder that does not
  // exist.
  if (!IsFolder(folder_)) return;
  TFileLock lock(folder_ + std::string(kIndexName), TFileLock::Mode::kExclusive);
  Clear();
}

// A damaged index counts as nothing to undo and is left for the next change or step to clear. The
// version file itself is not checked, so Undo may still find it damaged.
bool TDesignerHistory::CanUndo() const {
  TIndex index;
  return LoadIndex(index) && !index.undo.empty();
}

bool TDesignerHistory::CanRedo() const {
  TIndex index;
  return LoadIndex(index) && !index.redo.empty();
}

}  // namespace orv
