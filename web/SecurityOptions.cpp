/*
 * Collects the MySQL connection's security from named options and their values.
 * TakeSecurityOptions passes each value to TakeSecurityOption, which writes it into
 * options.entered and flags whether the mode or another option was seen. GivenSecurity judges
 * those flags, so it belongs after the last value; until then the options may come in any order.
 */
#include "web/SecurityOptions.h"

namespace orv {

namespace {

// The pointer leads into security itself, so it is good only while that object lives; null means
// the option names no file.
std::string* FileOption(const std::string& option, TConnectionSecurity& security) {
  if (option == "--mysql-tls-ca") return &security.caFile;
  if (option == "--mysql-tls-cert") return &security.certFile;
  if (option == "--mysql-tls-key") return &security.keyFile;
  if (option == "--mysql-server-public-key") return &security.serverPublicKeyFile;
  return nullptr;
}

}  // namespace

bool IsSecurityOption(const std::string& option) {
  TConnectionSecurity unused;
  return option == "--mysql-tls" || option == "--mysql-clear-text-auth" ||
         FileOption(option, unused) != nullptr;
}

bool TakeSecurityOption(const std::string& option, const std::string& value,
                        TSecurityOptions& options, std::string& error) {
  error.clear();
  if (option == "--mysql-tls") {
    const std::optional<TTlsMode> mode = TlsModeFromName(value);
    if (!mode) {
      error = "--mysql-tls is off, preferred, required, verify-ca or verify-identity, not " + value;
      return false;
    }
    options.entered.tls = *mode;
    options.tlsGiven = true;
    return true;
  }
  // Everything but --mysql-tls passes here, which lets GivenSecurity refuse, say, a CA file
  // without a mode.
  options.otherGiven = true;
  if (option == "--mysql-clear-text-auth") {
    if (value != "on" && value != "off") {
      error = "--mysql-clear-text-auth is on or off, not " + value;
      return false;
    }
    options.entered.clearTextAuth = value == "on";
    return true;
  }
  if (std::string* file = FileOption(option, options.entered)) {
    *file = value;
    return true;
  }
  error = "unknown option " + option;
  return false;
}

bool TakeSecurityOptions(const TOptionValues& values, TSecurityOptions& options,
                         std::string& error) {
  for (const TOptionRow& row : values.Rows()) {
    const std::string option = "--" + std::string(row.name);
    if (!values.Takes(row) || !IsSecurityOption(option)) continue;
    // Values are applied in turn, so a later one overwrites an earlier one.
    for (const TOptionValue& value : values.Values(row.name)) {
      if (TakeSecurityOption(option, value.text, options, error)) continue;
      if (value.source != TOptionSource::kCommandLine)
        error = values.Origin(row, value) + ": " + error;
      return false;
    }
  }
  return true;
}

bool GivenSecurity(const TSecurityOptions& options, std::optional<TConnectionSecurity>& security,
                   std::string& error) {
  error.clear();
  security.reset();
  if (options.otherGiven && !options.tlsGiven) {
    error = "the TLS options go with --mysql-tls MODE, which sets the security as a whole";
    return false;
  }
  // Copied whole: with only a mode and a CA file given, the other fields keep
  // TConnectionSecurity's defaults.
  if (options.tlsGiven) security = options.entered;
  return true;
}

}  // namespace orv
