// The private test server started by scripts/test-db: its port, its TLS
// files and the accounts its fixtures create (tests/fixtures/00-accounts.sql,
// 01-tls-accounts.sql and 10-dictionary.sql).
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
// Let in only over TLS, and only with the test CA's client certificate.
inline constexpr const char* kTlsUser = "orv_tls";
inline constexpr const char* kTlsPassword = "tls-pass";
inline constexpr const char* kX509User = "orv_x509";
inline constexpr const char* kX509Password = "x509-pass";

// The port, or 0 when no test server is running.
inline int Port() {
  const char* port = std::getenv("ORVANDEL_TESTDB_PORT");
  return port && *port ? std::atoi(port) : 0;
}

// The folder of the test CA and certificates (ca.pem, server-cert.pem,
// server-key.pem, client-cert.pem, client-key.pem, other-ca.pem), or empty
// when no test server is running.
inline std::string TlsFolder() {
  const char* folder = std::getenv("ORVANDEL_TESTDB_TLS");
  return folder && *folder ? std::string(folder) + "/" : std::string();
}

// A security of the mode, with the CA file of that name in the TLS folder.
inline TConnectionSecurity Security(TTlsMode mode, const std::string& caFile = "ca.pem") {
  TConnectionSecurity security;
  security.tls = mode;
  if (!caFile.empty()) security.caFile = TlsFolder() + caFile;
  return security;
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

// For the first lines of a test or fixture that needs the server, and its TLS files.
#define ORV_REQUIRE_TESTDB()                                                         \
  do {                                                                               \
    if (::orv::testdb::Port() == 0)                                                  \
      GTEST_SKIP() << "ORVANDEL_TESTDB_PORT is not set; start the test server with " \
                      "eval \"$(scripts/test-db start)\" or run scripts/test";       \
  } while (0)

#define ORV_REQUIRE_TESTDB_TLS()                                                                \
  do {                                                                                          \
    if (::orv::testdb::Port() == 0 || ::orv::testdb::TlsFolder().empty())                       \
      GTEST_SKIP() << "ORVANDEL_TESTDB_PORT or ORVANDEL_TESTDB_TLS is not set; start the "      \
                      "test server with eval \"$(scripts/test-db start)\" or run scripts/test"; \
  } while (0)
