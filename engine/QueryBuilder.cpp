/*
 * Turns a report's linked tables into one SELECT statement and remembers which columns it had to
 * rename. Build first marks which tables are in use, then walks the link tree for the joins, lists
 * the referenced fields, and adds the sort order. The text is put together only after the checks
 * have passed, so a failed Build leaves it empty. ColumnName answers from the list of renamed
 * fields that Build leaves behind, so it is to be asked after Build.
 */
#include "engine/QueryBuilder.h"

#include <unordered_set>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

// The two names are quoted apart, giving `orders`.`id`, because a dot inside the backticks would
// be read as part of a single name.
std::string Qualified(std::string_view table, std::string_view field) {
  return QuoteName(table) + "." + QuoteName(field);
}

const char* JoinWord(int joinType) {
  switch (joinType) {
    case kJoinLeft:
      return " LEFT JOIN ";
    case kJoinRight:
      return " RIGHT JOIN ";
    // Every other value, unknown ones included, becomes a plain inner join.
    default:
      return " JOIN ";
  }
}

// Depth-first along the link tree the usage marking left behind: tables in
// use join the statement, links between two such tables become JOIN clauses,
// and tables below an unused one are still visited. The walk keeps its own
// stack, so the depth of the tree never reaches the thread's stack.
void CollectJoins(const TWRTable& root, std::vector<const TWRTable*>& queried, std::string& joins) {
  std::unordered_set<const TWRTable*> visited;
  struct TFrame {
    const TWRTable* table;
    // Where to resume in this table's links once the tables below the last one are done.
    int nextLink;
  };
  std::vector<TFrame> stack;
  auto enter = [&](const TWRTable& table) {
    // A table reached by a second path or a cycle of links is not entered again, so the walk ends
    // and the table is listed once.
    if (!visited.insert(&table).second) return;
    // Tables are listed in the order they are entered; the first one in use becomes the FROM
    // table, which need not be the root.
    if (table.InUse) queried.push_back(&table);
    stack.push_back({&table, 0});
  };
  enter(root);
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    const TWRTable& table = *frame.table;
    if (frame.nextLink >= table.links.Count()) {
      stack.pop_back();
      continue;
    }
    // The index is advanced before enter is called, since its push_back may move the stack's
    // storage and leave frame dangling. The table reference stays good because it points to the
    // table itself.
    const TWRLink& link = *table.links.ItemAt(frame.nextLink++);
    const TWRTable* target = link.Target;
    if (!target) continue;
    if (table.InUse && target->InUse) {
      joins += JoinWord(link.jointype);
      joins += QuoteName(target->tablename);
      joins += " ON ";
      joins += Qualified(table.tablename, link.thisfield);
      joins += " = ";
      joins += Qualified(target->tablename, link.linkfield);
    }
    enter(*target);
  }
}

}  // namespace

bool TQueryBuilder::Fail(int code, std::string detail) {
  status_ = {code, std::move(detail)};
  aliased_.clear();
  return false;
}

bool TQueryBuilder::Build(TWrenReport& report, std::string& sql) {
  sql.clear();
  aliased_.clear();
  status_.Clear();

  TWRTable* root = report.tables.RootTable();
  if (!root) return Fail(kErrTablesNotLinked, {});
  // CollectJoins relies on the InUse and Target values set here, so the marking has to come first.
  MarkTableUsage(report, root);
  PruneTables(report, root);

  std::vector<const TWRTable*> queried;
  std::string joins;
  CollectJoins(*root, queried, joins);

  std::vector<std::string> items;
  std::vector<std::string> fieldNames;  // of the items so far
  for (const std::string& entry : ReferencedFields(report)) {
    std::string table, field;
    SplitFirstDot(entry, table, field);
    bool joined = false;
    for (const TWRTable* t : queried) joined = joined || SameText(t->tablename, table);
    // A field whose table is not among the joined ones would make the server reject the statement,
    // so the build stops and names the table.
    if (!joined) return Fail(kErrTableNotFound, table);
    bool taken = false;
    for (const std::string& name : fieldNames) taken = taken || SameText(name, field);
    if (!taken) {
      items.push_back(Qualified(table, field));
    } else {
      // With a.id, b.id and b.name the items are `a`.`id`, `b`.`id` as `b_id` and `b`.`name`, and
      // only b.id is noted as renamed.
      items.push_back(Qualified(table, field) + " as " + QuoteName(table + "_" + field));
      aliased_.push_back(entry);
    }
    fieldNames.push_back(field);
  }

  // Group fields come first, in group order, so that records of one group arrive together; the
  // sort field then orders them within the innermost group.
  std::vector<std::string> order;
  for (const auto& group : report.groups)
    order.push_back(Qualified(group->table, group->field) +
                    (group->reversesort ? " DESC" : " ASC"));
  // A sort field without "." (a damaged file) would only make the statement
  // fail, so it is left out.
  if (const size_t dot = report.SortField.find('.'); dot != std::string::npos) {
    order.push_back(Qualified(std::string_view(report.SortField).substr(0, dot),
                              std::string_view(report.SortField).substr(dot + 1)) +
                    (report.SortReverse ? " DESC" : ""));
  }

  if (items.empty()) return Fail(kErrBuildingQuery, std::string(kNoFieldsAdded));

  sql = "SELECT ";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += items[i];
  }
  sql += " FROM ";
  // There is a first table here: items is not empty, and each item was checked against queried.
  sql += QuoteName(queried.front()->tablename);
  sql += joins;
  if (!order.empty()) {
    sql += " ORDER BY ";
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += order[i];
    }
  }
  return true;
}

// Must form the name the way Build forms the alias. After the a.id and b.id example, b and id give
// b_id, while a and id give plain id.
std::string TQueryBuilder::ColumnName(std::string_view table, std::string_view field) const {
  for (const std::string& entry : aliased_) {
    const size_t dot = entry.find('.');
    if (dot == std::string::npos) continue;
    if (SameText(std::string_view(entry).substr(0, dot), table) &&
        SameText(std::string_view(entry).substr(dot + 1), field)) {
      std::string column(table);
      column += '_';
      column += field;
      return column;
    }
  }
  return std::string(field);
}

}  // namespace orv
