// TRecordSource: the records of one report run, read the one way the
// preview's run and the exports read them: the report's statement built and
// opened on the store's connection (read-only, the rows read as the server
// sends them), its columns found by table and field, a value as formulas read
// it. So a failure has the same code whichever output asked: a closed
// connection 916, a statement the server refuses or rows that stop coming
// the database's code.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Status.h"
#include "engine/QueryBuilder.h"

namespace orv {

class TDBQuery;
class TTableStore;
class TWrenReport;
struct TFieldCell;

// Date, time and date-time columns.
[[nodiscard]] bool IsDateType(int type);

class TRecordSource {
 public:
  TRecordSource();
  ~TRecordSource();
  TRecordSource(const TRecordSource&) = delete;
  TRecordSource& operator=(const TRecordSource&) = delete;

  // The statement of report; "" with status set when it cannot be built.
  [[nodiscard]] std::string Statement(TWrenReport& report, TStatus& status);
  // Builds the statement (at most limit records when limit > 0) and opens it
  // on the store's connection; the query then stands on its first record.
  [[nodiscard]] TStatus Open(TTableStore& store, TWrenReport& report, int limit = 0);
  // The open query; null before Open and after Close.
  [[nodiscard]] TDBQuery* Query() const { return query_.get(); }
  // Lets the query go; its columns stay known (kept copies of records are
  // read by them) until the next Open.
  void Close();

  [[nodiscard]] size_t ColumnCount() const { return types_.size(); }
  // The field type of a result column; 0 for none.
  [[nodiscard]] int ColumnType(int column) const;
  // The server's scale (decimals) of a result column; 0 for none.
  [[nodiscard]] int ColumnDecimals(int column) const;
  // The result column of table.field, -1 when the result has none: the exact
  // spelling first, then in any case. Remembered, as formulas ask for the
  // same few fields in every record.
  [[nodiscard]] int Column(std::string_view table, std::string_view field);
  // The result column's name of table.field (known after Statement).
  [[nodiscard]] std::string ColumnName(std::string_view table, std::string_view field) const;
  // The current record's value of column for formulas; false without a
  // record or such a column.
  [[nodiscard]] bool Cell(int column, TFieldCell& cell) const;

 private:
  struct TColumnEntry {
    std::string table, field;
    int column;
  };

  TQueryBuilder builder_;
  std::unique_ptr<TDBQuery> query_;
  std::vector<std::string> names_;
  std::vector<int> types_;
  std::vector<int> decimals_;
  std::vector<TColumnEntry> cache_;
};

}  // namespace orv
