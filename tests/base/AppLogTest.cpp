// The application log keeps to its size: grown to the setting it becomes
// the log before, and no entry is longer than its bound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "tests/base/SettingsFixture.h"

namespace orv {
namespace {

std::string Read(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : std::string();
}

TEST_F(SettingsTest, TheLogIsRenamedWhenItReachesItsSizeAndItsLinesAreBounded) {
  WriteSettings("[Settings]\r\nMaxLogBytes=4000\r\n");
  LoadSettings(module_);
  const std::string log = CurrentSettings().reportsFolder + kAppLogName;
  for (int i = 0; i < 100; ++i) LogLine("entry " + std::to_string(i) + std::string(80, '.'));
  const std::string now = Read(log), before = Read(log + kAppLogOldSuffix);
  EXPECT_LE(now.size(), 4000u);
  EXPECT_GT(before.size(), 3000u);
  EXPECT_LE(before.size(), 4000u);
  EXPECT_NE(now.find("entry 99."), std::string::npos);
  EXPECT_EQ(now.find("entry 0."), std::string::npos);

  LogLine(std::string(100000, 'x'));
  const std::string last = Read(log);
  const size_t start = last.rfind("xxxx");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LE(last.size(), 4000u);
  EXPECT_NE(last.find(std::string(kMaxLogLineBytes, 'x') + " ...\r\n"), std::string::npos);
  EXPECT_EQ(last.find(std::string(kMaxLogLineBytes + 1, 'x')), std::string::npos);
}

// Standard error gets one line an entry; the journal's stream the priority
// instead of the time, which the journal adds itself.
TEST(AppLogTest, StandardErrorLinesForTheJournalAndForATerminal) {
  const struct {
    std::string_view text;
    TLogPriority priority;
    bool journal;
    std::string expected;
  } cases[] = {
      {"Server started", TLogPriority::kInfo, true, "<6>Server started\n"},
      {"Request failed: x", TLogPriority::kError, true, "<3>Request failed: x\n"},
      {"Sign-in refused", TLogPriority::kWarning, false, "01/02/2027 10:00:00 Sign-in refused\n"},
      // A line break inside the text would forge an entry.
      {"user \"a\nb\"\r\n<3>forged", TLogPriority::kNotice, true, "<5>user \"a b\"  <3>forged\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StandardErrorLine(c.text, c.priority, c.journal, "01/02/2027 10:00:00 "), c.expected)
        << c.text;
  const std::string longLine =
      StandardErrorLine(std::string(100000, 'x'), TLogPriority::kInfo, true, "");
  EXPECT_EQ(longLine, "<6>" + std::string(kMaxLogLineBytes, 'x') + " ...\n");
}

TEST(AppLogTest, TheJournalsStreamIsKnownByItsDeviceAndInode) {
  char name[] = "/tmp/orv-stream-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  EXPECT_TRUE(IsJournalStream(own.c_str(), fd));
  EXPECT_FALSE(IsJournalStream(other.c_str(), fd));
  EXPECT_FALSE(IsJournalStream(nullptr, fd));
  EXPECT_FALSE(IsJournalStream("", fd));
  EXPECT_FALSE(IsJournalStream((own + "x").c_str(), fd));
  ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace orv
