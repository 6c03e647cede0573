// The options of the MySQL connection's security, taken alike by
// the server (which writes them to the settings before it starts) and by
// "orvandel run" (for that run only):
//
//   --mysql-tls MODE                off, preferred, required, verify-ca, verify-identity
//   --mysql-tls-ca FILE             the CA file of the verifying modes
//   --mysql-tls-cert FILE           a client certificate, with
//   --mysql-tls-key FILE            its key
//   --mysql-server-public-key FILE  the server's RSA public key
//   --mysql-clear-text-auth on|off  clear-text and dialog sign-in over verified TLS
//
// --mysql-tls sets the security as a whole: the other options go with it,
// and what they leave out is none (off). Files are relative to the home
// folder or absolute, checked as the administrator settings check them.
#pragma once

#include <optional>
#include <string>

#include "base/ConnectionSecurity.h"
#include "base/OptionTable.h"

namespace orv {

struct TSecurityOptions {
  bool tlsGiven = false;    // --mysql-tls
  bool otherGiven = false;  // any of the others
  TConnectionSecurity entered;
};

// Whether option is one of the options above (each takes a value).
[[nodiscard]] bool IsSecurityOption(const std::string& option);
// Takes one of them with its value; false with the reason for a wrong value.
[[nodiscard]] bool TakeSecurityOption(const std::string& option, const std::string& value,
                                      TSecurityOptions& options, std::string& error);
// Takes those of the options in effect (ProgramOptions: from the command
// line, the environment or the configuration file); false with the reason,
// naming where the wrong value stands.
[[nodiscard]] bool TakeSecurityOptions(const TOptionValues& values, TSecurityOptions& options,
                                       std::string& error);
// The security the options give, or none when none was given; false with
// the reason when the others were given without --mysql-tls.
[[nodiscard]] bool GivenSecurity(const TSecurityOptions& options,
                                 std::optional<TConnectionSecurity>& security, std::string& error);

}  // namespace orv
