// The parts of sign-in and sessions that need no server: the sessions' files,
// the users file of an older installation with its exact ids, the limit on
// failed sign-ins, the home folder's private modes and the temporary files a
// crash leaves, and the scan of a request head.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/FileNames.h"
#include "base/RegionalFormats.h"
#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "web/HomeFolder.h"
#include "web/HttpServer.h"
#include "web/SessionStore.h"
#include "web/SignInThrottle.h"
#include "web/UsersFile.h"

namespace fs = std::filesystem;

namespace orv {
namespace {

TEST(UsersFileTest, IdsAreComparedExactlyAndSectionsKeepTheirOrder) {
  TUsersFile users;
  users.LoadFromText(
      "[abcdefghijkmnop]\r\nUser=root\r\nPass=AAAA\r\nLastAccess=01/06/2026 10:00:00\r\n\r\n"
      "[ABCDEFGHIJKMNOP]\r\nuser=clerk\r\nPASS=BBBB\r\nlastaccess=garbled\r\nUser=second\r\n"
      "; a comment\r\n[abcdefghijkmnop]\r\nUser=ignored\r\n");
  ASSERT_EQ(users.Count(), 2u);
  ASSERT_NE(users.Find("abcdefghijkmnop"), nullptr);
  EXPECT_EQ(users.Find("abcdefghijkmnop")->user, "root");  // the first value of a key wins
  EXPECT_GT(users.Find("abcdefghijkmnop")->lastAccessTime, 0);
  ASSERT_NE(users.Find("ABCDEFGHIJKMNOP"), nullptr);
  EXPECT_EQ(users.Find("ABCDEFGHIJKMNOP")->user, "clerk");
  EXPECT_EQ(users.Find("ABCDEFGHIJKMNOP")->lastAccessTime, 0);  // unreadable: absent
  EXPECT_EQ(users.Find("AbcdefghijkmnoP"), nullptr);

  users.Put("zzzzzzzzzzzzzzz", {"new", "CCCC", "02/06/2026 11:00:00"});
  users.Erase("ABCDEFGHIJKMNOP");
  EXPECT_EQ(users.ToText(),
            "[abcdefghijkmnop]\r\nUser=root\r\nPass=AAAA\r\nLastAccess=01/06/2026 10:00:00\r\n"
            "\r\n[zzzzzzzzzzzzzzz]\r\nUser=new\r\nPass=CCCC\r\nLastAccess=02/06/2026 11:00:00\r\n");

  // Many sections erased at once cost one pass, and the rest stay found.
  TUsersFile many;
  for (int i = 0; i < 1000; ++i) many.Put("id" + std::to_string(i), {"u", "p", ""});
  many.EraseIf([](const std::string& id, const TUsersEntry&) { return id.back() != '7'; });
  EXPECT_EQ(many.Count(), 100u);
  EXPECT_NE(many.Find("id997"), nullptr);
  EXPECT_EQ(many.Find("id998"), nullptr);
  EXPECT_EQ(many.Ids().front(), "id7");
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A home folder ready for sessions: its key and its sessions folder.
class SessionFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(PrepareHomeFolder(home_.Path(), test::SourceWww(), error)) << error;
  }
  const std::string& Home() const { return home_.Path(); }
  test::TTestHome home_;
};

TEST_F(SessionFilesTest, EachSessionIsAFileOfItsOwnNamedByItsKeyedHash) {
  const std::string id = NewSessionId(), other = NewSessionId();
  ASSERT_TRUE(StoreSession(Home(), id, {"root", "STORED", "01/06/2026 10:00:00", 0}));
  ASSERT_TRUE(StoreSession(Home(), other, {"clerk", "OTHER", "01/06/2026 10:00:00", 0}));
  const std::string path = SessionFilePath(Home(), id);
  EXPECT_EQ(path, SessionFolderOf(Home(), id).substr(0, SessionFolderOf(Home(), id).size() - 1) +
                      ".session");
  EXPECT_EQ(path.find(id), std::string::npos);
  EXPECT_EQ(test::ReadFile(path).find(id), std::string::npos);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(test::ReadFile(path),
            "[Session]\r\nUser=root\r\nPass=STORED\r\nLastAccess=01/06/2026 10:00:00\r\n");

  TSessionRecord record;
  bool found = false;
  ASSERT_TRUE(ReadSession(Home(), id, record, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(record.user, "root");
  EXPECT_EQ(record.pass, "STORED");
  EXPECT_GT(record.lastAccessTime, 0);
  // A touch changes the time, nothing else, and this session only.
  ASSERT_TRUE(TouchSession(Home(), id, "01/06/2026 10:05:00"));
  ASSERT_TRUE(ReadSession(Home(), id, record, found));
  EXPECT_EQ(record.lastAccess, "01/06/2026 10:05:00");
  EXPECT_EQ(record.pass, "STORED");
  ASSERT_TRUE(ReadSession(Home(), other, record, found));
  EXPECT_EQ(record.lastAccess, "01/06/2026 10:00:00");
  // Ended, it is gone; ending or touching it again changes nothing.
  ASSERT_TRUE(EndSession(Home(), id));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(ReadSession(Home(), id, record, found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(EndSession(Home(), id));
  EXPECT_TRUE(TouchSession(Home(), id, "01/06/2026 10:06:00"));
  EXPECT_FALSE(fs::exists(path));
  // An id of the wrong form names no file.
  EXPECT_EQ(SessionFilePath(Home(), "../../etc/pass"), "");
  ASSERT_TRUE(ReadSession(Home(), "../../etc/pass", record, found));
  EXPECT_FALSE(found);
}

TEST_F(SessionFilesTest, ATouchNeverBringsBackASessionThatEnded) {
  // Many sessions, each touched by some threads while another ends it.
  std::vector<std::string> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(NewSessionId());
    ASSERT_TRUE(StoreSession(Home(), ids.back(), {"u", "p", "01/06/2026 10:00:00", 0}));
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < ids.size(); ++i) {
          const bool ok =
              t == 0 && round == 10 && i % 2 == 0
                  ? EndSession(Home(), ids[i])
                  : TouchSession(Home(), ids[i],
                                 "01/06/2026 10:0" + std::to_string(round % 10) + ":00");
          if (!ok) ++failures;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    TSessionRecord record;
    bool found = false;
    ASSERT_TRUE(ReadSession(Home(), ids[i], record, found));
    EXPECT_EQ(found, i % 2 == 1);
    if (found) {
      EXPECT_EQ(record.user, "u");
    }
  }
}

TEST_F(SessionFilesTest, TimedOutSessionsGoAFewAtATimeAndTheOldestBeyondTheBound) {
  TDateTime now = 0;
  ASSERT_TRUE(StrToDateTime("01/06/2026 12:00:00", now));
  const int timeout = -1200;  // 20 minutes
  std::vector<std::string> live, old;
  for (int i = 0; i < 30; ++i) {
    live.push_back(NewSessionId());
    // Minutes apart, the oldest first, all within the time-out.
    const std::string at = "01/06/2026 11:" + std::to_string(41 + i % 19) + ":00";
    ASSERT_TRUE(StoreSession(Home(), live.back(), {"u", "p", at, 0}));
  }
  for (int i = 0; i < 20; ++i) {
    old.push_back(NewSessionId());
    ASSERT_TRUE(StoreSession(Home(), old.back(), {"u", "p", "01/06/2026 11:00:00", 0}));
  }
  // Each call looks at a few: the timed-out ones go, the others stay.
  SweepSessions(Home(), now, timeout, 1000, 5);
  int left = 0;
  for (const std::string& id : old) left += fs::exists(SessionFilePath(Home(), id));
  EXPECT_GE(left, 15);
  for (int i = 0; i < 20; ++i) SweepSessions(Home(), now, timeout, 1000, 5);
  for (const std::string& id : old) EXPECT_FALSE(fs::exists(SessionFilePath(Home(), id)));
  for (const std::string& id : live) EXPECT_TRUE(fs::exists(SessionFilePath(Home(), id)));
  // Beyond a bound of 20, the oldest go after a whole walk of the folder.
  for (int i = 0; i < 40; ++i) SweepSessions(Home(), now, timeout, 20, 5);
  int kept = 0;
  for (const std::string& id : live) kept += fs::exists(SessionFilePath(Home(), id));
  EXPECT_LE(kept, 20);
  EXPECT_GE(kept, 15);
  // The most recent stayed.
  EXPECT_TRUE(fs::exists(SessionFilePath(Home(), live[18])));
}

TEST_F(SessionFilesTest, AnOlderInstallationsUsersFileBecomesSessionFiles) {
  const std::string id = NewSessionId();
  home_.WriteFile("users.ini", "[" + id +
                                   "]\r\nUser=root\r\nPass=STORED\r\nLastAccess=01/06/2026 "
                                   "10:00:00\r\n\r\n[not/an-id]\r\nUser=x\r\n");
  ASSERT_TRUE(TakeOverUsersFile(Home()));
  EXPECT_FALSE(fs::exists(Home() + "users.ini"));
  TSessionRecord record;
  bool found = false;
  ASSERT_TRUE(ReadSession(Home(), id, record, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(record.user, "root");
  EXPECT_EQ(record.pass, "STORED");
  EXPECT_EQ(record.lastAccess, "01/06/2026 10:00:00");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(Home() + "sessions"))
    files += entry.path().extension() == ".session";
  EXPECT_EQ(files, 1);
}

TEST(SignInThrottleTest, FiveQuickFailuresThenAGrowingWaitUpToTheLock) {
  TSignInThrottle& t = TSignInThrottle::Instance();
  t.Clear();
  long long wait = 0;
  const long long start = 1000000;
  for (int i = 0; i < TSignInThrottle::kFreeFailures; ++i) {
    ASSERT_TRUE(t.Allowed("10.0.0.1", "root", "", start, wait)) << i;
    t.Failed("10.0.0.1", "root", "", start);
  }
  // Both the address and the user name are held back, each on its own.
  EXPECT_FALSE(t.Allowed("10.0.0.1", "root", "", start, wait));
  EXPECT_EQ(wait, 2);
  EXPECT_FALSE(t.Allowed("10.0.0.2", "root", "", start, wait));
  EXPECT_FALSE(t.Allowed("10.0.0.1", "clerk", "", start, wait));
  EXPECT_TRUE(t.Allowed("10.0.0.2", "clerk", "", start, wait));
  EXPECT_TRUE(t.Allowed("10.0.0.1", "root", "", start + 2, wait));

  const long long expected[] = {2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
  for (int failures = 5; failures < 15; ++failures)
    EXPECT_EQ(TSignInThrottle::WaitAfter(failures), expected[failures - 5]) << failures;
  EXPECT_EQ(TSignInThrottle::WaitAfter(4), 0);

  // Old failures are forgotten; a success forgets its own at once.
  EXPECT_TRUE(t.Allowed("10.0.0.1", "root", "", start + TSignInThrottle::kForgetSeconds + 1, wait));
  t.Failed("10.0.0.1", "root", "", start + 10);
  EXPECT_FALSE(t.Allowed("10.0.0.1", "root", "", start + 10, wait));
  EXPECT_EQ(wait, 4);
  t.Succeeded("10.0.0.1", "root", "", start + 10);
  EXPECT_TRUE(t.Allowed("10.0.0.1", "root", "", start + 10, wait));
  t.Clear();
}

// The throttle cannot be flushed: a failing address keeps its count however
// many names it tries, the names of a flood do not push out the counts that
// matter, and a success takes back only what its own address and name failed.
TEST(SignInThrottleTest, AFloodOfNamesOrASuccessElsewhereClearsNothingThatMatters) {
  TSignInThrottle& t = TSignInThrottle::Instance();
  t.Clear();
  long long wait = 0;
  const long long now = 2000000;
  for (int i = 0; i < TSignInThrottle::kFreeFailures + 3; ++i)
    t.Failed("10.0.0.9", "root", "", now);
  ASSERT_FALSE(t.Allowed("10.0.0.8", "root", "", now, wait));
  // A flood of made-up names from many addresses fills every table.
  for (size_t i = 0; i < TSignInThrottle::kMaxEntries + 50; ++i)
    t.Failed("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
             "nobody" + std::to_string(i), "", now + 1);
  // And from the failing address itself.
  for (int i = 0; i < 200; ++i) t.Failed("10.0.0.9", "fake" + std::to_string(i), "", now + 1);
  EXPECT_FALSE(t.Allowed("10.0.0.9", "clerk", "", now + 1, wait)) << "the address still waits";
  EXPECT_FALSE(t.Allowed("10.0.0.8", "root", "", now + 1, wait)) << "root still waits";
  // Signing in with an account of one's own clears only that pair.
  t.Succeeded("10.0.0.9", "clerk", "", now + 2);
  EXPECT_FALSE(t.Allowed("10.0.0.9", "clerk", "", now + 2, wait));
  // root signing in from elsewhere leaves the failures of 10.0.0.9 standing.
  t.Succeeded("10.0.0.7", "root", "", now + 2);
  EXPECT_FALSE(t.Allowed("10.0.0.8", "root", "", now + 2, wait));
  EXPECT_FALSE(t.Allowed("10.0.0.9", "anyone", "", now + 2, wait));
  t.Clear();
}

TEST(SignInThrottleTest, AddressesOfOneSlash64CountAsOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"::ffff:10.0.0.1", "10.0.0.1"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::9%eth0", "2001:db8:1:2::/64"},
      {"::1", "0:0:0:0::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& [address, key] : cases) EXPECT_EQ(TSignInThrottle::AddressKey(address), key);
  TSignInThrottle& t = TSignInThrottle::Instance();
  t.Clear();
  long long wait = 0;
  for (int i = 1; i <= TSignInThrottle::kFreeFailures; ++i)
    t.Failed("2001:db8:1:2::" + std::to_string(i), "u" + std::to_string(i), "", 100);
  EXPECT_FALSE(t.Allowed("2001:db8:1:2:aaaa::1", "other", "", 100, wait));
  EXPECT_TRUE(t.Allowed("2001:db8:1:3::1", "other", "", 100, wait));
  t.Clear();
}

// A browser that signed in before (its device cookie) is not locked out by
// the wrong guesses of others; its own wrong guesses count against it.
TEST(SignInThrottleTest, ADeviceThatSignedInBeforeIsHeldBackOnlyByItsOwnFailures) {
  TSignInThrottle& t = TSignInThrottle::Instance();
  t.Clear();
  long long wait = 0;
  const long long now = 3000000;
  for (int i = 0; i < 50; ++i) t.Failed("10.2.0." + std::to_string(i), "root", "", now);
  EXPECT_FALSE(t.Allowed("10.3.0.1", "root", "", now, wait)) << "a browser without the cookie";
  EXPECT_TRUE(t.Allowed("10.3.0.1", "root", "mydevice", now, wait)) << "the user's own browser";
  for (int i = 0; i < TSignInThrottle::kFreeFailures; ++i)
    t.Failed("10.3.0.1", "root", "mydevice", now);
  EXPECT_FALSE(t.Allowed("10.3.0.1", "root", "mydevice", now, wait));
  EXPECT_TRUE(t.Allowed("10.3.0.1", "root", "otherdevice", now, wait));
  // The device's success clears the device, not the flood against the name.
  t.Succeeded("10.3.0.1", "root", "mydevice", now + 1);
  EXPECT_TRUE(t.Allowed("10.3.0.1", "root", "mydevice", now + 1, wait));
  EXPECT_FALSE(t.Allowed("10.4.0.1", "root", "", now + 1, wait));
  t.Clear();
}

TEST(HomeFolderTest, ThePrivatePartsArePrivateAndCrashLeftoversGo) {
  test::TTestHome home;
  const std::string& h = home.Path();
  // A home of an older installation, with loose modes.
  home.WriteFile("users.ini", "[x]\r\n");
  home.WriteFile("settings.ini", "[Settings]\r\n");
  home.WriteFile("sessions/legacyfolder/TempReport.xml", "<report/>");
  for (const char* file : {"users.ini", "settings.ini"}) ::chmod((h + file).c_str(), 0644);
  ::chmod((h + "sessions").c_str(), 0755);
  ::chmod((h + "sessions/legacyfolder").c_str(), 0755);
  std::string error;
  ASSERT_TRUE(PrepareHomeFolder(h, test::SourceWww(), error)) << error;
  EXPECT_EQ(ModeOf(h + "sessions"), 0700u);
  EXPECT_EQ(ModeOf(h + "sessions/legacyfolder"), 0700u);
  for (const char* file : {"users.ini", "settings.ini", kSecretKeyName}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(ModeOf(h + file), 0600u);
  }
  // A new session's folder, named by a keyed hash of its id.
  ASSERT_TRUE(CreateSessionFolder(h, "abcdefghijkmnop", "root"));
  const std::string folder = SessionFolderOf(h, "abcdefghijkmnop");
  EXPECT_EQ(folder.find("abcdefghijkmnop"), std::string::npos);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "owner"), 0600u);

  // Temporary files of writes cut short, old enough not to be another
  // process's write in progress, go; young ones and other files stay.
  TModuleSettings module;
  module.homeFolder = h;
  LoadSettings(module);
  const std::string name = fs::relative(folder, h).string();
  const char* leftovers[] = {".users.ini.Ab3dE9", ".settings.ini.XyZ012", "reports/.a.xml.000000"};
  for (const char* file : leftovers) home.WriteFile(file, "x");
  home.WriteFile("reports/a.xml", "<report/>");
  home.WriteFile(name + "/TempReport.xml", "<report/>");
  home.WriteFile(name + "/.TempReport.xml.qwErty", "x");
  home.WriteFile(".users.ini.young1", "x");
  home.WriteFile(".hidden", "x");
  home.WriteFile("reports/.notes.txt.backup", "x");
  const std::time_t old = std::time(nullptr) - 3600;
  const utimbuf times{old, old};
  for (const std::string& file :
       {std::string(".users.ini.Ab3dE9"), std::string(".settings.ini.XyZ012"),
        std::string("reports/.a.xml.000000"), name + "/.TempReport.xml.qwErty",
        std::string(".hidden"), std::string("reports/.notes.txt.backup")})
    ::utime((h + file).c_str(), &times);
  EXPECT_EQ(RemoveStaleTemporaryFiles(h), 4);
  for (const char* file : leftovers) EXPECT_FALSE(fs::exists(h + file)) << file;
  EXPECT_FALSE(fs::exists(folder + ".TempReport.xml.qwErty"));
  for (const char* file :
       {".users.ini.young1", ".hidden", "reports/.notes.txt.backup", "users.ini"})
    EXPECT_TRUE(fs::exists(h + file)) << file;
}

TEST(RequestHeadTest, TheHeadEndsAtItsEmptyLineWithinItsLimits) {
  struct Case {
    const char* name;
    std::string text;
    THeadScan::State state;
    size_t end;
  } cases[] = {
      {"complete", "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", THeadScan::State::kComplete, 27},
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", THeadScan::State::kComplete, 24},
      {"not yet", "GET / HTTP/1.1\r\nHost: a\r\n", THeadScan::State::kIncomplete, 0},
      {"too large", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'), THeadScan::State::kTooLarge,
       0},
  };
  // 100 header lines pass, 101 do not.
  std::string hundred = "GET / HTTP/1.1\r\n", more;
  for (int i = 0; i < 100; ++i) hundred += "X-" + std::to_string(i) + ": 1\r\n";
  more = hundred + "X-last: 1\r\n\r\n";
  hundred += "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THeadScan scan;
    ScanRequestHead(c.text, 64 << 10, 100, scan);
    EXPECT_EQ(scan.state, c.state);
    if (c.state == THeadScan::State::kComplete) {
      EXPECT_EQ(scan.end, c.end);
    }
  }
  THeadScan ok, tooMany;
  ScanRequestHead(hundred, 64 << 10, 100, ok);
  EXPECT_EQ(ok.state, THeadScan::State::kComplete);
  EXPECT_EQ(ok.end, hundred.size());
  ScanRequestHead(more, 64 << 10, 100, tooMany);
  EXPECT_EQ(tooMany.state, THeadScan::State::kTooLarge);

  // Byte by byte, the scan goes on where it stopped and finds the same end.
  const std::string head = "GET / HTTP/1.1\r\nHost: a\r\nCookie: b\r\n\r\n";
  THeadScan step;
  for (size_t n = 1; n <= head.size() && step.state == THeadScan::State::kIncomplete; ++n)
    ScanRequestHead(head.substr(0, n), 64 << 10, 100, step);
  EXPECT_EQ(step.state, THeadScan::State::kComplete);
  EXPECT_EQ(step.end, head.size());
  EXPECT_EQ(step.lines, 3);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The server program's "--reset": the connection settings go, offline, and
// nothing else of the settings file.
TEST(ServerProgramTest, ResetErasesTheConnectionSettingsOffline) {
  const std::string program = std::string(ORVANDEL_BINARY_DIR) + "/orvandel";
  if (!fs::exists(program)) GTEST_SKIP() << "the server program is not built";
  test::TTestHome home;
  home.WriteSettings(
      "[Settings]\r\nSessionTimeout=60000\r\nPrincePath=\r\n\r\n[MySQL]\r\nDriver=mysql-5\r\n"
      "Host=db.example\r\nPort=3306\r\n\r\n[Fonts]\r\nDejaVu Sans=1\r\n");
  const std::string command = "'" + program + "' --home '" + home.Path() + "' --www '" +
                              test::SourceWww() + "' --reset >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(
      home.ReadFile("settings.ini"),
      "[Settings]\r\nSessionTimeout=60000\r\nPrincePath=\r\n\r\n[Fonts]\r\nDejaVu Sans=1\r\n");
}

}  // namespace
}  // namespace orv
