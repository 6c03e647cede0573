// The users file "users.ini": one section per session, named by the session
// id, with the keys "User", "Pass" and "LastAccess" (an initialisation file of
// the settings file's kind). Unlike the settings file, section names are
// session ids and compared exactly: an id that differs only in letter case is
// another id. Sections are found by hash; the file keeps the order of its
// sections, new ones at the end.
//
// Sessions are kept one file each now (SessionStore); TUsersFile reads the
// users file of an older installation once, when its sessions are moved
// into such files, under the file's advisory lock. It does no locking of
// its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv {

struct TUsersEntry {
  std::string user;
  std::string pass;        // the stored (encrypted, text-stage) password
  std::string lastAccess;  // as written: short date and long time
  // lastAccess read back; 0 when absent or unreadable. Kept by TUsersFile.
  double lastAccessTime = 0;
};

class TUsersFile {
 public:
  // Replaces the contents with the parsed text. Lines as in an initialisation
  // file; keys compared without regard to case, a repeated key keeps its
  // first value; a repeated section is merged into the first.
  void LoadFromText(std::string_view text);
  [[nodiscard]] std::string ToText() const;

  [[nodiscard]] const TUsersEntry* Find(std::string_view id) const;
  // Sets the section, appending it when new.
  void Put(const std::string& id, TUsersEntry entry);
  void Erase(std::string_view id);
  // Erases every section for which drop(id, entry) is true.
  template <typename F>
  void EraseIf(F drop) {
    std::vector<std::string> ids;
    for (const Section& s : sections_)
      if (s.live && drop(s.id, s.entry)) ids.push_back(s.id);
    for (const std::string& id : ids) Erase(id);
  }
  [[nodiscard]] size_t Count() const { return index_.size(); }
  // The ids in file order.
  [[nodiscard]] std::vector<std::string> Ids() const;

 private:
  struct Section {
    std::string id;
    TUsersEntry entry;
    bool live = true;  // false once erased; dropped when the list is compacted
  };
  void Compact();

  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t> index_;  // id -> position in sections_
  size_t erased_ = 0;
};

}  // namespace orv
