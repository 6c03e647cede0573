// The server program's --mysql-tls options: written to the settings before
// it serves, after the checks the administrator settings make; refused
// with the reason and without a change otherwise. The folders and
// administrators allowed at start, and the connection cap, from each of the
// options' sources.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IniFile.h"
#include "tests/db/TestDatabase.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHome.h"
#include "tests/support/TestServer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace orv {
namespace {

const std::string kProgram = std::string(ORVANDEL_BINARY_DIR) + "/orvandel";

// A connection to the server on this host, for what a client library hides:
// the answer to a connection the server refuses.
class TLocalSocket {
 public:
  TLocalSocket() = default;
  TLocalSocket(const TLocalSocket&) = delete;
  TLocalSocket& operator=(const TLocalSocket&) = delete;
  ~TLocalSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Send(const std::string& data) const {
    EXPECT_EQ(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(data.size()));
  }
  // What arrives until the server closes or nothing comes for waitMs.
  [[nodiscard]] std::string Receive(int waitMs) const {
    std::string got;
    char buffer[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }

 private:
  int fd_ = -1;
};

class ServerOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "the server program is not built";
    fs::create_directories(home_.Path() + "tls");
    home_.WriteFile("tls/ca.pem", "a CA");
  }

  // Starts the server on a free port with the options after the home
  // folder, and the environment's variables with those given.
  pid_t Start(const std::vector<std::string>& options,
              const std::vector<std::string>& variables = {}) {
    std::vector<std::string> argv = {kProgram,          "--home", home_.Path(), "--www",
                                     test::SourceWww(), "--port", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<char*> argp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> environment(variables);
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, Err().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // The exit status, once the program ends; a program that is still there
  // after 30 seconds is killed and counts as -1.
  static int Wait(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  // The port the server says it listens on, once it says so; 0 when it has
  // not said so within 20 seconds.
  int ListeningPort() const {
    const std::string said = "listening on http://127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::string out = test::ReadFile(Out());
      if (const size_t at = out.find(said);
          at != std::string::npos && out.find('\n', at) != std::string::npos)
        return std::atoi(out.c_str() + at + said.size());
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waits until the server says it listens, then stops it; its exit status.
  int StopWhenListening(pid_t pid) {
    (void)ListeningPort();
    ::kill(pid, SIGTERM);
    return Wait(pid);
  }
  std::string Config() const { return home_.Path() + "orvandel.conf"; }
  std::string Out() const { return home_.Path() + "stdout"; }
  std::string Err() const { return home_.Path() + "stderr"; }
  TIniFile Settings() const {
    TIniFile ini;
    ini.LoadFromText(home_.ReadFile("settings.ini"));
    return ini;
  }

  test::TTestHome home_;
};

// The same options from the command line, or from the configuration file and
// the environment (the command line over the environment over the file).
TEST_F(ServerOptionsTest, TheTlsOptionsAreWrittenBeforeTheServerServes) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::vector<std::string> variables;
  } cases[] = {
      {"the command line",
       {"--mysql-host", "127.0.0.1", "--mysql-tls", "verify-identity", "--mysql-tls-ca",
        "tls/ca.pem", "--mysql-clear-text-auth", "on"},
       "",
       {}},
      // The file's port 1 gives way to the command line's 0, its host to the
      // environment's.
      {"the file and the environment",
       {},
       "# the test's configuration\nport = 1\nmysql-host = 192.0.2.1\n"
       "mysql-tls = verify-identity\nmysql-tls-ca = tls/ca.pem\n",
       {"ORVANDEL_CONFIG=" + Config(), "ORVANDEL_MYSQL_HOST=127.0.0.1",
        "ORVANDEL_MYSQL_CLEAR_TEXT_AUTH=on"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(home_.Path() + "settings.ini");
    home_.WriteFile("orvandel.conf", c.file);
    const pid_t pid = Start(c.options, c.variables);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(StopWhenListening(pid), 0) << test::ReadFile(Err());
    const TIniFile ini = Settings();
    EXPECT_EQ(ini.ReadString("MySQL", "Host", ""), "127.0.0.1");
    EXPECT_EQ(ini.ReadString("MySQL", "TLS", ""), "verify-identity");
    EXPECT_EQ(ini.ReadString("MySQL", "TLSCAFile", ""), "tls/ca.pem");
    EXPECT_TRUE(ini.ReadBool("MySQL", "ClearTextAuth", false));
  }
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

// The settings' images folder lies outside the home folder: a signed-in
// session gets its pictures only where a folder allowed at start holds it,
// and the application settings are offered to clerk only when clerk is an
// administrator named at start.
TEST_F(ServerOptionsTest, TheFoldersAndAdministratorsAllowedAtStartComeFromEverySource) {
  ORV_REQUIRE_TESTDB();
  const std::string outside =
      (fs::temp_directory_path() / ("orv-pictures-" + std::to_string(::getpid()))).string();
  fs::create_directories(outside);
  std::ofstream(outside + "/probe.png") << "the probe";
  const std::string file = "allow-folder = /nonexistent\nallow-folder = " + outside +
                           "\nadmin-user = dba\nadmin-user = clerk\n";
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::vector<std::string> variables;
    bool allowed;
  } cases[] = {
      {"none", {}, "", {}, false},
      {"the command line", {"--allow-folder", outside, "--admin-user", "clerk"}, "", {}, true},
      {"the environment",
       {},
       "",
       {"ORVANDEL_ALLOW_FOLDER=/nonexistent," + outside, "ORVANDEL_ADMIN_USER=dba,clerk"},
       true},
      {"the file", {}, file, {}, true},
      // The command line's values replace the file's, and an account is
      // named exactly.
      {"the command line over the file",
       {"--allow-folder", "/nonexistent", "--admin-user", "CLERK"},
       file,
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.WriteSettings(test::TestDbSettings() + "[Settings]\r\nImagesPath=" + outside + "/\r\n");
    home_.WriteFile("orvandel.conf", c.file);
    std::vector<std::string> variables = c.variables;
    variables.push_back("ORVANDEL_CONFIG=" + Config());
    const pid_t pid = Start(c.options, variables);
    ASSERT_GT(pid, 0);
    // What the server serves; its own function, so that a failed assertion
    // still stops the server.
    [&] {
      const int port = ListeningPort();
      ASSERT_GT(port, 0) << test::ReadFile(Err());
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(30, 0);
      ASSERT_FALSE(test::SignIn(client, "clerk", "clerk-pass").empty());
      const auto picture = client.Get("/images/probe.png");
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->status, c.allowed ? 200 : 404);
      EXPECT_EQ(picture->body == "the probe", c.allowed) << picture->body;
      const auto page = client.Get("/?programsettings=application");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200);
      EXPECT_EQ(
          page->body.find("Only the administrator can change these settings.") == std::string::npos,
          c.allowed)
          << page->body;
    }();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0) << test::ReadFile(Err());
  }
  fs::remove_all(outside);
}

// The cap of connections per address from each source: the one connection
// beyond it is answered 503, and without it the same connection is served.
TEST_F(ServerOptionsTest, TheConnectionCapComesFromEverySource) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    std::vector<std::string> variables;
    bool capped;
  } cases[] = {
      {"none", {}, "", {}, false},
      {"the command line", {"--max-connections-per-address", "2"}, "", {}, true},
      {"the environment", {}, "", {"ORVANDEL_MAX_CONNECTIONS_PER_ADDRESS=2"}, true},
      {"the file", {}, "max-connections-per-address = 2\n", {}, true},
      {"the command line over the file",
       {"--max-connections-per-address", "50"},
       "max-connections-per-address = 2\n",
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.WriteFile("orvandel.conf", c.file);
    std::vector<std::string> variables = c.variables;
    variables.push_back("ORVANDEL_CONFIG=" + Config());
    const pid_t pid = Start(c.options, variables);
    ASSERT_GT(pid, 0);
    [&] {
      const int port = ListeningPort();
      ASSERT_GT(port, 0) << test::ReadFile(Err());
      std::vector<TLocalSocket> open(3);
      for (TLocalSocket& s : open) {
        ASSERT_TRUE(s.Connect(port));
        // The server counts each before the next comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      // The one too many is answered at once, before it asks.
      std::string answer = open.back().Receive(1000);
      if (!c.capped) {
        EXPECT_EQ(answer, "");
        open.back().Send(
            "GET /login.css HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            "Connection: close\r\n\r\n");
        answer = open.back().Receive(5000);
      }
      EXPECT_EQ(answer.substr(0, 12), c.capped ? "HTTP/1.1 503" : "HTTP/1.1 200") << answer;
    }();
    ::kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 0) << test::ReadFile(Err());
  }
}

TEST_F(ServerOptionsTest, CheckConfigPrintsEachValueWithWhereItCameFromAndChangesNothing) {
  home_.WriteFile("orvandel.conf",
                  "listen = 127.0.0.2\n"
                  "renderer = /opt/a\n"
                  "renderer = /opt/b\n"
                  "mysql-host = 192.0.2.1\n");
  const std::vector<std::string> variables = {"ORVANDEL_CONFIG=" + Config(),
                                              "ORVANDEL_MYSQL_HOST=db.example.com"};
  ASSERT_EQ(Wait(Start({"--check-config", "--path", "/reports/"}, variables)), 0)
      << test::ReadFile(Err());
  const std::string out = test::ReadFile(Out());
  const auto line = [](std::string setting, const std::string& where) {
    if (setting.size() < 40) setting.resize(40, ' ');
    return setting + "  # " + where + "\n";
  };
  for (const std::string& expected : {
           line("config = " + Config(), "ORVANDEL_CONFIG"),
           line("home = " + home_.Path(), "--home"),
           line("listen = 127.0.0.2", Config() + ":1"),
           line("port = 0", "--port"),
           line("path = /reports/", "--path"),
           line("mysql-host = db.example.com", "ORVANDEL_MYSQL_HOST"),
           line("renderer = /opt/a", Config() + ":2"),
           line("renderer = /opt/b", Config() + ":3"),
           std::string("# mysql-port: not set\n"),
       })
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "in\n" << out;
  EXPECT_EQ(out.find("check-config"), std::string::npos) << out;
  // Nothing was served or written.
  EXPECT_EQ(out.find("listening"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(home_.Path() + "settings.ini"));
  EXPECT_FALSE(fs::exists(home_.Path() + "sessions"));
}

TEST_F(ServerOptionsTest, AWrongConfigurationIsNamedByItsLineAndNothingStarts) {
  const struct {
    std::string file;
    std::vector<std::string> variables;
    std::vector<std::string> options;
    int status;
    std::string error;
  } cases[] = {
      {"\nmysql-clear-text-auth = yes\n",
       {},
       {"--mysql-tls", "off"},
       2,
       "orvandel: " + Config() + ":2: --mysql-clear-text-auth is on or off, not yes"},
      {"bogus = 1\n", {}, {}, 2, "orvandel: " + Config() + ":1: unknown key \"bogus\""},
      {"home = /a\nhome = /b\n", {}, {}, 2, Config() + ":2: home is set again (first on line 1)"},
      {"mysql-tls = strict\n",
       {},
       {},
       2,
       Config() + ":1: --mysql-tls is off, preferred, required, verify-ca or verify-identity"},
      {"", {"ORVANDEL_MYSQL_TLS=strict"}, {}, 2, "orvandel: ORVANDEL_MYSQL_TLS: --mysql-tls is"},
      {"", {"ORVANDEL_MYSQL_TLS=verify-ca"}, {}, 1, "needs a CA File"},
      {"\nmax-connections = 0\n",
       {},
       {},
       2,
       "orvandel: " + Config() + ":2: max-connections needs a whole number of at least 1, not 0"},
      {"",
       {"ORVANDEL_MAX_CONNECTIONS_PER_ADDRESS=many"},
       {},
       2,
       "orvandel: ORVANDEL_MAX_CONNECTIONS_PER_ADDRESS needs a whole number of at least 1, not "
       "many"},
      {"",
       {},
       {"--config", "/nonexistent/orvandel.conf"},
       2,
       "cannot read the configuration file /nonexistent/orvandel.conf"},
  };
  for (const auto& c : cases) {
    for (const bool check : {true, false}) {
      SCOPED_TRACE(c.error + (check ? " (--check-config)" : ""));
      home_.WriteFile("orvandel.conf", c.file);
      std::vector<std::string> variables = c.variables;
      variables.push_back("ORVANDEL_CONFIG=" + Config());
      std::vector<std::string> options = c.options;
      if (check) options.push_back("--check-config");
      EXPECT_EQ(Wait(Start(options, variables)), c.status);
      EXPECT_NE(test::ReadFile(Err()).find(c.error), std::string::npos) << test::ReadFile(Err());
      EXPECT_FALSE(Settings().ValueExists("MySQL", "TLS"));
    }
  }
}

// HTTPS and the proxies in front: a wrong option stops the server before it
// serves, with the reason.
TEST_F(ServerOptionsTest, WrongHttpsAndProxyOptionsAreRefusedWithTheReason) {
  home_.WriteFile("tls/broken.pem", "not a certificate");
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> variables;
    int status;
    std::string error;
  } cases[] = {
      {{"--tls-cert", "tls/broken.pem"}, {}, 2, "--tls-cert and --tls-key go together"},
      {{"--redirect-port", "8081"}, {}, 2, "--redirect-port redirects to HTTPS: it needs"},
      {{"--trusted-proxy", "10.0.0.0/33"},
       {},
       2,
       "--trusted-proxy: not a prefix length of 0 to 32"},
      {{}, {"ORVANDEL_TRUSTED_PROXY=10.0.0.0/8,nowhere"}, 2, "not an address range"},
      {{"--public-url", "reports.example.com"}, {}, 2, "--public-url: not an http or https URL"},
      {{"--tls-cert", home_.Path() + "tls/broken.pem", "--tls-key",
        home_.Path() + "tls/broken.pem"},
       {},
       1,
       "cannot read the certificate " + home_.Path() + "tls/broken.pem"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Wait(Start(c.options, c.variables)), c.status);
    EXPECT_NE(test::ReadFile(Err()).find(c.error), std::string::npos) << test::ReadFile(Err());
    EXPECT_EQ(test::ReadFile(Out()).find("listening on"), std::string::npos);
  }
}

}  // namespace
}  // namespace orv
