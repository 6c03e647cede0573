/*
 * Holds the one table of options that the server and "orvandel run" accept, and derives from it
 * the default values, the checked numbers and the texts about the configuration.
 * ProgramOptionValues makes a TOptionValues for one command, ReadProgramSources adds the
 * environment and then the configuration file to it, and PortOption, CountOption and
 * CheckConfigText read the result. ConfigurationFileText and ManualPageText describe the same
 * options for the administrator, so a row added to the table needs no second list here. The
 * constant table is the only state shared between the functions; bad input comes back as false
 * with a message in error.
 */
#include "web/ProgramOptions.h"

#include <filesystem>
#include <system_error>

#include "base/FastStringFuncs.h"
#include "base/Settings.h"
#include "web/HomeFolder.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// The commands are bits, so a row can belong to both. An option that only one command takes names
// that command's bit alone in its row.
constexpr unsigned kBoth = kServerCommand | kRunCommand;

// Help lines are at most 56 characters: the usage prints them beside the
// options. The defaults that depend on the build or on where the program is
// are set by ProgramOptionValues.
constexpr TOptionRow kRows[] = {
    {.name = "config",
     .valueName = "FILE",
     .variable = "ORVANDEL_CONFIG",
     .commands = kBoth,
     .help = "the configuration file: \"key = value\" lines, the keys\n"
             "the options' names"},
    {.name = "home",
     .valueName = "DIR",
     .variable = "ORVANDEL_HOME",
     .key = "home",
     .commands = kBoth,
     .help = "the installation's folder (settings, users, reports,\n"
             "images, sessions); made on first start"},
    {.name = "www",
     .valueName = "DIR",
     .variable = "ORVANDEL_WWW",
     .key = "www",
     .commands = kBoth,
     .help = "the static client files; the shipped PDF renderer is\n"
             "tools/render-pdf beside them"},
    {.name = "listen",
     .valueName = "ADDR",
     .variable = "ORVANDEL_LISTEN",
     .key = "listen",
     .commands = kServerCommand,
     .defaultValue = "127.0.0.1",
     .help = "the address to listen on"},
    {.name = "port",
     .valueName = "N",
     .variable = "ORVANDEL_PORT",
     .key = "port",
     .commands = kServerCommand,
     .defaultValue = "8080",
     .help = "the port to listen on (0 picks a free one)"},
    {.name = "path",
     .valueName = "P",
     .variable = "ORVANDEL_PATH",
     .key = "path",
     .commands = kServerCommand,
     .defaultValue = "/",
     .help = "the URL path of the application"},
    {.name = "tls-cert",
     .valueName = "FILE",
     .variable = "ORVANDEL_TLS_CERT",
     .key = "tls-cert",
     .commands = kServerCommand,
     .help = "serve HTTPS (TLS 1.2 and 1.3) with this certificate\n"
             "chain, PEM; read again on SIGHUP"},
    {.name = "tls-key",
     .valueName = "FILE",
     .variable = "ORVANDEL_TLS_KEY",
     .key = "tls-key",
     .commands = kServerCommand,
     .help = "the certificate's private key, PEM without passphrase"},
    {.name = "redirect-port",
     .valueName = "N",
     .variable = "ORVANDEL_REDIRECT_PORT",
     .key = "redirect-port",
     .commands = kServerCommand,
     .help = "a plain-HTTP port that only redirects to HTTPS"},
    {.name = "trusted-proxy",
     .valueName = "ADDRESS/PREFIX",
     .variable = "ORVANDEL_TRUSTED_PROXY",
     .key = "trusted-proxy",
     .flags = kOptionRepeatable,
     .commands = kServerCommand,
     .help = "a reverse proxy whose X-Forwarded-For, -Proto and -Host\n"
             "are believed; the client is the nearest address of\n"
             "X-Forwarded-For that is not such a proxy"},
    {.name = "public-url",
     .valueName = "URL",
     .variable = "ORVANDEL_PUBLIC_URL",
     .key = "public-url",
     .commands = kServerCommand,
     .help = "the address users type (https://host[:port]/path),\n"
             "for the origin check and links"},
    {.name = "mysql-host",
     .valueName = "H",
     .variable = "ORVANDEL_MYSQL_HOST",
     .key = "mysql-host",
     .commands = kServerCommand,
     .help = "the MySQL host, written to the settings at every start\n"
             "(it replaces what the administrator tab saved)"},
    {.name = "mysql-port",
     .valueName = "P",
     .variable = "ORVANDEL_MYSQL_PORT",
     .key = "mysql-port",
     .commands = kServerCommand,
     .help = "the MySQL port, written to the settings at every start"},
    {.name = "mysql-driver",
     .valueName = "D",
     .variable = "ORVANDEL_MYSQL_DRIVER",
     .key = "mysql-driver",
     .commands = kServerCommand,
     .help = "the MySQL version written to the settings at every\n"
             "start: mysql, mysql-4.1 or mysql-5"},
    {.name = "mysql-tls",
     .valueName = "MODE",
     .variable = "ORVANDEL_MYSQL_TLS",
     .key = "mysql-tls",
     .commands = kBoth,
     .help = "TLS to MySQL: off, preferred, required, verify-ca (the\n"
             "server's certificate against --mysql-tls-ca) or\n"
             "verify-identity (and its host name); sets the security\n"
             "as a whole, with the options below. The server writes\n"
             "it to the settings; a run uses it for itself instead\n"
             "of the installation's"},
    {.name = "mysql-tls-ca",
     .valueName = "FILE",
     .variable = "ORVANDEL_MYSQL_TLS_CA",
     .key = "mysql-tls-ca",
     .commands = kBoth,
     .help = "the CA file of verify-ca and verify-identity"},
    {.name = "mysql-tls-cert",
     .valueName = "FILE",
     .variable = "ORVANDEL_MYSQL_TLS_CERT",
     .key = "mysql-tls-cert",
     .commands = kBoth,
     .help = "a client certificate, with --mysql-tls-key FILE"},
    {.name = "mysql-tls-key",
     .valueName = "FILE",
     .variable = "ORVANDEL_MYSQL_TLS_KEY",
     .key = "mysql-tls-key",
     .commands = kBoth,
     .help = "the client certificate's key"},
    {.name = "mysql-server-public-key",
     .valueName = "FILE",
     .variable = "ORVANDEL_MYSQL_SERVER_PUBLIC_KEY",
     .key = "mysql-server-public-key",
     .commands = kBoth,
     .help = "the MySQL server's RSA public key (caching_sha2_password\n"
             "and sha256_password without TLS)"},
    {.name = "mysql-clear-text-auth",
     .valueName = "on|off",
     .variable = "ORVANDEL_MYSQL_CLEAR_TEXT_AUTH",
     .key = "mysql-clear-text-auth",
     .commands = kBoth,
     .help = "clear-text and dialog sign-in (PAM), verified TLS only.\n"
             "The TLS files are relative to the home folder and lie\n"
             "inside it"},
    {.name = "renderer",
     .valueName = "PATH",
     .variable = "ORVANDEL_RENDERER",
     .key = "renderer",
     .flags = kOptionRepeatable,
     .commands = kBoth,
     .help = "a PDF renderer the settings may name; without one, the\n"
             "shipped tools/render-pdf"},
    {.name = "allow-folder",
     .valueName = "DIR",
     .variable = "ORVANDEL_ALLOW_FOLDER",
     .key = "allow-folder",
     .flags = kOptionRepeatable,
     .commands = kBoth,
     .help = "a folder outside the home folder that the settings may\n"
             "name for reports, images or stylesheets, compared by\n"
             "its real path (for the service to write there, also a\n"
             "drop-in's ReadWritePaths=)"},
    {.name = "admin-user",
     .valueName = "NAME",
     .variable = "ORVANDEL_ADMIN_USER",
     .key = "admin-user",
     .flags = kOptionRepeatable,
     .commands = kServerCommand,
     .help = "a MySQL account that administers the installation\n"
             "besides \"root\" (the name is compared exactly, as MySQL\n"
             "compares it)"},
    {.name = "max-connections-per-address",
     .valueName = "N",
     .variable = "ORVANDEL_MAX_CONNECTIONS_PER_ADDRESS",
     .key = "max-connections-per-address",
     .commands = kServerCommand,
     .help = "the connections one client address may hold (default\n"
             "256: behind a proxy or NAT every user has its address)"},
    {.name = "max-connections",
     .valueName = "N",
     .variable = "ORVANDEL_MAX_CONNECTIONS",
     .key = "max-connections",
     .commands = kServerCommand,
     .help = "the connections in all (default: what the open-file\n"
             "limit and a quarter of the memory hold)"},
    {.name = "monitor-from",
     .valueName = "ADDR",
     .variable = "ORVANDEL_MONITOR_FROM",
     .key = "monitor-from",
     .flags = kOptionRepeatable,
     .commands = kServerCommand,
     .help = "an address besides the loopback that may ask for\n"
             "/healthz, /readyz and /metrics (a load balancer,\n"
             "Prometheus)"},
    {.name = "stop-grace",
     .valueName = "SECONDS",
     .variable = "ORVANDEL_STOP_GRACE",
     .key = "stop-grace",
     .commands = kServerCommand,
     .defaultValue = "30",
     .help = "on SIGTERM, how long running requests may go on before\n"
             "they are cancelled"},
    {.name = "reset",
     .commands = kServerCommand,
     .help = "erase the MySQL connection settings and exit"},
    {.name = "report",
     .valueName = "NAME",
     .commands = kRunCommand,
     .help = "the report as the report list names it (\".xml\" may be\n"
             "left out)"},
    {.name = "user",
     .valueName = "USER",
     .commands = kRunCommand,
     .help = "the MySQL user who runs it: the user's rights and the\n"
             "report's publishing decide, as in the browser"},
    {.name = "password-file",
     .valueName = "FILE",
     .variable = "ORVANDEL_PASSWORD_FILE",
     .flags = kOptionSecretFile,
     .commands = kRunCommand,
     .help = "the password is the file's first line; the file must be\n"
             "the user's own and readable by no one else (chmod 600).\n"
             "Without it, the environment variable ORVANDEL_PASSWORD.\n"
             "A password is never taken from the command line."},
    {.name = "param",
     .valueName = "NAME=VALUE",
     .flags = kOptionRepeatable,
     .commands = kRunCommand,
     .help = "a parameter's value, checked as the parameters page\n"
             "checks it; a parameter not given keeps its stored value"},
    {.name = "format",
     .valueName = "F",
     .commands = kRunCommand,
     .help = "html (one self-contained page), pdf, csv or xlsx;\n"
             "default: the report's own output setting"},
    {.name = "out",
     .valueName = "FILE",
     .commands = kRunCommand,
     .help = "where to write; default: the report's name with the\n"
             "format's extension in the current folder; \"-\": standard\n"
             "output (html, csv)"},
    {.name = "out-mode",
     .valueName = "MODE",
     .variable = "ORVANDEL_OUT_MODE",
     .commands = kRunCommand,
     .defaultValue = "600",
     .help = "the output file's permissions, in octal (600: only the\n"
             "user may read it)"},
    {.name = "check-config",
     .commands = kBoth,
     .help = "print the configuration in effect, each value with\n"
             "where it comes from, and exit (non-zero on an error)"},
    {.name = "help", .commands = kBoth, .help = "show this text"},
};

