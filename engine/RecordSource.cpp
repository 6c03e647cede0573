/*
 * Opens a report's statement as a streaming query and answers, for the current record, which
 * result column holds a field and what it contains. Open copies the name, type and decimals of
 * each result column into three vectors that share one index; the lookups by number and by field
 * read these, not the query. Column has to follow Open, because it searches the stored names and
 * remembers its answers until the next Open. Moving from record to record is left to whoever holds
 * the query.
 */
#include "engine/RecordSource.h"

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "formula/FormulaParser.h"
#include "model/WrenReport.h"

namespace orv {

bool IsDateType(int type) { return type == ftDate || type == ftTime || type == ftDateTime; }

TRecordSource::TRecordSource() = default;
TRecordSource::~TRecordSource() = default;

std::string TRecordSource::Statement(TWrenReport& report, TStatus& status) {
  std::string sql;
  // status is written only on failure, so Open can tell a failed build from one that succeeded
  // with an empty statement.
  if (!builder_.Build(report, sql)) {
    status = builder_.Status();
    return {};
  }
  return sql;
}

TStatus TRecordSource::Open(TTableStore& store, TWrenReport& report, int limit) {
  // The previous opening is dropped before the first check, so a failed Open leaves no query, and
  // a remembered column number cannot point into another result.
  query_.reset();
  names_.clear();
  types_.clear();
  decimals_.clear();
  cache_.clear();
  const TDBConnection& connection = store.Connection();
  if (!connection.Connected())
    return {kErrUnableToConnect,
            connection.Status().ok() ? report.database : connection.Status().detail()};
  TStatus built;
  std::string sql = Statement(report, built);
  if (sql.empty()) return built.ok() ? TStatus{kErrUnknownEngine, "no statement"} : built;
  // A limit of 50 appends " LIMIT 50"; zero or a negative number reads all records.
  if (limit > 0) sql += " LIMIT " + std::to_string(limit);
  auto query = std::make_unique<TDBQuery>(store.Connection());
  query->readOnly = true;
  // Nothing looks back at a record once it is passed, so the rows are read
  // as they arrive.
  query->streaming = true;
  query->sql = std::move(sql);
  if (!query->Open()) return query->Status();
  for (int i = 0; i < query->FieldCount(); ++i) {
    names_.push_back(query->FieldName(i));
    types_.push_back(query->DataType(i));
    decimals_.push_back(query->Decimals(i));
  }
  // The query is handed over only once it is open and described, so Query() stays null after a
  // failure.
  query_ = std::move(query);
  return {};
}

void TRecordSource::Close() { query_.reset(); }

int TRecordSource::ColumnType(int column) const {
  return column >= 0 && static_cast<size_t>(column) < types_.size()
             ? types_[static_cast<size_t>(column)]
             : 0;
}

int TRecordSource::ColumnDecimals(int column) const {
  return column >= 0 && static_cast<size_t>(column) < decimals_.size()
             ? decimals_[static_cast<size_t>(column)]
             : 0;
}

int TRecordSource::Column(std::string_view table, std::string_view field) {
  for (const TColumnEntry& entry : cache_)
    if (entry.field == field && entry.table == table) return entry.column;
  for (const TColumnEntry& entry : cache_)
    if (SameText(entry.table, table) && SameText(entry.field, field)) return entry.column;
  const std::string name = builder_.ColumnName(table, field);
  int column = -1;
  for (size_t i = 0; i < names_.size() && column < 0; ++i)
    if (names_[i] == name) column = static_cast<int>(i);
  for (size_t i = 0; i < names_.size() && column < 0; ++i)
    if (SameText(names_[i], name)) column = static_cast<int>(i);
  // A miss is remembered as well, as -1, so a missing field is searched for once per opening and
  // not in every record.
  cache_.push_back({std::string(table), std::string(field), column});
  return column;
}

std::string TRecordSource::ColumnName(std::string_view table, std::string_view field) const {
  return builder_.ColumnName(table, field);
}

bool TRecordSource::Cell(int column, TFieldCell& cell) const {
  if (!query_ || query_->Eof() || column < 0 || static_cast<size_t>(column) >= types_.size())
    return false;
  cell.null = query_->IsNull(column);
  // A null gives an empty text; the null flag is what tells it from an empty string.
  cell.text = cell.null ? std::string_view() : query_->AsText(column);
  cell.columnType = types_[static_cast<size_t>(column)];
  return true;
}

}  // namespace orv
