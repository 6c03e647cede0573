/*
 * Reads a database's tables and columns from the server once, flattens them into strings, and
 * answers later questions by scanning those strings. A table's position in tableNames_ is its
 * number, and that number, written with four digits, starts its field and key entries.
 * LoadFromServer writes the entries; the look-ups turn a table name into its number, match on that
 * prefix and let ParseEntry take the rest apart. A load must come first, since before it the
 * vectors are empty and look-ups report nothing found.
 */
#include "db/ReportDictionary.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

// Table numbers are written with four digits, so no more tables fit.
constexpr int kMaxTables = 10000;
// Must agree with the "%04d" in TableNumberText, because readers cut this many characters off an
// entry. The fixed width also keeps prefix matches exact: "0001" never matches an entry of table
// 10, which starts with "0010".
constexpr size_t kNumberWidth = 4;

struct TTypeName {
  std::string_view name;
  int code;
};

// Several server names share one code, so a code does not lead back to the name: "bigint",
// "decimal" and "double" all give ftFloat. Names are compared exactly, so they must stand here in
// lower case, as the server writes them.
constexpr TTypeName kTypeNames[] = {
    {"unknown", ftUnknown},  {"char", ftString},       {"varchar", ftString},
    {"enum", ftString},      {"smallint", ftSmallint}, {"bit", ftSmallint},
    {"tinyint", ftSmallint}, {"int", ftInteger},       {"mediumint", ftInteger},
    {"year", ftInteger},     {"float", ftFloat},       {"decimal", ftFloat},
    {"bigint", ftFloat},     {"double", ftFloat},      {"date", ftDate},
    {"time", ftTime},        {"datetime", ftDateTime}, {"timestamp", ftDateTime},
    {"binary", ftVarBytes},  {"blob", ftBlob},         {"tinyblob", ftBlob},
    {"mediumblob", ftBlob},  {"longblob", ftBlob},     {"tinytext", ftMemo},
    {"text", ftMemo},        {"mediumtext", ftMemo},   {"longtext", ftMemo},
    {"set", ftArray},
};

// A whole number in decimal, or -1.
int WholeNumberOr(std::string_view text, int fallback) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be digits that fit an int. "10" gives 10, while "10x", an empty text or
  // the "'a'" of an enum gives the fallback.
  return (text.empty() || ec != std::errc() || ptr != end) ? fallback : value;
}

// The entry's field name: the text between the table number and the first ",".
std::string_view EntryFieldName(std::string_view entry) {
  // The min keeps substr from throwing on an entry shorter than the number.
  // "0007price,decimal,10,2" gives "price".
  std::string_view rest = entry.substr(std::min(entry.size(), kNumberWidth));
  return rest.substr(0, rest.find(','));
}

}  // namespace

int FieldTypeCode(std::string_view typeName) {
  for (const TTypeName& t : kTypeNames) {
    if (t.name == typeName) return t.code;
  }
  return ftUnknown;
}

void SplitTypeText(std::string_view typeText, std::string& typeName, std::string& size,
                   std::string& decimals) {
  size.clear();
  decimals.clear();
  // The name ends at "(" or at the first space: "double unsigned" is a double.
  size_t open = typeText.find('(');
  // For "int(10) unsigned" the "(" at 3 comes before the space at 7, so the name is "int" and the
  // size is still read. With no "(" and no space both are npos and the whole text is the name.
  size_t nameEnd = std::min(open, typeText.find(' '));
  typeName = std::string(typeText.substr(0, nameEnd));
  if (open == std::string_view::npos || nameEnd < open) return;
  std::string_view inner = typeText.substr(open + 1);
  inner = inner.substr(0, inner.find(')'));
  // Only the first comma splits, so "enum('a','b','c')" leaves "'a'" as size and "'b','c'" as
  // decimals. ParseEntry later turns such texts into -1.
  size_t comma = inner.find(',');
  if (comma == std::string_view::npos) {
    size = std::string(inner);
  } else {
    size = std::string(inner.substr(0, comma));
    decimals = std::string(inner.substr(comma + 1));
  }
}

TDictionary::TDictionary() { connection_.reuse = true; }

std::string TDictionary::TableNumberText(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", number);
  return text;
}

