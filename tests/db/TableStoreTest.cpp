/*
 * Runs a TTableStore against the live test server to check how it opens databases, counts tables
 * and fields, loads a dictionary and reports refusals. The fixture gives each test its own store,
 * set up for the root account but not yet connected. Tests that need a refusal switch to the
 * limited account before their first open. The current database is asked of the server over the
 * store's own connection, so it shows where that connection really stands.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/ErrorCodes.h"
#include "db/TableStore.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

class TableStoreTest : public ::testing::Test {
 protected:
  // The skip macro returns from the function it stands in, so it must be here for the test body to
  // be skipped too.
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    UseAccount(testdb::kRootUser, testdb::kRootPassword);
  }

  void UseAccount(const char* user, const char* password) {
    store_.user = user;
    store_.password = password;
    store_.host = testdb::kHost;
    store_.port = testdb::Port();
    store_.protocol = "mysql";
  }

  // The database the store's connection is open on.
  std::string CurrentDatabase() {
    TDBQuery query(store_.Connection());
    query.sql = "SELECT DATABASE()";
    // A failed query yields its message in parentheses, so the comparison fails showing the
    // reason.
    if (!query.Open()) return "(" + query.Status().detail() + ")";
    return query.AsString(0);
  }

  TTableStore store_;
};

TEST_F(TableStoreTest, StartsClosed) { EXPECT_FALSE(store_.Connection().Connected()); }

TEST_F(TableStoreTest, SecondOpenDatabaseLeavesItOnTheSecond) {
  ASSERT_TRUE(store_.OpenDatabase("orv_dict"));
  EXPECT_EQ(CurrentDatabase(), "orv_dict");
  ASSERT_TRUE(store_.OpenDatabase("orv_empty"));
  EXPECT_TRUE(store_.Connection().Connected());
  EXPECT_EQ(CurrentDatabase(), "orv_empty");
}

TEST_F(TableStoreTest, DatabaseTheAccountMayNotUseLeavesTheConnectionClosed) {
  UseAccount(testdb::kLimitedUser, testdb::kLimitedPassword);
  // This open must succeed first, so that the closed connection below is the work of the refused
  // one.
  ASSERT_TRUE(store_.OpenDatabase("orv_dict"));
  EXPECT_FALSE(store_.OpenDatabase("orv_empty"));
  EXPECT_FALSE(store_.Connection().Connected());
  EXPECT_EQ(store_.TableCountOf("orv_empty"), 0);
  // Starting at -1 proves that the zeros are written by the call.
  int tables = -1, fields = -1;
  store_.CountTablesAndFields("orv_empty", tables, fields);
  EXPECT_EQ(tables, 0);
  EXPECT_EQ(fields, 0);
  EXPECT_FALSE(store_.LoadDictionary("orv_empty"));
}

TEST_F(TableStoreTest, AFailureLeavesUnknownDatabaseWithItsName) {
  UseAccount(testdb::kLimitedUser, testdb::kLimitedPassword);
  EXPECT_TRUE(store_.Status().ok());
  const TStatus& opened = store_.OpenDatabase("orv_empty");
  // The result is a reference to the store's own status, so check it before another call can
  // change it.
  EXPECT_EQ(&opened, &store_.Status());
  EXPECT_EQ(opened, TStatus(kErrUnknownDatabase, "orv_empty"));
  // The connection keeps the server's own reason.
  EXPECT_EQ(store_.Connection().Status().code(), kErrUnableToConnect);
  EXPECT_NE(store_.Connection().Status().detail().find("orv_empty"), std::string::npos)
      << store_.Connection().Status().detail();
  EXPECT_EQ(store_.LoadDictionary("orv_nosuch"), TStatus(kErrUnknownDatabase, "orv_nosuch"));
}

TEST_F(TableStoreTest, CountsTablesAndFields) {
  struct Case {
    const char* database;
    int tables, fields;
  };
  // orv_dict: items has 19 columns, reversed 2, odd`name 1.
  const Case cases[] = {{"orv_empty", 0, 0}, {"orv_dict", 3, 22}, {"orv_missing", 0, 0}};
  // One store serves all cases: orv_missing, coming after orv_dict, must give 0 and 0, not a
  // leftover 3 and 22.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    int tables = -1, fields = -1;
    store_.CountTablesAndFields(c.database, tables, fields);
    EXPECT_EQ(tables, c.tables);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(store_.TableCountOf(c.database), c.tables);
  }
  // TableCountOf leaves the connection on its database.
  ASSERT_EQ(store_.TableCountOf("orv_dict"), 3);
  EXPECT_EQ(CurrentDatabase(), "orv_dict");
}

TEST_F(TableStoreTest, LoadDictionaryUsesItsOwnConnection) {
  ASSERT_TRUE(store_.OpenDatabase("orv_empty"));
  ASSERT_TRUE(store_.LoadDictionary("orv_dict")) << store_.Dictionary().Status().detail();
  EXPECT_EQ(store_.Dictionary().TableCount, 3);
  EXPECT_GE(store_.Dictionary().FindFieldEntry("items", "price"), 0);
  EXPECT_EQ(CurrentDatabase(), "orv_empty");
}

}  // namespace
}  // namespace orv
