// The designer over HTTP: a signed-in session of the real server on the
// private test database, the requests of the designer pages (posts with the
// session and "editing" cookies, commands, links), the session's working
// copy, and report files written for a test.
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

#include "base/SessionKeys.h"
#include "db/DBAccess.h"
#include "model/ReportFileFormat.h"
#include "model/WrenReport.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestServer.h"

namespace orv::test {

using TFields = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kDatabase = "orv_design";
inline constexpr const char* kListTitle = "<title>Report Master List</title>";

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

class TDesignerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  }

  void Start(const std::string& settings = "", const std::string& user = kRootUser,
             const std::string& password = kRootPassword) {
    home_.WriteSettings(TestDbSettings() + "[Settings]\r\n" + settings);
    std::filesystem::create_directories(Reports());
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
    // The designer's links carry the session's change token, as a page's do.
    return FollowLink(*client_, "/" + query, {{"Cookie", Cookies(cookies)}});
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
  std::string SessionFolder() const { return SessionFolderOf(home_.Path(), session_); }
  std::string WorkingCopy() const { return SessionFolder() + "TempReport.xml"; }
  std::string WorkingCopyText() const { return ReadFile(WorkingCopy()); }
  // The working copy read as a report.
  std::unique_ptr<TWrenReport> Model() const {
    auto report = std::make_unique<TWrenReport>();
    EXPECT_TRUE(report->ReadFile(WorkingCopy()));
    return report;
  }
  void WriteWorkingCopy(const std::string& text) const {
    std::filesystem::create_directories(SessionFolder());
    home_.WriteFile(
        std::filesystem::relative(SessionFolder(), home_.Path()).string() + "/TempReport.xml",
        text);
  }
  void WriteWorkingCopy(TWrenReport& report) const {
    std::filesystem::create_directories(SessionFolder());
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

// A report file of the test database with the given structure element.
inline std::string ReportWithStructure(const std::string& structure, const std::string& database,
                                       const std::string& body = "") {
  return "<?xml version=\"1.0\"?>\r\n<report>\r\n<name></name>\r\n<author>root</author>\r\n"
         "<database>" +
         database + "</database>\r\n  <structure>\r\n" + structure + "  </structure>\r\n" + body +
         "</report>\r\n";
}

inline std::string Table(const std::string& name, const std::string& links = "",
                         const std::string& left = "", const std::string& top = "") {
  return "    <table>\r\n      <tablename>" + name + "</tablename>\r\n      <left>" + left +
         "</left>\r\n      <top>" + top + "</top>\r\n" + links + "    </table>\r\n";
}

inline std::string Link(const std::string& table, const std::string& field,
                        const std::string& own) {
  return "      <link>\r\n        <linktable>" + table + "</linktable>\r\n        <linkfield>" +
         field + "</linkfield>\r\n        <thisfield>" + own +
         "</thisfield>\r\n        <jointype>join</jointype>\r\n      </link>\r\n";
}

}  // namespace orv::test