const TStatus& TDictionary::LoadFromServer(const std::string& database, const std::string& user,
                                           int port, const std::string& protocol,
                                           const std::string& host, const std::string& password,
                                           const TConnectionSecurity& security) {
  connection_.Disconnect();
  connection_.Configure(database, user, password, host, port, protocol, security);
  status_ = connection_.Connect();
  if (!status_) return status_;

  // Cleared only once the connection stands; doing it earlier would lose the old content on a
  // failed connect.
  TableCount = 0;
  Loaded = false;
  tableNames_.clear();
  fieldEntries_.clear();
  keyEntries_.clear();

  // The lambda returns its status by value, so the result outlives the query it may come from. It
  // also ends the query's life before the Disconnect below.
  status_ = [&]() -> TStatus {
    std::vector<std::string> names;
    if (const TStatus& listed = connection_.GetTableNames(names); !listed) return listed;
    // Numbers run from 0 to 9999. Tables beyond that are dropped here, and TableCount counts what
    // is kept.
    if (names.size() > static_cast<size_t>(kMaxTables)) names.resize(kMaxTables);
    TableCount = static_cast<int>(names.size());
    // Every column of the database in one query rather than one query per
    // table: the designer loads the dictionary on every request, and the
    // round trips per table dominated it. The catalogue gives the same type
    // and key texts as "show columns".
    TDBQuery query(connection_);
    query.readOnly = true;
    query.sql =
        "select TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, COLUMN_KEY from information_schema.COLUMNS "
        "where TABLE_SCHEMA = database() order by TABLE_NAME, ORDINAL_POSITION;";
    if (const TStatus& opened = query.Open(); !opened) return opened;
    struct TColumn {
      std::string field, type, key;
    };
    std::unordered_map<std::string, std::vector<TColumn>> columns;
    for (; !query.Eof(); query.Next()) {
      // Rows arrive in ordinal order, so each table's vector keeps its columns in that order. The
      // map's own order does not matter, as the loop below follows names.
      columns[query.AsString(0)].push_back(
          {query.AsString(1), query.AsString(2), query.AsString(3)});
    }
    std::string typeName, size, decimals;
    for (std::string& table : names) {
      // Taken before the push_back, so the number equals the index the table is about to get. The
      // look-up in columns must likewise come before the name is moved away.
      const std::string number = TableNumberText(static_cast<int>(tableNames_.size()));
      const auto found = columns.find(table);
      tableNames_.push_back(std::move(table));
      // A table without catalogue rows keeps its name and number and simply has no entries, so the
      // numbers after it stay right.
      if (found == columns.end()) continue;
      for (const TColumn& column : found->second) {
        // The entry format separates its parts with ",", so such a name
        // would be read back as a different field.
        if (column.field.find(',') != std::string::npos) continue;
        SplitTypeText(column.type, typeName, size, decimals);
        std::string entry = number;
        // Empty parts keep their commas so that positions stay fixed: a plain "int" column id of
        // table 7 becomes "0007id,int,,".
        entry.append(column.field).append(",").append(typeName).append(",");
        entry.append(size).append(",").append(decimals);
        fieldEntries_.push_back(std::move(entry));
        // The server leaves the key text empty for a column in no key. Otherwise the entry reads
        // like "0007id,PRI".
        if (!column.key.empty()) {
          std::string key = number;
          key.append(column.field).append(",").append(column.key);
          keyEntries_.push_back(std::move(key));
        }
      }
    }
    return {};
  }();

  Loaded = TableCount > 0;
  connection_.Disconnect();
  return status_;
}

// The first match wins, and its index is also the table number used in the entries.
int TDictionary::TableIndex(std::string_view table) const {
  for (size_t i = 0; i < tableNames_.size(); ++i) {
    if (SameText(tableNames_[i], table)) return static_cast<int>(i);
  }
  return -1;
}

std::string TDictionary::TableNameAt(int number) const {
  if (number < 0 || number >= static_cast<int>(tableNames_.size())) return {};
  return tableNames_[number];
}

