// The settings saves as the program settings tabs make them: the posted
// fields turned into the saves' typed values, written and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/IniFile.h"
#include "base/Settings.h"
#include "pages/SettingsForms.h"
#include "tests/base/SettingsFixture.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Builds the posted form a save receives. A test names just the fields it is about, and the others
// are absent from the post, which is not the same as posting them empty.
TFieldList Fields(std::initializer_list<std::pair<const char*, const char*>> items) {
  TFieldList list;
  for (const auto& [name, value] : items) list.Add(name, value);
  return list;
}

// The entry is in minutes and the file keeps milliseconds. An entry that is no number, or lies
// outside 1 to 999, ends up as 20 minutes.
TEST_F(SettingsTest, ApplicationSaveTimeOut) {
  // 999 * 60000 = 59940000 is the largest entry taken here, and 1000 already falls back to
  // 1200000. The blanks around " 30 " are ignored: 30 * 60000 = 1800000.
  const std::pair<const char*, int> cases[] = {
      {"0", 1200000},  {"1000", 1200000}, {"word", 1200000}, {"", 1200000},
      {"-5", 1200000}, {"999", 59940000}, {"1", 60000},      {" 30 ", 1800000},
  };
  for (const auto& [entered, ms] : cases) {
    SCOPED_TRACE(std::string("time-out \"") + entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(Path(), ApplicationSettingsFromForm(
                                                  Fields({{"sessiontimeoutsetting", entered}}))),
              0);
    // The default of -1 is no expected value, so a key missing from the file fails the check
    // instead of passing by luck.
    EXPECT_EQ(ReadBack().ReadInteger("Settings", "SessionTimeout", -1), ms);
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().sessionTimeoutMs, ms);
    // The module holds the same time-out in seconds and with a negative sign: 60000 ms becomes
    // -60.
    EXPECT_EQ(module_.sessionTimeoutSeconds, -(ms / 1000));
  }
}

