// TTableStore: one request's MySQL account values, the databases the user may
// work with, one connection shared by everything that queries the report's
// database in the request, and the request's dictionary. Owned by the page
// controller's base, TTableCache; lives for one request, used by its thread only.
#pragma once

#include <string>
#include <vector>

#include "db/DBAccess.h"
#include "db/ReportDictionary.h"

namespace orv {

class TTableStore {
 public:
  TTableStore() = default;
  ~TTableStore();  // closes the connection
  TTableStore(const TTableStore&) = delete;
  TTableStore& operator=(const TTableStore&) = delete;

  std::string user;
  std::string password;
  std::string host;
  int port = 0;
  std::string protocol;
  std::string sessionId;
  std::string clientAddress;
  std::vector<std::string> databases;

  // Opens the store's connection on database; false when it cannot connect
  // (the connection is then closed).
  [[nodiscard]] bool OpenDatabase(const std::string& database);
  // Number of tables of database; 0 when it cannot be opened. Leaves the
  // connection open on it.
  [[nodiscard]] int TableCountOf(const std::string& database);
  // Numbers of tables and fields of database; 0 and 0 when it cannot be opened.
  void CountTablesAndFields(const std::string& database, int& tables, int& fields);
  // Loads the dictionary of database with the store's account (its own connection).
  [[nodiscard]] bool LoadDictionary(const std::string& database);

  [[nodiscard]] TDBConnection& Connection() { return connection_; }
  [[nodiscard]] TDictionary& Dictionary() { return dictionary_; }
  [[nodiscard]] const TDictionary& Dictionary() const { return dictionary_; }

 private:
  void Configure(TDBConnection& connection, const std::string& database) const;

  TDBConnection connection_;
  TDictionary dictionary_;
};

}  // namespace orv
