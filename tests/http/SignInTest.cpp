// Sign-in with MySQL accounts, sessions and the users file, over HTTP against
// the private test database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "base/AppLog.h"
#include "base/FileNames.h"
#include "base/IniFile.h"
#include "base/RegionalFormats.h"
#include "base/SessionKeys.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServer.h"
#include "tests/support/WorldTexts.h"
#include "web/PasswordStore.h"
#include "web/RequestEntry.h"
#include "web/SessionStore.h"
#include "web/SignInThrottle.h"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

// Signs in over HTTP with MySQL accounts and checks what a sign-in leaves behind: the cookie, the
// session's file and folder, the log lines and the refusals after failures. The server runs inside
// the test process, so tests that depend on time install FakeNow and move gNow, and one feeds the
// throttle directly; TearDown takes the clock away again. Session, HasSession and SessionFiles
// read the files without asking the server, and clients taken from one server play different
// browsers. The clock has to be set before the sign-in whose age is measured.
constexpr const char* kClerk = "clerk";
constexpr const char* kClerkPassword = "clerk-pass";

// Days, as TDateTime counts them, so a second is 1.0 / 86400. Atomic because the server's threads
// read it while a test changes it.
std::atomic<double> gNow{0};
TDateTime FakeNow() { return gNow.load(); }

bool IsSignInPage(const httplib::Result& res) {
  return res && res->body.find("<title>Orvandel Login Page</title>") != std::string::npos;
}

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
    home_.WriteSettings(TestDbSettings());
    server_ = std::make_unique<TTestServer>(home_.Path());
    client_ = server_->Client();
  }
  // Runs after a test that stopped at a failed ASSERT too, so a fixed clock does not reach the
  // next one.
  void TearDown() override { TWebModule1::SetClock(nullptr); }

  // The session's file, its one section "Session"; empty when it has none.
  TIniFile Session(const std::string& id) const {
    TIniFile session;
    session.LoadFromText(ReadFile(SessionFilePath(home_.Path(), id)));
    return session;
  }
  // An empty path counts as no session, so a malformed id can be asked about like any other and is
  // not looked up on disk.
  bool HasSession(const std::string& id) const {
    const std::string path = SessionFilePath(home_.Path(), id);
    return !path.empty() && fs::exists(path);
  }
  // Every session file's text, by name.
  std::map<std::string, std::string> SessionFiles() const {
    // Sorted by name, so two snapshots can be compared with ==, whatever order the folder is read
    // in. Session folders and other files are passed over by their extension.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(home_.Path() + "sessions"))
      if (entry.path().extension() == ".session")
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
  }

  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(SignInTest, ASignInSetsTheCookieAndTheNextRequestIsSignedIn) {
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
  ASSERT_TRUE(res);
  std::string cookie = SetCookieOf(*res, "session");
  std::smatch m;
  // The whole header has to match: an id of 15 letters and digits without 0, an expiry date, and
  // the two attributes at the end.
  ASSERT_TRUE(std::regex_match(
      cookie, m,
      std::regex(
          "session=([a-zA-Z1-9]{15}); Expires=[A-Z][a-z]{2}, .* GMT; HttpOnly; SameSite=Strict")))
      << cookie;
  const std::string id = m[1];
  EXPECT_FALSE(IsSignInPage(res));

  // The client keeps no cookies by itself; sending the id back is what makes the next request part
  // of the session.
  client_->set_default_headers({{"Cookie", "session=" + id}});
  auto next = client_->Get("/?view=1");
  EXPECT_FALSE(IsSignInPage(next));

  // The session's file keeps the user and never the password, nor the id.
  const std::string file = SessionFilePath(home_.Path(), id);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.find(id), std::string::npos);
  TIniFile session = Session(id);
  EXPECT_EQ(session.ReadString("Session", "User", ""), kRootUser);
  EXPECT_FALSE(session.ReadString("Session", "Pass", "").empty());
  EXPECT_EQ(ReadFile(file).find(kRootPassword), std::string::npos);
  EXPECT_EQ(ReadFile(file).find(id), std::string::npos);
  // Read and write for the owner alone, mode 0600; the mask drops the bits beyond the nine
  // permission bits before comparing.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A MySQL account named, and with a password, beyond ASCII signs in as the