// The static files: www/ beside the program, else the built-in folder.
std::string DefaultWww(const std::string& programFolder) {
  // Only there so that is_directory does not throw: a failed lookup counts as "no such folder" and
  // the built-in folder is taken.
  std::error_code ec;
  // programFolder has to end in "/", because the name is appended with nothing between:
  // "/opt/app/" gives "/opt/app/www/", but "/opt/app" would give "/opt/appwww/".
  const std::string beside = programFolder + "www/";
  // The disk is looked at on each call, so the default can change between two calls when the
  // folder appears or goes. Only a directory counts; a plain file named www is passed over.
  return fs::is_directory(beside, ec) ? beside : std::string(ORVANDEL_WWW_DIR);
}

}  // namespace

// The span points at the constant table, so it stays valid for the whole life of the program. It
// holds the rows of both commands; a caller that wants one command's rows has to look at their
// commands bits.
std::span<const TOptionRow> ProgramOptions() { return kRows; }

// Finds the folder from the running process itself and not from argv[0], so the result is the same
// whether the program was started through PATH, by a relative path or through a symbolic link.
std::string ProgramFolder() {
  std::error_code ec;
  // On Linux /proc/self/exe is a link to the executable's file. Reading it with an error code
  // keeps a system without /proc from ending the program with an exception.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // parent_path drops the program's name: "/opt/app/orvandel" becomes "/opt/app". When the link
  // cannot be read, the current folder stands in for it.
  return ec ? FolderPath(".") : FolderPath(exe.parent_path().string());
}

