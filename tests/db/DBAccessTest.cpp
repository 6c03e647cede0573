/*
 * Runs TDBConnection and TDBQuery against a live test server, from signing in to reading single
 * values. The tests of one query at a time share the DBQueryTest fixture, which connects
 * connection_ to orv_dict; a test builds a query on it, sets sql and any mode flags, opens it and
 * then walks the records. A buffered result can be moved over freely and outlives its connection,
 * while a streamed one goes forward and holds the connection until it is read to its end, closed
 * or abandoned. Failures come back as TStatus values, so a refused call is followed by a look at
 * Status(). Expected values rest on the fixture's rows, three of them in items, which is why the
 * statements here leave the tables as they are.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "db/DBAccess.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/WorldTexts.h"

namespace orv {
namespace {

// Compares whole names, case included. It serves lists that may hold more than the test knows of,
// such as the server's databases.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST(DBConnectionTest, WrongPasswordFailsWithTheServersMessage) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  testdb::Configure(connection, "orv_dict");
  connection.password = "not-the-password";
  EXPECT_FALSE(connection.Connect());
  EXPECT_FALSE(connection.Connected());
  EXPECT_NE(connection.Status().detail().find("Access denied"), std::string::npos)
      << connection.Status().detail();
  // Without a connection there is no version to report, and the name list below fails as a value
  // instead of needing a check by the caller first.
  EXPECT_EQ(connection.ServerVersion(), "");
  connection.Disconnect();  // harmless when closed
  std::vector<std::string> names;
  EXPECT_FALSE(connection.GetTableNames(names));
}

// "localhost" would mean the default Unix socket, where no server of ours listens.
TEST(DBConnectionTest, LocalhostReachesTheServerOverTcp) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  // An empty database name signs in without selecting one.
  testdb::Configure(connection, "");
  connection.hostName = "localhost";
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  EXPECT_TRUE(connection.Connected());
  connection.Disconnect();
  EXPECT_FALSE(connection.Connected());
}

TEST(DBConnectionTest, VersionsAndNameLists) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  testdb::Configure(connection, "orv_dict");
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  EXPECT_NE(connection.ServerVersion().find("MariaDB"), std::string::npos)
      << connection.ServerVersion();
  EXPECT_FALSE(TDBConnection::ClientVersion().empty());
  EXPECT_TRUE(TDBConnection::ComponentVersion().starts_with("Orvandel DB "));

  std::vector<std::string> names;
  ASSERT_TRUE(connection.GetCatalogNames(names)) << connection.Status().detail();
  EXPECT_TRUE(Contains(names, "orv_dict"));
  EXPECT_TRUE(Contains(names, "orv_empty"));

  // The same vector still holds the database names from the call above. The exact comparison below
  // therefore also shows that a list call replaces the content instead of appending to it.
  ASSERT_TRUE(connection.GetTableNames(names)) << connection.Status().detail();
  // Sorted first, so the test does not depend on the order in which the server lists its tables.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"items", "odd`name", "reversed"}));
}

// GoogleTest builds a new fixture object for each test, so a test may disconnect connection_ or
// have it killed without harming the next one. When an ASSERT in SetUp fails, the test body is not
// run.
class DBQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    testdb::Configure(connection_, "orv_dict");
    ASSERT_TRUE(connection_.Connect()) << connection_.Status().detail();
  }

  // Opens sql on a fresh query, failing the test when it does not open.
  void Open(TDBQuery& query, const std::string& sql) {
    query.sql = sql;
    // A failed ASSERT returns from this helper but not from its caller. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop too, instead of reading from a query that did not
    // open.
    ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
  }

  // The connection answers the next statement: nothing of an earlier result
  // is left on it.
  void ExpectReadyForTheNextStatement() {
    // Uses a query of its own on the shared connection. Rows left unread by an earlier result
    // would make the client library refuse this statement, so its opening is the real check and
    // the count a confirmation.
    TDBQuery next(connection_);
    ASSERT_NO_FATAL_FAILURE(Open(next, "SELECT COUNT(*) FROM items"));
    EXPECT_EQ(next.AsString(0), "3");
  }

  // Queries are locals of the test body and are destroyed before this member, so a query does not
  // outlive the connection object it refers to.
  TDBConnection connection_;
};

TEST_F(DBQueryTest, Utf8BothWays) {
  TDBQuery query(connection_);
  // The stored value is UTF-8; it arrives, and is compared, as UTF-8.
  ASSERT_NO_FATAL_FAILURE(Open(query,
                               "SELECT label, 'Caf\xC3\xA9 \xC3\xBF' AS echo FROM items WHERE "
                               "label = 'Caf\xC3\xA9 \xC3\xBF'"));
  // One record means the comparison in WHERE matched, so the literal reached the server undamaged.
  // The echo column then shows the way back for a text that no table column converts.
  ASSERT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.AsString(0), "Caf\xC3\xA9 \xC3\xBF");
  EXPECT_EQ(query.AsString(1), "Caf\xC3\xA9 \xC3\xBF");
}

TEST_F(DBQueryTest, NullEmptyAndOutOfRangeValues) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT idx, note FROM items WHERE id = 2"));
  ASSERT_FALSE(query.Eof());
  EXPECT_TRUE(query.IsNull(0));
  EXPECT_EQ(query.AsText(0), "");
  EXPECT_FALSE(query.IsNull(1));  // an empty text is a value
  EXPECT_EQ(query.AsText(1), "");
  // Two columns were selected, so 0 and 1 are valid. Positions on either side read as null with an
  // empty text, which means IsNull cannot tell a null value from a missing column.
  EXPECT_TRUE(query.IsNull(-1));
  EXPECT_TRUE(query.IsNull(2));
  EXPECT_EQ(query.AsText(2), "");
}

TEST_F(DBQueryTest, WalksAndMovesOverTheRecords) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT id FROM items ORDER BY id"));
  ASSERT_EQ(query.RecordCount(), 3);
  std::string seen;
  for (query.First(); !query.Eof(); query.Next()) {
    seen += std::to_string(query.RecNo()) + "=" + query.AsString(0) + " ";
  }
  EXPECT_EQ(seen, "1=1 2=2 3=3 ");
  EXPECT_EQ(query.RecNo(), 3);  // stays on the last record

  // The moves run in order on one query, each starting where the one before ended. A refused move
  // must leave the position alone: after the move to 1, the targets 0, 4 and -1 all fail and
  // record 1 stays current. Records count from 1, so 0 is out of range and 3 is the last.
  struct Move {
    int to;
    bool moved;
    int recNoAfter;
    const char* idAfter;
  };
  const Move moves[] = {{1, true, 1, "1"},   {3, true, 3, "3"},  {2, true, 2, "2"},
                        {1, true, 1, "1"},   {0, false, 1, "1"}, {4, false, 1, "1"},
                        {-1, false, 1, "1"}, {3, true, 3, "3"},  {2, true, 2, "2"}};
  for (const Move& m : moves) {
    SCOPED_TRACE("MoveTo(" + std::to_string(m.to) + ")");
    EXPECT_EQ(query.MoveTo(m.to), m.moved);
    EXPECT_EQ(query.RecNo(), m.recNoAfter);
    EXPECT_EQ(query.AsString(0), m.idAfter);
    // The walk above ended with Eof set, so the first successful move also shows that moving
    // clears it.
    EXPECT_FALSE(query.Eof());
  }
  // The last move left record 2 current, so one step reads record 3.
  query.Next();
  EXPECT_EQ(query.AsString(0), "3");
  query.First();
  EXPECT_EQ(query.AsString(0), "1");

  // A closed query reports the end at once, so a loop written as "until Eof" does nothing on it.
  query.Close();
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_TRUE(query.Eof());
}

// A streamed result: read once, in order, as the rows arrive.
TEST_F(DBQueryTest, AStreamedResultIsReadOnceInOrder) {
  TDBQuery query(connection_);
  query.streaming = true;
  // The seq_1_to_N tables come from MariaDB's Sequence engine, which makes the rows up on demand.
  // They give long results without any rows in the fixture.
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT seq, seq * 2 FROM seq_1_to_1000"));
  // Open has already fetched the first row, so the stream is read without calling First().
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.RecNo(), 1);
  EXPECT_EQ(query.AsString(1), "2");
  EXPECT_TRUE(query.MoveTo(1));  // the current record
  int rows = 0;
  bool inOrder = true;
  for (; !query.Eof(); query.Next()) {
    ++rows;
    // The count grows with the reading: on row 7 the value, RecNo and RecordCount are each 7. The
    // outcome is gathered in one flag so that a fault reports once and not a thousand times.
    inOrder = inOrder && query.AsString(0) == std::to_string(rows) && query.RecNo() == rows &&
              query.RecordCount() == rows;
  }
  EXPECT_EQ(rows, 1000);
  EXPECT_TRUE(inOrder);
  EXPECT_FALSE(query.MoveTo(1));  // gone
  // Eof looks the same for a finished stream and a broken one; Failed() tells them apart.
  // AStreamedResultCutOffShowsAsFailed holds the other case.
  EXPECT_FALSE(query.Failed());
  EXPECT_EQ(query.DataType(0), 6);

  // Closed before its end, it leaves the connection ready for the next statement.
  TDBQuery early(connection_);
  early.streaming = true;
  ASSERT_NO_FATAL_FAILURE(Open(early, "SELECT seq FROM seq_1_to_100000"));
  // Open stands on row 1, so ten steps lead to row 11. Nearly all of the 100000 rows are still
  // unread when Close is called.
  for (int i = 0; i < 10; ++i) early.Next();
  EXPECT_EQ(early.AsString(0), "11");
  early.Close();
  ExpectReadyForTheNextStatement();
}

// A streamed result whose server connection ends on the way: the data ends
// early, and says so.
TEST_F(DBQueryTest, AStreamedResultCutOffShowsAsFailed) {
  // The id has to be read before the stream starts, because the connection takes no other
  // statement while streamed rows are outstanding. This query is buffered, so leaving it open does
  // not hinder the next one.
  TDBQuery id(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(id, "SELECT CONNECTION_ID()"));
  const std::string victim = id.AsString(0);
  TDBQuery query(connection_);
  query.streaming = true;
  // The result is this long so that much of it is still to be sent when the connection is ended. A
  // short one could arrive whole and the test would see no failure.
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT seq FROM seq_1_to_100000000"));
  testdb::KillConnection(victim);
  long rows = 0;
  // Rows that had already arrived may still be read, so the number counted varies from run to run.
  // The test just asks that it falls short of the full result.
  for (; !query.Eof(); query.Next()) ++rows;
  EXPECT_LT(rows, 100000000);
  EXPECT_TRUE(query.Failed());
  EXPECT_FALSE(query.Status().detail().empty());
}

TEST_F(DBQueryTest, EmptyResult) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT id FROM items WHERE id > 100"));
  // Active tells whether a result is open, not whether it has rows. The columns are known even
  // without a record, hence the field count of 1 below.
  EXPECT_TRUE(query.Active());
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_FALSE(query.MoveTo(1));
  EXPECT_TRUE(query.IsNull(0));
  EXPECT_EQ(query.FieldCount(), 1);
}

TEST_F(DBQueryTest, StreamingReadsForwardAsTheServerSends) {
  // One statement gives three rows and one gives none, so the same checks cover a stream whose end
  // is reached at Open.
  for (const char* sql :
       {"SELECT id, label FROM items ORDER BY id", "SELECT id FROM items WHERE id > 100"}) {
    SCOPED_TRACE(sql);
    TDBQuery query(connection_);
    query.streaming = true;
    ASSERT_NO_FATAL_FAILURE(Open(query, sql));
    EXPECT_EQ(query.RecordCount(), query.Eof() ? 0 : 1);  // counted as they come
    std::string seen;
    for (; !query.Eof(); query.Next()) {
      EXPECT_TRUE(query.MoveTo(query.RecNo()));  // the current record only
      if (query.RecNo() > 1) {
        EXPECT_FALSE(query.MoveTo(1));  // no way back
      }
      seen += std::to_string(query.RecNo()) + "=" + query.AsString(0) + " ";
    }
    // The expected walk is picked by the statement's text: the one with "> 100" matches no row,
    // the other must give all three records.
    EXPECT_EQ(seen, std::string(sql).find("> 100") == std::string::npos ? "1=1 2=2 3=3 " : "");
    EXPECT_TRUE(query.Status().detail().empty()) << query.Status().detail();
    EXPECT_FALSE(query.Failed());
    // Past the end of a stream there is no current row, so its columns read as null.
    EXPECT_TRUE(query.IsNull(0));
    query.Close();
  }
  ExpectReadyForTheNextStatement();
}

TEST_F(DBQueryTest, AnAbandonedStreamClosesItsConnection) {
  TDBQuery query(connection_);
  query.streaming = true;
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT id FROM items ORDER BY id"));
  EXPECT_EQ(query.AsString(0), "1");
  // Two of the three rows are still unread here. Abandon gives up the connection with them,
  // whereas Close in AStreamedResultIsReadOnceInOrder keeps it usable. A caller that abandons a
  // stream midway must connect again before the next statement.
  query.Abandon();
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(connection_.Connected());
  // Abandoning a query read to its end is closing it: the connection stays.
  ASSERT_TRUE(connection_.Connect());
  TDBQuery whole(connection_);
  whole.streaming = true;
  ASSERT_NO_FATAL_FAILURE(Open(whole, "SELECT id FROM items"));
  while (!whole.Eof()) whole.Next();
  whole.Abandon();
  EXPECT_TRUE(connection_.Connected());
}

TEST_F(DBQueryTest, DecimalsAsTheServerDeclaresThem) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query,
                               "SELECT CAST(1 AS DECIMAL(10,2)), CAST(1 AS DECIMAL(8,0)), 1.5e0, "
                               "42, 'text', CAST(2.5 AS DOUBLE)"));
  EXPECT_EQ(query.Decimals(0), 2);
  EXPECT_EQ(query.Decimals(1), 0);
  // The exponent makes 1.5e0 a double; written as 1.5 it would be a decimal with one place. A
  // double has no fixed number of places, which is reported as -1, as for the cast in column 5.
  EXPECT_EQ(query.Decimals(2), -1);
  EXPECT_EQ(query.Decimals(3), 0);
  EXPECT_EQ(query.Decimals(4), 0);
  EXPECT_EQ(query.Decimals(5), -1);
  // No such column. The answer 0 is the same as for an integer or a text, so it does not show that
  // a column exists.
  EXPECT_EQ(query.Decimals(9), 0);
}

TEST_F(DBQueryTest, FindsFieldsByName) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT id, idx, code AS Code, code AS CODE FROM items"));
  ASSERT_EQ(query.FieldCount(), 4);
  EXPECT_EQ(query.FieldName(1), "idx");
  EXPECT_EQ(query.FieldName(4), "");
  // An exact match goes before one that ignores case, and among the latter the first column wins.
  // "CODE" finds column 3 although column 2 differs just in case, while "code" matches neither
  // exactly and gets 2. A part of a name, "i", finds nothing, nor does an empty name.
  const std::pair<const char*, int> cases[] = {{"id", 0},   {"idx", 1},  {"IDX", 1}, {"CODE", 3},
                                               {"Code", 2}, {"code", 2}, {"i", -1},  {"", -1}};
  for (const auto& [name, position] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(query.FindField(name), position);
  }
}

TEST_F(DBQueryTest, DataTypePerColumnKind) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT * FROM items WHERE id = 1"));
  // The codes agree with those DictionaryTest expects for the same columns from the server's type
  // text, so a change to one mapping needs the other changed as well. The protocol sends note and
  // data both as blobs, and kind and tags both as strings, so the wire type alone does not
  // separate them.
  const std::pair<const char*, int> cases[] = {
      {"id", 3},       {"idx", 3},    {"code", 1},     {"price", 6}, {"kind", 1},  {"made", 9},
      {"at_time", 10}, {"stamp", 11}, {"changed", 11}, {"note", 16}, {"data", 15}, {"tags", 27},
      {"bin", 13},     {"amount", 6}, {"ratio", 6},    {"flag", 2},  {"label", 1},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    int index = query.FindField(name);
    // Needed because DataType answers 0 for position -1, which would report a missing column as a
    // wrong type.
    ASSERT_GE(index, 0);
    EXPECT_EQ(query.DataType(index), type);
  }
  EXPECT_EQ(query.DataType(-1), 0);
  EXPECT_EQ(query.DataType(query.FieldCount()), 0);
}

TEST_F(DBQueryTest, DateTimeValues) {
  TDBQuery query(connection_);
  ASSERT_NO_FATAL_FAILURE(
      Open(query,
           "SELECT made, at_time, stamp, code, CAST('2024-02-29 13:45:30.250' AS DATETIME(3)),"
           " CAST('30:00:00' AS TIME), CAST('-01:00:00' AS TIME) FROM items ORDER BY id"));
  // 2024-02-29 is day 45351; 13:45:30 is 49530 seconds into the day.
  const double kDay = 45351, kTime = 49530.0 / 86400;
  // Records count from 1 and columns from 0. value counts only where readable is true.
  struct Case {
    int record;
    int column;
    bool readable;
    double value;
  };
  const Case cases[] = {
      {1, 0, true, kDay},
      {1, 1, true, kTime},
      {1, 2, true, kDay + kTime},
      {1, 3, false, 0},  // not a date column
      {1, 4, true, kDay + kTime + 0.25 / 86400},
      {1, 5, true, 1.25},   // a time beyond one day
      {1, 6, false, 0},     // a negative time
      {2, 0, false, 0},     // zero date
      {2, 1, false, 0},     // null
      {3, 0, true, 36525},  // 1999-12-31
      {3, 1, true, 1.0 / 86400},
      {3, 2, true, 0},  // 1899-12-30 00:00:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.record) + " column " + std::to_string(c.column));
    ASSERT_TRUE(query.MoveTo(c.record));
    // Far from every expected value, so a conversion that reports success without storing a result
    // fails the comparison.
    TDateTime value = -999;
    // Success is told by the return value alone: 0 is a proper date, as record 3 column 2 shows,
    // and cannot stand for "unreadable".
    EXPECT_EQ(query.AsDateTime(c.column, value), c.readable) << query.AsString(c.column);
    if (c.readable) {
      // The tolerance is about 0.09 milliseconds. A lost quarter second in column 4 would be off
      // by about 2.9e-6 and is still noticed.
      EXPECT_NEAR(value, c.value, 1e-9);
    }
  }
}

TEST_F(DBQueryTest, ReadOnlyQueriesRunOnlyReadingStatements) {
  // The writing statements change nothing even if they ran, so a fault here
  // cannot spoil the fixture for the other tests.
  struct Case {
    const char* sql;
    bool opens;
  };
  // The refused statements try the ways round a check of the first word: leading blanks and lower
  // case, a reading word inside a comment, a comment the server executes, a word that merely
  // begins with SELECT, and a second statement after a semicolon. The accepted ones show that case
  // does not matter and that the three ordinary comment styles are skipped before the first word.
  const Case cases[] = {
      {"UPDATE items SET idx = idx WHERE id = 1", false},
      {"  delete FROM items WHERE id = 0", false},
      {"/* SELECT */ UPDATE items SET idx = idx WHERE id = 1", false},
      {"/*!UPDATE items SET idx = idx WHERE id = 1*/", false},  // the server runs it
      {"SELECTED", false},
      {"SELECT idx FROM items WHERE id = 1; UPDATE items SET idx = idx WHERE id = 1", false},
      {"select idx FROM items WHERE id = 1", true},
      {" -- note\n/* note */ # note\n SELECT idx FROM items WHERE id = 1", true},
      {"SHOW TABLES", true},
      {"DESCRIBE items", true},
      {"EXPLAIN SELECT * FROM items", true},
      {"WITH t AS (SELECT 1 AS n) SELECT n FROM t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    TDBQuery query(connection_);
    query.sql = c.sql;
    EXPECT_EQ(query.Open().ok(), c.opens) << query.Status().detail();
    EXPECT_EQ(query.Active(), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(query.Status().detail().empty());
    }
  }
}