int TDictionary::FindFieldEntry(std::string_view table, std::string_view field) const {
  int index = TableIndex(table);
  if (index < 0) return -1;
  std::string prefix = TableNumberText(index);
  // The closing comma makes the name match whole: "0007price," does not match the entry of a field
  // "price2". The field name is compared exactly, while the table name goes through SameText.
  prefix.append(field).append(",");
  for (size_t i = 0; i < fieldEntries_.size(); ++i) {
    if (fieldEntries_[i].starts_with(prefix)) return static_cast<int>(i);
  }
  return -1;
}

bool TDictionary::IsKeyField(std::string_view table, std::string_view field) const {
  int index = TableIndex(table);
  if (index < 0) return false;
  std::string prefix = TableNumberText(index);
  prefix.append(field).append(",");
  for (const std::string& key : keyEntries_) {
    if (key.starts_with(prefix)) {
      // The search starts after the comma so that a column name cannot pass for the key kind:
      // "0007PRIORITY,MUL" is not a primary key.
      return key.find("PRI", key.find(',') + 1) != std::string::npos;
    }
  }
  return false;
}

// Counts key entries of any kind, not just "PRI": a table with one "PRI" and one "MUL" column
// gives 2.
int TDictionary::KeyFieldCount(std::string_view table) const {
  int index = TableIndex(table);
  if (index < 0) return 0;
  const std::string number = TableNumberText(index);
  int count = 0;
  for (const std::string& key : keyEntries_) {
    if (key.starts_with(number)) ++count;
  }
  return count;
}

std::string TDictionary::FieldNames(std::string_view table) const {
  int index = TableIndex(table);
  if (index < 0) return {};
  const std::string number = TableNumberText(index);
  std::string names;
  for (const std::string& entry : fieldEntries_) {
    if (entry.starts_with(number)) names.append(EntryFieldName(entry)).append("\r\n");
  }
  return names;
}

bool TDictionary::FieldInfo(std::string_view table, std::string_view field,
                            TFieldInfo& info) const {
  int entry = FindFieldEntry(table, field);
  // When the field is not found, info is left untouched.
  return entry >= 0 && EntryInfo(entry, info);
}

bool TDictionary::FieldTypeOf(std::string_view table, std::string_view field, int& typeCode) const {
  TFieldInfo info;
  if (!FieldInfo(table, field, info)) return false;
  typeCode = info.typeCode;
  return true;
}

bool TDictionary::EntryInfo(int entryIndex, TFieldInfo& info) const {
  if (entryIndex < 0 || entryIndex >= static_cast<int>(fieldEntries_.size())) return false;
  std::string_view entry = fieldEntries_[entryIndex];
  // ParseEntry expects the entry without its number, the same form that TableEntries joins.
  return ParseEntry(entry.substr(std::min(entry.size(), kNumberWidth)), info);
}

bool TDictionary::ParseEntry(std::string_view entry, TFieldInfo& info) {
  // Pieces: field name, type name, size, decimals.
  std::string_view pieces[4];
  size_t count = 0;
  for (size_t start = 0; count < 4;) {
    size_t comma = entry.find(',', start);
    // At the last piece comma is npos, which substr takes as "up to the end". A fifth piece, as
    // from a long enum, is ignored.
    pieces[count++] = entry.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Name and type are required, size and decimals are not: "id,int" parses, and the two untouched
  // pieces are empty and give -1. Nothing is written to info before this check.
  if (count < 2 || pieces[1].empty()) return false;
  info.typeCode = FieldTypeCode(pieces[1]);
  info.size = WholeNumberOr(pieces[2], -1);
  info.decimals = WholeNumberOr(pieces[3], -1);
  return true;
}

// A given numberText takes precedence and table is then not looked at. It must be in the
// four-digit form of TableNumberText, since it serves as the prefix and its length is what gets
// cut from each entry.
std::string TDictionary::TableEntries(std::string_view table, std::string_view numberText) const {
  std::string number;
  if (!numberText.empty()) {
    number = std::string(numberText);
  } else {
    int index = TableIndex(table);
    if (index < 0) return {};
    number = TableNumberText(index);
  }
  std::string joined;
  bool first = true;
  for (const std::string& entry : fieldEntries_) {
    if (!entry.starts_with(number)) continue;
    if (!first) joined += ';';
    joined.append(entry, number.size());
    first = false;
  }
  return joined;
}

}  // namespace orv
