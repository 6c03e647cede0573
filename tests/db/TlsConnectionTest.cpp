// TLS to the test server, which offers it without requiring it (its
// certificate, signed by the test CA, is made out for 127.0.0.1 only): each
// mode connects as it says or refuses with a message that names the check
// that failed; a verifying mode never ends in an unverified connection.
#include <gtest/gtest.h>

#include <string>

#include "db/ConnectionPool.h"
#include "db/DBAccess.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

struct TTlsCase {
  const char* name;
  TTlsMode mode;
  const char* caFile;  // in the test TLS folder; "" for none
  const char* host;
  const char* user;
  const char* password;
  bool clientCertificate;
  // Empty: connects, encrypted unless the mode is off. Else a part of the message.
  const char* refusal;
};

const TTlsCase kCases[] = {
    {"off", TTlsMode::kOff, "", "127.0.0.1", "root", "orvandel-root", false, ""},
    {"preferred", TTlsMode::kPreferred, "", "127.0.0.1", "root", "orvandel-root", false, ""},
    {"required", TTlsMode::kRequired, "", "127.0.0.1", "root", "orvandel-root", false, ""},
    {"verify-ca", TTlsMode::kVerifyCa, "ca.pem", "127.0.0.1", "root", "orvandel-root", false, ""},
    {"verify-identity", TTlsMode::kVerifyIdentity, "ca.pem", "127.0.0.1", "root", "orvandel-root",
     false, ""},
    // The CA file of preferred and required is not used: any certificate will do.
    {"preferred ignores the CA", TTlsMode::kPreferred, "other-ca.pem", "127.0.0.1", "root",
     "orvandel-root", false, ""},
    {"a wrong CA", TTlsMode::kVerifyCa, "other-ca.pem", "127.0.0.1", "root", "orvandel-root", false,
     "could not be verified with the CA File"},
    {"a wrong CA, identity", TTlsMode::kVerifyIdentity, "other-ca.pem", "127.0.0.1", "root",
     "orvandel-root", false, "could not be verified with the CA File"},
    {"a wrong host name", TTlsMode::kVerifyIdentity, "ca.pem", "localhost", "root", "orvandel-root",
     false, "not made out for the host name \"localhost\""},
    // The address is reached by another name; verify-ca does not check names.
    {"verify-ca takes any name", TTlsMode::kVerifyCa, "ca.pem", "localhost", "root",
     "orvandel-root", false, ""},
    {"verifying without a CA file", TTlsMode::kVerifyIdentity, "", "127.0.0.1", "root",
     "orvandel-root", false, "no CA File is set"},
    {"a missing CA file", TTlsMode::kVerifyCa, "no-such-ca.pem", "127.0.0.1", "root",
     "orvandel-root", false, "The CA File of the administrator settings (no-such-ca.pem) cannot"},
    // Accounts the server lets in only over TLS, or only with a client certificate.
    {"REQUIRE SSL, plain", TTlsMode::kOff, "", "127.0.0.1", "orv_tls", "tls-pass", false,
     "Access denied"},
    {"REQUIRE SSL, verified", TTlsMode::kVerifyIdentity, "ca.pem", "127.0.0.1", "orv_tls",
     "tls-pass", false, ""},
    {"REQUIRE X509 without a certificate", TTlsMode::kVerifyIdentity, "ca.pem", "127.0.0.1",
     "orv_x509", "x509-pass", false, "Access denied"},
    {"REQUIRE X509 with the certificate", TTlsMode::kVerifyIdentity, "ca.pem", "127.0.0.1",
     "orv_x509", "x509-pass", true, ""},
};

TEST(TlsConnectionTest, EachModeConnectsAsItSaysOrRefusesWithItsMessage) {
  ORV_REQUIRE_TESTDB_TLS();
  for (const TTlsCase& test : kCases) {
    SCOPED_TRACE(test.name);
    TConnectionSecurity security = testdb::Security(test.mode, test.caFile);
    if (test.clientCertificate) {
      security.certFile = testdb::TlsFolder() + "client-cert.pem";
      security.keyFile = testdb::TlsFolder() + "client-key.pem";
    }
    TDBConnection connection;
    connection.Configure("", test.user, test.password, test.host, testdb::Port(), "mysql",
                         security);
    const bool connected = connection.Connect().ok();
    if (*test.refusal != '\0') {
      EXPECT_FALSE(connected);
      EXPECT_NE(connection.Status().detail().find(test.refusal), std::string::npos)
          << connection.Status().detail();
      continue;
    }
    ASSERT_TRUE(connected) << connection.Status().detail();
    EXPECT_EQ(connection.TlsCipher().empty(), test.mode == TTlsMode::kOff)
        << connection.TlsCipher();
    // The server agrees.
    TDBQuery query(connection);
    query.sql = "SHOW SESSION STATUS LIKE 'Ssl_cipher'";
    ASSERT_TRUE(query.Open()) << query.Status().detail();
    EXPECT_EQ(query.AsString(1), connection.TlsCipher());
  }
}

std::string ConnectionId(TDBConnection& connection) {
  TDBQuery query(connection);
  query.sql = "SELECT CONNECTION_ID()";
  if (!query.Open() || query.Eof()) return "?";
  return query.AsString(0);
}

TEST(TlsConnectionTest, APooledConnectionServesOnlyTheSameSecurity) {
  ORV_REQUIRE_TESTDB_TLS();
  TConnectionPool::Instance().Clear();
  // Connects a reusable connection of the administrator; its server id, or "".
  auto open = [](TDBConnection& connection, const TConnectionSecurity& security) {
    connection.Configure("orv_dict", testdb::kRootUser, testdb::kRootPassword, testdb::kHost,
                         testdb::Port(), "mysql", security);
    connection.reuse = true;
    return connection.Connect() ? ConnectionId(connection) : std::string();
  };
  const TConnectionSecurity verified = testdb::Security(TTlsMode::kVerifyIdentity);
  std::string pooled;
  {
    TDBConnection first;
    pooled = open(first, verified);
    ASSERT_FALSE(pooled.empty()) << first.Status().detail();
    ASSERT_FALSE(first.TlsCipher().empty());
  }
  ASSERT_EQ(TConnectionPool::Instance().IdleCount(), 1u);
  for (const TConnectionSecurity& other :
       {testdb::Security(TTlsMode::kOff, ""), testdb::Security(TTlsMode::kVerifyCa),
        testdb::Security(TTlsMode::kVerifyIdentity, "other-ca.pem")}) {
    SCOPED_TRACE(std::string(TlsModeName(other.tls)) + " " + other.caFile);
    TDBConnection second;
    const std::string id = open(second, other);
    EXPECT_NE(id, pooled);
    // Another CA's verification fails; it is not skipped by the pool.
    EXPECT_EQ(id.empty(), other.caFile.ends_with("other-ca.pem")) << second.Status().detail();
    if (other.tls == TTlsMode::kOff) {
      EXPECT_TRUE(second.TlsCipher().empty());
    }
  }
  TDBConnection again;
  EXPECT_EQ(open(again, verified), pooled);
  TConnectionPool::Instance().Clear();
}

}  // namespace
}  // namespace orv
