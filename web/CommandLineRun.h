// "orvandel run": one report run without a browser, for schedulers such as
// cron. It runs the report as the browser's run flow does: the user signs in
// against the MySQL server of the home folder's settings (with the same
// authentication plugins), the report name passes the report-name rule and is
// matched as the report list matches it (ReportFileOf), the user's rights on
// the report decide (ReportRights: runnable), and the parameter values pass
// the parameters page's checks (SetParameterValues: 811 to 815, a typed
// parameter left without a value). The report is then run by the run
// service (run/RunService.h) as one self-contained HTML page (its stylesheet
// and pictures inside), as PDF, or exported to CSV or Excel.
//
// Contract:
// - The password never comes from the command line: from the first line of
//   a file that only its owner may read (--password-file, which
//   ORVANDEL_PASSWORD_FILE may give), or from ORVANDEL_PASSWORD, which the
//   run takes out of its environment before it reads anything else there
//   (TakeEnvironmentPassword), so neither the PDF renderer nor
//   /proc/PID/environ shows it.
// - Everything is made in a private scratch folder beside the output file and
//   renamed into place when complete: on any failure, and when cancelled,
//   nothing is left under the output's name (an older file stays as it was).
// - A run is cancelled through a TCancelFlag (SIGINT and SIGTERM set it);
//   the record loop stops within kCancelCheckInterval records, a PDF renderer
//   still running is stopped, and the run ends with error 818.
// - Every sign-in is logged in the installation's log as the browser's are
//   (user name, "command line", success or failure), and so is the run's
//   outcome. Never the password.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/CancelFlag.h"
#include "base/ConnectionSecurity.h"
#include "base/Status.h"
#include "model/ReportVocabulary.h"
#include "run/RunParameters.h"

namespace orv {

// What "orvandel run" was asked for.
struct TRunRequest {
  std::string home;  // the installation's folder; empty: the program's folder
  std::string www;   // the static files (the shipped renderer beside them); empty: the default
  std::string report;
  std::string user;
  std::string passwordFile;  // empty: ORVANDEL_PASSWORD
  // --param NAME=VALUE, in the order given.
  TParameterValues parameters;
  // None: the report's own output setting. HTML is kHtmlDocument.
  std::optional<TOutputFormat> format;
  // Empty: the report's name and the format's extension in the current
  // folder; "-": standard output (HTML and CSV only).
  std::string out;
  // The PDF renderers the settings may name, as the server's "--renderer".
  std::vector<std::string> renderers;
  // Folders outside the home folder the settings may name ("--allow-folder").
  std::vector<std::string> allowedFolders;
  // The output file's permission bits ("--out-mode"); the user's own alone
  // unless asked for.
  unsigned outMode = 0600;
  // The MySQL connection's security for this run instead of the
  // installation's (the --mysql-tls options, files as entered); none: the
  // installation's.
  std::optional<TConnectionSecurity> security;
};

// Reads the command line that follows "run" (the command line alone: no
// environment, no configuration file, no defaults). False with the reason
// for a wrong command line (an unknown option, one without its value, a
// missing --report or --user, a password given on the command line, a
// parameter without "=", one given twice, an unknown format, standard output
// for PDF or Excel, an output mode that is not octal, a TLS option without
// --mysql-tls); help is set when --help was asked for (nothing else is then
// checked).
[[nodiscard]] bool ParseRunArguments(const std::vector<std::string>& args, TRunRequest& request,
                                     bool& help, std::string& error);

// The run's password: the first line (without its line end) of passwordFile,
// which must be a regular file of this user (or of root) that no one else
// may read or write; without a file, the environment variable
// ORVANDEL_PASSWORD, which is then removed from the environment. False with
// the reason when neither gives a password that is not empty.
[[nodiscard]] bool ReadRunPassword(const std::string& passwordFile, std::string& password,
                                   std::string& error);
// The same with the variable's value taken already (TakeEnvironmentPassword).
[[nodiscard]] bool ReadRunPassword(const std::string& passwordFile,
                                   const std::string& fromEnvironment, std::string& password,
                                   std::string& error);
// The value of ORVANDEL_PASSWORD (empty when it is not set), gone from the
// process once this returns: removed from the environment that programs
// started later inherit, and its bytes overwritten where the process was
// started with them, which is what /proc/PID/environ shows. "orvandel run"
// takes it before anything else; between the start of the program and that
// moment the variable is there, readable only by its own user and root.
[[nodiscard]] std::string TakeEnvironmentPassword();

// Runs the report as asked, with the password read before. On success
// written holds where the output went ("-" for standard output). Failures
// are values: the report errors of the run flow and the engine, 916 when the
// user cannot sign in (or no MySQL server is configured), 912 for a report
// that is not there, whose name the rule refuses or that the user may not
// run, 214 for a parameter the report does not have, 900 when no PDF
// renderer is available, 910 when the output cannot be written, 818 when
// cancelled.
[[nodiscard]] TStatus RunReportCommand(const TRunRequest& request, const std::string& password,
                                       const TCancelFlag& cancel, std::string& written);

// The whole command: the arguments after "run", with the environment and the
// configuration file (ProgramOptions), to the exit status. 0 on success; 1
// with "Error N : message; detail" on standard error for a report error; 2
// with the usage for a wrong command line. SIGINT and SIGTERM cancel the run
// (a second one ends the program at once). --check-config prints the run's
// configuration, and where its password comes from, instead of running.
[[nodiscard]] int RunCommand(const std::vector<std::string>& args, const char* const* environment,
                             const std::string& programFolder);

}  // namespace orv
