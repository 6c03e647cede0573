/*
 * Opens databases with the request's account values and counts or loads what is in them. The
 * store's own connection serves the counts, while LoadDictionary passes the same values to the
 * dictionary, which connects by itself. Both paths report a failure through the shared status_, so
 * the later call overwrites the earlier outcome.
 */
#include "db/TableStore.h"

#include "base/ErrorCodes.h"

namespace orv {

TTableStore::TTableStore() { connection_.reuse = true; }

TTableStore::~TTableStore() { connection_.Disconnect(); }

const TStatus& TTableStore::OpenDatabase(const std::string& database) {
  connection_.Disconnect();
  connection_.Configure(database, user, password, host, port, protocol, security);
  // Callers show which database failed; the connection's own message stays
  // in Connection().Status().
  if (connection_.Connect())
    status_.Clear();
  else
    status_ = {kErrUnknownDatabase, database};
  return status_;
}

int TTableStore::TableCountOf(const std::string& database) {
  std::vector<std::string> names;
  // The order matters: the names are asked for only once the connection is open on this database.
  if (!OpenDatabase(database) || !connection_.GetTableNames(names)) return 0;
  return static_cast<int>(names.size());
}

void TTableStore::CountTablesAndFields(const std::string& database, int& tables, int& fields) {
  tables = 0;
  fields = 0;
  std::vector<std::string> names;
  if (!OpenDatabase(database) || !connection_.GetTableNames(names)) return;
  tables = static_cast<int>(names.size());
  for (const std::string& table : names) {
    TDBQuery query(connection_);
    query.readOnly = true;
    query.sql = "show columns from " + QuoteName(table) + ";";
    // A table whose columns cannot be read adds none.
    if (query.Open()) fields += query.RecordCount();
  }
}

const TStatus& TTableStore::LoadDictionary(const std::string& database) {
  if (dictionary_.LoadFromServer(database, user, port, protocol, host, password, security)) {
    dictionaryDatabase_ = database;
    status_.Clear();
  } else {
    // Cleared even if the dictionary still holds earlier tables, so that they are not taken for
    // the requested database.
    dictionaryDatabase_.clear();
    status_ = {kErrUnknownDatabase, database};
  }
  return status_;
}

}  // namespace orv
