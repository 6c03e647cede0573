// The server program's --mysql-tls options: written to the settings before
// it serves, after the checks the administrator settings make; refused
// with the reason and without a change otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IniFile.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

const std::string kProgram = std::string(ORVANDEL_BINARY_DIR) + "/orvandel";

class ServerOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "the server program is not built";
    fs::create_directories(home_.Path() + "tls");
    home_.WriteFile("tls/ca.pem", "a CA");
  }

  // Starts the server on a free port with the options after the home folder.
  pid_t Start(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {kProgram,          "--home", home_.Path(), "--www",
                                     test::SourceWww(), "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The exit status, once the program ends.
  static int Wait(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string Out() const { return home_.Path() + "stdout"; }
  std::string Err() const { return home_.Path() + "stderr"; }
  TIniFile Settings() const {
    TIniFile ini;
    ini.LoadFromText(home_.ReadFile("settings.ini"));
    return ini;
  }

  test::TTestHome home_;
};

TEST_F(ServerOptionsTest, TheTlsOptionsAreWrittenBeforeTheServerServes) {
  const pid_t pid = Start({"--mysql-host", "127.0.0.1", "--mysql-tls", "verify-identity",
                           "--mysql-tls-ca", "tls/ca.pem", "--mysql-clear-text-auth", "on"});
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (test::ReadFile(Out()).find("listening on") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 0) << test::ReadFile(Err());
  const TIniFile ini = Settings();
  EXPECT_EQ(ini.ReadString("MySQL", "Host", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("MySQL", "TLS", ""), "verify-identity");
  EXPECT_EQ(ini.ReadString("MySQL", "TLSCAFile", ""), "tls/ca.pem");
  EXPECT_TRUE(ini.ReadBool("MySQL", "ClearTextAuth", false));
}

TEST_F(ServerOptionsTest, ASecurityThatCannotServeIsRefusedAndNothingIsWritten) {
  // A readable file outside the home folder.
  const std::string outside =
      (fs::temp_directory_path() / ("orv-outside-" + std::to_string(::getpid()) + ".pem")).string();
  std::ofstream(outside) << "a CA";
  const struct {
    std::vector<std::string> options;
    int status;
    const char* reason;
  } cases[] = {
      {{"--mysql-tls", "verify-ca"}, 1, "needs a CA File"},
      {{"--mysql-tls", "verify-ca", "--mysql-tls-ca", outside},
       1,
       "is not inside the installation's home folder"},
      {{"--mysql-tls", "required", "--mysql-clear-text-auth", "on"},
       1,
       "need a TLS setting that verifies"},
      {{"--mysql-tls", "strict"}, 2, "--mysql-tls is off, preferred, required, verify-ca or"},
      {{"--mysql-tls-ca", "tls/ca.pem"}, 2, "go with --mysql-tls MODE"},
      {{"--mysql-tls", "off", "--mysql-clear-text-auth", "yes"}, 2, "is on or off, not yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::vector<std::string> options = {"--mysql-host", "127.0.0.1"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Wait(Start(options)), c.status);
    EXPECT_NE(test::ReadFile(Err()).find(c.reason), std::string::npos) << test::ReadFile(Err());
    EXPECT_FALSE(Settings().ValueExists("MySQL", "Host"));
  }
  fs::remove(outside);
}

}  // namespace
}  // namespace orv
