// TTableStore: one request's MySQL account values, the databases the user may
// work with, one connection shared by everything that queries the report's
// database in the request, and the request's dictionary. Held by the page
// context (TPageContext); lives for one request, used by its thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Status.h"
#include "db/DBAccess.h"
#include "db/ReportDictionary.h"

namespace orv {

class TTableStore {
 public:
  // Both the store's connection and the dictionary's come from the pool of
  // idle connections when they can (TDBConnection::reuse).
  TTableStore();
  ~TTableStore();  // closes the connection
  TTableStore(const TTableStore&) = delete;
  TTableStore& operator=(const TTableStore&) = delete;

  std::string user;
  std::string password;
  std::string host;
  int port = 0;
  std::string protocol;
  TConnectionSecurity security;
  std::string sessionId;
  std::string clientAddress;
  std::vector<std::string> databases;

  // Opens the store's connection on database; when it cannot connect the
  // connection is closed and the result is 100 with the database as detail.
  [[nodiscard]] const TStatus& OpenDatabase(const std::string& database);
  // Number of tables of database; 0 when it cannot be opened. Leaves the
  // connection open on it.
  [[nodiscard]] int TableCountOf(const std::string& database);
  // Numbers of tables and fields of database; 0 and 0 when it cannot be opened.
  void CountTablesAndFields(const std::string& database, int& tables, int& fields);
  // Loads the dictionary of database with the store's account (its own
  // connection); a failure is 100 with the database as detail.
  [[nodiscard]] const TStatus& LoadDictionary(const std::string& database);
  // The database whose dictionary the last successful LoadDictionary loaded;
  // empty before one.
  [[nodiscard]] const std::string& DictionaryDatabase() const { return dictionaryDatabase_; }
  // The outcome of the last OpenDatabase or LoadDictionary.
  [[nodiscard]] const TStatus& Status() const { return status_; }

  [[nodiscard]] TDBConnection& Connection() { return connection_; }
  [[nodiscard]] TDictionary& Dictionary() { return dictionary_; }
  [[nodiscard]] const TDictionary& Dictionary() const { return dictionary_; }

 private:
  TDBConnection connection_;
  TDictionary dictionary_;
  TStatus status_;
  std::string dictionaryDatabase_;
};

}  // namespace orv
