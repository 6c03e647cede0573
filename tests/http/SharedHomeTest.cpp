// Several server processes sharing one home folder, as behind a load
// balancer: a sign-in made on one is a session on the others, a settings
// save on one is seen by the others at their next request, and failed
// sign-ins count together, whichever server each guess was sent to.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tests/support/TestProgram.h"
#include "tests/support/TestServer.h"

using namespace orv;
using namespace orv::test;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SharedHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    for (int i = 0; i < 3; ++i) {
      servers_.push_back(std::make_unique<TTestProgram>(
          std::vector<std::string>{"--home", home_.Path(), "--www", SourceWww(), "--port", "0"}));
      ASSERT_GT(servers_.back()->Port(), 0) << servers_.back()->ErrorText();
    }
  }

  std::unique_ptr<httplib::Client> Client(size_t server) const {
    return std::make_unique<httplib::Client>("127.0.0.1", servers_[server]->Port());
  }

  TTestHome home_;
  std::vector<std::unique_ptr<TTestProgram>> servers_;
};

TEST_F(SharedHomeTest, FailedSignInsCountTogetherAcrossTheServers) {
  // The free failures spread over the servers, one after the other.
  for (int i = 0; i < 5; ++i) {
    auto client = Client(i % 3);
    ASSERT_TRUE(SignIn(*client, kRootUser, "wrong-" + std::to_string(i)).empty());
  }
  // The next attempt waits, on every server, the right password too.
  for (size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    auto client = Client(s);
    auto res = PostForm(
        *client, "/", {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
    ASSERT_TRUE(res);
    EXPECT_TRUE(Has(res->body, "Too many failed sign-ins")) << res->body.substr(0, 400);
    EXPECT_TRUE(SetCookieOf(*res, "session").empty());
  }
}

TEST_F(SharedHomeTest, ASessionAndASettingsSaveReachEveryServer) {
  auto first = Client(0);
  const std::string session = SignIn(*first, kRootUser, kRootPassword);
  ASSERT_FALSE(session.empty());
  for (size_t s = 1; s < 3; ++s) {
    SCOPED_TRACE(s);
    auto other = Client(s);
    other->set_default_headers({{"Cookie", "session=" + session}});
    auto list = other->Get("/");
    ASSERT_TRUE(list);
    EXPECT_TRUE(Has(list->body, "<title>Report Master List</title>")) << list->body.substr(0, 300);
  }

  // Three reports, and a list of two a page saved through the first server:
  // every server's list shows a second page.
  for (const char* name : {"Customers.xml", "OrderLines.xml", "SalesByCountry.xml"})
    home_.WriteFile("reports/" + std::string(name),
                    ReadFile(std::string(ORVANDEL_SOURCE_DIR) + "/tests/fixtures/reports/" + name));
  // Every worker of the other servers has loaded the settings before the
  // save (a worker loads them when it answers its first request), so what
  // they show after it comes from the change being noticed.
  for (size_t s = 1; s < 3; ++s) {
    auto other = Client(s);
    other->set_default_headers({{"Cookie", "session=" + session}});
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(other->Get("/?sort=name"));
  }
  auto saved = PostForm(*first, "/",
                        {{"programsettings", "application"},
                         {"savesettings", "Save Settings"},
                         {"sessiontimeoutsetting", "20"},
                         {"reportspath", "reports"},
                         {"imagespath", "images"},
                         {"reportlistpages", "2"}});
  ASSERT_TRUE(saved);
  ASSERT_TRUE(Has(saved->body, "Settings Saved.")) << saved->body.substr(0, 600);
  for (size_t s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    auto other = Client(s);
    other->set_default_headers({{"Cookie", "session=" + session}});
    auto list = other->Get("/?sort=name");
    ASSERT_TRUE(list);
    EXPECT_TRUE(Has(list->body, "<p id=\"reportcount\">3 reports found</p>"));
    EXPECT_TRUE(Has(list->body, "view=2\">2</a>")) << list->body;
  }
}

}  // namespace
