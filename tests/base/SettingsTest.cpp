/*
 * Checks how the settings file becomes live settings, and how those settings are reset, shared and
 * locked. A test writes an ini text into its own home folder and calls LoadSettings, which fills
 * both the module's settings and the program-wide copy that CurrentSettings returns. The fixture
 * has already loaded once when a test body starts, so new text counts only after another load.
 * Fonts have their own loader, and the set-up code its own file in the home folder. The lock tests
 * use the one process-wide lock and need no folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "base/FastStringFuncs.h"
#include "base/IniFile.h"
#include "base/Settings.h"
#include "tests/base/SettingsFixture.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

TEST_F(SettingsTest, MissingOrMalformedFileGivesTheDefaults) {
  // Each bad value falls back alone to its default: a timeout of "abc" gives 1200000 ms, a
  // renderer timeout of -3 gives 300, a list size of 0 gives 25, paper size 99 gives 1, and port
  // 70000, above the 65535 a port can hold, gives 0.
  const std::pair<const char*, const char*> files[] = {
      {"missing", nullptr},
      {"garbage", "\x01\x02 not an ini file\n[[[\n=\n"},
      {"bad values",
       "[Settings]\nSessionTimeout=abc\nRendererTimeout=-3\n[Reports]\nReportListSize=0\n"
       "PaperSize=99\n[MySQL]\nPort=70000\n"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    // The error code overload keeps a file that is already absent from throwing. Removing it first
    // keeps one case's text out of the next, and a null text leaves it missing.
    std::error_code ec;
    fs::remove(Path(), ec);
    if (text != nullptr) WriteSettings(text);
    // The fixture's load has already set this to -1200. Zeroing it makes the check below prove
    // that this load wrote it.
    module_.sessionTimeoutSeconds = 0;
    LoadSettings(module_);
    const TProgramSettings s = CurrentSettings();
    const std::string& home = module_.homeFolder;
    EXPECT_EQ(s.sessionTimeoutMs, 1200000);
    // The module keeps the same timeout in seconds and negated: 1200000 ms / 1000 = 1200, stored
    // as -1200.
    EXPECT_EQ(module_.sessionTimeoutSeconds, -1200);
    EXPECT_EQ(s.reportsFolder, home + "reports/");
    EXPECT_EQ(s.imagesFolder, home + "images/");
    EXPECT_EQ(s.cssFolder, home);
    EXPECT_EQ(s.scriptFolder, home);
    EXPECT_EQ(s.princePath, "");
    // No renderer program: the built-in PDF writer makes the PDF.
    EXPECT_TRUE(s.princeAvailable);
    EXPECT_EQ(s.rendererTimeoutSeconds, 300);
    EXPECT_TRUE(s.csvFormulaPrefix);
    EXPECT_EQ(s.reportListSize, 25);
    EXPECT_EQ(s.reportDefaults.pageWidth, "210");
    EXPECT_EQ(s.reportDefaults.fontName, "Verdana");
    EXPECT_EQ(s.reportDefaults.marginTop, "27mm");
    EXPECT_EQ(s.reportDefaults.paperSizeIndex, 1);  // A4
    EXPECT_FALSE(s.reportDefaults.outputPdf);
    EXPECT_EQ(module_.protocol, "mysql");
    EXPECT_EQ(module_.host, "");
    EXPECT_EQ(module_.port, 0);
    // Nothing in the fixture makes these folders, so finding them shows that loading creates them.
    EXPECT_TRUE(fs::is_directory(s.reportsFolder));
    EXPECT_TRUE(fs::is_directory(s.imagesFolder));
  }
}

TEST_F(SettingsTest, LoadsEveryValueIncludingTheReportsSection) {
  const std::string renderer = module_.homeFolder + "bin/render-pdf";
  fs::create_directories(module_.homeFolder + "bin");
  MakeFile(renderer);
  // The renderer is created and put on the allowed list before the load that names it, so that
  // princeAvailable is checked for a program that both exists and is permitted.
  SetAllowedRenderers({renderer});
  // The text mixes the forms a file may hold: CRLF line ends, a hexadecimal timeout (0x1D4C0 =
  // 120000 ms), backslashes in a relative path, and folders without a final slash. Relative
  // folders are put under the home folder, so css becomes home + "css/".
  WriteSettings(
      "[Settings]\r\nSessionTimeout=0x1D4C0\r\nReportsPath=data\\reports\\\r\n"
      "ImagesPath=" +
      module_.homeFolder +
      "pics\r\n"
      "CSSDir=css\r\nPrincePath=" +
      renderer +
      "\r\nRendererTimeout=60\r\nCsvFormulaPrefix=0\r\n"
      "[Reports]\r\nPageWidth=8.5\r\nReportUnits=in\r\nOutput=pdf\r\nPaperSize=5\r\n"
      "ReportListSize=40\r\nDatabase=\r\n"
      "[MySQL]\r\nDriver=mysql-5\r\nHost=127.0.0.1\r\nPort=3307\r\n");
  SetImageUrlPrefix("/app/images/");
  LoadSettings(module_);
  const TProgramSettings s = CurrentSettings();
  EXPECT_EQ(s.sessionTimeoutMs, 120000);
  EXPECT_EQ(module_.sessionTimeoutSeconds, -120);
  EXPECT_EQ(s.reportsFolder, module_.homeFolder + "data/reports/");
  EXPECT_EQ(s.imagesFolder, module_.homeFolder + "pics/");  // absolute: taken as it is
  EXPECT_EQ(s.cssFolder, module_.homeFolder + "css/");
  EXPECT_EQ(s.princePath, renderer);
  EXPECT_TRUE(s.princeAvailable);
  EXPECT_EQ(s.rendererTimeoutSeconds, 60);
  EXPECT_FALSE(s.csvFormulaPrefix);
  EXPECT_EQ(s.reportListSize, 40);
  EXPECT_EQ(s.reportDefaults.pageWidth, "8.5");
  EXPECT_EQ(s.reportDefaults.pageHeight, "297");  // missing key: built-in default
  EXPECT_EQ(s.reportDefaults.units, "in");
  EXPECT_TRUE(s.reportDefaults.outputPdf);
  EXPECT_EQ(s.reportDefaults.paperSizeIndex, 5);
  EXPECT_EQ(s.reportDefaults.database, "");
  EXPECT_EQ(s.imageUrlPrefix, "/app/images/");  // not the file's to change
  EXPECT_EQ(s.protocol, "mysql-5");
  EXPECT_EQ(module_.protocol, "mysql-5");
  EXPECT_EQ(module_.host, "127.0.0.1");
  EXPECT_EQ(module_.port, 3307);
  EXPECT_TRUE(fs::is_directory(s.reportsFolder));
  EXPECT_TRUE(fs::is_directory(s.imagesFolder));
}

TEST_F(SettingsTest, InstalledFontsAreSortedWithoutDuplicates) {
  const std::vector<std::string> fonts = InstalledFonts();
  // Stops here on an empty list, since the loop below would then compare nothing and pass.
  ASSERT_FALSE(fonts.empty()) << "no fonts installed (fonts-dejavu-core, fonts-liberation)";
  for (size_t i = 1; i < fonts.size(); ++i) {
    // Strictly less than zero fails on equal neighbours as well as on wrong order, so one pass
    // proves both the sorting and the absence of duplicates.
    EXPECT_LT(CompareText(fonts[i - 1], fonts[i]), 0) << fonts[i - 1] << " / " << fonts[i];
  }
}

TEST_F(SettingsTest, OfferedFontsFollowTheFontsSection) {
  const std::vector<std::string> all = InstalledFonts();
  ASSERT_FALSE(all.empty());
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> offered;
  };
  // With no font switched on, whether the section is missing or holds only 0 and "no", all
  // installed fonts are offered. Once one is on, only those switched on are offered, in the file's
  // order: Zeta stays before Alpha, and 0x1 counts as on. The list of installed fonts is the same
  // in each case.
  const Case cases[] = {
      {"no section", "[Settings]\nSessionTimeout=60000\n", all},
      {"all false", "[Fonts]\n" + all.front() + "=0\nZeta=0\nAlpha=no\n", all},
      {"file order", "[Fonts]\nZeta=1\n" + all.front() + "=0\nAlpha=0x1\n", {"Zeta", "Alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.text);
    LoadFonts(Path());
    const auto fonts = CurrentFonts();
    EXPECT_EQ(fonts->all, all);
    EXPECT_EQ(fonts->offered, c.offered);
  }
}

TEST_F(SettingsTest, ResetErasesOnlyTheConnectionSettings) {
  const std::string before =
      "[Settings]\r\nSessionTimeout=60000\r\n\r\n[MySQL]\r\nDriver=mysql-5\r\nHost=h\r\nPort=1\r\n"
      "\r\n[Fonts]\r\nArial=1\r\n\r\n[Reports]\r\nGridName=g.gif\r\n";
  WriteSettings(before);
  LoadSettings(module_);
  // Proves the connection was loaded, so that the empty host after the reset means something.
  ASSERT_EQ(module_.host, "h");
  ASSERT_EQ(ResetConnectionSettings(module_), 0);
  // A reset leaves the protocol empty, unlike loading without a file, which gives "mysql".
  EXPECT_EQ(module_.protocol, "");
  EXPECT_EQ(module_.host, "");
  EXPECT_EQ(module_.port, 0);
  EXPECT_EQ(CurrentSettings().host, "");
  // The expected file is the same text parsed, with its MySQL section erased. Comparing both
  // through ToText leaves out differences that come only from how the class writes a file.
  TIniFile expected;
  expected.LoadFromText(before);
  expected.EraseSection("MySQL");
  EXPECT_EQ(ReadBack().ToText(), expected.ToText());
}

// The set-up code lives in the home folder, so every server of the folder
// takes the code any of them told.
TEST_F(SettingsTest, SetupCodeIsTheHomeFoldersUntilANewOneReplacesIt) {
  const std::string& home = module_.homeFolder;
  // An empty entry must be refused even while no code exists, or a blank form would match a blank
  // code.
  EXPECT_FALSE(IsSetupCode(home, ""));
  EXPECT_FALSE(IsSetupCode(home, "abcdefghijkm"));  // none made yet
  // Starts at a value that is not success, so the 0 below must come from the call.
  int error = -1;
  const std::string code = SetupCode(home, error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(code.size(), 12u);
  struct stat st {};
  ASSERT_EQ(::stat((home + kSetupCodeName).c_str(), &st), 0);
  // Only the owner may read or write the file that holds the code.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SetupCode(home, error), code);  // a second server tells the same
  // Spaces around a typed code are ignored, but a code lacking its first character or written
  // backwards is refused.
  EXPECT_TRUE(IsSetupCode(home, " " + code + " "));
  EXPECT_FALSE(IsSetupCode(home, code.substr(1)));
  EXPECT_FALSE(IsSetupCode(home, std::string(code.rbegin(), code.rend())));

  const std::string fresh = NewSetupCode(home, error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(fresh.size(), 12u);
  EXPECT_NE(fresh, code);
  EXPECT_TRUE(IsSetupCode(home, fresh));
  EXPECT_FALSE(IsSetupCode(home, code));
  EXPECT_EQ(SetupCode(home, error), fresh);

  // A file that holds something else is no code: none is accepted until the
  // next start replaces it.
  std::ofstream(home + kSetupCodeName) << "\n";
  // The file now holds just a line break, so a comparison of trimmed texts alone would let the
  // empty entry through.
  EXPECT_FALSE(IsSetupCode(home, ""));
  const std::string replaced = SetupCode(home, error);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(replaced.size(), 12u);
  EXPECT_TRUE(IsSetupCode(home, replaced));
}

TEST(SettingsLock, ExclusiveHolderMayTakeItAgain) {
  TSettingsLock& lock = SettingsLock();
  EXPECT_FALSE(lock.HeldExclusively());
  {
    TExclusiveHold outer;
    EXPECT_TRUE(lock.HeldExclusively());
    {
      // A thread that holds the lock exclusively may take either kind again without waiting for
      // itself, and ending these inner holds must not end the outer one.
      TSharedHold shared;
      TExclusiveHold again;
      TSharedHold sharedAgain;
      EXPECT_TRUE(lock.HeldExclusively());
    }
    EXPECT_TRUE(lock.HeldExclusively());
    (void)CurrentSettings();  // a read inside the hold
  }
  EXPECT_FALSE(lock.HeldExclusively());
  {
    // Shared holds nest too, and do not count as exclusive.
    TSharedHold reader;
    TSharedHold nestedReader;
    EXPECT_FALSE(lock.HeldExclusively());
  }
  TExclusiveHold afterwards;  // everything was released
  EXPECT_TRUE(lock.HeldExclusively());
}

TEST(SettingsLock, ReaderOnAnotherThreadWaitsForTheWriter) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> acquired{false};
  int shared = 0;
  int seen = -1;

  // Declared outside the block so that the join comes after the exclusive hold has ended. Joining
  // inside would wait for a reader that itself waits for the lock.
  std::thread reader;
  {
    TExclusiveHold hold;
    // Written under the hold, as is the 2 further down. A reader let in too early would see 1, so
    // seen == 2 shows it waited for the whole hold.
    shared = 1;
    reader = std::thread([&] {
      {
        std::lock_guard<std::mutex> g(m);
        started = true;
      }
      cv.notify_all();
      TSharedHold readHold;
      acquired = true;
      seen = shared;
    });
    std::unique_lock<std::mutex> g(m);
    // The predicate covers a notification sent before this wait began, as well as spurious
    // wake-ups.
    cv.wait(g, [&] { return started; });
    // Give a broken lock the chance to let the reader in; a sound one never does.
    cv.wait_for(g, std::chrono::milliseconds(100), [&] { return acquired.load(); });
    EXPECT_FALSE(acquired.load());
    shared = 2;
  }
  reader.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(seen, 2);
}

TEST(Settings, SlashPathAndVersion) {
  // Each backslash becomes one slash, so the doubled one in front stays doubled.
  EXPECT_EQ(SlashPath("\\\\data\\reports\\"), "//data/reports/");
  EXPECT_EQ(SlashPath("a/b"), "a/b");
  const std::string version = ProductVersion();
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

}  // namespace
}  // namespace orv
