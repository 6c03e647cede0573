#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "designer/DesignerHistory.h"
#include "tests/support/TestHome.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// A working copy's text: CR LF lines and bytes above 127, as report files hold.
std::string Version(int n) {
  return "<?xml version=\"1.0\"?>\r\n<report name=\"caf\xE9\">\r\n  <step>" + std::to_string(n) +
         "</step>\r\n</report>\r\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class DesignerHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(session_);
    ASSERT_EQ(WriteFileAtomically(workingCopy_, Version(0), 0600), 0);
  }

  std::string WorkingCopy() const {
    std::string text;
    EXPECT_TRUE(ReadWholeFile(workingCopy_, text));
    return text;
  }

  // What the designer frame does for a changed request: keep the version
  // before it, then write the new one.
  void Change(const std::string& next) {
    history_.KeepBefore(WorkingCopy(), next);
    ASSERT_TRUE(history_.Status().ok()) << history_.Status().detail();
    ASSERT_EQ(WriteFileAtomically(workingCopy_, next, 0600), 0);
  }

  // How many undo steps succeed in a row.
  int UndoAll() {
    int steps = 0;
    while (history_.Undo()) ++steps;
    return steps;
  }

  test::TTestHome home_;
  std::string session_ = home_.Path() + "sessions/abc/";
  std::string workingCopy_ = session_ + "TempReport.xml";
  TDesignerHistory history_{session_};
};

TEST_F(DesignerHistoryTest, UndoRestoresByteForByteAndRedoReapplies) {
  EXPECT_FALSE(history_.CanUndo());
  EXPECT_FALSE(history_.CanRedo());
  EXPECT_FALSE(history_.Undo());
  EXPECT_FALSE(history_.Redo());
  Change(Version(1));
  Change(Version(2));
  EXPECT_TRUE(history_.CanUndo());
  EXPECT_FALSE(history_.CanRedo());

  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(1));
  EXPECT_TRUE(history_.CanUndo());
  EXPECT_TRUE(history_.CanRedo());
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(0));
  EXPECT_FALSE(history_.CanUndo());
  EXPECT_FALSE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(0));

  ASSERT_TRUE(history_.Redo());
  EXPECT_EQ(WorkingCopy(), Version(1));
  ASSERT_TRUE(history_.Redo());
  EXPECT_EQ(WorkingCopy(), Version(2));
  EXPECT_FALSE(history_.CanRedo());
  EXPECT_FALSE(history_.Redo());
  EXPECT_TRUE(history_.Status().ok());

  // And back again: the steps survive a round trip.
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(1));
}

TEST_F(DesignerHistoryTest, NewChangeAfterUndoDropsRedo) {
  Change(Version(1));
  Change(Version(2));
  ASSERT_TRUE(history_.Undo());
  ASSERT_TRUE(history_.CanRedo());

  Change(Version(3));
  EXPECT_FALSE(history_.CanRedo());
  EXPECT_FALSE(history_.Redo());
  EXPECT_EQ(WorkingCopy(), Version(3));
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(1));
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(0));
  // Only the versions the index names stay on disk: two, now both redo steps.
  int versions = 0;
  for (const auto& file : fs::directory_iterator(history_.Folder()))
    versions += file.path().extension() == ".xml";
  EXPECT_EQ(versions, 2);
}

TEST_F(DesignerHistoryTest, UnchangedTextKeepsNothingAndLeavesRedo) {
  Change(Version(1));
  ASSERT_TRUE(history_.Undo());
  EXPECT_FALSE(history_.KeepBefore(Version(0), Version(0)));
  EXPECT_FALSE(history_.KeepBefore("", Version(7)));  // no working copy before it
  EXPECT_TRUE(history_.CanRedo());

  // A version equal to the last kept one is not kept twice (a request that
  // lost the race to a later save of the same session leaves it behind).
  EXPECT_TRUE(history_.KeepBefore(Version(0), Version(5)));
  EXPECT_FALSE(history_.KeepBefore(Version(0), Version(6)));
  ASSERT_EQ(WriteFileAtomically(workingCopy_, Version(6), 0600), 0);
  EXPECT_FALSE(history_.CanRedo());
  EXPECT_EQ(UndoAll(), 1);
  EXPECT_EQ(WorkingCopy(), Version(0));
}

TEST_F(DesignerHistoryTest, LimitDropsTheOldest) {
  for (int n = 1; n <= TDesignerHistory::kLimit + 1; ++n) Change(Version(n));
  EXPECT_EQ(UndoAll(), TDesignerHistory::kLimit);
  EXPECT_TRUE(history_.Status().ok());
  EXPECT_EQ(WorkingCopy(), Version(1));  // version 0 was the one dropped
  EXPECT_FALSE(history_.CanUndo());

  int redone = 0;
  while (history_.Redo()) ++redone;
  EXPECT_EQ(redone, TDesignerHistory::kLimit);
  EXPECT_EQ(WorkingCopy(), Version(TDesignerHistory::kLimit + 1));
}

TEST_F(DesignerHistoryTest, ResetStartsANewHistory) {
  Change(Version(1));
  Change(Version(2));
  ASSERT_TRUE(history_.Undo());
  history_.Reset();
  EXPECT_FALSE(history_.CanUndo());
  EXPECT_FALSE(history_.CanRedo());
  EXPECT_FALSE(history_.Undo());
  EXPECT_FALSE(history_.Redo());
  EXPECT_EQ(WorkingCopy(), Version(1));
  for (const auto& file : fs::directory_iterator(history_.Folder()))
    EXPECT_EQ(file.path().filename(), "index.lock");

  Change(Version(3));
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(1));
  EXPECT_FALSE(history_.CanUndo());
}

