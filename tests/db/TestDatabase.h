// The private test server started by scripts/test-db: its port and the
// accounts its fixtures create (tests/fixtures/00-accounts.sql and
// 10-dictionary.sql).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "db/DBAccess.h"

namespace orv::testdb {

inline constexpr const char* kHost = "127.0.0.1";
inline constexpr const char* kRootUser = "root";
inline constexpr const char* kRootPassword = "orvandel-root";
inline constexpr const char* kLimitedUser = "orv_limited";
inline constexpr const char* kLimitedPassword = "limited";

// The port, or 0 when no test server is running.
inline int Port() {
  const char* port = std::getenv("ORVANDEL_TESTDB_PORT");
  return port && *port ? std::atoi(port) : 0;
}

// Settings for the administrator account on database (may be empty).
inline void Configure(TDBConnection& connection, const std::string& database) {
  connection.hostName = kHost;
  connection.port = Port();
  connection.user = kRootUser;
  connection.password = kRootPassword;
  connection.database = database;
  connection.catalog = database;
}

// Runs each statement as the administrator, without a database; a test
// fails at the first one the server refuses.
inline void RunStatements(std::initializer_list<const char*> statements) {
  TDBConnection connection;
  Configure(connection, "");
  ASSERT_TRUE(connection.Connect()) << connection.Status().detail();
  for (const char* sql : statements) {
    TDBQuery query(connection);
    query.readOnly = false;
    query.sql = sql;
    ASSERT_TRUE(query.Open()) << sql << ": " << query.Status().detail();
  }
}

// Ends the server connection with this id (CONNECTION_ID()) from an
// administrator connection of its own.
inline void KillConnection(const std::string& id) {
  const std::string kill = "KILL CONNECTION " + id;
  RunStatements({kill.c_str()});
}

}  // namespace orv::testdb

// For the first lines of a test or fixture that needs the server.
#define ORV_REQUIRE_TESTDB()                                                         \
  do {                                                                               \
    if (::orv::testdb::Port() == 0)                                                  \
      GTEST_SKIP() << "ORVANDEL_TESTDB_PORT is not set; start the test server with " \
                      "eval \"$(scripts/test-db start)\" or run scripts/test";       \
  } while (0)
