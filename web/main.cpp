// orvandel: the report server. Prepares the home folder, applies connection
// settings given on the command line, and serves until SIGINT or SIGTERM.
// "orvandel run ..." runs one report without a browser (CommandLineRun).
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Allocator.h"
#include "base/AppLog.h"
#include "base/Settings.h"
#include "web/CommandLineRun.h"
#include "web/HomeFolder.h"
#include "web/HttpServer.h"
#include "web/RequestEntry.h"
#include "web/SecurityOptions.h"

namespace fs = std::filesystem;
using namespace orv;

static const std::string kUsage =
    std::string("Usage: orvandel [options]\n") +
    "       orvandel run --report NAME --user USER [options]   (orvandel run --help)\n"
    "Serves the application; \"orvandel run\" runs one report without a browser\n"
    "and writes it as HTML, PDF, CSV or Excel, for schedulers such as cron.\n"
    "  --home DIR          home folder (settings, users, reports, images, sessions);\n"
    "                      default: the folder of the program\n"
    "  --www DIR           static client files; default: www/ beside the program\n"
    "  --listen ADDR       address to listen on (default 127.0.0.1)\n"
    "  --port N            port to listen on (default 8080; 0 picks a free one)\n"
    "  --path P            URL path of the application (default /)\n"
    "  --mysql-host H      write the MySQL host to the settings before starting\n"
    "  --mysql-port P      write the MySQL port to the settings before starting\n"
    "  --mysql-driver D    write the MySQL version (mysql, mysql-4.1, mysql-5)\n" +
    kSecurityOptionsUsage +
    "                      (the TLS options, too, are written to the settings)\n"
    "  --renderer PATH     a PDF renderer the settings may name (repeatable);\n"
    "                      default: the shipped tools/render-pdf\n"
    "  --allow-folder DIR  a folder outside the home folder that the settings may\n"
    "                      name for reports, images or stylesheets (repeatable)\n"
    "  --admin-user NAME   a MySQL account that administers the installation besides\n"
    "                      \"root\" (repeatable; the name is compared exactly)\n"
    "  --max-connections-per-address N\n"
    "                      connections one client address may hold (default 256:\n"
    "                      behind a proxy or NAT every user has the same address)\n"
    "  --max-connections N connections in all (default: what the open-file limit\n"
    "                      and the memory allow)\n"
    "  --reset             erase the MySQL connection settings and exit\n"
    "  --help              show this text\n"
    "While no MySQL server is configured, the server prints a one-time set-up\n"
    "code (\"Set-up code: CODE\") that the administrator settings page asks for.\n";

static std::string ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? FolderPath(".") : FolderPath(exe.parent_path().string());
}

// The static files: www/ beside the program, else the source tree's.
static std::string DefaultWww(const std::string& programFolder) {
  const std::string www = programFolder + "www/";
  return fs::is_directory(www) ? www : std::string(ORVANDEL_SOURCE_WWW);
}

