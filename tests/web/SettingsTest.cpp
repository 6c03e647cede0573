/*
 * Runs the settings code against a real settings file in a temporary home folder. The usual path
 * is to write a file or post form fields, load, and compare what CurrentSettings() gives, what the
 * module's own TModuleSettings holds, and what a fresh parse of the file returns. The settings
 * behind CurrentSettings() are shared by the whole process and outlive a test, so the fixture
 * reloads them before each of its tests. The lock tests at the end need no folder: they check
 * nesting on one thread and exclusion between two.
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

#include "web/FastStringFuncs.h"
#include "web/IniFile.h"
#include "web/Settings.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/orv-home-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // The tests append names straight to homeFolder, so it must end in a slash.
    module_.homeFolder = std::string(pattern) + "/";
    LoadSettings(module_);  // every test starts from the built-in values
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed clean-up leaves the test's own result
    // alone.
    std::error_code ec;
    fs::remove_all(module_.homeFolder, ec);
  }

  std::string Path() const { return module_.SettingsPath(); }
  // The temporary stream is closed at the end of the statement, so the whole text is on disk
  // before the next load. Earlier content is truncated.
  void WriteSettings(const std::string& text) const { std::ofstream(Path()) << text; }
  // Parses the file again on every call, so the checks see what was saved and not what is still in
  // memory.
  TIniFile ReadBack() const {
    TIniFile ini;
    ini.LoadFromFile(Path());
    return ini;
  }
  // Stands in for a renderer: the tests only need the file to exist and do not start it.
  void MakeFile(const std::string& path) const { std::ofstream(path) << "x"; }

  TModuleSettings module_;
};

TFieldList Fields(std::initializer_list<std::pair<const char*, const char*>> items) {
  TFieldList list;
  for (const auto& [name, value] : items) list.Add(name, value);
  return list;
}

TEST_F(SettingsTest, MissingOrMalformedFileGivesTheDefaults) {
  // A null text means no file at all. The last case parses as an ini file, but its values are
  // unusable: Port=70000, for instance, is above 65535 and has to load as 0.
  const std::pair<const char*, const char*> files[] = {
      {"missing", nullptr},
      {"garbage", "\x01\x02 not an ini file\n[[[\n=\n"},
      {"bad values",
       "[Settings]\nSessionTimeout=abc\nRendererTimeout=-3\n[Reports]\nReportListSize=0\n"
       "PaperSize=99\n[MySQL]\nPort=70000\n"},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    std::error_code ec;
    // Without this the "missing" case could find a file, and a later case could inherit the one
    // before it.
    fs::remove(Path(), ec);
    if (text != nullptr) WriteSettings(text);
    // SetUp has already loaded the defaults. Zeroing the field proves that the -1200 below comes
    // from this load.
    module_.sessionTimeoutSeconds = 0;
    LoadSettings(module_);
    const TProgramSettings s = CurrentSettings();
    const std::string& home = module_.homeFolder;
    EXPECT_EQ(s.sessionTimeoutMs, 1200000);
    // The module keeps the time-out as negative seconds: 1200000 ms / 1000 = 1200, stored as
    // -1200.
    EXPECT_EQ(module_.sessionTimeoutSeconds, -1200);
    EXPECT_EQ(s.reportsFolder, home + "reports/");
    EXPECT_EQ(s.imagesFolder, home + "images/");
    EXPECT_EQ(s.cssFolder, home);
    EXPECT_EQ(s.scriptFolder, home);
    EXPECT_EQ(s.princePath, "");
    EXPECT_FALSE(s.princeAvailable);
    EXPECT_EQ(s.rendererTimeoutSeconds, 300);
    EXPECT_EQ(s.reportListSize, 25);
    EXPECT_EQ(s.reportDefaults.pageWidth, "210");
    EXPECT_EQ(s.reportDefaults.fontName, "Verdana");
    EXPECT_EQ(s.reportDefaults.marginTop, "27mm");
    EXPECT_EQ(s.reportDefaults.paperSizeIndex, 1);  // A4
    EXPECT_FALSE(s.reportDefaults.outputPdf);
    EXPECT_EQ(module_.protocol, "mysql");
    EXPECT_EQ(module_.host, "");
    EXPECT_EQ(module_.port, 0);
    // The test does not make these folders; loading the settings has to create them.
    EXPECT_TRUE(fs::is_directory(s.reportsFolder));
    EXPECT_TRUE(fs::is_directory(s.imagesFolder));
  }
}

TEST_F(SettingsTest, LoadsEveryValueIncludingTheReportsSection) {
  const std::string renderer = module_.homeFolder + "bin/render-pdf";
  fs::create_directories(module_.homeFolder + "bin");
  // princeAvailable is true only if the file named by PrincePath exists, so it is made before the
  // load.
  MakeFile(renderer);
  WriteSettings(
      "[Settings]\r\nSessionTimeout=0x1D4C0\r\nReportsPath=data\\reports\\\r\n"
      "ImagesPath=" +
      module_.homeFolder +
      "pics\r\n"
      "CSSDir=css\r\nPrincePath=" +
      renderer +
      "\r\nRendererTimeout=60\r\n"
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
  EXPECT_EQ(s.reportListSize, 40);
  EXPECT_EQ(s.reportDefaults.pageWidth, "8.5");
  EXPECT_EQ(s.reportDefaults.pageHeight, "297");  // missing key: built-in default
  EXPECT_EQ(s.reportDefaults.units, "in");
  EXPECT_TRUE(s.reportDefaults.outputPdf);
  EXPECT_EQ(s.reportDefaults.paperSizeIndex, 5);
  // The key is present with no value, so it stays empty. Only a missing key, such as PageHeight
  // above, takes the built-in default.
  EXPECT_EQ(s.reportDefaults.database, "");
  EXPECT_EQ(s.imageUrlPrefix, "/app/images/");  // not the file's to change
  EXPECT_EQ(s.protocol, "mysql-5");
  EXPECT_EQ(module_.protocol, "mysql-5");
  EXPECT_EQ(module_.host, "127.0.0.1");
  EXPECT_EQ(module_.port, 3307);
  EXPECT_TRUE(fs::is_directory(s.reportsFolder));
  EXPECT_TRUE(fs::is_directory(s.imagesFolder));
}

// The form takes minutes and the file holds milliseconds: " 30 " is trimmed and becomes 30 * 60 *
// 1000 = 1800000. The cases accept 1 to 999; zero, negative, larger, empty or non-numeric input
// falls back to 20 minutes, 1200000.
TEST_F(SettingsTest, ApplicationSaveTimeOut) {
  const std::pair<const char*, int> cases[] = {
      {"0", 1200000},  {"1000", 1200000}, {"word", 1200000}, {"", 1200000},
      {"-5", 1200000}, {"999", 59940000}, {"1", 60000},      {" 30 ", 1800000},
  };
  for (const auto& [entered, ms] : cases) {
    SCOPED_TRACE(std::string("time-out \"") + entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(Path(), Fields({{"sessiontimeoutsetting", entered}})), 0);
    // The -1 tells a key that was not written from any time-out expected here.
    EXPECT_EQ(ReadBack().ReadInteger("Settings", "SessionTimeout", -1), ms);
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().sessionTimeoutMs, ms);
    EXPECT_EQ(module_.sessionTimeoutSeconds, -(ms / 1000));
  }
}

TEST_F(SettingsTest, ApplicationSaveFolders) {
  // Backslashes turn into slashes, leading slashes go and one closing slash is ensured, so
  // \\data\reports is stored as data/reports/. A lone backslash leaves nothing, and then no
  // closing slash is added.
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\data\\reports", "data/reports/"},
      {"//data/reports/", "data/reports/"},
      {"reports", "reports/"},
      {"\\", ""},
      {"", ""},
  };
  for (const auto& [entered, stored] : cases) {
    SCOPED_TRACE(std::string("path \"") + entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(Path(),
                                      Fields({{"reportspath", entered}, {"imagespath", entered}})),
              0);
    const TIniFile ini = ReadBack();
    EXPECT_EQ(ini.ReadString("Settings", "ReportsPath", "-"), stored);
    EXPECT_EQ(ini.ReadString("Settings", "ImagesPath", "-"), stored);
    LoadSettings(module_);
    // An empty stored path means the home folder itself, unlike a missing key, which gives
    // reports/ below it.
    EXPECT_EQ(CurrentSettings().reportsFolder, module_.homeFolder + stored);
    EXPECT_TRUE(fs::is_directory(CurrentSettings().reportsFolder));
  }
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, ApplicationSaveRendererPathAndListSize) {
  const std::string home = module_.homeFolder;
  for (const char* dir : {"both", "prince", "none"}) fs::create_directories(home + dir);
  MakeFile(home + "both/render-pdf");
  MakeFile(home + "both/prince");
  MakeFile(home + "prince/prince");
  struct Case {
    std::string entered;
    std::string stored;
    bool available;
  };
  // A folder is searched for render-pdf first and then for prince, so "both" yields render-pdf. A
  // folder with neither, or a path to a missing file, is stored as entered but counts as
  // unavailable.
  const Case cases[] = {
      {home + "both/", home + "both/render-pdf", true},
      {home + "prince\\", home + "prince/prince", true},
      {home + "none/", home + "none/", false},
      {home + "prince/prince", home + "prince/prince", true},
      {home + "none/missing", home + "none/missing", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("renderer \"" + c.entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(Path(), Fields({{"princepath", c.entered.c_str()}})), 0);
    // Checked before the reload: the save itself must update the settings in memory. The check
    // after LoadSettings shows that the file leads to the same answer.
    EXPECT_EQ(CurrentSettings().princePath, c.stored);
    EXPECT_EQ(CurrentSettings().princeAvailable, c.available);
    EXPECT_EQ(ReadBack().ReadString("Settings", "PrincePath", "-"), c.stored);
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().princeAvailable, c.available);
  }

  // The order matters: rejected input keeps the size already set, so "abc" and "0" expect the 40
  // of the first row and not the default 25.
  const std::pair<const char*, int> sizes[] = {{"40", 40}, {"abc", 40}, {"0", 40}, {"10", 10}};
  for (const auto& [entered, size] : sizes) {
    SCOPED_TRACE(std::string("list size \"") + entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(Path(), Fields({{"reportlistpages", entered}})), 0);
    EXPECT_EQ(CurrentSettings().reportListSize, size);
    EXPECT_EQ(ReadBack().ReadInteger("Reports", "ReportListSize", -1), size);
  }
}

TEST_F(SettingsTest, InstalledFontsAreSortedWithoutDuplicates) {
  const std::vector<std::string> fonts = InstalledFonts();
  ASSERT_FALSE(fonts.empty()) << "no fonts installed (fonts-dejavu-core, fonts-liberation)";
  // A strict "less than" between neighbours proves both the order and the absence of duplicates,
  // since equal names would compare as 0.
  for (size_t i = 1; i < fonts.size(); ++i) {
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
  // Fonts switched on are offered in the order of the file, so Zeta precedes Alpha, and 0x1 counts
  // as on. With no section, or with every entry off, the whole installed list is offered.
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

TEST_F(SettingsTest, FontSaveListsEveryInstalledFont) {
  const std::vector<std::string> all = InstalledFonts();
  ASSERT_FALSE(all.empty());
  WriteSettings("[Fonts]\nNot Installed=1\n[Settings]\nSessionTimeout=60000\n");
  // A field with a value switches its font on; an empty field, or none, leaves it off.
  ASSERT_EQ(SaveFontSettings(Path(), Fields({{all.back().c_str(), all.back().c_str()},
                                             {all.front().c_str(), ""}})),
            0);
  const TIniFile ini = ReadBack();
  // The section is rebuilt from the installed fonts in their order, so the "Not Installed" key
  // written above must be gone.
  EXPECT_EQ(ini.SectionKeys("Fonts"), all);
  for (const std::string& font : all) {
    SCOPED_TRACE(font);
    EXPECT_EQ(ini.ReadString("Fonts", font, "-"), font == all.back() ? "1" : "0");
  }
  // Saving fonts must leave the other sections as they were.
  EXPECT_EQ(ini.ReadInteger("Settings", "SessionTimeout", 0), 60000);
  LoadFonts(Path());
  EXPECT_EQ(CurrentFonts()->offered, std::vector<std::string>{all.back()});
}

TEST_F(SettingsTest, UnwritableSettingsFileGivesTheErrorNumber) {
  EXPECT_EQ(SaveFontSettings(module_.homeFolder + "missing/settings.ini", {}), ENOENT);
  // A settings "file" that cannot be read is not replaced either.
  const std::string folder = module_.homeFolder + "folder.ini";
  fs::create_directory(folder);
  // Only failure is required here, not a particular error number.
  EXPECT_NE(SaveFontSettings(folder, {}), 0);
  EXPECT_NE(SaveConnectionSettings(folder, Fields({{"mysqlhost", "x"}})), 0);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(SettingsTest, ReportDefaultsSave) {
  struct Case {
    const char* name;
    TFieldList posted;
    std::string width, height;
    int paper;
    bool pdf;
  };
  // Width and height follow from the paper name and unit: A4 in inches is 210 / 25.4 = 8.27 by 297
  // / 25.4 = 11.69. Posted sizes override them, and reportoutputsetting overrides outputoption.
  // For "a4" without a unit both sizes come out empty and the paper index is 1.
  const Case cases[] = {
      {"paper size in mm",
       Fields({{"defaultreportsize", "A3"}, {"reportunitsetting", "mm"}, {"outputoption", "pdf"}}),
       "297", "420", 2, true},
      {"letter in mm", Fields({{"defaultreportsize", "Letter"}, {"reportunitsetting", "mm"}}),
       "215.9", "279.4", 5, false},
      {"A4 in inches", Fields({{"defaultreportsize", "A4"}, {"reportunitsetting", "in"}}), "8.27",
       "11.69", 1, false},
      {"explicit fields win",
       Fields({{"defaultreportsize", "A4"},
               {"pagewidthsetting", "100"},
               {"pageheightsetting", "200"},
               {"outputoption", "pdf"},
               {"reportoutputsetting", "html"}}),
       "100", "200", 1, false},
      {"unknown size", Fields({{"defaultreportsize", "a4"}, {"reportoutputsetting", "pdf"}}), "",
       "", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SaveReportDefaults(Path(), c.posted), 0);
    const TReportDefaults d = CurrentSettings().reportDefaults;
    EXPECT_EQ(d.pageWidth, c.width);
    EXPECT_EQ(d.pageHeight, c.height);
    EXPECT_EQ(d.paperSizeIndex, c.paper);
    EXPECT_EQ(d.outputPdf, c.pdf);
    EXPECT_EQ(d.gridName, "");  // absent fields are emptied
    const TIniFile ini = ReadBack();
    // Compares the exact keys and their order, so a key added to or dropped from the save has to
    // be changed here too.
    EXPECT_EQ(ini.SectionKeys("Reports"),
              (std::vector<std::string>{"PageWidth", "PageHeight", "PageSectionHeight", "FontName",
                                        "FontSize", "GridName", "DefaultImage", "Database",
                                        "LeftMargin", "RightMargin", "TopMargin", "BottomMargin",
                                        "ReportUnits", "Output", "PaperSize"}));
    EXPECT_EQ(ini.ReadString("Reports", "Output", ""), c.pdf ? "pdf" : "html");
    // What a restarted process reads back.
    LoadSettings(module_);
    // An empty width must survive the reload as empty; the built-in 210 is for a missing key only.
    EXPECT_EQ(CurrentSettings().reportDefaults.pageWidth, c.width);
    EXPECT_EQ(CurrentSettings().reportDefaults.paperSizeIndex, c.paper);
    EXPECT_EQ(CurrentSettings().reportDefaults.outputPdf, c.pdf);
  }
}

TEST_F(SettingsTest, ConnectionSaveIsSeenByEveryModule) {
  TModuleSettings other;
  other.homeFolder = module_.homeFolder;
  RefreshConnectionSettings(other);
  EXPECT_EQ(other.host, "");
  {
    TExclusiveHold hold;  // as the request entry runs a save: the reload nests in it
    ASSERT_EQ(SaveConnectionSettings(Path(), Fields({{"mysqldriver", "mysql-5"},
                                                     {"mysqlhost", "db.example"},
                                                     {"mysqlhostport", "3307"}})),
              0);
    LoadSettings(module_);
  }
  EXPECT_EQ(module_.host, "db.example");
  // The second module does not call LoadSettings in this test, so the refresh alone must bring it
  // the new connection.
  RefreshConnectionSettings(other);
  EXPECT_EQ(other.protocol, "mysql-5");
  EXPECT_EQ(other.host, "db.example");
  EXPECT_EQ(other.port, 3307);
  const TIniFile ini = ReadBack();
  // Exactly these three keys are stored; a user name or password does not belong in this section.
  EXPECT_EQ(ini.SectionKeys("MySQL"), (std::vector<std::string>{"Driver", "Host", "Port"}));
}

TEST_F(SettingsTest, ResetErasesOnlyTheConnectionSettings) {
  // The MySQL section sits between others, so damage to a neighbour on either side would show.
  const std::string before =
      "[Settings]\r\nSessionTimeout=60000\r\n\r\n[MySQL]\r\nDriver=mysql-5\r\nHost=h\r\nPort=1\r\n"
      "\r\n[Fonts]\r\nArial=1\r\n\r\n[Reports]\r\nGridName=g.gif\r\n";
  WriteSettings(before);
  LoadSettings(module_);
  // Without a loaded host the checks for empty values below would pass even if the reset did
  // nothing.
  ASSERT_EQ(module_.host, "h");
  ASSERT_EQ(ResetConnectionSettings(module_), 0);
  EXPECT_EQ(module_.protocol, "");
  EXPECT_EQ(module_.host, "");
  EXPECT_EQ(module_.port, 0);
  EXPECT_EQ(CurrentSettings().host, "");
  // Both sides go through the same parser and writer, so the comparison is about content and not
  // about differences in layout.
  TIniFile expected;
  expected.LoadFromText(before);
  expected.EraseSection("MySQL");
  EXPECT_EQ(ReadBack().ToText(), expected.ToText());
}

TEST(SettingsLock, ExclusiveHolderMayTakeItAgain) {
  TSettingsLock& lock = SettingsLock();
  EXPECT_FALSE(lock.HeldExclusively());
  {
    TExclusiveHold outer;
    EXPECT_TRUE(lock.HeldExclusively());
    {
      // These are released in reverse order at the end of the block, and none of the releases may
      // give up the outer hold.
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
    // Shared holds also nest on one thread, and they do not count as exclusive.
    TSharedHold reader;
    TSharedHold nestedReader;
    EXPECT_FALSE(lock.HeldExclusively());
  }
  // A hold left over from above would make this block, so a leak shows as a hanging test and not
  // as a failed check.
  TExclusiveHold afterwards;  // everything was released
  EXPECT_TRUE(lock.HeldExclusively());
}

TEST(SettingsLock, ReaderOnAnotherThreadWaitsForTheWriter) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  std::atomic<bool> acquired{false};
  // Plain integers on purpose: the settings lock alone orders the write of shared against the
  // reader's read, and join() makes seen readable afterwards.
  int shared = 0;
  int seen = -1;

  // Declared outside the block so that it can be joined after the hold is released. Joining inside
  // would deadlock, as the reader waits for that hold.
  std::thread reader;
  {
    TExclusiveHold hold;
    shared = 1;
    reader = std::thread([&] {
      {
        // Set under the mutex so the waiting thread cannot miss the change. The guard ends before
        // the reader blocks on the settings lock; otherwise the main thread could not get the
        // mutex back.
        std::lock_guard<std::mutex> g(m);
        started = true;
      }
      cv.notify_all();
      TSharedHold readHold;
      acquired = true;
      seen = shared;
    });
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return started; });
    // Give a broken lock the chance to let the reader in; a sound one never does.
    cv.wait_for(g, std::chrono::milliseconds(100), [&] { return acquired.load(); });
    EXPECT_FALSE(acquired.load());
    // Written while the hold is still in place. A reader let in too early could see 1; one that
    // waited sees 2.
    shared = 2;
  }
  reader.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(seen, 2);
}

TEST(Settings, SlashPathAndVersion) {
  // SlashPath only swaps the separators: the leading slashes stay and no closing slash is added,
  // unlike a folder saved through the settings form.
  EXPECT_EQ(SlashPath("\\\\data\\reports\\"), "//data/reports/");
  EXPECT_EQ(SlashPath("a/b"), "a/b");
  const std::string version = ProductVersion();
  // Checked separately because an empty string would also pass the digits-and-dots test below.
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

}  // namespace
}  // namespace orv
