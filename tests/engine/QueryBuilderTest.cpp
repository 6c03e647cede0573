/*
 * Checks the SQL text that TQueryBuilder derives from a report's tables, links, shown fields,
 * groups and sort field, and the error code and detail it gives when no statement can be made. The
 * plain tests build reports in memory and hand Build nothing else, so they need no server. Build
 * also writes to the report, marking tables in use and setting their parents, which is why each
 * case makes a fresh one. The fixture at the end runs a statement against the scratch database to
 * show that a renamed column is read back.
 */
#include <gtest/gtest.h>

#include "engine/QueryBuilder.h"
#include "engine/ReportRun.h"
#include "tests/engine/EngineTestSupport.h"

namespace orv {
namespace {

using namespace enginetest;

// orders LEFT JOIN customers on orders.customer = customers.id.
std::unique_ptr<TWrenReport> OrdersAndCustomers() {
  auto report = NewReport("x");
  // The arguments after the linked table are its own field, the join type and the field of the
  // table that holds the link: here customers.id is matched with orders.customer.
  AddLink(AddTable(*report, "orders"), "customers", "id", "left", "customer");
  AddTable(*report, "customers");
  return report;
}

TEST(QueryBuilderTest, BuildsTheDocumentedStatementAndRenamesTheLaterId) {
  auto report = OrdersAndCustomers();
  AddData(report->body, "orders", "id");
  AddData(report->body, "orders", "amount");
  AddData(report->body, "customers", "id");
  AddGroup(*report, "customers", "name");

  TQueryBuilder builder;
  std::string sql;
  ASSERT_TRUE(builder.Build(*report, sql)) << builder.ErrorCode();
  // Columns come in the order body fields, group field, then join fields not selected yet. Only
  // orders.customer is added for the join, as customers.id is there already. Both tables have an
  // id: the first keeps its name and the later one is prefixed with its table.
  EXPECT_EQ(sql,
            "SELECT `orders`.`id`, `orders`.`amount`, `customers`.`id` as `customers_id`, "
            "`customers`.`name`, `orders`.`customer` FROM `orders` LEFT JOIN `customers` ON "
            "`orders`.`customer` = `customers`.`id` ORDER BY `customers`.`name` ASC");
  EXPECT_EQ(builder.AliasedFields(), std::vector<std::string>{"customers.id"});
  EXPECT_EQ(builder.ColumnName("customers", "id"), "customers_id");
  // The renamed field is found whatever the case of the names, and the answer is put together from
  // the caller's spelling.
  EXPECT_EQ(builder.ColumnName("Customers", "ID"), "Customers_ID");
  EXPECT_EQ(builder.ColumnName("orders", "id"), "id");
  EXPECT_EQ(builder.ColumnName("customers", "name"), "name");
}

TEST(QueryBuilderTest, StatementShapes) {
  struct Case {
    const char* name;
    std::unique_ptr<TWrenReport> (*make)();
    const char* sql;
  };
  // A table nothing uses is dropped at the root when a single branch below it is needed, but stays
  // when it ties two used branches together: b is kept for c and d, while a above it goes. Groups
  // sort before the sort field and spell out ASC; an ascending sort field has no direction. A
  // table needed for sorting alone gets its join columns before the sort column.
  const Case cases[] = {
      {"one table without links",
       [] {
         auto r = NewReport("x");
         AddTable(*r, "customers");
         AddData(r->body, "customers", "name");
         r->SortField = "customers.name";
         return r;
       },
       "SELECT `customers`.`name` FROM `customers` ORDER BY `customers`.`name`"},
      {"root dropped for its single used child",
       [] {
         auto r = NewReport("x");
         AddLink(AddTable(*r, "a"), "b", "a_id", "join", "id");
         AddTable(*r, "b");
         AddData(r->body, "b", "name");
         return r;
       },
       "SELECT `b`.`name` FROM `b`"},
      {"junction kept between two used branches, right join",
       [] {
         auto r = NewReport("x");
         AddLink(AddTable(*r, "a"), "b", "a_id", "join", "id");
         TWRTable& b = AddTable(*r, "b");
         AddLink(b, "c", "b_id", "right", "id");
         AddLink(b, "d", "b_id", "left", "id");
         AddTable(*r, "c");
         AddTable(*r, "d");
         AddData(r->body, "c", "x");
         AddData(r->body, "d", "y");
         return r;
       },
       "SELECT `c`.`x`, `d`.`y` FROM `b` RIGHT JOIN `c` ON `b`.`id` = `c`.`b_id` LEFT JOIN `d` "
       "ON `b`.`id` = `d`.`b_id`"},
      {"reversed group, reversed sort without ASC",
       [] {
         auto r = NewReport("x");
         AddTable(*r, "t");
         AddData(r->body, "t", "v");
         AddGroup(*r, "t", "g1").reversesort = true;
         AddGroup(*r, "t", "g2");
         r->SortField = "t.v";
         r->SortReverse = true;
         return r;
       },
       "SELECT `t`.`v`, `t`.`g1`, `t`.`g2` FROM `t` ORDER BY `t`.`g1` DESC, `t`.`g2` ASC, "
       "`t`.`v` DESC"},
      {"the sort field's table is joined though nothing else uses it",
       [] {
         auto r = OrdersAndCustomers();
         AddData(r->body, "orders", "id");
         r->SortField = "customers.name";
         return r;
       },
       "SELECT `orders`.`id`, `orders`.`customer`, `customers`.`id` as `customers_id`, "
       "`customers`.`name` FROM `orders` LEFT JOIN `customers` ON `orders`.`customer` = "
       "`customers`.`id` ORDER BY `customers`.`name`"},
      {"names with backticks doubled",
       [] {
         auto r = NewReport("x");
         AddTable(*r, "we`ird");
         AddData(r->body, "we`ird", "f`x");
         r->SortField = "we`ird.f`x";
         return r;
       },
       "SELECT `we``ird`.`f``x` FROM `we``ird` ORDER BY `we``ird`.`f``x`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = c.make();
    TQueryBuilder builder;
    std::string sql;
    ASSERT_TRUE(builder.Build(*report, sql)) << builder.ErrorCode() << " " << builder.ErrorDetail();
    EXPECT_EQ(sql, c.sql);
  }
}

TEST(QueryBuilderTest, Failures) {
  struct Case {
    const char* name;
    std::unique_ptr<TWrenReport> (*make)();
    int code;
    const char* detail;
  };
  // With no link between a and b neither is the root of the other. In the second case customers is
  // linked, but a field in the report header does not count as use, so the error names the table.
  const Case cases[] = {
      {"two unlinked tables have no root",
       [] {
         auto r = NewReport("x");
         AddTable(*r, "a");
         AddTable(*r, "b");
         AddData(r->body, "a", "id");
         return r;
       },
       306, ""},
      {"a table used only by the report header is not joined",
       [] {
         auto r = OrdersAndCustomers();
         AddData(r->body, "orders", "id");
         AddData(r->header, "customers", "name");
         return r;
       },
       806, "customers"},
      {"nothing to select",
       [] {
         auto r = NewReport("x");
         AddTable(*r, "t");
         AddLabel(r->body, "only a label");
         return r;
       },
       817, "No fields added to query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = c.make();
    TQueryBuilder builder;
    // Starting with a text shows that a failed Build empties the statement, so a caller cannot run
    // an old one.
    std::string sql = "left over";
    EXPECT_FALSE(builder.Build(*report, sql));
    EXPECT_EQ(sql, "");
    EXPECT_EQ(builder.ErrorCode(), c.code);
    EXPECT_EQ(builder.ErrorDetail(), c.detail);
  }
}

// The walks over the link tree (usage marking, pruning, joins) keep their own
// stack: a chain far deeper than any thread's stack allows is walked to its
// end. (The bound on tables is the reader's and the run's; the walks take
// whatever they are given.)
TEST(QueryBuilderTest, AChainOfAHundredThousandTablesIsWalkedToItsEnd) {
  constexpr int kTables = 100000;
  auto report = NewReport("x");
  for (int i = 0; i < kTables; ++i) {
    TWRTable& table = AddTable(*report, "t" + std::to_string(i));
    // The last table gets no link, which ends the chain: t0.next leads to t1.id, t1.next to t2.id
    // and so on.
    if (i + 1 < kTables) AddLink(table, "t" + std::to_string(i + 1), "id", "join", "next");
  }
  const std::string last = "t" + std::to_string(kTables - 1);
  AddData(report->body, "t0", "name");
  AddData(report->body, last, "name");

  TQueryBuilder builder;
  std::string sql;
  ASSERT_TRUE(builder.Build(*report, sql)) << builder.ErrorCode() << " " << builder.ErrorDetail();
  // Both ends are used, so every table between them is needed and joined, in
  // the order of the chain.
  int inUse = 0;
  for (const auto& table : report->tables) inUse += table->InUse ? 1 : 0;
  EXPECT_EQ(inUse, kTables);
  EXPECT_EQ(report->tables.ItemAt(kTables - 1)->Parent, report->tables.ItemAt(kTables - 2));
  EXPECT_EQ(CountOf(sql, " JOIN "), kTables - 1);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check
  // that does not scan the huge statement.
  EXPECT_EQ(sql.rfind("SELECT `t0`.`name`, `" + last + "`.`name` as `" + last +
                          "_name`, `t0`.`next`, `t1`.`id` FROM `t0` JOIN `t1` ON `t0`.`next` = "
                          "`t1`.`id` JOIN `t2` ON `t1`.`next` = `t2`.`id`",
                      0),
            0u);
  // The literal t99998 is kTables - 2 and has to change together with that constant.
  EXPECT_TRUE(sql.ends_with(" JOIN `" + last + "` ON `t99998`.`next` = `" + last + "`.`id`"));
}

class QueryBuilderDbTest : public TEngineTest {};

// b.id is renamed b_id; its values are read from that column, a.id from id.
TEST_F(QueryBuilderDbTest, AliasedColumnIsReadBack) {
  Open(kScratchDb);
  auto report = NewReport(kScratchDb);
  AddLink(AddTable(*report, "a"), "b", "a_id", "join", "id");
  AddTable(*report, "b");
  AddData(report->body, "a", "id");
  // Both tables have a column id, so this one arrives as b_id. The formula names it {b.id} and
  // must reach the same renamed column.
  AddData(report->body, "b", "id");
  AddFormulaItem(report->body, "bid");
  AddFormula(*report, "bid", "{b.id} + 1");
  report->SortField = "a.id";

  TReportRun run(store_, SessionFolder(), *report);
  EXPECT_EQ(run.BuildQuery(),
            "SELECT `a`.`id`, `b`.`id` as `b_id`, `b`.`a_id` FROM `a` JOIN `b` ON `a`.`id` = "
            "`b`.`a_id` ORDER BY `a`.`id`");

  TRunResult result = RunReport(*report);
  ASSERT_TRUE(result.ok) << result.code << " " << result.detail;
  // For the first record a.id is 1 and b.id is 10, so the formula gives 11. Reading b.id from the
  // column id would show 1 and 2 instead.
  EXPECT_NE(result.html.find("<span class=\"bodyfield1\">1</span>\n"
                             "<span class=\"bodyfield2\">10</span>\n"
                             "<span class=\"bodyformula1\">11</span>\n"),
            std::string::npos)
      << result.html;
  EXPECT_NE(result.html.find("<span class=\"bodyfield2\">20</span>"), std::string::npos);
}

}  // namespace
}  // namespace orv