int main(int argc, char** argv) {
  LimitAllocatorRetention();
  if (argc > 1 && std::string(argv[1]) == "run") {
    const std::string programFolder = ProgramFolder();
    return RunCommand(std::vector<std::string>(argv + 2, argv + argc), programFolder,
                      DefaultWww(programFolder));
  }
  THttpOptions options;
  std::string home, www, mysqlHost, mysqlPort, mysqlDriver;
  std::vector<std::string> renderers, allowedFolders, adminUsers;
  TSecurityOptions securityOptions;
  bool connectionGiven = false;
  bool reset = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "orvandel: " << a << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--home") {
      home = value();
    } else if (a == "--www") {
      www = value();
    } else if (a == "--listen") {
      options.listen = value();
    } else if (a == "--port") {
      try {
        options.port = std::stoi(value());
      } catch (...) {
        std::cerr << "orvandel: --port needs a number\n";
        return 2;
      }
    } else if (a == "--path") {
      options.appPath = value();
    } else if (a == "--mysql-host") {
      mysqlHost = value();
      connectionGiven = true;
    } else if (a == "--mysql-port") {
      mysqlPort = value();
      connectionGiven = true;
    } else if (a == "--mysql-driver") {
      mysqlDriver = value();
      connectionGiven = true;
    } else if (a == "--max-connections-per-address" || a == "--max-connections") {
      int& limit =
          a == "--max-connections" ? options.maxConnections : options.maxConnectionsPerAddress;
      try {
        limit = std::stoi(value());
      } catch (...) {
        limit = 0;
      }
      if (limit < 1) {
        std::cerr << "orvandel: " << a << " needs a number of at least 1\n";
        return 2;
      }
    } else if (IsSecurityOption(a)) {
      std::string error;
      if (!TakeSecurityOption(a, value(), securityOptions, error)) {
        std::cerr << "orvandel: " << error << "\n";
        return 2;
      }
    } else if (a == "--renderer") {
      renderers.push_back(value());
    } else if (a == "--allow-folder") {
      allowedFolders.push_back(value());
    } else if (a == "--admin-user") {
      adminUsers.push_back(value());
    } else if (a == "--reset") {
      reset = true;
    } else {
      std::cerr << "orvandel: unknown option " << a << "\n" << kUsage;
      return 2;
    }
  }

  std::optional<TConnectionSecurity> security;
  if (std::string error; !GivenSecurity(securityOptions, security, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }

  // Every connection is a descriptor: the server may hold as many as the
  // system lets it.
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }

  // Everything the server writes is its own: session folders, the PDF
  // renderer's output, logs. Files that others may read get their mode explicitly.
  ::umask(077);

  const std::string programFolder = ProgramFolder();
  home = FolderPath(home.empty() ? programFolder : home);
  www = FolderPath(www.empty() ? DefaultWww(programFolder) : www);
  options.wwwFolder = www;
  options.homeFolder = home;

  std::string error;
  if (!PrepareHomeFolder(home, www, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 1;
  }

  if (reset) {
    TModuleSettings module;
    module.homeFolder = home;
    if (int rc = ResetConnectionSettings(module); rc != 0) {
      std::cerr << "orvandel: cannot write " << home << kSettingsFileName << " (error " << rc
                << ")\n";
      return 1;
    }
    std::cout << "Orvandel: the MySQL connection settings of " << home << " are erased.\n";
    return 0;
  }

  // Only these renderers may be named by the settings: the path decides
  // which program runs as the server's user. Likewise the folders outside
  // the home folder, and who besides root administers the installation.
  AllowRenderers(renderers, www);
  SetAllowedFolders(allowedFolders);
  SetAdministrators(adminUsers);

  if (security) {
    // The same checks as the administrator settings make.
    if (const std::string problem = ConnectionSecurityProblem(home, *security); !problem.empty()) {
      std::cerr << "orvandel: " << problem << "\n";
      return 1;
    }
  }
  if (connectionGiven || security) {
    TExclusiveHold hold;
    const std::string path = home + kSettingsFileName;
    const TConnectionSettings connection{mysqlDriver.empty() ? "mysql" : mysqlDriver, mysqlHost,
                                         mysqlPort.empty() ? "0" : mysqlPort, security};
    const int rc = connectionGiven ? SaveConnectionSettings(path, connection)
                                   : SaveConnectionSecurity(path, *security);
    if (rc != 0) {
      std::cerr << "orvandel: cannot write " << path << " (error " << rc << ")\n";
      return 1;
    }
  }

  // Loads the process-wide settings before the first request.
  TWebModule1 first(home);
  if (int removed = RemoveStaleTemporaryFiles(home); removed > 0)
    LogLine("Removed " + std::to_string(removed) + " temporary files left by an interrupted write");

  options.signedIn = [home](const std::string& id) { return IsSignedInSession(home, id); };
  THttpServer server(options, [home](TWebRequest& request, TWebResponse& response) {
    HandleWithThreadModule(home, request, response);
  });
  if (!server.Bind()) {
    std::cerr << "orvandel: cannot listen on " << options.listen << ":" << options.port << "\n";
    return 1;
  }

  // SIGINT and SIGTERM end the server cleanly; every other thread blocks them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  });

  LogLine("Server started, version " + ProductVersion());
  std::cout << "Orvandel " << ProductVersion() << " listening on http://" << options.listen << ":"
            << server.Port() << options.appPath << std::endl;
  if (first.Settings().host.empty()) AnnounceSetupCode(std::cout);
  server.Serve();
  LogLine("Server stopped");
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}