// Folders are stored relative to the home folder: backslashes become slashes, leading slashes go,
// and a name that is not empty ends in exactly one slash.
TEST_F(SettingsTest, ApplicationSaveFolders) {
  // The first entry is \\data\reports once the C++ escapes are read. A lone backslash has nothing
  // left after its slash is dropped, so it is stored like an empty entry.
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\data\\reports", "data/reports/"},
      {"//data/reports/", "data/reports/"},
      {"reports", "reports/"},
      {"\\", ""},
      {"", ""},
  };
  for (const auto& [entered, stored] : cases) {
    SCOPED_TRACE(std::string("path \"") + entered + "\"");
    ASSERT_EQ(
        SaveApplicationSettings(Path(), ApplicationSettingsFromForm(Fields(
                                            {{"reportspath", entered}, {"imagespath", entered}}))),
        0);
    const TIniFile ini = ReadBack();
    // The default "-" tells a key that was stored empty from a key that was not written at all.
    EXPECT_EQ(ini.ReadString("Settings", "ReportsPath", "-"), stored);
    EXPECT_EQ(ini.ReadString("Settings", "ImagesPath", "-"), stored);
    LoadSettings(module_);
    // The stored text is appended to the home folder without a separator, so the home folder must
    // end in a slash. An empty entry therefore means the home folder itself.
    EXPECT_EQ(CurrentSettings().reportsFolder, module_.homeFolder + stored);
    // The folder has to exist once the settings are loaded; this test does not create it itself.
    EXPECT_TRUE(fs::is_directory(CurrentSettings().reportsFolder));
  }
  // After the saves the file may be read and written by its owner and by nobody else. The mask
  // 0777 drops the file type bits that st_mode also carries.
  struct stat st {};
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The renderer may be entered as a folder or as a program. It counts as available when it is on
// the allowed list and also exists on disk.
TEST_F(SettingsTest, ApplicationSaveRendererPathAndListSize) {
  const std::string home = module_.homeFolder;
  for (const char* dir : {"both", "prince", "none"}) fs::create_directories(home + dir);
  MakeFile(home + "both/render-pdf");
  MakeFile(home + "both/prince");
  // The list holds one path with no file behind it, none/missing, to show that being allowed is
  // not enough. The file both/prince exists but is not on the list.
  MakeFile(home + "prince/prince");
  // The server was started allowing these renderers.
  SetAllowedRenderers({home + "both/render-pdf", home + "prince/prince", home + "none/missing"});
  struct Case {
    std::string entered;
    std::string stored;
    bool available;
  };
  // A folder is completed with the program found in it: both/ becomes both/render-pdf although
  // prince lies there too. With nothing to find, none/ is stored as entered and is not available.
  const Case cases[] = {
      {home + "both/", home + "both/render-pdf", true},
      {home + "prince\\", home + "prince/prince", true},
      {home + "none/", home + "none/", false},
      {home + "prince/prince", home + "prince/prince", true},
      {home + "none/missing", home + "none/missing", false},
      // No program: the built-in writer.
      {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("renderer \"" + c.entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(
                  Path(), ApplicationSettingsFromForm(Fields({{"princepath", c.entered.c_str()}}))),
              0);
    // Checked before LoadSettings runs: the save itself must already have updated the settings in
    // use. The check after the load then shows that the file leads to the same answer.
    EXPECT_EQ(CurrentSettings().princePath, c.stored);
    EXPECT_EQ(CurrentSettings().princeAvailable, c.available);
    EXPECT_EQ(ReadBack().ReadString("Settings", "PrincePath", "-"), c.stored);
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().princeAvailable, c.available);
  }

  // Neither "abc" nor "0" is taken as a size, so 40 stands both in memory and in the file. The
  // last case shows that a valid entry does change it.
  const std::pair<const char*, int> sizes[] = {{"40", 40}, {"abc", 40}, {"0", 40}, {"10", 10}};
  for (const auto& [entered, size] : sizes) {
    SCOPED_TRACE(std::string("list size \"") + entered + "\"");
    ASSERT_EQ(SaveApplicationSettings(
                  Path(), ApplicationSettingsFromForm(Fields({{"reportlistpages", entered}}))),
              0);
    EXPECT_EQ(CurrentSettings().reportListSize, size);
    EXPECT_EQ(ReadBack().ReadInteger("Reports", "ReportListSize", -1), size);
  }
}

// The save rewrites the Fonts section from the installed fonts, whatever was posted, and leaves
// the other sections alone.
TEST_F(SettingsTest, FontSaveListsEveryInstalledFont) {
  const std::vector<std::string> all = InstalledFonts();
  ASSERT_FALSE(all.empty());
  // The file starts with a font that is not installed, which must disappear, and with a time-out
  // from another section, which must survive.
  WriteSettings("[Fonts]\nNot Installed=1\n[Settings]\nSessionTimeout=60000\n");
  // A font is offered when its field has a value. The first font is posted with an empty one and
  // so counts like a font that is not posted.
  ASSERT_EQ(SaveFontSettings(Path(),
                             OfferedFontsFromForm(Fields({{all.back().c_str(), all.back().c_str()},
                                                          {all.front().c_str(), ""}}))),
            0);
  const TIniFile ini = ReadBack();
  // Comparing whole lists checks three things at once: the old key is gone, no installed font is
  // left out, and the order is that of InstalledFonts.
  EXPECT_EQ(ini.SectionKeys("Fonts"), all);
  for (const std::string& font : all) {
    SCOPED_TRACE(font);
    EXPECT_EQ(ini.ReadString("Fonts", font, "-"), font == all.back() ? "1" : "0");
  }
  EXPECT_EQ(ini.ReadInteger("Settings", "SessionTimeout", 0), 60000);
  LoadFonts(Path());
  // Fonts stored as "0" are listed in the file but not offered after the load.
  EXPECT_EQ(CurrentFonts()->offered, std::vector<std::string>{all.back()});
}

