/*
 * Holds an INI text in memory as sections and key-value pairs in file order, and provides the lock
 * that keeps threads and processes from overwriting each other's changes. Loading parses the text
 * once; reads and writes then work on the lists, matching names without regard to case, and Save
 * replaces the whole file. Comments, blank lines and lines that do not parse are not kept, so a
 * load followed by a save drops them. Neither loading nor saving takes the lock: a caller that
 * loads, changes and saves must hold one exclusive TFileLock around all three.
 */
#include "base/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"

namespace orv {

namespace {

// Accepts only names that LoadFromText would read back unchanged: a "]" would end the header
// early, and outer spaces would be trimmed away.
bool IsValidSectionName(std::string_view name) {
  return !name.empty() && Trim(name).size() == name.size() &&
         name.find_first_of("]\r\n") == std::string_view::npos;
}

// Refuses what would read back as something else: "[" in front makes a header, ";" a comment, and
// the key "a=b" with value "c" would return as key "a" with value "b=c".
bool IsValidKey(std::string_view key) {
  return !key.empty() && Trim(key).size() == key.size() && key.front() != '[' &&
         key.front() != ';' && key.find_first_of("=\r\n") == std::string_view::npos;
}

// A line break in a value would start a new line in the file, which could pass for another key or
// section. Breaks are dropped, not replaced; spaces at the ends stay here but are trimmed by the
// next load.
std::string WithoutLineBreaks(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal with an optional sign, or "0x" followed by hexadecimal digits.
std::optional<int> ParseInteger(std::string_view s) {
  s = Trim(s);
  long long value = 0;
  // A sign goes with decimal only: "-0x10" falls through to the decimal loop and fails at the "x".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (char c : s.substr(2)) {
      int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + d;
      // Tested after each digit, so value cannot overflow however long the text is. "0x7FFFFFFF"
      // is the largest accepted; "0xFFFFFFFF" gives none, not -1.
      if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(value);
  }
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Lets one more than INT_MAX through, so that "-2147483648" reaches the sign step; without a
    // minus the range check below refuses it.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

void TIniFile::LoadFromText(std::string_view text) {
  sections_.clear();
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));  // also drops a CR
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name =
          close == std::string_view::npos ? std::string_view() : Trim(line.substr(1, close - 1));
      if (name.empty()) {
        current = nullptr;  // garbage header: its keys have no section to go to
        continue;
      }
      // A header that appears again, in whatever case, continues the earlier section, so names
      // stay unique in the list.
      current = FindSection(name);
      if (current == nullptr) {
        sections_.push_back(Section{std::string(name), {}});
        // Taken after push_back, which may move the sections and leave older pointers dangling.
        current = &sections_.back();
      }
      continue;
    }
    // The first "=" splits the line, so a value may contain more of them: "a=b=c" is key "a" with
    // value "b=c".
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // The first of several equal keys wins; later ones are dropped.
    bool seen = std::any_of(current->keys.begin(), current->keys.end(),
                            [&](const auto& kv) { return SameText(kv.first, key); });
    if (!seen) current->keys.emplace_back(std::string(key), std::string(Trim(line.substr(eq + 1))));
  }
}

int TIniFile::LoadFromFile(const std::string& path) {
  std::string text;
  int error = 0;
  if (!ReadWholeFile(path, text, error)) {
    // After a failed read the object is empty, not left with what it held before.
    sections_.clear();
    return error;
  }
  // Files are written in UTF-8; one that is not well-formed UTF-8 was
  // written before, in latin1.
  LoadFromText(Utf8OrLatin1(text));
  return 0;
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (SameText(s.name, name)) return &s;
  }
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
  // The cast is sound because this overload runs only on a non-const object. The pointer is good
  // until a section is added or erased.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

const std::string* TIniFile::FindValue(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  for (const auto& kv : s->keys) {
    if (SameText(kv.first, key)) return &kv.second;
  }
  return nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindValue(section, key) != nullptr;
}