TEST_F(DBQueryTest, StatementWithoutResultGivesAnEmptyResult) {
  TDBQuery query(connection_);
  // SET is not a reading statement, so the guard has to be off for it.
  query.readOnly = false;
  // A user variable lives as long as its session. Reading 5 back below shows that both statements
  // ran on the same connection.
  ASSERT_NO_FATAL_FAILURE(Open(query, "SET @orv_test = 5"));
  EXPECT_TRUE(query.Active());
  EXPECT_EQ(query.FieldCount(), 0);
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_TRUE(query.Eof());
  // The connection takes the next statement.
  query.readOnly = true;
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT @orv_test"));
  EXPECT_EQ(query.AsString(0), "5");
}

TEST_F(DBQueryTest, ErrorsAreValues) {
  TDBQuery query(connection_);
  query.sql = "SELECT nothing FROM items";
  EXPECT_FALSE(query.Open());
  EXPECT_NE(query.Status().detail().find("nothing"), std::string::npos) << query.Status().detail();
  EXPECT_FALSE(query.Active());

  // A result outlives the connection it came from.
  ASSERT_NO_FATAL_FAILURE(Open(query, "SELECT id FROM items ORDER BY id"));
  // The rows of a buffered result are held on the client's side, so moving and reading go on. A
  // new Open needs the connection and fails.
  connection_.Disconnect();
  EXPECT_TRUE(query.MoveTo(3));
  EXPECT_EQ(query.AsString(0), "3");
  query.sql = "SELECT 1";
  EXPECT_FALSE(query.Open());
  EXPECT_FALSE(query.Status().detail().empty());
}

