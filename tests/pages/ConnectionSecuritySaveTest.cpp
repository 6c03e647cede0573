// The MySQL connection's security as the administrator tab saves it: the
// posted fields turned into the typed save, refused with the reason when it
// cannot be used, written as entered and read back with absolute files.
#include <gtest/gtest.h>
#include <unistd.h>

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

// The items go in after the four base fields, so a test states only what differs. Passing
// mysqlhost adds that name a second time, after the base entry.
TFieldList AdminFields(std::initializer_list<std::pair<const char*, std::string>> items) {
  TFieldList list;
  list.Add("programsettings", "admin");
  list.Add("mysqldriver", "mysql");
  list.Add("mysqlhost", "db.example");
  list.Add("mysqlhostport", "3306");
  for (const auto& [name, value] : items) list.Add(name, value);
  return list;
}

// Why the administrator may not save these fields; empty when they may.
std::string Refusal(const TFieldList& posted, const std::string& home) {
  // The other arguments stay fixed, and db.example is also the host AdminFields posts. What
  // differs between two calls is therefore the posted fields and the files found under home.
  return SettingsSaveRefusal(posted, "", "db.example", "root", home);
}

class ConnectionSecuritySaveTest : public SettingsTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the paths below are built from
    // module_.homeFolder.
    SettingsTest::SetUp();
    const std::string& home = module_.homeFolder;
    // Paths are joined by plain concatenation here and in the tests, so homeFolder must end with a
    // separator; without one, "tls" would become part of the folder's own name.
    fs::create_directories(home + "tls");
    // A save is refused when a named file does not exist, so these must be on disk before any test
    // asks for a refusal.
    for (const char* file : {"tls/ca.pem", "tls/client.pem", "tls/client-key.pem", "server.pub"})
      MakeFile(home + file);
  }
};

TEST_F(ConnectionSecuritySaveTest, TheSecurityIsSavedAsEnteredAndUsedWithAbsoluteFiles) {
  const std::string& home = module_.homeFolder;
  // Each file is entered in a different way: with a backslash, relative, absolute, and with blanks
  // around it. For example, "tls\ca.pem" is expected in the file as "tls/ca.pem" and in the
  // settings as home + "tls/ca.pem", while " server.pub " loses its blanks.
  const TFieldList posted = AdminFields({{"mysqltls", "verify-identity"},
                                         {"mysqltlsca", "tls\\ca.pem"},
                                         {"mysqltlscert", "tls/client.pem"},
                                         {"mysqltlskey", home + "tls/client-key.pem"},
                                         {"mysqlpublickey", " server.pub "},
                                         {"mysqlcleartext", "on"}});
  ASSERT_EQ(Refusal(posted, home), "");
  {
    // The block ends the hold after the save and the reload, so it is gone before the file is read
    // back.
    TExclusiveHold hold;
    ASSERT_EQ(SaveConnectionSettings(Path(), ConnectionSettingsFromForm(posted)), 0);
    // The loop below also checks module_.security, which this call has to fill from the saved
    // file.
    LoadSettings(module_);
  }
  const TIniFile ini = ReadBack();
  EXPECT_EQ(ini.ReadString("MySQL", "TLS", ""), "verify-identity");
  EXPECT_EQ(ini.ReadString("MySQL", "TLSCAFile", ""), "tls/ca.pem");
  EXPECT_EQ(ini.ReadString("MySQL", "TLSCertFile", ""), "tls/client.pem");
  // The key was posted with its full path and stays absolute in the file; the relative entries
  // stay relative there.
  EXPECT_EQ(ini.ReadString("MySQL", "TLSKeyFile", ""), home + "tls/client-key.pem");
  EXPECT_EQ(ini.ReadString("MySQL", "ServerPublicKeyFile", ""), "server.pub");
  EXPECT_TRUE(ini.ReadBool("MySQL", "ClearTextAuth", false));
  // The shared settings and the module's own copy must agree, so one set of checks runs on both.
  for (const TConnectionSecurity& security : {CurrentSettings().security, module_.security}) {
    EXPECT_EQ(security.tls, TTlsMode::kVerifyIdentity);
    EXPECT_EQ(security.caFile, home + "tls/ca.pem");
    EXPECT_EQ(security.certFile, home + "tls/client.pem");
    EXPECT_EQ(security.keyFile, home + "tls/client-key.pem");
    EXPECT_EQ(security.serverPublicKeyFile, home + "server.pub");
    EXPECT_TRUE(security.clearTextAuth);
  }

  // A form without the TLS fields keeps the security; one with them replaces it.
  {
    TExclusiveHold hold;
    // The list has no mysqltls field, which is what marks the form as one that leaves the security
    // alone.
    ASSERT_EQ(SaveConnectionSettings(Path(), ConnectionSettingsFromForm(
                                                 AdminFields({{"mysqlhost", "other.example"}}))),
              0);
  }
  EXPECT_EQ(CurrentSettings().security.caFile, home + "tls/ca.pem");
  {
    TExclusiveHold hold;
    ASSERT_EQ(SaveConnectionSettings(
                  Path(), ConnectionSettingsFromForm(AdminFields({{"mysqltls", "off"}}))),
              0);
  }
  // No LoadSettings ran after this save, so the save itself must have renewed the current
  // settings. Comparing the whole struct shows that posting only "off" also drops the earlier
  // files and the clear text flag.
  EXPECT_EQ(CurrentSettings().security, TConnectionSecurity{});
}