// Supplies the defaults the constant table cannot hold, since they depend on the build or on the
// program's place. Nothing is read from the environment or a configuration file here, so the
// result shows pure defaults until ReadProgramSources or the caller adds to it.
TOptionValues ProgramOptionValues(TProgramCommand command, const std::string& programFolder) {
  TOptionValues values(kRows, command);
  const std::string builtInHome = ORVANDEL_HOME_DIR;
  // A build without a home folder of its own keeps the installation beside the program. A string
  // is made of the build's constant first so that it can be tested for being empty.
  values.SetDefault("home", builtInHome.empty() ? programFolder : builtInHome);
  values.SetDefault("www", DefaultWww(programFolder));
  values.SetDefault("config", ORVANDEL_CONFIG_FILE);
  return values;
}

// Adds the two sources below the command line. A configuration file named on the command line is
// found only if the command line is already in values when this is called, because the file is
// chosen and read here. On false, values may already hold what was read before the failure.
bool ReadProgramSources(const char* const* environment, TOptionValues& values, std::string& error) {
  // The environment has to come before the lookup of "config", as ORVANDEL_CONFIG may name the
  // file to read.
  if (!values.ReadEnvironment(environment, error)) return false;
  const std::vector<TOptionValue>& config = values.Values("config");
  if (config.empty()) return true;
  // The last value is the one in effect, as in PortOption and CountOption.
  const TOptionValue& file = config.back();
  // Without a file of its own the program runs on its defaults; a file that
  // was asked for must be there.
  std::error_code ec;
  // Both conditions are needed. A missing file that was named by the user goes on to ReadFile, so
  // that the mistake is reported instead of the program quietly running on its defaults; a default
  // file that does exist is read like any other.
  if (file.source == TOptionSource::kDefault && !fs::exists(file.text, ec)) return true;
  return values.ReadFile(file.text, error);
}

