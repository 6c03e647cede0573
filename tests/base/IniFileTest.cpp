/*
 * Checks how ini text is read and written, how a file is replaced whole or not at all, and how a
 * lock on a side file holds other processes off. Several ini cases compare the whole of ToText,
 * which pins order, spelling and line ends. The cases on disk work in a temporary folder and look
 * at contents, mode bits and the number of entries, where one too many is a temporary file left
 * behind. The lock case asks a child process, since record locks belong to a process and do not
 * hold back their owner.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/AtomicFile.h"
#include "base/IniFile.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// The path ends in "/" so that tests can append a name directly. It is empty when the folder could
// not be made, and the destructor then removes nothing.
class TempFolder {
 public:
  TempFolder() {
    // An array and not a pointer to the literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/orv-ini-XXXXXX";
    path_ = ::mkdtemp(pattern) ? std::string(pattern) + "/" : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code form reports a failed removal there instead of throwing out of the
    // destructor.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The mask drops the file type bits, so a regular file's 0100600 gives 0600. A file that stat
// cannot find gives 0.
mode_t FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The marker tells a file that cannot be read from an empty one.
std::string Contents(const std::string& path) {
  std::string text;
  return ReadWholeFile(path, text) ? text : "<unreadable>";
}

// The iterator leaves out "." and "..", so a folder holding one file counts 1.
size_t EntryCount(const std::string& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(IniFile, ParsesTolerantly) {
  TIniFile ini;
  ini.LoadFromText(
      "orphan=before any section\r\n"
      "[Settings]\r\n"
      "ReportsPath = data\\reports\\ \r\n"
      "garbage line without equals\n"
      "; a comment=not a key\n"
      "=no key\n"
      "[broken\n"
      "lost=1\n"
      "[ fonts ]\n"
      "Verdana=1\n"
      "verdana=0\n"
      "Arial=0\r\n"
      "[SETTINGS]\n"
      "SessionTimeout=60000\n"
      "reportspath=ignored repeat\n");

  // Repeated sections merge under the spelling and place of the first, and the spaces inside "[
  // fonts ]" are dropped.
  EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"Settings", "fonts"}));
  EXPECT_EQ(ini.SectionKeys("settings"),
            (std::vector<std::string>{"ReportsPath", "SessionTimeout"}));
  EXPECT_EQ(ini.SectionKeys("FONTS"), (std::vector<std::string>{"Verdana", "Arial"}));
  EXPECT_EQ(ini.ReadString("sEtTiNgS", "REPORTSPATH", "-"), "data\\reports\\");
  EXPECT_EQ(ini.ReadInteger("Settings", "sessiontimeout", 0), 60000);
  // Of two keys differing only in case the first counts: Verdana=1 stands and verdana=0 is
  // ignored.
  EXPECT_TRUE(ini.ReadBool("Fonts", "VERDANA", false));
  EXPECT_EQ(ini.ReadString("Settings", "orphan", "-"), "-");
  // The key after the unclosed "[broken" must not fall into the section before it.
  EXPECT_EQ(ini.ReadString("Settings", "lost", "-"), "-");
  EXPECT_EQ(ini.ReadString("Missing", "Key", "default"), "default");
  EXPECT_FALSE(ini.SectionExists("broken"));
}

TEST(IniFile, ReadsNumbersAndBooleans) {
  struct Case {
    const char* value;
    int integer;  // default 7
    int boolean;  // 1 true, 0 false, -1 the default
  };
  // The whole value must be a number: "12abc" gives the default, not 12. "0x1F" is 1*16+15 = 31,
  // and 99999999999, too large for 32 bits, gives the default instead of a clamped value. As a
  // boolean any number but 0 is true, while the word "true" is no number and gives the default.
  const Case cases[] = {
      {"42", 42, 1},   {"-5", -5, 1},          {"0", 0, 0},  {"0x1F", 31, 1},  {"0X10", 16, 1},
      {"0x0", 0, 0},   {"abc", 7, -1},         {"", 7, -1},  {"12abc", 7, -1}, {"0x", 7, -1},
      {"0xZZ", 7, -1}, {"99999999999", 7, -1}, {"-", 7, -1}, {"1.5", 7, -1},   {"true", 7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value \"") + c.value + "\"");
    TIniFile ini;
    ini.LoadFromText(std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 7), c.integer);
    // Both defaults are tried, since with one alone a fixed answer could pass for the default.
    for (bool def : {false, true}) {
      EXPECT_EQ(ini.ReadBool("S", "K", def), c.boolean < 0 ? def : c.boolean == 1);
    }
  }
}

TEST(IniFile, WritesInPlaceAndKeepsOrder) {
  TIniFile ini;
  ini.LoadFromText("[B]\nx=1\ny=2\n[A]\nz=3\n");
  EXPECT_TRUE(ini.WriteString("b", "X", "changed"));  // existing key keeps its place and name
  EXPECT_TRUE(ini.WriteInteger("B", "w", -12));
  EXPECT_TRUE(ini.WriteBool("C", "on", true));
  EXPECT_TRUE(ini.WriteBool("C", "off", false));
  // The new key w goes to the end of its own section, not of the text, and the new section C comes
  // last. Line ends become CRLF though the input had LF.
  EXPECT_EQ(ini.ToText(),
            "[B]\r\nx=changed\r\ny=2\r\nw=-12\r\n\r\n[A]\r\nz=3\r\n\r\n[C]\r\non=1\r\noff=0\r\n");

  ini.DeleteKey("B", "Y");
  ini.EraseSection("a");
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_FALSE(ini.ValueExists("B", "y"));
  // The blank line that parted A from its neighbour goes with the section, so only one is left
  // between B and C.
  EXPECT_EQ(ini.ToText(), "[B]\r\nx=changed\r\nw=-12\r\n\r\n[C]\r\non=1\r\noff=0\r\n");
}

TEST(IniFile, RefusesNamesTheTextCannotHoldAndStripsLineBreaks) {
  TIniFile ini;
  // Read back, these would mean something else: "a=b" would split at its first "=", ";x" would be
  // a comment, and " x" would lose its space.
  const std::pair<const char*, const char*> badNames[] = {
      {"S", ""},     {"S", "a=b"}, {"S", "[x"},  {"S", ";x"},  {"S", " x"},
      {"S", "a\nb"}, {"", "k"},    {"a]b", "k"}, {"s\r", "k"},
  };
  for (const auto& [section, key] : badNames) {
    SCOPED_TRACE(std::string("[") + section + "] " + key);
    EXPECT_FALSE(ini.WriteString(section, key, "v"));
  }
  // A refused write must not leave its section behind either, not even an empty one.
  EXPECT_TRUE(ini.ToText().empty());

  // A posted value must not be able to start a section of its own.
  EXPECT_TRUE(ini.WriteString("Reports", "GridName", "x.gif\r\n[MySQL]\r\nHost=evil"));
  TIniFile back;
  back.LoadFromText(ini.ToText());
  EXPECT_FALSE(back.SectionExists("MySQL"));
  // The breaks are removed, not turned into spaces, and the later "=" stays in the value.
  EXPECT_EQ(back.ReadString("Reports", "GridName", ""), "x.gif[MySQL]Host=evil");
}

TEST(IniFile, RoundTripsThroughAFile) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "settings.ini";

  TIniFile ini;
  EXPECT_EQ(ini.LoadFromFile(path), ENOENT);  // missing: empty, and says so
  EXPECT_TRUE(ini.SectionNames().empty());
  ASSERT_TRUE(ini.WriteString("Settings", "PrincePath", "/usr/bin/render-pdf"));
  ASSERT_TRUE(ini.WriteInteger("Settings", "SessionTimeout", 1200000));
  ASSERT_TRUE(ini.WriteBool("Fonts", "DejaVu Sans", true));
  ASSERT_EQ(ini.Save(path), 0);
  EXPECT_EQ(FileMode(path), 0600u);

  TIniFile back;
  EXPECT_EQ(back.LoadFromFile(path), 0);
  EXPECT_EQ(back.ToText(), ini.ToText());
  EXPECT_EQ(Contents(path), ini.ToText());

  EXPECT_NE(back.LoadFromFile(folder.path()), 0);  // a folder is not an ini file
  // The object still held the settings read before; a failed load must empty it.
  EXPECT_TRUE(back.SectionNames().empty());
}

// Files are UTF-8; one written before, in latin1, reads with the same
// characters and is saved in UTF-8, which reads back the same again.
TEST(IniFile, ReadsOldLatin1FilesAndWritesUtf8) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "settings.ini";
  const struct {
    const char* file;
    const char* value;
  } cases[] = {
      {"[Fonts]\r\nCaf\xE9 \x80=yes\r\n", "Caf\xC3\xA9 \xE2\x82\xAC"},                  // latin1
      {"[Fonts]\r\nCaf\xC3\xA9 \xE6\x9D\xB1=yes\r\n", "Caf\xC3\xA9 \xE6\x9D\xB1"},  // UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(WriteFileAtomically(path, c.file), 0);
    TIniFile ini;
    ASSERT_EQ(ini.LoadFromFile(path), 0);
    EXPECT_EQ(ini.ReadString("Fonts", c.value, ""), "yes");
    ASSERT_EQ(ini.Save(path), 0);
    EXPECT_EQ(Contents(path), "[Fonts]\r\n" + std::string(c.value) + "=yes\r\n");
    TIniFile back;
    ASSERT_EQ(back.LoadFromFile(path), 0);
    EXPECT_EQ(back.ToText(), ini.ToText());
  }
}

TEST(AtomicFile, WritesWithTheGivenMode) {
  TempFolder folder;
  const std::string path = folder.path() + "a.txt";
  // Unflushed writes replace the file the same way; only a crash tells them apart.
  for (TFlush flush : {TFlush::kToDisk, TFlush::kNone}) {
    // All rounds write the same path, so a write must set its own mode and not keep that of the
    // file it replaces.
    for (mode_t mode : {mode_t{0600}, mode_t{0644}}) {
      SCOPED_TRACE(mode);
      // The mode prints in decimal, 384 for 0600 and 420 for 0644, so each round's text differs
      // and a write that did nothing would show.
      const std::string data =
          "contents " + std::to_string(mode) + (flush == TFlush::kNone ? " unflushed" : "");
      ASSERT_EQ(WriteFileAtomically(path, data, mode, flush), 0);
      EXPECT_EQ(Contents(path), data);
      EXPECT_EQ(FileMode(path), mode);
    }
  }
  EXPECT_EQ(EntryCount(folder.path()), 1u);  // no temporary file left behind
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.path() + "settings.ini";
  ASSERT_EQ(WriteFileAtomically(path, "old contents"), 0);

  // The write itself fails: a file size limit below the new contents (EFBIG).
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
  // with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after limit and handler are restored, because the limit
  // would also apply to test output sent to a file.
  int rc = WriteFileAtomically(path, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, EFBIG);
  EXPECT_EQ(Contents(path), "old contents");
  EXPECT_EQ(EntryCount(folder.path()), 1u);

  // The rename fails: the target is a folder.
  const std::string sub = folder.path() + "sub";
  ASSERT_TRUE(fs::create_directory(sub));
  EXPECT_NE(WriteFileAtomically(sub, "x"), 0);
  EXPECT_TRUE(fs::is_directory(sub));
  // The two are settings.ini and the folder sub.
  EXPECT_EQ(EntryCount(folder.path()), 2u);

  // The folder does not exist.
  EXPECT_EQ(WriteFileAtomically(folder.path() + "missing/f.txt", "x"), ENOENT);
}

TEST(AtomicFile, OutputFileAppearsWhenCommittedAndOnlyThen) {
  TempFolder folder;
  const std::string path = folder.path() + "export.csv";
  ASSERT_EQ(WriteFileAtomically(path, "earlier"), 0);
  {
    TAtomicOutputFile file(path);
    ASSERT_EQ(file.Open(), 0);
    // Searching back from position 0 can match only at the start, so this tests for a prefix. The
    // place matters because a rename cannot cross file systems.
    EXPECT_EQ(file.TempPath().rfind(folder.path(), 0), 0u);  // beside the target
    ASSERT_EQ(file.Write("one,"), 0);
    ASSERT_EQ(file.Write("two\r\n"), 0);
    EXPECT_EQ(Contents(path), "earlier");
    // The earlier export and the temporary file, side by side until the commit.
    EXPECT_EQ(EntryCount(folder.path()), 2u);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_TRUE(file.TempPath().empty());
  }
  EXPECT_EQ(Contents(path), "one,two\r\n");
  EXPECT_EQ(FileMode(path), 0644u);
  EXPECT_EQ(EntryCount(folder.path()), 1u);

  // Given up, or destroyed unfinished: the target stays as it was.
  {
    TAtomicOutputFile file(path);
    ASSERT_EQ(file.Open(), 0);
    ASSERT_EQ(file.Write("half"), 0);
    file.Discard();
    // A commit after giving up must fail rather than put "half" in place.
    EXPECT_NE(file.Commit(), 0);
  }
  {
    // Neither Commit nor Discard is called here, so the cleaning up is left to the destructor.
    TAtomicOutputFile file(path);
    ASSERT_EQ(file.Open(), 0);
    ASSERT_EQ(file.Write("half"), 0);
  }
  EXPECT_EQ(Contents(path), "one,two\r\n");
  EXPECT_EQ(EntryCount(folder.path()), 1u);

  // A library that writes the file by its name.
  {
    TAtomicOutputFile file(path, 0600);
    ASSERT_EQ(file.Open(), 0);
    // Opening with "wb" empties the existing temporary file but keeps its mode, hence 0600 after
    // the commit. It must be closed first, or its buffered text might not be in the file yet.
    FILE* byName = std::fopen(file.TempPath().c_str(), "wb");
    ASSERT_NE(byName, nullptr);
    std::fputs("written by name", byName);
    std::fclose(byName);
    ASSERT_EQ(file.Commit(), 0);
  }
  EXPECT_EQ(Contents(path), "written by name");
  EXPECT_EQ(FileMode(path), 0600u);

  TAtomicOutputFile missing(folder.path() + "missing/f.csv");
  EXPECT_EQ(missing.Open(), ENOENT);
  EXPECT_EQ(missing.Write("x"), EBADF);
  EXPECT_EQ(EntryCount(folder.path()), 1u);
}

// Whether another process (another server sharing the home folder) can
// take a POSIX record lock of the side file now: a child process tries.
bool OthersCanLock(const std::string& lockPath, int op) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child leaves by _exit, which skips the exit handlers and output buffers copied from the
    // parent. A side file that cannot be opened counts as free.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) ::_exit(0);
    struct flock lock {};
    // The caller's flock constants only choose the record lock's type. Start and length stay 0,
    // which means the whole file, and F_SETLK answers at once instead of waiting. The child's lock
    // ends with the child, so asking changes nothing.
    lock.l_type = op == LOCK_EX ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    ::_exit(::fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = 0;
  // A failed fork or a child that ended abnormally counts as not lockable.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(FileLock, ExcludesOthersAndNestsWithinAThread) {
  TempFolder folder;
  const std::string path = folder.path() + "users.ini";
  const std::string side = path + ".lock";
  {
    TFileLock outer(path, TFileLock::Mode::kExclusive);
    ASSERT_TRUE(outer.Locked());
    // A shared lock is the least another process can ask for; if that is refused, an exclusive one
    // is too.
    EXPECT_FALSE(OthersCanLock(side, LOCK_SH));
    {
      TFileLock inner(path, TFileLock::Mode::kShared);  // would wait for itself without nesting
      EXPECT_TRUE(inner.Locked());
      EXPECT_FALSE(OthersCanLock(side, LOCK_SH));
    }
    // Closing any descriptor of a file drops the process's record locks on it, so the end of the
    // inner lock must not close one while the outer still holds.
    EXPECT_FALSE(OthersCanLock(side, LOCK_SH));
  }
  EXPECT_TRUE(OthersCanLock(side, LOCK_EX));
  {
    TFileLock reader(path, TFileLock::Mode::kShared);
    EXPECT_TRUE(OthersCanLock(side, LOCK_SH));
    EXPECT_FALSE(OthersCanLock(side, LOCK_EX));
    {
      // The same thread may go from shared to exclusive, and the readers let in before are then
      // kept out until this scope ends.
      TFileLock writer(path, TFileLock::Mode::kExclusive);
      EXPECT_TRUE(writer.Locked());
      EXPECT_FALSE(OthersCanLock(side, LOCK_SH));
    }
    EXPECT_TRUE(OthersCanLock(side, LOCK_SH));  // back to the outer shared hold
    EXPECT_FALSE(OthersCanLock(side, LOCK_EX));
  }
  EXPECT_TRUE(OthersCanLock(side, LOCK_EX));

  // A lock that cannot be taken does not throw; callers must ask Locked, and Error holds the errno
  // value.
  TFileLock nowhere(folder.path() + "missing/users.ini", TFileLock::Mode::kExclusive);
  EXPECT_FALSE(nowhere.Locked());
  EXPECT_EQ(nowhere.Error(), ENOENT);
}

}  // namespace
}  // namespace orv
