// orvandel: the report server. Reads its options (ProgramOptions: the
// command line, the environment, the configuration file), prepares the home
// folder, applies the connection settings given, and serves until SIGINT or SIGTERM.
// "orvandel run ..." runs one report without a browser (CommandLineRun).
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Allocator.h"
#include "base/AppLog.h"
#include "base/Settings.h"
#include "pagekit/StaticFiles.h"
#include "web/CommandLineRun.h"
#include "web/HomeFolder.h"
#include "web/HttpServer.h"
#include "web/ProgramOptions.h"
#include "web/RequestEntry.h"
#include "web/SecurityOptions.h"

extern char** environ;

using namespace orv;

static std::string Usage(const TOptionValues& values) {
  return "Usage: orvandel [options]\n"
         "       orvandel run --report NAME --user USER [options]   (orvandel run --help)\n"
         "Serves the application; \"orvandel run\" runs one report without a browser\n"
         "and writes it as HTML, PDF, CSV or Excel, for schedulers such as cron.\n" +
         OptionUsage(values) +
         "The command line wins over the environment, the environment over the\n"
         "configuration file.\n"
         "While no MySQL server is configured, the server prints a one-time set-up\n"
         "code (\"Set-up code: CODE\") that the administrator settings page asks for.\n";
}

int main(int argc, char** argv) {
  LimitAllocatorRetention();
  const std::string programFolder = ProgramFolder();
  if (argc > 1 && std::string(argv[1]) == "run")
    return RunCommand(std::vector<std::string>(argv + 2, argv + argc), environ, programFolder);

  TOptionValues values = ProgramOptionValues(kServerCommand, programFolder);
  std::string error;
  if (!values.ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc), error)) {
    std::cerr << "orvandel: " << error << "\n" << Usage(values);
    return 2;
  }
  if (values.Switch("help")) {
    std::cout << Usage(values);
    return 0;
  }
  if (!ReadProgramSources(environ, values, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }
  THttpOptions options;
  options.listen = values.Value("listen");
  options.appPath = values.Value("path");
  if (!PortOption(values, "port", options.port, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }
  if (!CountOption(values, "max-connections-per-address", options.maxConnectionsPerAddress,
                   error) ||
      !CountOption(values, "max-connections", options.maxConnections, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }
  const std::string home = FolderPath(values.Value("home")), www = FolderPath(values.Value("www"));
  const std::string mysqlHost = values.Value("mysql-host"), mysqlPort = values.Value("mysql-port"),
                    mysqlDriver = values.Value("mysql-driver");
  const bool connectionGiven =
      values.Given("mysql-host") || values.Given("mysql-port") || values.Given("mysql-driver");
  const std::vector<std::string> renderers = values.Texts("renderer"),
                                 allowedFolders = values.Texts("allow-folder"),
                                 adminUsers = values.Texts("admin-user");
  const bool reset = values.Switch("reset");
  TSecurityOptions securityOptions;
  if (!TakeSecurityOptions(values, securityOptions, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }

  std::optional<TConnectionSecurity> security;
  if (!GivenSecurity(securityOptions, security, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }

  if (values.Switch("check-config")) {
    std::cout << CheckConfigText(values, "");
    // The same check as at start, without writing anything.
    if (const std::string problem = security ? ConnectionSecurityProblem(home, *security) : "";
        !problem.empty()) {
      std::cerr << "orvandel: " << problem << "\n";
      return 1;
    }
    return 0;
  }

  // Everything the server writes is its own: session folders, the PDF
  // renderer's output, logs. Files that others may read get their mode explicitly.
  ::umask(077);

  // Every connection is a descriptor: the server may hold as many as the
  // system lets it.
  if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }

  options.wwwFolder = www;
  OpenStaticFiles(www);
  options.homeFolder = home;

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