// Leaves port as it was when the option has no value, so the caller sets its own default
// beforehand. It is also untouched on failure, when error gets the message. 0 is accepted here;
// what it means is up to the option.
bool PortOption(const TOptionValues& values, std::string_view name, int& port, std::string& error) {
  const std::vector<TOptionValue>& given = values.Values(name);
  if (given.empty()) return true;
  const std::optional<int> number = StrToInt(given.back().text);
  // Decimal only: "0x50" is a mistake, not port 80.
  const bool decimal = given.back().text.find_first_not_of("0123456789") == std::string::npos;
  // The test for a missing number has to stand first: the later ones dereference the optional.
  // "8080" passes, "65536" fails the range, and "-1" already fails the decimal test because of its
  // sign.
  if (!number || !decimal || *number < 0 || *number > 65535) {
    // Where names the value's origin in the message, since the same option can come from the
    // command line, the environment or the file.
    error = values.Where(name, given.back()) + " needs a number from 0 to 65535, not " +
            given.back().text;
    return false;
  }
  port = *number;
  return true;
}

// The counterpart of PortOption for amounts: the same rules for a missing value and for failure,
// but from 1 upwards and with no upper limit besides that of int. "0" is refused, so it cannot be
// written to ask for a default; leaving the option out does that.
bool CountOption(const TOptionValues& values, std::string_view name, int& count,
                 std::string& error) {
  const std::vector<TOptionValue>& given = values.Values(name);
  if (given.empty()) return true;
  const std::optional<int> number = StrToInt(given.back().text);
  const bool decimal = given.back().text.find_first_not_of("0123456789") == std::string::npos;
  // As in PortOption, the optional is tested before it is dereferenced. The digits-only test turns
  // away forms such as "+5" or "0x10", whatever StrToInt makes of them.
  if (!number || !decimal || *number < 1) {
    error = values.Where(name, given.back()) + " needs a whole number of at least 1, not " +
            given.back().text;
    return false;
  }
  count = *number;
  return true;
}

