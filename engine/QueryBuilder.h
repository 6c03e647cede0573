// The query builder of a report run: one MySQL SELECT statement over the
// report's tables joined along their links, selecting every field the report
// needs, renaming the later of two fields that share a name, and ordered by
// the group fields and the sort field. Records are filtered afterwards by the
// record criteria, so the statement has no WHERE clause.
//
// Contract:
// - Build runs the usage marking on the report's tables (it writes Target,
//   Parent, InUse and UsedBranches) and nothing else in the report changes.
// - Every table and field name is written between backticks with backticks
//   doubled, so no name from a report file can change the statement.
// - Failures are values: Build returns false with ErrorCode (306, 806 or 817)
//   and ErrorDetail set; the aliased-field list is then empty.
// - ColumnName is valid for the aliased-field list of the last Build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Status.h"

namespace orv {

class TWrenReport;

inline constexpr std::string_view kNoFieldsAdded = "No fields added to query";

class TQueryBuilder {
 public:
  // Builds the statement for report into sql.
  [[nodiscard]] bool Build(TWrenReport& report, std::string& sql);

  // The result-set column of table.field: table + "_" + field when the pair
  // was renamed (compared without regard to case), otherwise field.
  [[nodiscard]] std::string ColumnName(std::string_view table, std::string_view field) const;

  // The table.field names whose columns were renamed, in statement order.
  [[nodiscard]] const std::vector<std::string>& AliasedFields() const { return aliased_; }

  [[nodiscard]] const TStatus& Status() const { return status_; }
  [[nodiscard]] int ErrorCode() const { return status_.code(); }
  [[nodiscard]] const std::string& ErrorDetail() const { return status_.detail(); }

 private:
  bool Fail(int code, std::string detail);

  std::vector<std::string> aliased_;
  TStatus status_;
};

}  // namespace orv