// Each operation that can fail returns its outcome, the one Status() keeps:
// the code of where it failed with the server's message, or ok without a
// detail, also right after a failure.
TEST(DBStatusTest, OperationsReturnTheCodeAndTheServersMessage) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  testdb::Configure(connection, "orv_dict");
  TDBQuery query(connection);
  query.sql = "SELECT 1";
  std::vector<std::string> names;
  struct Case {
    const char* what;
    // The lambdas below spell out their return type. Without it they would return a copy of the
    // status, and the reference handed on by std::function would dangle.
    std::function<const TStatus&()> run;
    // Bound once, while the table is built and before any operation has run. Status() must
    // therefore keep referring to the same object through later calls.
    const TStatus& kept;
    int code;
    const char* message;  // part of the detail; empty: no detail at all
  };
  // The order matters, as each case works on the state the one before left. The wrong password is
  // undone by the next Configure, which also leaves the database empty; that makes the table list
  // fail, and the database list after it must clear the error again.
  const Case cases[] = {
      {"query before connecting", [&]() -> const TStatus& { return query.Open(); }, query.Status(),
       kErrUnableToConnect, "Not connected"},
      {"connect with a wrong password",
       [&]() -> const TStatus& {
         connection.password = "not-the-password";
         return connection.Connect();
       },
       connection.Status(), kErrUnableToConnect, "Access denied"},
      {"connect",
       [&]() -> const TStatus& {
         testdb::Configure(connection, "");
         return connection.Connect();
       },
       connection.Status(), 0, ""},
      {"tables without a database",
       [&]() -> const TStatus& { return connection.GetTableNames(names); }, connection.Status(),
       kErrMySQL, "No database selected"},
      {"databases", [&]() -> const TStatus& { return connection.GetCatalogNames(names); },
       connection.Status(), 0, ""},
      {"statement the server refuses",
       [&]() -> const TStatus& {
         // The connection has no database selected at this point, so the table is named with its
         // database. Otherwise the message would be about that and not about the column.
         query.sql = "SELECT nothing FROM orv_dict.items";
         return query.Open();
       },
       query.Status(), kErrMySQL, "Unknown column 'nothing'"},
      {"statement",
       [&]() -> const TStatus& {
         query.sql = "SELECT id FROM orv_dict.items";
         return query.Open();
       },
       query.Status(), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TStatus& returned = c.run();
    // Compares addresses: the operation hands back the very object Status() keeps, not an equal
    // copy.
    EXPECT_EQ(&returned, &c.kept);
    EXPECT_EQ(returned.code(), c.code) << returned.detail();
    EXPECT_EQ(static_cast<bool>(returned), c.code == 0);
    if (*c.message == '\0')
      EXPECT_EQ(returned.detail(), "");
    else
      EXPECT_NE(returned.detail().find(c.message), std::string::npos) << returned.detail();
  }
}

