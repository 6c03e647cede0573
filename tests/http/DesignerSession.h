// The fixture of the designer's HTTP tests: the real server on a fresh home
// folder pointing at the private test database, a client signed in as the
// administrator with the designer open ("editing"), and the session's
// working copy read back as text and as a report.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/DBAccess.h"
#include "model/ReportReader.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestServer.h"

namespace orv::test {

namespace fs = std::filesystem;

using TFields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kDatabase = "orv_design";
constexpr const char* kListTitle = "<title>Report Master List</title>";

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The identity of a file's content on disk: a rewrite (a new file renamed
// over the old one) always changes it.
inline ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A table box's style as the diagram writes it.
inline std::string BoxStyle(int top, int left, int width, int height) {
  return "style=\"top : " + std::to_string(top) + "px; left : " + std::to_string(left) +
         "px; width : " + std::to_string(width) + "px; height : " + std::to_string(height) +
         "px;\"";
}

// Runs SQL on the test server as the administrator.
inline void Sql(const std::string& statement) {
  TDBConnection connection;
  testdb::Configure(connection, kDatabase);
  ASSERT_TRUE(connection.Connect());
  TDBQuery query(connection);
  query.readOnly = false;
  query.sql = statement;
  ASSERT_TRUE(query.Open()) << statement;
}

class DesignerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  }

  void Start(const std::string& settings = "", const std::string& user = kRootUser,
             const std::string& password = kRootPassword) {
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\n" + settings);
    fs::create_directories(Reports());
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
    session_ = SignIn(*client_, user, password);
    ASSERT_FALSE(session_.empty());
    client_->set_default_headers({});
  }

  std::string Cookies(const std::string& extra = "") const {
    std::string cookie = "session=" + session_ + "; editing=true";
    return extra.empty() ? cookie : cookie + "; " + extra;
  }
  httplib::Result Get(const std::string& query, const std::string& cookies = "") {
    return client_->Get(("/" + query).c_str(), {{"Cookie", Cookies(cookies)}});
  }
  // A post of the designer page; the answer's body, "" when there is none.
  std::string Post(const TFields& fields, const std::string& cookies = "") {
    auto res = PostForm(*client_, "/", fields, {{"Cookie", Cookies(cookies)}});
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }
  std::string Command(const std::string& command, TFields fields = {}) {
    fields.emplace_back("newfieldtype", command);
    return Post(fields);
  }

  std::string Reports() const { return home_.Path() + "reports/"; }
  std::string SessionFolder() const { return home_.Path() + "sessions/" + session_ + "/"; }
  std::string WorkingCopy() const { return SessionFolder() + "TempReport.xml"; }
  std::string WorkingCopyText() const { return ReadFile(WorkingCopy()); }
  // The working copy read as a report.
  std::unique_ptr<TWrenReport> Model() const {
    auto report = std::make_unique<TWrenReport>();
    EXPECT_TRUE(report->ReadFile(WorkingCopy()));
    return report;
  }
  void WriteWorkingCopy(const std::string& text) const {
    fs::create_directories(SessionFolder());
    home_.WriteFile("sessions/" + session_ + "/TempReport.xml", text);
  }
  void WriteWorkingCopy(TWrenReport& report) const {
    fs::create_directories(SessionFolder());
    ASSERT_TRUE(report.WriteWorkingCopy(SessionFolder()));
  }

  // A new report on the test database; the answer is the designer page.
  std::string CreateReport() {
    auto res = Get(std::string("?createreport=t&databasename=") + kDatabase);
    EXPECT_TRUE(res);
    return res ? res->body : "";
  }

  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::string session_;
};

}  // namespace orv::test
