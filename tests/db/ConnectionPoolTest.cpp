// The pool of idle connections against the test server: a connection goes
// back to the pool and serves the next connect of the same account, database
// and password; one the server ended meanwhile, one that met an error and one
// left idle too long are replaced, never reused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "db/ConnectionPool.h"
#include "db/DBAccess.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

std::string ConnectionId(TDBConnection& connection) {
  TDBQuery query(connection);
  query.sql = "SELECT CONNECTION_ID()";
  if (!query.Open() || query.Eof()) return "?";
  return query.AsString(0);
}

class ConnectionPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TESTDB();
    TConnectionPool::Instance().Clear();
  }
  void TearDown() override {
    TConnectionPool::Instance().SetIdleTimeout(std::chrono::seconds(120));
    TConnectionPool::Instance().Clear();
  }

  // Connects a reusable connection on database and gives its server id.
  std::string Open(TDBConnection& connection, const std::string& database = "orv_dict") {
    testdb::Configure(connection, database);
    connection.reuse = true;
    EXPECT_TRUE(connection.Connect()) << connection.Status().detail();
    return ConnectionId(connection);
  }
};

TEST_F(ConnectionPoolTest, TheNextConnectOfTheSameAccountTakesThePooledConnection) {
  TDBConnection first;
  const std::string id = Open(first);
  first.Disconnect();
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 1u);

  TDBConnection second;
  EXPECT_EQ(Open(second), id);
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0u);
  // Its session is the one it was: the same database and character set.
  TDBQuery query(second);
  query.sql = "SELECT DATABASE(), @@character_set_client, @@wait_timeout";
  ASSERT_TRUE(query.Open()) << query.Status().detail();
  EXPECT_EQ(query.AsString(0), "orv_dict");
  EXPECT_EQ(query.AsString(1), "utf8mb4");
  EXPECT_EQ(query.AsString(2), "660");
}

TEST_F(ConnectionPoolTest, OnlyTheSameAccountDatabaseAndPasswordFindIt) {
  TDBConnection pooled;
  const std::string id = Open(pooled);
  pooled.Disconnect();

  {
    // Another password is never answered from the pool: the server refuses it.
    TDBConnection other;
    testdb::Configure(other, "orv_dict");
    other.reuse = true;
    other.password = "not-the-password";
    EXPECT_FALSE(other.Connect());
    EXPECT_NE(other.Status().detail().find("Access denied"), std::string::npos)
        << other.Status().detail();
  }
  {
    TDBConnection other;
    EXPECT_NE(Open(other, "shop"), id);
  }
  {
    TDBConnection other;
    testdb::Configure(other, "orv_dict");
    other.user = testdb::kLimitedUser;
    other.password = testdb::kLimitedPassword;
    other.reuse = true;
    if (other.Connect()) {
      EXPECT_NE(ConnectionId(other), id);
    }
  }
  {
    // A connection that may not reuse opens its own and keeps it to itself.
    TDBConnection fresh;
    testdb::Configure(fresh, "orv_dict");
    ASSERT_TRUE(fresh.Connect()) << fresh.Status().detail();
    EXPECT_NE(ConnectionId(fresh), id);
  }
  TDBConnection again;
  EXPECT_EQ(Open(again), id);
}

TEST_F(ConnectionPoolTest, AConnectionTheServerEndedIsReplacedNotReused) {
  TDBConnection first;
  const std::string id = Open(first);
  first.Disconnect();
  ASSERT_EQ(TConnectionPool::Instance().IdleCount(), 1u);
  testdb::KillConnection(id);

  TDBConnection second;
  const std::string replaced = Open(second);
  EXPECT_NE(replaced, id);
  EXPECT_NE(replaced, "?");
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0u);
  std::vector<std::string> names;
  EXPECT_TRUE(second.GetTableNames(names)) << second.Status().detail();
  EXPECT_FALSE(names.empty());
}

TEST_F(ConnectionPoolTest, AConnectionThatMetAnErrorIsNotKept) {
  TDBConnection first;
  const std::string id = Open(first);
  {
    TDBQuery query(first);
    query.sql = "SELECT nosuchcolumn FROM items";
    EXPECT_FALSE(query.Open());
  }
  first.Disconnect();
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0u);
  TDBConnection second;
  EXPECT_NE(Open(second), id);
}

TEST_F(ConnectionPoolTest, AConnectionIdleBeyondTheTimeOutIsClosed) {
  TConnectionPool::Instance().SetIdleTimeout(std::chrono::milliseconds(0));
  TDBConnection first;
  const std::string id = Open(first);
  first.Disconnect();
  TDBConnection second;
  EXPECT_NE(Open(second), id);
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 0u);
}

TEST_F(ConnectionPoolTest, NoMoreThanFourIdleConnectionsOfOneAccount) {
  TDBConnection connections[6];
  for (TDBConnection& connection : connections) Open(connection);
  for (TDBConnection& connection : connections) connection.Disconnect();
  EXPECT_EQ(TConnectionPool::Instance().IdleCount(), 4u);
}

}  // namespace
}  // namespace orv
