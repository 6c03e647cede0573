// Initialisation files with sections and keys, held in memory.
//
// Text form: "[Section]" lines open sections, "Key=Value" lines follow. Names
// of sections and keys are compared without regard to case; sections and keys
// keep the order of the file, new ones are appended. Reading is tolerant: CR LF
// or LF line ends, blank lines, ";" comments, lines without "=" and keys before
// the first section are skipped (and not written back); a repeated section is
// merged into the first, a repeated key keeps its first value. Keys and values
// are trimmed of surrounding spaces. Written text uses CR LF and UTF-8; a
// file that is not well-formed UTF-8 is read as latin1 (Windows-1252), as
// files were written before.
//
// TIniFile does no locking of its own; callers that share a file hold the
// settings lock and a TFileLock around a load-change-save cycle.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv {

class TIniFile {
 public:
  TIniFile() = default;

  // Replaces the contents with the parsed text.
  void LoadFromText(std::string_view text);
  // Replaces the contents with the file's (UTF-8, or latin1 when it is not
  // well-formed UTF-8); a missing or unreadable file loads
  // as empty. Returns 0 or the error number of the read (ENOENT when missing),
  // so that a read-modify-write can refuse to overwrite a file it could not read.
  int LoadFromFile(const std::string& path);

  [[nodiscard]] bool SectionExists(std::string_view section) const;
  [[nodiscard]] bool ValueExists(std::string_view section, std::string_view key) const;
  // Names in file order.
  [[nodiscard]] std::vector<std::string> SectionNames() const;
  [[nodiscard]] std::vector<std::string> SectionKeys(std::string_view section) const;

  [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                       std::string_view def) const;
  // Decimal, or hexadecimal after "0x"; anything else (or out of range) gives def.
  [[nodiscard]] int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // A number other than 0 is true, 0 is false; anything else gives def.
  [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets the value, creating the section and key at the end when missing. CR
  // and LF are removed from values so a value cannot start a line of its own.
  // False (nothing written) for a name the text form cannot hold: an empty
  // name, one with surrounding spaces, CR or LF, a key with "=" or starting
  // with "[" or ";", a section with "]".
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, long long value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);  // "1" / "0"

  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  void Clear() { sections_.clear(); }

  [[nodiscard]] std::string ToText() const;
  // Writes ToText() atomically (WriteFileAtomically). Returns 0 or the error number.
  [[nodiscard]] int Save(const std::string& path, mode_t mode = 0600) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };

  [[nodiscard]] const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  [[nodiscard]] const std::string* FindValue(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
};

// An advisory lock (a POSIX record lock of the open file, F_OFD_SETLKW) on
// the side file "<path>.lock", held for the
// object's lifetime, so that server processes sharing a home folder serialise
// their use of one file. The side file is locked rather than the file itself
// because an atomic save replaces the file's inode.
//
// Within one thread the lock nests: a second TFileLock on the same path reuses
// the outer hold (an exclusive request inside a shared hold upgrades it until
// the inner one ends), so a nested reader cannot deadlock against its own
// thread. Between threads it behaves as a readers-writer lock. Take it after
// the settings lock, never before.
class TFileLock {
 public:
  enum class Mode { kShared, kExclusive };

  TFileLock(std::string path, Mode mode);
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // False when the side file could not be opened or locked (for example its
  // folder is missing); the caller goes on unlocked and its own file access
  // reports the failure.
  [[nodiscard]] bool Locked() const { return locked_; }
  [[nodiscard]] int Error() const { return error_; }

 private:
  std::string lockPath_;
  bool locked_ = false;
  bool nested_ = false;    // reused an outer hold of this thread
  bool upgraded_ = false;  // turned the outer shared hold exclusive
  int error_ = 0;
};

}  // namespace orv
