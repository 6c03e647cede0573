// TDictionary: the catalogue of one MySQL database — its tables in server
// order and each table's fields with type, size, decimals and key kind.
// Filled in one pass from the server, then answers look-ups without further
// server traffic. Lives with its table store for one request.
#pragma once

#include <string>
#include <vector>

#include "db/DBAccess.h"

namespace orv {

// Field type codes.
enum TFieldTypeCode : int {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftFloat = 6,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftVarBytes = 13,
  ftBlob = 15,
  ftMemo = 16,
  ftArray = 27,
  ftTimeStamp = 36,
};

// The code of a server type name ("varchar" -> 1); 0 for an unknown name.
[[nodiscard]] int FieldTypeCode(std::string_view typeName);

// Splits the server's type text: "decimal(10,2)" -> "decimal", "10", "2".
void SplitTypeText(std::string_view typeText, std::string& typeName, std::string& size,
                   std::string& decimals);

struct TFieldInfo {
  int typeCode = 0;
  int size = -1;      // -1: absent or not a whole number
  int decimals = -1;  // -1: absent or not a whole number
};

class TDictionary {
 public:
  // Its connection may come from the pool of idle connections.
  TDictionary();
  TDictionary(const TDictionary&) = delete;
  TDictionary& operator=(const TDictionary&) = delete;

  // Fills the dictionary from the server. port is applied when >= 0. A failed
  // connect leaves the previous content and returns its failure; a server
  // error during the pass leaves it partly filled and returns the failure.
  // The result is the one Status() keeps.
  [[nodiscard]] const TStatus& LoadFromServer(const std::string& database, const std::string& user,
                                              int port, const std::string& protocol,
                                              const std::string& host, const std::string& password,
                                              const TConnectionSecurity& security);

  int TableCount = 0;
  bool Loaded = false;

  [[nodiscard]] const std::vector<std::string>& TableNames() const { return tableNames_; }
  [[nodiscard]] const std::vector<std::string>& FieldEntries() const { return fieldEntries_; }
  [[nodiscard]] const std::vector<std::string>& KeyEntries() const { return keyEntries_; }

  [[nodiscard]] int TableIndex(std::string_view table) const;
  [[nodiscard]] std::string TableNameAt(int number) const;
  // The index of the table's field entry for field, or -1.
  [[nodiscard]] int FindFieldEntry(std::string_view table, std::string_view field) const;
  [[nodiscard]] bool IsKeyField(std::string_view table, std::string_view field) const;
  [[nodiscard]] int KeyFieldCount(std::string_view table) const;
  // One name a line, every line ended by CR LF.
  [[nodiscard]] std::string FieldNames(std::string_view table) const;
  [[nodiscard]] bool FieldInfo(std::string_view table, std::string_view field,
                               TFieldInfo& info) const;
  [[nodiscard]] bool FieldTypeOf(std::string_view table, std::string_view field,
                                 int& typeCode) const;
  [[nodiscard]] bool EntryInfo(int entryIndex, TFieldInfo& info) const;
  [[nodiscard]] static bool ParseEntry(std::string_view entry, TFieldInfo& info);
  // The table's entries without their table number, joined by ";".
  [[nodiscard]] std::string TableEntries(std::string_view table,
                                         std::string_view numberText = {}) const;

  // The last load's outcome (the database layer's status of what failed).
  [[nodiscard]] const TStatus& Status() const { return status_; }

  // The table number as written in entries: four digits ("0007").
  [[nodiscard]] static std::string TableNumberText(int number);

 private:
  TDBConnection connection_;
  std::vector<std::string> tableNames_;
  std::vector<std::string> fieldEntries_;
  std::vector<std::string> keyEntries_;
  TStatus status_;
};

}  // namespace orv