TEST(QuoteNameTest, BackticksAroundAndDoubled) {
  // Doubling keeps a backtick inside the name from ending it. Two backticks become four, and with
  // the surrounding pair six.
  const std::pair<const char*, const char*> cases[] = {
      {"items", "`items`"}, {"odd`name", "`odd``name`"}, {"``", "``````"}, {"", "``"}};
  for (const auto& [name, quoted] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(QuoteName(name), quoted);
  }
}

// Text of every script arrives exactly, from utf8mb4 tables and from a
// latin1 one in the same connection; bytes that are no UTF-8 (a binary
// column) arrive with U+FFFD in place of each ill-formed sequence, never cut.
TEST(DBWorldTest, EveryScriptBothKindsOfTableAndBinaryBytes) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  testdb::Configure(connection, "orv_world");
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  TDBQuery texts(connection);
  // CHAR_LENGTH counts characters on the server. Text stored with a wrong encoding could come back
  // with the right bytes but would have another length there.
  texts.sql = "SELECT id, label, CHAR_LENGTH(label) FROM texts ORDER BY id";
  ASSERT_TRUE(texts.Open()) << texts.Status().detail();
  for (const testworld::TWorldText& t : testworld::kTexts) {
    SCOPED_TRACE(t.kind);
    // The rows are matched to kTexts by order alone. A missing row stops the test here, and the
    // Eof check after the loop finds a surplus one.
    ASSERT_FALSE(texts.Eof());
    EXPECT_EQ(texts.AsText(1), t.text);
    EXPECT_EQ(texts.AsString(2), std::to_string(t.characters));
    texts.Next();
  }
  EXPECT_TRUE(texts.Eof());

  TDBQuery legacy(connection);
  legacy.sql = "SELECT label, raw FROM legacy ORDER BY id";
  ASSERT_TRUE(legacy.Open()) << legacy.Status().detail();
  // The literal is split because "5" is a hexadecimal digit and would be read as part of the
  // escape before it.
  EXPECT_EQ(legacy.AsText(0),
            "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC"
            "5");
  EXPECT_EQ(legacy.AsText(1), "Caf\xEF\xBF\xBD");
  legacy.Next();
  // The server's latin1 is Windows-1252 with its unassigned bytes kept, so byte 81 arrives as
  // U+0081 and not as a replacement character.
  EXPECT_EQ(legacy.AsText(0), "odd \xC2\x81 byte");
  // The length is given because the text holds a zero byte, where a plain literal would end. Two
  // replacement characters of three bytes each and the zero make 7.
  EXPECT_EQ(legacy.AsText(1), std::string("\xEF\xBF\xBD\0\xEF\xBF\xBD", 7));
  legacy.Next();
  EXPECT_EQ(legacy.AsText(1), "plain");

  // Names beyond ASCII, in statements and in the answers.
  std::vector<std::string> names;
  ASSERT_TRUE(connection.GetTableNames(names)) << connection.Status().detail();
  EXPECT_TRUE(Contains(names, std::string(testworld::kCustomersTable))) << names.size();
  TDBQuery named(connection);
  named.sql = "SELECT `" + std::string(testworld::kStreetColumn) + "` FROM `" +
              std::string(testworld::kCustomersTable) + "` WHERE `" +
              std::string(testworld::kNameColumn) + "` = 'J\xC3\xBCrgen Gro\xC3\x9F'";
  ASSERT_TRUE(named.Open()) << named.Status().detail();
  EXPECT_EQ(named.FindField(testworld::kStreetColumn), 0);
  EXPECT_EQ(named.AsText(0),
            "Hauptstra\xC3\x9F"
            "e 5");
}

// A MySQL user named and with a password beyond ASCII signs in.
TEST(DBWorldTest, AUserNamedBeyondAsciiSignsIn) {
  ORV_REQUIRE_TESTDB();
  TDBConnection connection;
  testdb::Configure(connection, "orv_world");
  connection.user = testworld::kUser;
  connection.password = testworld::kPassword;
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  TDBQuery who(connection);
  who.sql = "SELECT CURRENT_USER()";
  ASSERT_TRUE(who.Open()) << who.Status().detail();
  // CURRENT_USER() gives the account the server matched, with its host part, so this also shows
  // which account entry was used.
  EXPECT_EQ(who.AsText(0), std::string(testworld::kUser) + "@127.0.0.1");
}

}  // namespace
}  // namespace orv