TEST_F(DesignerHistoryTest, FilesArePrivateToTheSession) {
  const mode_t umask = ::umask(022);
  Change(Version(1));
  Change(Version(2));
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(ModeOf(history_.Folder()), 0700u);
  int files = 0;
  for (const auto& file : fs::directory_iterator(history_.Folder())) {
    EXPECT_EQ(ModeOf(file.path().string()), 0600u) << file.path();
    ++files;
  }
  EXPECT_EQ(files, 4);  // index, its lock, one undo and one redo version
  EXPECT_EQ(ModeOf(workingCopy_), 0600u);
  ::umask(umask);
}

// Each way the history can be found damaged: the step is refused without an
// error, the working copy stays as it is and a new history starts.
TEST_F(DesignerHistoryTest, DamagedHistoryResetsCleanly) {
  const std::string index = history_.Folder() + "index";
  struct TCase {
    const char* name;
    void (*damage)(const std::string& folder, const std::string& index);
  } cases[] = {
      {"index of garbage", [](auto&, auto& i) { (void)WriteFileAtomically(i, "\x01garbage\n"); }},
      {"empty index", [](auto&, auto& i) { (void)WriteFileAtomically(i, ""); }},
      {"index cut short",
       [](auto&, auto& i) {
         std::string text;
         (void)ReadWholeFile(i, text);
         (void)WriteFileAtomically(i, text.substr(0, text.size() - 3));
       }},
      {"serial not given out",
       [](auto&, auto& i) {
         std::string text;
         (void)ReadWholeFile(i, text);
         (void)WriteFileAtomically(i, text.replace(text.find("next "), 6, "next 1"));
       }},
      {"too many steps",
       [](auto&, auto& i) {
         std::string text, line;
         (void)ReadWholeFile(i, text);
         line = text.substr(text.rfind("undo "));
         text.replace(text.find("next 3"), 6, "next 999");
         for (int n = 100; n < 160; ++n) text += "undo " + std::to_string(n) + line.substr(6);
         (void)WriteFileAtomically(i, text);
       }},
      {"version missing", [](auto& f, auto&) { fs::remove(f + "v2.xml"); }},
      {"version changed", [](auto& f, auto&) { (void)WriteFileAtomically(f + "v2.xml", "x"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    history_.Reset();
    ASSERT_EQ(WriteFileAtomically(workingCopy_, Version(0), 0600), 0);
    Change(Version(1));
    Change(Version(2));
    c.damage(history_.Folder(), index);

    EXPECT_FALSE(history_.Undo());
    EXPECT_TRUE(history_.Status().ok());
    EXPECT_TRUE(history_.WasReset()) << "the page tells the user";
    EXPECT_EQ(WorkingCopy(), Version(2));
    EXPECT_FALSE(history_.CanUndo());
    EXPECT_FALSE(history_.CanRedo());
    // The new history works.
    Change(Version(3));
    EXPECT_FALSE(history_.WasReset());
    ASSERT_TRUE(history_.Undo());
    EXPECT_FALSE(history_.WasReset());
    EXPECT_EQ(WorkingCopy(), Version(2));
    EXPECT_FALSE(history_.CanUndo());
  }
}

TEST_F(DesignerHistoryTest, FailedWriteLeavesWorkingCopyAndHistory) {
  Change(Version(1));
  // The next version file's name is taken by a folder, so keeping the
  // working copy for redo fails.
  const std::string blocker = history_.Folder() + "v2.xml";
  fs::create_directories(blocker + "/inside");
  EXPECT_FALSE(history_.Undo());
  EXPECT_EQ(history_.Status().code(), kErrSave);
  EXPECT_EQ(WorkingCopy(), Version(1));
  EXPECT_TRUE(history_.CanUndo());
  EXPECT_FALSE(history_.CanRedo());

  fs::remove_all(blocker);
  ASSERT_TRUE(history_.Undo());
  EXPECT_EQ(WorkingCopy(), Version(0));
}

TEST_F(DesignerHistoryTest, NoWorkingCopyNoStep) {
  Change(Version(1));
  fs::remove(workingCopy_);
  EXPECT_FALSE(history_.Undo());
  EXPECT_FALSE(fs::exists(workingCopy_));
  EXPECT_TRUE(history_.CanUndo());
}

// Requests of one session at once, each with its own history object: every
// kept version stays named by the index and readable, up to the limit.
TEST_F(DesignerHistoryTest, ConcurrentRequestsKeepTheIndexWhole) {
  constexpr int kThreads = 8;
  constexpr int kChanges = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      TDesignerHistory mine(session_);
      for (int n = 0; n < kChanges; ++n) {
        const int step = 1000 * (t + 1) + n;
        EXPECT_TRUE(mine.KeepBefore(Version(step), Version(step + 1)));
        if (n % 4 == 3) (void)mine.Undo();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Every step the index names can be taken, none finds its version damaged.
  std::string index;
  ASSERT_TRUE(ReadWholeFile(history_.Folder() + "index", index));
  int undos = 0, redos = 0;
  for (size_t at = 0; (at = index.find('\n', at)) != std::string::npos; ++at) {
    undos += index.compare(at + 1, 5, "undo ") == 0;
    redos += index.compare(at + 1, 5, "redo ") == 0;
  }
  EXPECT_GT(undos, 0);
  EXPECT_LE(undos + redos, TDesignerHistory::kLimit);
  int redone = 0;
  while (history_.Redo()) ++redone;
  EXPECT_EQ(redone, redos);
  EXPECT_EQ(UndoAll(), undos + redos);
  EXPECT_TRUE(history_.Status().ok());
}

}  // namespace
}  // namespace orv
