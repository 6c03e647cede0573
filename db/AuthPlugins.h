// The client side of the authentication methods that can hand the password
// itself to the MySQL server, in place of the client library's own: those
// send it in clear text over any TLS connection, verified or not, and fetch
// the RSA key to encrypt it with from the server itself — that is, from
// whoever answers in its place. Ours send the password only over a TLS
// connection whose certificate was verified, or encrypted for the server's
// public key from the administrator's file, and otherwise stop with a reason
// (TAuthRefusal) that the connection turns into its message.
//
// - caching_sha2_password: always the scramble first, which proves the
//   password without sending it; the full exchange the server may then ask
//   for (after its restart, a changed or a wrong password) as above.
// - sha256_password: only the full exchange, as above.
// - mysql_clear_password and dialog (PAM, LDAP through the server's PAM
//   plugin): only over verified TLS, and only when the security allows them;
//   a dialog gets the password for its one password question, nothing else.
//
// Only DBAccess.cpp uses this: RegisterAuthPlugins once before the first
// connection, an exchange attached to every connection attempt.
#pragma once

#include <string>

#include "base/ConnectionSecurity.h"

struct st_mysql;

namespace orv {

enum class TAuthRefusal {
  kNone,
  // The server asked for the password itself; no TLS and no key file.
  kFullExchangeNeedsVerifiedTls,
  // The server asked for the password itself over TLS that is not verified
  // (it takes it only in clear text then).
  kUnverifiedTls,
  // The key file is not an RSA public key the password could be encrypted for.
  kPublicKeyUnusable,
  // A clear-text method without verified TLS, or not allowed by the security.
  kClearTextRefused,
  // A dialog question other than the one password question.
  kDialogQuestion,
  // An answer the method does not define.
  kUnexpectedAnswer,
};

// One connection attempt as its authentication sees it. Must outlive the
// attempt (mysql_real_connect).
struct TAuthExchange {
  const TConnectionSecurity* security = nullptr;
  TAuthRefusal refusal = TAuthRefusal::kNone;
  std::string method;  // the method that refused
};

// Registers our methods with the client library, in place of its own. Once
// per process, before the first connection; not thread-safe.
void RegisterAuthPlugins();

// The methods a connection may use, as the client library's list of allowed
// authentication plugins: those that never send the password (the
// scramble-only mysql_native_password and client_ed25519) and ours above,
// which refuse for themselves where they may not send it (and say why). A
// method of ours the library would not take in place of its own is left
// out, so the library's is never used.
[[nodiscard]] std::string AllowedAuthPlugins();

// Attaches exchange to a connection before mysql_real_connect; nullptr
// detaches it (every method then refuses).
void AttachAuthExchange(st_mysql* mysql, TAuthExchange* exchange);

// What the user and the log are told of a refusal: what happened and what
// the administrator can configure.
[[nodiscard]] std::string AuthRefusalMessage(const TAuthExchange& exchange);

}  // namespace orv
