// orvandel: the report server. Reads its options (ProgramOptions: the
// command line, the environment, the configuration file), prepares the home
// folder, applies the connection settings given, and serves until SIGINT or
// SIGTERM (a graceful stop); SIGHUP reloads the configuration (ServiceControl)
// and reads the HTTPS certificate again.
// "orvandel run ..." runs one report without a browser (CommandLineRun).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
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
#include "web/ServiceControl.h"
#include "web/ServiceEndpoints.h"
#include "web/SignInThrottle.h"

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

// SIGHUP: the configuration read again as at start and its live part
// applied; one with an error changes nothing.
static void ReloadConfiguration(const std::vector<std::string>& arguments,
                                const std::string& programFolder, const std::string& www,
                                TOptionValues& current, TServiceEndpoints& endpoints,
                                std::atomic<int>& stopGrace) {
  TOptionValues values = ProgramOptionValues(kServerCommand, programFolder);
  std::string error;
  TLiveOptions live;
  if (!values.ReadCommandLine(arguments, error) || !ReadProgramSources(environ, values, error) ||
      !TakeLiveOptions(values, live, error)) {
    LogLine("Configuration not reloaded: " + error, TLogPriority::kError);
    return;
  }
  ApplyLiveOptions(live, www, endpoints);
  stopGrace = live.stopGraceSeconds;
  {
    TModuleSettings module;
    module.homeFolder = FolderPath(values.Value("home"));
    TExclusiveHold hold;
    LoadSettings(module);
  }
  const std::string restart = RestartOptionsChanged(current, values);
  current = std::move(values);
  LogLine("Configuration reloaded" +
              (restart.empty() ? std::string() : "; a restart applies the changed " + restart),
          restart.empty() ? TLogPriority::kInfo : TLogPriority::kWarning);
}

// HTTPS, its redirecting port (-1: none; 0: any free one), and the reverse
// proxies in front; false with the reason.
static bool TakeWebOptions(const TOptionValues& values, THttpOptions& options, int& redirectPort,
                           std::string& error) {
  if (values.Given("tls-cert") != values.Given("tls-key")) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  if (values.Given("tls-cert")) {
    // Read again on SIGHUP, wherever the server's folder is by then.
    std::error_code ec;
    options.tlsCert = std::filesystem::absolute(values.Value("tls-cert"), ec).string();
    options.tlsKey = std::filesystem::absolute(values.Value("tls-key"), ec).string();
  }
  redirectPort = -1;
  if (values.Given("redirect-port")) {
    if (!PortOption(values, "redirect-port", redirectPort, error)) return false;
    if (options.tlsCert.empty()) {
      error = "--redirect-port redirects to HTTPS: it needs --tls-cert and --tls-key";
      return false;
    }
  }
  for (const std::string& range : values.Texts("trusted-proxy"))
    if (!options.trustedProxies.Add(range, error)) {
      error = "--trusted-proxy: " + error;
      return false;
    }
  if (values.Given("public-url") &&
      !ParsePublicUrl(values.Value("public-url"), options.publicUrl, error)) {
    error = "--public-url: " + error;
    return false;
  }
  return true;
}

// SIGHUP: the HTTPS certificate and key are read again, so a renewed
// certificate needs no restart; a broken renewal leaves the one in use.
static void ReloadCertificate(THttpServer& server) {
  std::string error;
  if (server.LoadCertificate(error))
    LogLine("TLS certificate read again");
  else
    LogLine("TLS certificate not read again, the one in use stays: " + error);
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
  int redirectPort = -1;
  if (!TakeWebOptions(values, options, redirectPort, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }
  const std::string home = FolderPath(values.Value("home")), www = FolderPath(values.Value("www"));
  const std::string mysqlHost = values.Value("mysql-host"), mysqlPort = values.Value("mysql-port"),
                    mysqlDriver = values.Value("mysql-driver");
  const bool connectionGiven =
      values.Given("mysql-host") || values.Given("mysql-port") || values.Given("mysql-driver");
  TLiveOptions live;
  if (!TakeLiveOptions(values, live, error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 2;
  }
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

  LogToStandardError(true);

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

  TServiceEndpoints endpoints(home, {});
  ApplyLiveOptions(live, www, endpoints);
  options.service = &endpoints;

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

  // Servers sharing the home folder count failed sign-ins together.
  TSignInThrottle::Instance().ShareThrough(home + kSignInFailuresFileName);

  options.signedIn = [home](const std::string& id) { return IsSignedInSession(home, id); };
  THttpServer server(options, [home](TWebRequest& request, TWebResponse& response) {
    HandleWithThreadModule(home, request, response);
  });
  if (!server.LoadCertificate(error)) {
    std::cerr << "orvandel: " << error << "\n";
    return 1;
  }
  if (!server.Bind()) {
    std::cerr << "orvandel: cannot listen on " << options.listen << ":" << options.port << "\n";
    return 1;
  }
  // The plain-HTTP port beside the HTTPS one answers only with redirects.
  std::unique_ptr<THttpServer> redirect;
  if (redirectPort >= 0) {
    THttpOptions plain;
    plain.listen = options.listen;
    plain.port = redirectPort;
    plain.redirectToPort = server.Port();
    plain.publicUrl = options.publicUrl;
    plain.workerThreads = 2;
    redirect = std::make_unique<THttpServer>(plain, [](TWebRequest&, TWebResponse&) {});
    if (!redirect->Bind()) {
      std::cerr << "orvandel: cannot listen on " << options.listen << ":" << redirectPort << "\n";
      return 1;
    }
  }

  // SIGINT and SIGTERM stop the server gracefully, SIGHUP reloads the
  // configuration and the HTTPS certificate; the server's threads leave them
  // to the waiter.
  BlockServiceSignals();
  std::atomic<int> stopGrace{live.stopGraceSeconds};
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  TOptionValues current = values;
  TSignalWaiter waiter(
      [&] {
        ReloadConfiguration(arguments, programFolder, www, current, endpoints, stopGrace);
        if (!options.tlsCert.empty()) ReloadCertificate(server);
      },
      [&] {
        LogLine("Stopping: no new connections; running requests have " +
                std::to_string(stopGrace.load()) + " s to finish");
        server.Stop(stopGrace.load());
        if (redirect) redirect->Stop();
      });
  std::thread redirecting;
  if (redirect) redirecting = std::thread([&] { redirect->Serve(); });

  LogLine("Server started, version " + ProductVersion());
  const char* scheme = options.tlsCert.empty() ? "http" : "https";
  std::cout << "Orvandel " << ProductVersion() << " listening on " << scheme << "://"
            << options.listen << ":" << server.Port() << options.appPath << std::endl;
  if (redirect)
    std::cout << "Redirecting http://" << options.listen << ":" << redirect->Port() << " to HTTPS"
              << std::endl;
  if (first.Settings().host.empty()) AnnounceSetupCode(home, false, std::cout);
  server.Serve();
  waiter.Finish();
  if (redirect) redirect->Stop();
  LogLine("Server stopped");
  if (redirecting.joinable()) redirecting.join();
  return 0;
}
