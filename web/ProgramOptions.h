// The options of the server program and of "orvandel run": one table
// (ProgramOptions) from which both commands read their command line, the
// ORVANDEL_* environment variables and the configuration file, and from which
// their usage, --check-config, the configuration file's template and the
// manual page's option lists are made. An option is added as one row.
//
// The configuration file is the one --config or ORVANDEL_CONFIG names, else
// the one built in (ORVANDEL_CONFIG_FILE at build time; the package's
// /etc/orvandel/orvandel.conf), which may be missing. Both commands read the
// same file: a key of an option the other command takes is passed over.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/OptionTable.h"

namespace orv {

enum TProgramCommand : unsigned {
  kServerCommand = 1u,  // "orvandel"
  kRunCommand = 2u,     // "orvandel run"
};

// The table.
[[nodiscard]] std::span<const TOptionRow> ProgramOptions();

// The folder of the running program (/proc/self/exe), ending in "/".
[[nodiscard]] std::string ProgramFolder();

// The command's options with the defaults that depend on where the program
// is and how it was built: the home folder (the built-in one, else the
// program's folder), the static files (www/ beside the program, else the
// built-in folder) and the configuration file.
[[nodiscard]] TOptionValues ProgramOptionValues(TProgramCommand command,
                                                const std::string& programFolder);

// Reads the environment and then the configuration file into values, whose
// command line is read already (it may name the file). False with the reason.
[[nodiscard]] bool ReadProgramSources(const char* const* environment, TOptionValues& values,
                                      std::string& error);

// A port number (0 to 65535) of an option's value; false with the reason.
[[nodiscard]] bool PortOption(const TOptionValues& values, std::string_view name, int& port,
                              std::string& error);

// A count of at least 1 of an option's value (connections); count is left
// as it is when the option is not given. False with the reason.
[[nodiscard]] bool CountOption(const TOptionValues& values, std::string_view name, int& count,
                               std::string& error);

// What --check-config prints: the program, the configuration in effect and,
// on the command's own lines, extra (for instance where a password comes from).
[[nodiscard]] std::string CheckConfigText(const TOptionValues& values, const std::string& extra);

// The configuration file that the package installs: the template of every
// key, commented out, under a head that says how the file is read.
[[nodiscard]] std::string ConfigurationFileText(const TOptionValues& server);

// The manual page: the template (roff) with its marks replaced by what the
// table and this build say: @VERSION@, @DATE@ (given), @SERVER_OPTIONS@,
// @RUN_OPTIONS@, @ENVIRONMENT@, and the built-in places @CONFIG_FILE@,
// @HOME@, @WWW@ and @RENDERER@ (for a program in programFolder).
[[nodiscard]] std::string ManualPageText(std::string_view pageTemplate, const std::string& date,
                                         const std::string& programFolder);

}  // namespace orv
