// TConnectionSecurity: how the connections to the MySQL server are protected.
// One installation has one (the "MySQL" section of the settings); every
// connection of a session, of a command-line run and of a cancelled run's
// clean-up uses it, and the pool of idle connections keeps connections of
// different security apart.
//
// Only the verifying modes protect against an active attacker between the
// server program and MySQL: "preferred" and "required" encrypt, but accept
// any certificate. The methods that hand the password itself to the MySQL
// server (the full exchange of caching_sha2_password and sha256_password,
// clear text and dialog for the server's PAM plugin) therefore never run
// over an unverified connection: db/AuthPlugins.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class TTlsMode {
  kOff,             // never TLS
  kPreferred,       // TLS when the server offers it; any certificate
  kRequired,        // TLS or no connection; any certificate
  kVerifyCa,        // TLS with a certificate signed by the CA file's authority
  kVerifyIdentity,  // as kVerifyCa, and made out for the host name connected to
};

// What a new installation uses: encryption wherever the server offers it,
// without breaking a server that offers none; verifying needs a CA file
// that only the administrator can supply. Settings written before TLS was
// a setting have no mode and keep their plain connections (kOff).
inline constexpr TTlsMode kNewInstallationTls = TTlsMode::kPreferred;

struct TConnectionSecurity {
  TTlsMode tls = TTlsMode::kOff;
  // PEM files; empty: none. The CA file is used by the verifying modes only;
  // the client certificate and key (both or neither) by every TLS mode.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  // The MySQL server's RSA public key: lets caching_sha2_password and
  // sha256_password send the password encrypted for that key over a
  // connection without TLS (over TLS the server takes it only in clear
  // text, so there it needs verified TLS).
  std::string serverPublicKeyFile;
  // Whether the clear-text and dialog methods (PAM, LDAP through the
  // server's PAM plugin) may be used; only ever over verified TLS.
  bool clearTextAuth = false;

  // The server's certificate is checked against the CA file.
  [[nodiscard]] bool VerifiesServer() const { return tls >= TTlsMode::kVerifyCa; }
  bool operator==(const TConnectionSecurity&) const = default;
};

// "off", "preferred", "required", "verify-ca", "verify-identity".
[[nodiscard]] std::string_view TlsModeName(TTlsMode mode);
// One of the names above, without regard to case; none for any other text.
[[nodiscard]] std::optional<TTlsMode> TlsModeFromName(std::string_view name);

}  // namespace orv
