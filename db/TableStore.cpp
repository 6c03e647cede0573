#include "db/TableStore.h"

#include "base/ErrorCodes.h"

namespace orv {

TTableStore::TTableStore() { connection_.reuse = true; }

TTableStore::~TTableStore() { connection_.Disconnect(); }

bool TTableStore::OpenDatabase(const std::string& database) {
  connection_.Disconnect();
  connection_.Configure(database, user, password, host, port, protocol, security);
  // A failure shows as a closed connection; callers keep only that.
  (void)connection_.Connect();
  if (connection_.Connected()) return true;
  status_ = {kErrUnknownDatabase, database};
  return false;
}

int TTableStore::TableCountOf(const std::string& database) {
  std::vector<std::string> names;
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

bool TTableStore::LoadDictionary(const std::string& database) {
  if (dictionary_.LoadFromServer(database, user, port, protocol, host, password, security)) {
    dictionaryDatabase_ = database;
    return true;
  }
  dictionaryDatabase_.clear();
  status_ = {kErrUnknownDatabase, database};
  return false;
}

}  // namespace orv
