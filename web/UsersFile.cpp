/*
 * Reads and writes session entries as INI-style text, one bracketed section per id. Sections sit
 * in a list in the order they were added, and an index maps each live id to its position there.
 * Erasing takes the id out of the index at once but leaves a dead section in the list, which
 * lookups can't reach and writing skips. Compaction later drops the dead ones and renumbers the
 * index.
 */
#include "web/UsersFile.h"

#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"

namespace orv {

namespace {

// Text that does not parse as a date gives 0; the text itself stays in the entry and is written
// back unchanged.
double ReadBack(const std::string& lastAccess) {
  TDateTime t = 0;
  return StrToDateTime(lastAccess, t) ? t : 0;
}

}  // namespace

void TUsersFile::LoadFromText(std::string_view text) {
  sections_.clear();
  index_.clear();
  erased_ = 0;
  Section* current = nullptr;
  // Within a section the first value of a key wins, even an empty one: "User=" followed by
  // "User=bob" leaves the user empty.
  bool seenUser = false, seenPass = false, seenLast = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view id =
          close == std::string_view::npos ? std::string_view() : Trim(line.substr(1, close - 1));
      // A header without "]" or with a blank id leaves no current section, so the keys below it
      // are dropped instead of landing in the section before.
      current = nullptr;
      if (id.empty()) continue;
      auto it = index_.find(std::string(id));
      if (it == index_.end()) {
        it = index_.emplace(std::string(id), sections_.size()).first;
        sections_.push_back(Section{std::string(id), {}, true});
        seenUser = seenPass = seenLast = false;
      } else {
        // A repeated section only adds keys the first one lacks.
        const TUsersEntry& e = sections_[it->second].entry;
        seenUser = !e.user.empty();
        seenPass = !e.pass.empty();
        seenLast = !e.lastAccess.empty();
      }
      current = &sections_[it->second];
      continue;
    }
    const size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    // Only the first "=" splits the line, so "Pass=ab==" keeps "ab==".
    const std::string value(Trim(line.substr(eq + 1)));
    if (SameText(key, "User") && !seenUser) {
      current->entry.user = value;
      seenUser = true;
    } else if (SameText(key, "Pass") && !seenPass) {
      current->entry.pass = value;
      seenPass = true;
    } else if (SameText(key, "LastAccess") && !seenLast) {
      current->entry.lastAccess = value;
      seenLast = true;
    }
  }
  // Done after the loop because a repeated section may still supply a missing LastAccess.
  for (Section& section : sections_)
    section.entry.lastAccessTime = ReadBack(section.entry.lastAccess);
}

std::string TUsersFile::ToText() const {
  std::string text;
  text.reserve(sections_.size() * 128);
  bool first = true;
  // Values never hold a line break: they are user names, stored passwords
  // and dates, and a user name with one is written without it.
  auto value = [](const std::string& v) {
    std::string out;
    for (char c : v)
      if (c != '\r' && c != '\n') out += c;
    return out;
  };
  for (const Section& s : sections_) {
    if (!s.live) continue;
    if (!first) text += "\r\n";
    first = false;
    text += "[" + s.id + "]\r\n";
    text += "User=" + value(s.entry.user) + "\r\n";
    text += "Pass=" + value(s.entry.pass) + "\r\n";
    text += "LastAccess=" + value(s.entry.lastAccess) + "\r\n";
  }
  return text;
}

// The pointer goes into the list: a Put of a new id, a compacting Erase or another load can
// invalidate it.
const TUsersEntry* TUsersFile::Find(std::string_view id) const {
  auto it = index_.find(std::string(id));
  return it == index_.end() ? nullptr : &sections_[it->second].entry;
}

void TUsersFile::Put(const std::string& id, TUsersEntry entry) {
  // The time is derived from the text here, whatever the caller had set.
  entry.lastAccessTime = ReadBack(entry.lastAccess);
  auto it = index_.find(id);
  if (it != index_.end()) {
    sections_[it->second].entry = std::move(entry);
    return;
  }
  index_.emplace(id, sections_.size());
  sections_.push_back(Section{id, std::move(entry), true});
}

// Dead sections count in the list's size: with 200 sections the 101st erase compacts, with 100 the
// 65th.
void TUsersFile::Erase(std::string_view id) {
  auto it = index_.find(std::string(id));
  if (it == index_.end()) return;
  sections_[it->second].live = false;
  index_.erase(it);
  // Erased sections are dropped in one pass once they are many, so erasing
  // many sessions costs linear time, not quadratic.
  if (++erased_ > 64 && erased_ > sections_.size() / 2) Compact();
}

void TUsersFile::Compact() {
  std::vector<Section> kept;
  kept.reserve(index_.size());
  for (Section& s : sections_)
    if (s.live) kept.push_back(std::move(s));
  sections_ = std::move(kept);
  // Survivors have moved to lower positions, so every old index value may be wrong.
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(sections_[i].id, i);
  erased_ = 0;
}

std::vector<std::string> TUsersFile::Ids() const {
  std::vector<std::string> ids;
  ids.reserve(index_.size());
  for (const Section& s : sections_)
    if (s.live) ids.push_back(s.id);
  return ids;
}

}  // namespace orv