// Builds the text of --check-config: a heading for the command, a note when no file was read, the
// values in effect, then extra exactly as given. The heading and the note start with "#", the
// comment sign of the configuration file.
std::string CheckConfigText(const TOptionValues& values, const std::string& extra) {
  const std::string command = values.Command() == kRunCommand ? "orvandel run" : "orvandel";
  std::string text = "# The configuration in effect for " + command + " " + ProductVersion() +
                     ":\n# the command line over the environment over the configuration file.\n";
  // Tells the reader that a default file was absent, which ReadProgramSources passes over without
  // an error.
  if (values.FilePath().empty()) text += "# No configuration file was read.\n";
  return text + EffectiveConfiguration(values) + extra;
}

// Puts a fixed introduction before the settings that ConfigurationTemplate makes from the options.
// Each line of the introduction has to start with "#" or be empty, since other lines of the file
// are taken as settings. Its statements on precedence must be kept in step with CheckConfigText's
// heading.
std::string ConfigurationFileText(const TOptionValues& server) {
  return "# The configuration of the Orvandel report server (the orvandel service),\n"
         "# read by \"orvandel run\" too for the options it shares with the server.\n"
         "#\n"
         "# One setting a line: key = value, the keys being the options' names\n"
         "# (orvandel(1)). Lines that start with # are comments; a value is the rest\n"
         "# of its line, without quotes. The ORVANDEL_* environment variables (for\n"
         "# the service: a drop-in's Environment= lines) override this file and the\n"
         "# command line overrides both; \"orvandel --check-config\" prints what is\n"
         "# in effect and where each value comes from.\n"
         "#\n"
         "# No secret belongs here: the file is readable by every local user.\n"
         "#\n"
         "# Every setting is shown commented out, with its default or the kind of\n"
         "# value it takes.\n"
         "\n" +
         ConfigurationTemplate(server);
}

// Fills the marks of the page's template. The date comes from the caller and not from the clock,
// but the result still depends on the disk: DefaultWww looks for www/ in programFolder, which
// decides the values of @WWW@ and @RENDERER@.
std::string ManualPageText(std::string_view pageTemplate, const std::string& date,
                           const std::string& programFolder) {
  // Fresh values, and not those of the running program, so that the page documents defaults and
  // nobody's environment or configuration file leaks into it. Each command has its own set because
  // the page lists their options apart.
  const TOptionValues server = ProgramOptionValues(kServerCommand, programFolder);
  const TOptionValues run = ProgramOptionValues(kRunCommand, programFolder);
  const std::string config = server.Value("config");
  // Plain texts go through RoffText so that characters special to roff print as themselves. The
  // option and environment lists are inserted as their functions return them. The environment list
  // takes the whole table, so variables of both commands share it.
  const std::pair<std::string_view, std::string> marks[] = {
      {"@VERSION@", RoffText(ProductVersion())},
      {"@DATE@", RoffText(date)},
      {"@SERVER_OPTIONS@", ManualOptions(server)},
      {"@RUN_OPTIONS@", ManualOptions(run)},
      {"@ENVIRONMENT@", ManualEnvironment(ProgramOptions())},
      {"@CONFIG_FILE@", RoffText(config.empty() ? "(none built in)" : config)},
      {"@HOME@", RoffText(server.Value("home"))},
      {"@WWW@", RoffText(server.Value("www"))},
      {"@RENDERER@", RoffText(ShippedRenderer(server.Value("www")))},
  };
  // The marks are replaced one after another in the growing text, so a value holding a later mark
  // would have that replaced too. Trailing newlines are cut from each value: "a\nb\n\n" has its
  // last other character at index 2 and keeps 3 characters. For a value that is empty or all
  // newlines, npos + 1 wraps to 0 and nothing is inserted.
  std::string text(pageTemplate);
  // A mark stands on a line of its own; the lists end without an empty line.
  for (const auto& [mark, value] : marks)
    text =
        ReplaceAll(text, mark, std::string_view(value).substr(0, value.find_last_not_of('\n') + 1));
  return text;
}

}  // namespace orv
