// Sign-in over TLS to the test server, over HTTP: a verified connection lets
// in an account the server takes only over TLS; a certificate that does not
// verify gives the sign-in page and the log a plain message, and never a
// connection without TLS; the administrator tab saves the security.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/IniFile.h"
#include "pagekit/Markup.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool IsSignInPage(const httplib::Result& res) {
  return res && Has(res->body, "<title>Orvandel Login Page</title>");
}

class TlsSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_REQUIRE_TESTDB_TLS();
    // The installation keeps its CA files in its home folder.
    fs::create_directories(home_.Path() + "tls");
    for (const char* file : {"ca.pem", "other-ca.pem"})
      fs::copy_file(testdb::TlsFolder() + file, home_.Path() + "tls/" + file);
    fs::create_directories(home_.Path() + "reports");
    fs::copy_file(std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/Customers.xml",
                  home_.Path() + "reports/Customers.xml");
  }
  void Start(const std::string& host, const std::string& tls, const std::string& caFile) {
    home_.WriteSettings("[MySQL]\r\nDriver=mysql-5\r\nHost=" + host +
                        "\r\nPort=" + std::to_string(TestDbPort()) + "\r\nTLS=" + tls +
                        "\r\nTLSCAFile=" + caFile + "\r\n");
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
  }
  std::string Log() const { return home_.ReadFile("reports/Orvandel.log"); }

  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(TlsSignInTest, AnAccountOnlyLetInOverTlsSignsInOverVerifiedTls) {
  Start("127.0.0.1", "verify-identity", "tls/ca.pem");
  ASSERT_FALSE(SignIn(*client_, testdb::kTlsUser, testdb::kTlsPassword).empty()) << Log();
  // The about page tells how the session's connection is protected.
  auto about = client_->Get("/?about");
  ASSERT_TRUE(about);
  EXPECT_TRUE(Has(about->body, "<td>MySQL Connection</td><td>TLS ("));
  EXPECT_TRUE(Has(about->body, "), certificate and host name verified</td>")) << about->body;
  // Every connection of the session's requests has the same security: a
  // report of the account's database runs (the server lets it in over TLS only).
  auto csv = client_->Get("/?reportname=Customers.xml&previewtype=print&outputformat=csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_TRUE(Has(csv->body, "Alice Thornton")) << csv->body.substr(0, 2000);
}

TEST_F(TlsSignInTest, ACertificateThatDoesNotVerifyIsPlainOnTheSignInPageAndInTheLog) {
  const struct {
    const char* name;
    const char* host;
    const char* tls;
    const char* caFile;
    const char* message;  // a part of it, as the page and the log say it
  } cases[] = {
      {"a wrong CA", "127.0.0.1", "verify-ca", "tls/other-ca.pem",
       "The MySQL server's certificate could not be verified with the CA File of the "
       "administrator settings"},
      {"a wrong host name", "localhost", "verify-identity", "tls/ca.pem",
       "The MySQL server's certificate is not made out for the host name"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Start(test.host, test.tls, test.caFile);
    auto res = PostForm(
        *client_, "/", {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
    ASSERT_TRUE(IsSignInPage(res));
    EXPECT_TRUE(SetCookieOf(*res, "session").empty());
    EXPECT_TRUE(Has(res->body, "<h5>Error :" + Esc(test.message))) << res->body;
    const std::string log = Log();
    EXPECT_TRUE(
        Has(log, std::string("Sign-in failed: user \"root\" from 127.0.0.1: ") + test.message))
        << log;
    EXPECT_FALSE(Has(log, kRootPassword));
    server_.reset();
  }
}

TEST_F(TlsSignInTest, TheAdministratorTabSavesTheSecurityOrSaysWhyNot) {
  Start("127.0.0.1", "verify-identity", "tls/ca.pem");
  ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty()) << Log();
  const auto save = [&](const std::string& tls, const std::string& caFile) {
    return PostForm(*client_, "/",
                    {{"savesettings", "t"},
                     {"programsettings", "admin"},
                     {"mysqldriver", "mysql-5"},
                     {"mysqlhost", "127.0.0.1"},
                     {"mysqlhostport", std::to_string(TestDbPort())},
                     {"mysqltls", tls},
                     {"mysqltlsca", caFile}});
  };
  // A CA file outside the home folder is refused, and the fields keep what was entered.
  const std::string outside = testdb::TlsFolder() + "ca.pem";
  auto refused = save("verify-ca", outside);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(Has(refused->body, "<span id=\"settingsrefused\">Settings not saved: the CA File"))
      << refused->body;
  EXPECT_TRUE(Has(refused->body, Esc("is not inside the installation's home folder")))
      << refused->body;
  EXPECT_TRUE(Has(refused->body, "name=\"mysqltlsca\" value=\"" + Esc(outside) + "\""));
  TIniFile settings;
  settings.LoadFromText(home_.ReadFile("settings.ini"));
  EXPECT_EQ(settings.ReadString("MySQL", "TLS", ""), "verify-identity");

  auto saved = save("verify-ca", "tls/ca.pem");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(Has(saved->body, "<span id=\"settingssaved\">Settings Saved.</span>")) << saved->body;
  EXPECT_TRUE(Has(saved->body, "<option value=\"verify-ca\" selected=\"selected\">"));
  settings.LoadFromText(home_.ReadFile("settings.ini"));
  EXPECT_EQ(settings.ReadString("MySQL", "TLS", ""), "verify-ca");
  EXPECT_EQ(settings.ReadString("MySQL", "TLSCAFile", ""), "tls/ca.pem");
  // The session goes on over the newly saved security.
  auto about = client_->Get("/?about");
  ASSERT_TRUE(about);
  EXPECT_TRUE(Has(about->body, "), certificate verified</td>")) << about->body;
}

}  // namespace