TEST_F(SettingsTest, UnwritableSettingsFileGivesTheErrorNumber) {
  // The parent folder does not exist, so the save returns the system's error number. A return of 0
  // means the save succeeded.
  EXPECT_EQ(SaveFontSettings(module_.homeFolder + "missing/settings.ini", {}), ENOENT);
  // A settings "file" that cannot be read is not replaced either.
  const std::string folder = module_.homeFolder + "folder.ini";
  // A folder stands where the file should be. Both kinds of save must report an error and leave it
  // in place; which error number they give is left open.
  fs::create_directory(folder);
  EXPECT_NE(SaveFontSettings(folder, {}), 0);
  EXPECT_NE(
      SaveConnectionSettings(folder, ConnectionSettingsFromForm(Fields({{"mysqlhost", "x"}}))), 0);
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
  // The paper name gives width and height in the posted unit, A4 in inches being 8.27 by 11.69.
  // Posted measures override it, yet the paper index still follows the name. Names are matched by
  // case: "a4" is unknown and gives empty measures with index 1. When both output fields are
  // posted, reportoutputsetting wins over outputoption.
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
    ASSERT_EQ(SaveReportDefaults(Path(), ReportDefaultsFromForm(c.posted)), 0);
    // A copy taken before LoadSettings, so these checks see what the save put in memory and not
    // what the file gives back.
    const TReportDefaults d = CurrentSettings().reportDefaults;
    EXPECT_EQ(d.pageWidth, c.width);
    EXPECT_EQ(d.pageHeight, c.height);
    EXPECT_EQ(d.paperSizeIndex, c.paper);
    EXPECT_EQ(d.outputPdf, c.pdf);
    EXPECT_EQ(d.gridName, "");  // absent fields are emptied
    const TIniFile ini = ReadBack();
    // Fields that were not posted still get their keys, with the order fixed as listed here.
    EXPECT_EQ(ini.SectionKeys("Reports"),
              (std::vector<std::string>{"PageWidth", "PageHeight", "PageSectionHeight", "FontName",
                                        "FontSize", "GridName", "DefaultImage", "Database",
                                        "LeftMargin", "RightMargin", "TopMargin", "BottomMargin",
                                        "ReportUnits", "Output", "PaperSize"}));
    EXPECT_EQ(ini.ReadString("Reports", "Output", ""), c.pdf ? "pdf" : "html");
    // What a restarted process reads back.
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().reportDefaults.pageWidth, c.width);
    EXPECT_EQ(CurrentSettings().reportDefaults.paperSizeIndex, c.paper);
    EXPECT_EQ(CurrentSettings().reportDefaults.outputPdf, c.pdf);
  }
}

// A save in one module reaches another module when that one refreshes; no second LoadSettings is
// needed for it.
TEST_F(SettingsTest, ConnectionSaveIsSeenByEveryModule) {
  TModuleSettings other;
  other.homeFolder = module_.homeFolder;
  RefreshModuleSettings(other);
  // Shows that the host is empty beforehand, so the later value can come from nothing but the
  // save.
  EXPECT_EQ(other.host, "");
  {
    TExclusiveHold hold;  // as the request entry runs a save: the reload nests in it
    ASSERT_EQ(SaveConnectionSettings(
                  Path(), ConnectionSettingsFromForm(Fields({{"mysqldriver", "mysql-5"},
                                                             {"mysqlhost", "db.example"},
                                                             {"mysqlhostport", "3307"}}))),
              0);
    LoadSettings(module_);
  }
  EXPECT_EQ(module_.host, "db.example");
  // This module took no part in the save or the load. The refresh alone has to bring it the new
  // connection.
  RefreshModuleSettings(other);
  EXPECT_EQ(other.protocol, "mysql-5");
  EXPECT_EQ(other.host, "db.example");
  // The port was posted as text and arrives as a number.
  EXPECT_EQ(other.port, 3307);
  const TIniFile ini = ReadBack();
  // A new installation's first save also chooses its TLS.
  EXPECT_EQ(ini.SectionKeys("MySQL"), (std::vector<std::string>{"Driver", "Host", "Port", "TLS"}));
  EXPECT_EQ(ini.ReadString("MySQL", "TLS", ""), "preferred");
  EXPECT_EQ(other.security.tls, TTlsMode::kPreferred);
}

}  // namespace
}  // namespace orv