std::vector<std::string> TIniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> TIniFile::SectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section)) {
    for (const auto& kv : s->keys) keys.push_back(kv.first);
  }
  return keys;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const std::string* value = FindValue(section, key);
  return value != nullptr ? *value : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const std::string* value = FindValue(section, key);
  if (value == nullptr) return def;
  // Text that is no number, or one out of int's range, gives def just as a missing key does.
  return ParseInteger(*value).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  const std::string* value = FindValue(section, key);
  if (value == nullptr) return def;
  std::optional<int> n = ParseInteger(*value);
  // Only numbers count: "2" is true, while "yes" or an empty value gives def.
  return n ? *n != 0 : def;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A refused name changes nothing, and the caller learns of it only from the result.
  if (!IsValidSectionName(section) || !IsValidKey(key)) return false;
  Section* s = FindSection(section);
  if (s == nullptr) {
    sections_.push_back(Section{std::string(section), {}});
    s = &sections_.back();
  }
  for (auto& kv : s->keys) {
    if (SameText(kv.first, key)) {
      kv.second = WithoutLineBreaks(value);
      return true;
    }
  }
  s->keys.emplace_back(std::string(key), WithoutLineBreaks(value));
  return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, long long value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
  std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (Section* s = FindSection(section)) {
    // The section stays even when its last key goes, so SectionExists still finds it.
    std::erase_if(s->keys, [&](const auto& kv) { return SameText(kv.first, key); });
  }
}

std::string TIniFile::ToText() const {
  std::string text;
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += "[" + sections_[i].name + "]\r\n";
    for (const auto& [key, value] : sections_[i].keys) text += key + "=" + value + "\r\n";
  }
  return text;
}

int TIniFile::Save(const std::string& path, mode_t mode) const {
  // The replaced file's permission bits are not carried over; the new one gets mode.
  return WriteFileAtomically(path, ToText(), mode);
}

// ---------------------------------------------------------------------------

namespace {

// One entry for each path this thread has locked. The outermost TFileLock owns the descriptor;
// nested ones only borrow it.
struct HeldFileLock {
  std::string path;
  int fd = -1;
  bool exclusive = false;
};

// The file locks this thread holds, so nested holds reuse the outer one: a
// second descriptor's lock would wait for this very thread.
thread_local std::vector<HeldFileLock> tHeldFileLocks;

HeldFileLock* FindHeld(const std::string& path) {
  // Paths are compared as text, so nested holds must spell the path alike: another spelling would
  // open a second descriptor and wait for its own thread.
  for (HeldFileLock& h : tHeldFileLocks) {
    if (h.path == path) return &h;
  }
  return nullptr;
}

// A POSIX record lock on the whole side file, of the open file description
// (as flock's, so a second descriptor of this process waits for the first):
// record locks reach the other machines of a shared file system (NFS's lock
// manager), where flock may lock for one machine only.
int Flock(int fd, int op) {
  struct flock lock {};
  lock.l_type = op == LOCK_EX ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however the file grows
  // Waits without a time limit; a signal only restarts the wait.
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

// The lock sits on a side file because Save renames a new file over the path: a lock on the file
// itself would stay with the replaced one.
TFileLock::TFileLock(std::string path, Mode mode) : lockPath_(std::move(path) + ".lock") {
  const bool exclusive = mode == Mode::kExclusive;
  if (HeldFileLock* held = FindHeld(lockPath_)) {
    nested_ = true;
    locked_ = true;
    // A nested hold needs work only when it wants more than the outer one has; a shared hold
    // inside an exclusive one is already covered.
    if (exclusive && !held->exclusive) {
      // The lock converts in place; the outer reader gets its
      // shared hold back when this one ends.
      error_ = Flock(held->fd, LOCK_EX);
      locked_ = error_ == 0;
      upgraded_ = locked_;
      if (upgraded_) held->exclusive = true;
    }
    return;
  }
  // Opened for both because a shared lock needs read access and an exclusive one write access, and
  // an upgrade uses the same descriptor. Close-on-exec matters too: a copy kept by a started
  // program would keep the lock held.
  int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  error_ = Flock(fd, exclusive ? LOCK_EX : LOCK_SH);
  if (error_ != 0) {
    ::close(fd);
    return;
  }
  // Recorded only once the lock is obtained, so each entry stands for a lock really held.
  tHeldFileLocks.push_back(HeldFileLock{lockPath_, fd, exclusive});
  locked_ = true;
}

TFileLock::~TFileLock() {
  // The list belongs to the thread, so a lock must be destroyed on the thread that made it, and
  // nested ones before the outer one.
  HeldFileLock* held = FindHeld(lockPath_);
  if (held == nullptr) return;
  if (nested_) {
    if (upgraded_) {
      (void)Flock(held->fd, LOCK_SH);
      // Cleared so that a later exclusive hold inside the same outer reader upgrades again.
      held->exclusive = false;
    }
    return;
  }
  // A lock that was never obtained owns no entry; one found here belongs to a later TFileLock on
  // the same path and must stay open.
  if (!locked_) return;
  ::close(held->fd);  // closing the only descriptor releases the lock
  std::erase_if(tHeldFileLocks, [&](const HeldFileLock& h) { return h.path == lockPath_; });
}

}  // namespace orv