// UTF-8 page posts it, and its session's file keeps the name in UTF-8.
TEST_F(SignInTest, AnAccountNamedBeyondAsciiSignsIn) {
  const std::string id = SignIn(*client_, testworld::kUser, testworld::kPassword);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Session(id).ReadString("Session", "User", ""), testworld::kUser);
  client_->set_default_headers({{"Cookie", "session=" + id}});
  EXPECT_FALSE(IsSignInPage(client_->Get("/?view=1")));
}

TEST_F(SignInTest, WrongCredentialsShowTheClientsMessage) {
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", "wrong<pw>"}, {"login", "Login"}});
  ASSERT_TRUE(IsSignInPage(res));
  EXPECT_NE(res->body.find("<h5>Error :Access denied for user 'root'@'127.0.0.1'"),
            std::string::npos)
      << res->body;
  EXPECT_TRUE(SetCookieOf(*res, "session").empty());
  EXPECT_EQ(SetCookieOf(*res, "page"), "page=; SameSite=Lax");
  EXPECT_NE(res->body.find("<p>Your IP has been logged as 127.0.0.1</p>"), std::string::npos);
}

TEST_F(SignInTest, TheTimeOutCountsWholeSecondsAndExactlyTheLimitIsLive) {
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  gNow = start;
  TWebModule1::SetClock(&FakeNow);
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());

  const double second = 1.0 / 86400;
  // The limit is 20 * 60 = 1200 seconds. Sums of day fractions are not exact in a double, so this
  // case holds only if rounding cannot push a session at the limit over it.
  gNow = start + 1200 * second;  // exactly the 20 minutes
  EXPECT_FALSE(IsSignInPage(client_->Get("/")));
  // The request above has renewed the session at 1200, so its age here is 1201 seconds and not
  // 2401.
  gNow = start + (1200 + 1201) * second;  // one second over, counted from the last request
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
  // The late request also removes the file; the session is not merely ignored.
  EXPECT_FALSE(HasSession(id));
}

TEST_F(SignInTest, LogoutEndsTheSession) {
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());
  auto res = FollowLink(*client_, "/?logout=t");
  ASSERT_TRUE(IsSignInPage(res));
  EXPECT_EQ(SetCookieOf(*res, "editing"), "editing=; SameSite=Lax");
  EXPECT_FALSE(HasSession(id));
  EXPECT_TRUE(IsSignInPage(client_->Get("/")));
}

