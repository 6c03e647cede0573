#include "db/TableStore.h"

namespace orv {

TTableStore::~TTableStore() { connection_.Disconnect(); }

void TTableStore::Configure(TDBConnection& connection, const std::string& database) const {
  connection.protocol = protocol;
  connection.database = database;
  connection.catalog = database;
  connection.user = user;
  connection.password = password;
  connection.hostName = host;
  if (port >= 0) connection.port = port;
}

bool TTableStore::OpenDatabase(const std::string& database) {
  connection_.Disconnect();
  Configure(connection_, database);
  // A failure shows as a closed connection; callers keep only that.
  (void)connection_.Connect();
  return connection_.Connected();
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
  return dictionary_.LoadFromServer(database, user, port, protocol, host, password);
}

}  // namespace orv