TEST_F(ConnectionSecuritySaveTest, ASecurityThatCannotServeIsRefusedWithItsReason) {
  const std::string& home = module_.homeFolder;
  // A file outside the home folder, and ways that lead out of it.
  char outside[] = "/tmp/orv-outside-XXXXXX";
  // mkdtemp writes the final name over the X characters, so the array must be writable and paths
  // may be built from it only after this call.
  ASSERT_NE(::mkdtemp(outside), nullptr);
  const std::string elsewhere = std::string(outside) + "/ca.pem";
  MakeFile(elsewhere);
  // The link's own path lies inside the home folder and only its target does not, so a check of
  // the path's text alone would let it through.
  fs::create_symlink(elsewhere, home + "tls/link.pem");
  // A folder with a file's name exists but is no regular file, so a mere test for existence would
  // not refuse it.
  fs::create_directories(home + "tls/folder.pem");
  struct TCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> fields;
    const char* refusal;  // a part of it; "" when the save may be made
  };
  // The ".." row takes the last part of the outside folder's path: /tmp/orv-outside-Ab12Cd gives
  // ../orv-outside-Ab12Cd/ca.pem. The last row shows that a missing public key file is refused
  // even with TLS off.
  const TCase cases[] = {
      {"verify-ca", {{"mysqltls", "verify-ca"}, {"mysqltlsca", "tls/ca.pem"}}, ""},
      {"preferred, no files", {{"mysqltls", "preferred"}}, ""},
      {"a client certificate",
       {{"mysqltls", "required"},
        {"mysqltlscert", "tls/client.pem"},
        {"mysqltlskey", "tls/client-key.pem"}},
       ""},
      {"an unknown mode", {{"mysqltls", "verify"}}, "is none of off, preferred"},
      {"verifying without a CA", {{"mysqltls", "verify-identity"}}, "needs a CA File"},
      {"a certificate without its key",
       {{"mysqltls", "required"}, {"mysqltlscert", "tls/client.pem"}},
       "needs its Client Key"},
      {"a key without its certificate",
       {{"mysqltls", "required"}, {"mysqltlskey", "tls/client-key.pem"}},
       "needs its Client Key"},
      {"clear text without verification",
       {{"mysqltls", "required"}, {"mysqlcleartext", "on"}},
       "need a TLS setting that verifies"},
      {"a CA outside the home folder",
       {{"mysqltls", "verify-ca"}, {"mysqltlsca", elsewhere}},
       "is not inside the installation's home folder"},
      {"a way out with ..",
       {{"mysqltls", "verify-ca"},
        {"mysqltlsca", "../" + fs::path(outside).filename().string() + "/ca.pem"}},
       "is not inside the installation's home folder"},
      {"a link that leads out",
       {{"mysqltls", "verify-ca"}, {"mysqltlsca", "tls/link.pem"}},
       "is not inside the installation's home folder"},
      {"a missing file",
       {{"mysqltls", "verify-ca"}, {"mysqltlsca", "tls/none.pem"}},
       "the CA File \"tls/none.pem\" is not a file"},
      {"a folder", {{"mysqltls", "verify-ca"}, {"mysqltlsca", "tls/folder.pem"}}, "is not a file"},
      {"a missing key file",
       {{"mysqltls", "off"}, {"mysqlpublickey", "none.pub"}},
       "the Server Public Key File \"none.pub\" is not a file"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case starts from a fresh base list, so no field carries over from the case before.
    TFieldList posted = AdminFields({});
    for (const auto& [name, value] : test.fields) posted.Add(name, value);
    const std::string refusal = Refusal(posted, home);
    // The empty case needs its own branch: find("") succeeds at position 0 of any string, so the
    // partial match below would accept every refusal.
    if (*test.refusal == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(test.refusal), std::string::npos) << refusal;
      EXPECT_TRUE(refusal.starts_with("Settings not saved: ")) << refusal;
    }
  }
  // This folder is not under the home folder, so the test removes it itself.
  fs::remove_all(outside);
}

TEST_F(ConnectionSecuritySaveTest, SettingsWithoutATlsModeKeepTheirConnections) {
  // The Host key separates the first two rows: with a host but no TLS key the mode is off, with an
  // empty section it is the default for new installations. "Required" shows that the case of the
  // letters does not matter.
  const struct {
    const char* name;
    const char* mysql;  // the MySQL section
    TTlsMode tls;
  } cases[] = {
      // An installation configured before TLS was a setting connects as it did.
      {"configured before TLS", "Host=db.example\n", TTlsMode::kOff},
      {"new", "", kNewInstallationTls},
      {"chosen", "Host=db.example\nTLS=Required\n", TTlsMode::kRequired},
      // A mistyped mode never weakens the connection.
      {"mistyped", "Host=db.example\nTLS=verify_identity\n", TTlsMode::kVerifyIdentity},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    WriteSettings(std::string("[MySQL]\n") + test.mysql);
    LoadSettings(module_);
    EXPECT_EQ(CurrentSettings().security.tls, test.tls);
    EXPECT_EQ(module_.security.tls, test.tls);
  }
  // A save without security leaves an older installation as it was.
  WriteSettings("[MySQL]\nHost=db.example\n");
  {
    TExclusiveHold hold;
    // The nullopt stands in the place of the security, so only driver, host and port are given to
    // save.
    ASSERT_EQ(SaveConnectionSettings(Path(), {"mysql", "db2.example", "3306", std::nullopt}), 0);
  }
  // The key must stay absent and not be written with a default, since its absence beside a Host is
  // what reads as off.
  EXPECT_FALSE(ReadBack().ValueExists("MySQL", "TLS"));
  EXPECT_EQ(CurrentSettings().security.tls, TTlsMode::kOff);
}

}  // namespace
}  // namespace orv