TEST_F(SignInTest, ACookieOfTheWrongFormIsNeverUsed) {
  // One rule is broken by each value: the first has 15 characters but dots and slashes, the second
  // only 14, the third a 0, which ids do not contain, and the fourth a slash.
  for (const char* bad :
       {"../../etc/passw", "abcdefghijklmn", "abcdefghijklmn0", "abc/efghijklmno"}) {
    SCOPED_TRACE(bad);
    client_->set_default_headers({{"Cookie", std::string("session=") + bad}});
    EXPECT_TRUE(IsSignInPage(client_->Get("/")));
    // The sign-in is made with the bad cookie still set: the new session must get an id of its own
    // and must not take over the value sent.
    auto res = PostForm(
        *client_, "/", {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
    ASSERT_TRUE(res);
    std::string cookie = SetCookieOf(*res, "session");
    EXPECT_EQ(cookie.find(bad), std::string::npos);
    EXPECT_FALSE(HasSession(bad));
  }
  EXPECT_FALSE(fs::exists(home_.Path() + "sessions/abcdefghijklmn"));
}

// A session's folder moves on to the same user's next session and is not copied: after the new
// sign-in it is found under the new id and no longer under the old. The owner file in it names the
// user it belongs to, and the test writes it by hand.
TEST_F(SignInTest, ASignInGetsAFreshIdAndTakesOnlyItsOwnUsersFolder) {
  const std::string first = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(first.empty());
  auto folderOf = [&](const std::string& id) {
    return fs::relative(SessionFolderOf(home_.Path(), id), home_.Path()).string();
  };
  home_.WriteFile(folderOf(first) + "/owner", kRootUser);
  home_.WriteFile(folderOf(first) + "/TempReport.xml", "<report/>");

  // The same user signs in again presenting the old id: a new id, same folder.
  const std::string second = SignIn(*client_, kRootUser, kRootPassword, "/?logout=t");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(home_.ReadFile(folderOf(second) + "/TempReport.xml"), "<report/>");
  EXPECT_FALSE(fs::exists(home_.Path() + folderOf(first)));
  EXPECT_FALSE(HasSession(first));
  // Private to the server's user, and named so that the name tells nothing of the id.
  EXPECT_EQ(fs::status(home_.Path() + folderOf(second)).permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_EQ(folderOf(second).find(second), std::string::npos);

  // Another user signing in in that browser does not get the folder.
  auto other = server_->Client();
  // The clerk's client takes over root's cookie and token, as if both used one browser.
  other->set_default_headers({{"Cookie", "session=" + second}});
  SetToken(*other, TokenOf(*client_));
  const std::string third = SignIn(*other, kClerk, kClerkPassword, "/?logout=t");
  ASSERT_FALSE(third.empty());
  EXPECT_TRUE(fs::exists(home_.Path() + folderOf(second) + "/TempReport.xml"));
  EXPECT_FALSE(fs::exists(home_.Path() + folderOf(third)));

  // A folder of an older installation, named after the id itself, follows too.
  const std::string fourth = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(fourth.empty());
  fs::remove_all(home_.Path() + folderOf(fourth));  // the folder that followed it
  home_.WriteFile("sessions/" + fourth + "/owner", kRootUser);
  home_.WriteFile("sessions/" + fourth + "/TempReport.xml", "<old/>");
  const std::string fifth = SignIn(*client_, kRootUser, kRootPassword, "/?logout=t");
  ASSERT_FALSE(fifth.empty());
  EXPECT_EQ(home_.ReadFile(folderOf(fifth) + "/TempReport.xml"), "<old/>");
  EXPECT_FALSE(fs::exists(home_.Path() + "sessions/" + fourth));
}

TEST_F(SignInTest, OnlyTheAdministratorChangesTheInstallation) {
  ASSERT_FALSE(SignIn(*client_, kClerk, kClerkPassword).empty());
  const std::string before = home_.ReadFile("settings.ini");
  for (const char* tab : {"admin", "application"}) {
    SCOPED_TRACE(tab);
    auto res = PostForm(*client_, "/",
                        {{"savesettings", "t"},
                         {"programsettings", tab},
                         {"mysqlhost", "attacker.example"},
                         {"princepath", "/bin/sh"}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("Only the administrator can change these settings."),
              std::string::npos);
    EXPECT_EQ(res->body.find("Settings Saved."), std::string::npos);
    EXPECT_EQ(home_.ReadFile("settings.ini"), before);
  }
  // The report defaults stay open to every user.
  auto reports = PostForm(*client_, "/",
                          {{"savesettings", "t"},
                           {"programsettings", "reports"},
                           {"groupheightsetting", "8"},
                           {"defaultfontsize", "13"},
                           {"marginleftsetting", "16mm"},
                           {"marginrightsetting", "16mm"},
                           {"margintopsetting", "27mm"},
                           {"marginbottomsetting", "27mm"}});
  ASSERT_TRUE(reports);
  EXPECT_NE(reports->body.find("Settings Saved."), std::string::npos);
}

TEST_F(SignInTest, TheAboutPageShowsTheVersions) {
  ASSERT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
  auto res = client_->Get("/?about");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<h5>About</h5>"), std::string::npos);
  // The number depends on the MySQL server in use, so any that starts with digits and a dot will
  // do.
  EXPECT_TRUE(
      std::regex_search(res->body, std::regex("<tr><td>MySQL ServerVersionStr</td><td>[0-9]+\\.")));
  EXPECT_NE(res->body.find("<tr><td>Orvandel Version</td><td>" + ProductVersion() + "</td></tr>"),
            std::string::npos);
}

TEST_F(SignInTest, AnUnwritableSessionGivesTheErrorPageAndTheServerGoesOn) {
  // No folder to write the session's file in.
  fs::remove_all(home_.Path() + "sessions");
  // A plain file in the folder's place makes every path below it fail to open, whatever rights the
  // user running the test has.
  home_.WriteFile("sessions", "not a folder");
  auto res = PostForm(*client_, "/",
                      {{"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  fs::remove(home_.Path() + "sessions");
  fs::create_directory(home_.Path() + "sessions");
  EXPECT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());
}

// A file's identity: a write replaces the file.
std::pair<ino_t, long> FileIdentity(const std::string& path) {
  // A file that is missing gives a pair of zeros. The inode changes when a new file is put in
  // place of the old; the nanoseconds of the write time also show a write that kept the inode.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, st.st_mtim.tv_nsec};
}

// Four sessions, root's at 0 and 2 and the clerk's at 1 and 3, are used by many threads at once.
// The last access is not saved at each request but once the saved one is a minute old, which the
// test tries at 59 and at 61 seconds.
TEST_F(SignInTest, ManyParallelSessionsKeepTheirFilesIntactWithFewerWrites) {
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  gNow = start;
  TWebModule1::SetClock(&FakeNow);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    auto c = server_->Client();
    ids.push_back(SignIn(*c, i % 2 ? kClerk : kRootUser, i % 2 ? kClerkPassword : kRootPassword));
    ASSERT_FALSE(ids.back().empty());
  }
  const auto written = SessionFiles();
  ASSERT_EQ(written.size(), ids.size());
  auto identities = [&] {
    std::vector<std::pair<ino_t, long>> all;
    for (const std::string& id : ids)
      all.push_back(FileIdentity(SessionFilePath(home_.Path(), id)));
    return all;
  };
  // Eight threads share four sessions: threads 0 and 4 both send ids[0], so the same session is in
  // use from two sides. The threads only count; the checks come after the join. burst(15) has to
  // give 8 * 15 = 120 good answers.
  auto burst = [&](int requestsPerThread) {
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        auto c = server_->Client();
        c->set_default_headers({{"Cookie", "session=" + ids[t % ids.size()]}});
        for (int r = 0; r < requestsPerThread; ++r) {
          auto res = c->Get("/?programsettings=reports");
          bool ok = res && res->status == 200 &&
                    res->body.find("name=\"gridnamesetting\"") != std::string::npos;
          (ok ? good : bad)++;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(good.load(), 8 * requestsPerThread);
  };

  // Within the minute of their last write, requests write nothing at all.
  const auto before = identities();
  gNow = start + 59.0 / 86400;
  burst(15);
  // Equal text alone would not show that nothing was written, since a file can be rewritten with
  // the same content; its identity tells the two apart.
  EXPECT_EQ(identities(), before);
  EXPECT_EQ(SessionFiles(), written);

  // Once the minute has turned, each session's last access is written again.
  gNow = start + 61.0 / 86400;
  burst(3);
  const auto after = identities();
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_NE(after[i], before[i]) << ids[i];
  EXPECT_EQ(SessionFiles().size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    TIniFile session = Session(ids[i]);
    // The threads must not have mixed up the sessions: odd places still belong to the clerk.
    EXPECT_EQ(session.ReadString("Session", "User", ""), i % 2 ? kClerk : kRootUser);
    // The fixed clock makes this exact: 10:00:00 plus 61 seconds.
    EXPECT_EQ(session.ReadString("Session", "LastAccess", ""), "01/06/2026 10:01:01");
  }
}

TEST_F(SignInTest, ASessionOfAnOlderInstallationsUsersFileStaysSignedIn) {
  const std::string id = NewSessionId();
  std::string stored;
  // The password is encrypted for a given home folder, so it has to be the one the server runs on.
  ASSERT_TRUE(EncryptPassword(home_.Path(), kRootPassword, stored));
  // In the old file the section is named after the id, where a session's own file calls it
  // Session. The last access is the real time, as this test sets no clock, so the session has not
  // run out.
  home_.WriteFile("users.ini", "[" + id + "]\r\nUser=root\r\nPass=" + stored +
                                   "\r\nLastAccess=" + DateTimeToStr(Now()) + "\r\n");
  client_->set_default_headers({{"Cookie", "session=" + id}});
  EXPECT_FALSE(IsSignInPage(client_->Get("/")));
  // Its sessions now have files of their own, and the old file is gone.
  EXPECT_TRUE(HasSession(id));
  EXPECT_EQ(Session(id).ReadString("Session", "User", ""), kRootUser);
  EXPECT_FALSE(fs::exists(home_.Path() + "users.ini"));
}

TEST_F(SignInTest, AnIdInOtherLetterCaseIsAnotherId) {
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());
  std::string swapped = id;
  // Digits stay as they are and letters change case, so the result still has the form of an id and
  // is not turned away for that.
  for (char& c : swapped)
    c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
  const auto before = SessionFiles();
  auto other = server_->Client();
  other->set_default_headers({{"Cookie", "session=" + swapped}});
  EXPECT_TRUE(IsSignInPage(other->Get("/")));
  // Neither a new file nor a change to the real one: the request with the swapped id leaves no
  // mark.
  EXPECT_EQ(SessionFiles(), before);
  EXPECT_FALSE(IsSignInPage(client_->Get("/")));
}

TEST_F(SignInTest, UnknownIdsCreateNothing) {
  const std::string id = SignIn(*client_, kRootUser, kRootPassword);
  ASSERT_FALSE(id.empty());
  const auto before = SessionFiles();
  const auto identity = FileIdentity(SessionFilePath(home_.Path(), id));
  auto forger = server_->Client();
  for (int i = 0; i < 200; ++i) {
    // A well-formed id, so it is not turned away for its form; it just belongs to no session.
    std::string fake = NewSessionId();
    auto res = forger->Get("/", {{"Cookie", "session=" + fake}});
    ASSERT_TRUE(IsSignInPage(res));
  }
  EXPECT_EQ(SessionFiles(), before);
  EXPECT_EQ(FileIdentity(SessionFilePath(home_.Path(), id)), identity);
  EXPECT_EQ(SessionFiles().size(), 1u);
}

// The clock stands still while the failures are counted, so the wait cannot run out between two
// requests. Five failures are free; the sixth attempt is held back for 2 seconds, and at 3 seconds
// a sign-in goes through.
TEST_F(SignInTest, FailedSignInsAreLoggedAndThrottled) {
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  gNow = start;
  TWebModule1::SetClock(&FakeNow);
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"username", kRootUser}, {"userother", "guess-123"}, {"login", "Login"}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    auto res = PostForm(*client_, "/", wrong);
    ASSERT_TRUE(IsSignInPage(res));
    EXPECT_NE(res->body.find("<h5>Error :Access denied"), std::string::npos);
    // The name stays in its field for the next try.
    EXPECT_NE(
        res->body.find("<input type=\"text\" name=\"username\" id=\"username\" value=\"root\"/>"),
        std::string::npos);
  }
  // Now even the right password waits, without MySQL being asked.
  const std::vector<std::pair<std::string, std::string>> right = {
      {"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}};
  auto held = PostForm(*client_, "/", right);
  ASSERT_TRUE(IsSignInPage(held));
  EXPECT_NE(held->body.find("<h5>Too many failed sign-ins: wait 2 seconds and try again.</h5>"),
            std::string::npos);
  EXPECT_TRUE(SetCookieOf(*held, "session").empty());
  // The address is held back as well: another user's sign-in from it waits too.
  auto clerk = PostForm(*client_, "/",
                        {{"username", kClerk}, {"userother", kClerkPassword}, {"login", "Login"}});
  ASSERT_TRUE(IsSignInPage(clerk));

  gNow = start + 3.0 / 86400;
  EXPECT_FALSE(SignIn(*client_, kRootUser, kRootPassword).empty());

  // Every attempt is in the log, never a password.
  const std::string log = home_.ReadFile("reports/Orvandel.log");
  // Counts the log lines by searching on from one place past the last find. Attempts that were
  // held back are logged with another text, so the total stays at five.
  size_t failures = 0;
  for (size_t at = log.find("Sign-in failed: user \"root\" from 127.0.0.1");
       at != std::string::npos;
       at = log.find("Sign-in failed: user \"root\" from 127.0.0.1", at + 1))
    ++failures;
  EXPECT_EQ(failures, 5u);
  EXPECT_NE(
      log.find("Sign-in refused, too many failures (2 s to wait): user \"root\" from 127.0.0.1"),
      std::string::npos);
  EXPECT_NE(
      log.find("Sign-in refused, too many failures (2 s to wait): user \"clerk\" from 127.0.0.1"),
      std::string::npos);
  EXPECT_NE(log.find("Sign-in succeeded: user \"root\" from 127.0.0.1"), std::string::npos);
  EXPECT_EQ(log.find("guess-123"), std::string::npos);
  EXPECT_EQ(log.find(kRootPassword), std::string::npos);
}

}  // namespace

namespace {

// A flood of wrong guesses for root from elsewhere locks out every browser
// that never signed in as root, but not the one that did (its device
// cookie); that browser's own wrong guesses still count.
TEST_F(SignInTest, ABrowserThatSignedInBeforeIsNotLockedOutByOthersGuesses) {
  TDateTime start = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 10:00:00", start));
  gNow = start;
  TWebModule1::SetClock(&FakeNow);
  const std::vector<std::pair<std::string, std::string>> right = {
      {"username", kRootUser}, {"userother", kRootPassword}, {"login", "Login"}};
  auto first = PostForm(*client_, "/", right);
  ASSERT_TRUE(first);
  const std::string device = SetCookieOf(*first, "device");
  ASSERT_FALSE(device.empty());
  EXPECT_NE(device.find("; HttpOnly; SameSite=Strict"), std::string::npos) << device;
  // Cut at the first semicolon, as a browser sends back the name and value without the attributes.
  const std::string cookie = device.substr(0, device.find(';'));  // "device=..."

  // Others guess root's password, from many places.
  const long long now = std::llround(start * 86400.0);
  // One failure from each of 40 addresses: none of them collects enough to be held back by itself,
  // so what adds up is the count for root.
  for (int i = 0; i < 40; ++i)
    TSignInThrottle::Instance().Failed("192.0.2." + std::to_string(i), kRootUser, "", now);
  auto elsewhere = server_->Client();
  auto refused = PostForm(*elsewhere, "/", right);
  ASSERT_TRUE(IsSignInPage(refused));
  EXPECT_NE(refused->body.find("Too many failed sign-ins"), std::string::npos);
  // A cookie made up, or issued for another user, is no device.
  auto forged = PostForm(*elsewhere, "/", right, {{"Cookie", "device=abcdefghijkmnop.0000"}});
  ASSERT_TRUE(IsSignInPage(forged));
  EXPECT_NE(forged->body.find("Too many failed sign-ins"), std::string::npos);
  auto clerk = server_->Client();
  auto clerkIn = PostForm(
      *clerk, "/", {{"username", kClerk}, {"userother", kClerkPassword}, {"login", "Login"}});
  ASSERT_TRUE(clerkIn);
  const std::string clerkDevice = SetCookieOf(*clerkIn, "device");
  auto other =
      PostForm(*elsewhere, "/", right, {{"Cookie", clerkDevice.substr(0, clerkDevice.find(';'))}});
  ASSERT_TRUE(IsSignInPage(other));

  // The browser that signed in as root before gets in (this client keeps no
  // cookies: each sign-in below starts without a session).
  auto mine = PostForm(*client_, "/", right, {{"Cookie", cookie}});
  ASSERT_TRUE(mine);
  EXPECT_FALSE(SetCookieOf(*mine, "session").empty()) << mine->body;
  // Its own wrong guesses hold it back.
  const std::string renewed = SetCookieOf(*mine, "device");
  const std::string renewedCookie = renewed.substr(0, renewed.find(';'));
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"username", kRootUser}, {"userother", "guess"}, {"login", "Login"}};
  // The constant is used so that the loop spends exactly the free failures, whatever their number;
  // the next attempt is the first to wait, even with the right password.
  for (int i = 0; i < TSignInThrottle::kFreeFailures; ++i)
    ASSERT_TRUE(IsSignInPage(PostForm(*client_, "/", wrong, {{"Cookie", renewedCookie}})));
  auto held = PostForm(*client_, "/", right, {{"Cookie", renewedCookie}});
  ASSERT_TRUE(IsSignInPage(held));
  EXPECT_NE(held->body.find("Too many failed sign-ins"), std::string::npos);
}

// Each log line of a sign-in is bounded, whatever name was typed.
TEST_F(SignInTest, ASignInLogLineIsBounded) {
  const std::string name(100000, 'n');
  ASSERT_TRUE(IsSignInPage(
      PostForm(*client_, "/", {{"username", name}, {"userother", "x"}, {"login", "Login"}})));
  const std::string log = home_.ReadFile("reports/Orvandel.log");
  const size_t at = log.find("Sign-in failed: user \"nnnn");
  ASSERT_NE(at, std::string::npos);
  // If the line had no end, this would be the largest value of its type and the comparison below
  // would fail.
  const size_t end = log.find("\r\n", at);
  EXPECT_LT(end - at, kMaxLogLineBytes) << log.substr(at, 300);
  // The name is cut well short: no run of even 1000 of its letters is in the log, and its full
  // length is given as a number instead.
  EXPECT_EQ(log.find(std::string(1000, 'n')), std::string::npos);
  EXPECT_NE(log.find("(100000 bytes)", at), std::string::npos);
}

TEST_F(SignInTest, TheDatabasePagesShowWhatTheAccountMaySee) {
  struct Case {
    const char* user;
    const char* password;
    bool seesHr;
  } cases[] = {{kRootUser, kRootPassword, true}, {kClerk, kClerkPassword, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    auto client = server_->Client();
    ASSERT_FALSE(SignIn(*client, c.user, c.password).empty());
    auto list = client->Get("/?databasesettings=t");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("?managedatabase=shop\" title=\"Manage Database\">shop</a>"),
              std::string::npos);
    // Both sides are truth values, so the check covers either account: the link is there for root
    // and missing for the clerk.
    EXPECT_EQ(list->body.find(">hr</a>") != std::string::npos, c.seesHr);
    auto shop = client->Get("/?managedatabase=shop&viewtable=customers");
    ASSERT_TRUE(shop);
    EXPECT_NE(shop->body.find("<p id=\"dheader\">shop,&nbsp;&nbsp;customers</p>"),
              std::string::npos);
    EXPECT_NE(shop->body.find("<tr><td>*</td>"), std::string::npos);
    // Asked for by its address, without a link to it: leaving it off the list is not enough, the
    // page itself has to answer the clerk with the error.
    auto hr = client->Get("/?managedatabase=hr");
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->body.find("Error 101") == std::string::npos, c.seesHr);
  }
}

}  // namespace
