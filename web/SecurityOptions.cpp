#include "web/SecurityOptions.h"

namespace orv {

const char* const kSecurityOptionsUsage =
    "  --mysql-tls MODE    TLS to MySQL: off, preferred, required, verify-ca (the server's\n"
    "                      certificate against --mysql-tls-ca) or verify-identity (and its\n"
    "                      host name); sets the security as a whole, with the options below\n"
    "  --mysql-tls-ca FILE             the CA file of verify-ca and verify-identity\n"
    "  --mysql-tls-cert FILE           a client certificate, with --mysql-tls-key FILE\n"
    "  --mysql-server-public-key FILE  the MySQL server's RSA public key (caching_sha2_password\n"
    "                                  and sha256_password without TLS)\n"
    "  --mysql-clear-text-auth on|off  clear-text and dialog sign-in (PAM), verified TLS only\n"
    "                      Files are relative to the home folder and lie inside it.\n";

namespace {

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

bool GivenSecurity(const TSecurityOptions& options, std::optional<TConnectionSecurity>& security,
                   std::string& error) {
  error.clear();
  security.reset();
  if (options.otherGiven && !options.tlsGiven) {
    error = "the TLS options go with --mysql-tls MODE, which sets the security as a whole";
    return false;
  }
  if (options.tlsGiven) security = options.entered;
  return true;
}

}  // namespace orv
