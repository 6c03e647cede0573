#include "db/AuthPlugins.h"

#include <mysql.h>
#include <mysql/plugin_auth.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace orv {

namespace {

// The plugin interface of the client library (mysql/client_plugin.h, which
// cannot be included as installed: it needs headers the package leaves out).
constexpr int kAuthenticationPluginType = 2;
constexpr unsigned kAuthenticationInterfaceVersion = 0x0100;

struct TAuthPlugin {
  MYSQL_CLIENT_PLUGIN_HEADER
  int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, st_mysql* mysql);
};

constexpr const char* kUserDataKey = "orvandel-auth";
constexpr size_t kScrambleLength = 20;
constexpr size_t kSha256Length = 32;
// The answers of caching_sha2_password after the scramble.
constexpr unsigned char kFastAuthSucceeded = 3;
constexpr unsigned char kFullAuthRequested = 4;

TAuthExchange* ExchangeOf(MYSQL* mysql) {
  void* data = nullptr;
  if (mysql_get_optionv(mysql, MARIADB_OPT_USERDATA, const_cast<char*>(kUserDataKey), &data) != 0)
    return nullptr;
  return static_cast<TAuthExchange*>(data);
}

int Refuse(MYSQL* mysql, const char* method, TAuthRefusal why) {
  if (TAuthExchange* exchange = ExchangeOf(mysql)) {
    exchange->refusal = why;
    exchange->method = method;
  }
  return CR_ERROR;
}

enum class TTls { kNone, kUnverified, kVerified };

// Whether the connection is TLS, and one whose certificate the client
// library verified. A method's first answer goes out with the client's
// first packet, after the TLS handshake the library then makes: the library
// verifies the certificate in it and sends nothing more when it does not
// verify. So before that packet, TLS is what the library will make of a
// server that offers it.
TTls TlsOf(MYSQL* mysql) {
  const bool tls = mysql_get_ssl_cipher(mysql) != nullptr ||
                   ((mysql->server_capabilities & CLIENT_SSL) != 0 && mysql->options.use_ssl);
  if (!tls) return TTls::kNone;
  const TAuthExchange* exchange = ExchangeOf(mysql);
  const bool verifies =
      exchange != nullptr && exchange->security != nullptr && exchange->security->VerifiesServer();
  return verifies ? TTls::kVerified : TTls::kUnverified;
}

bool VerifiedTls(MYSQL* mysql) { return TlsOf(mysql) == TTls::kVerified; }

std::string_view PasswordOf(MYSQL* mysql) {
  return mysql->passwd != nullptr ? std::string_view(mysql->passwd) : std::string_view();
}

// The password with its terminating zero, as the methods send it.
int SendPassword(MYSQL_PLUGIN_VIO* vio, std::string_view password) {
  std::vector<unsigned char> packet(password.begin(), password.end());
  packet.push_back(0);
  const int rc = vio->write_packet(vio, packet.data(), static_cast<int>(packet.size()));
  OPENSSL_cleanse(packet.data(), packet.size());
  return rc == 0 ? CR_OK : CR_ERROR;
}

struct TKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The password and its zero, each byte XORed with the scramble, encrypted for
// the RSA public key of a PEM file (OAEP, as the server decrypts it). False
// when the file holds no RSA public key or the password is too long for it.
bool EncryptForServer(const std::string& keyFile, std::string_view password,
                      const unsigned char* scramble, std::vector<unsigned char>& encrypted) {
  std::unique_ptr<BIO, TKeyFree> bio(BIO_new_file(keyFile.c_str(), "r"));
  if (!bio) return false;
  std::unique_ptr<EVP_PKEY, TKeyFree> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return false;
  std::unique_ptr<EVP_PKEY_CTX, TKeyFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0)
    return false;
  std::vector<unsigned char> plain(password.begin(), password.end());
  plain.push_back(0);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= scramble[i % kScrambleLength];
  size_t length = 0;
  bool done = EVP_PKEY_encrypt(context.get(), nullptr, &length, plain.data(), plain.size()) > 0;
  if (done) {
    encrypted.resize(length);
    done =
        EVP_PKEY_encrypt(context.get(), encrypted.data(), &length, plain.data(), plain.size()) > 0;
    encrypted.resize(done ? length : 0);
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return done;
}

// The full exchange of caching_sha2_password and sha256_password: the
// password over verified TLS, or without TLS encrypted for the
// administrator's copy of the server's key; never for a key the server
// sends. Over TLS the server takes it only in clear text, so an unverified
// TLS connection gets nothing.
int FullExchange(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql, const char* method,
                 const unsigned char* scramble) {
  const std::string_view password = PasswordOf(mysql);
  const TTls tls = TlsOf(mysql);
  if (tls == TTls::kVerified) return SendPassword(vio, password);
  if (tls == TTls::kUnverified) return Refuse(mysql, method, TAuthRefusal::kUnverifiedTls);
  const TAuthExchange* exchange = ExchangeOf(mysql);
  if (exchange == nullptr || exchange->security == nullptr ||
      exchange->security->serverPublicKeyFile.empty())
    return Refuse(mysql, method, TAuthRefusal::kFullExchangeNeedsVerifiedTls);
  std::vector<unsigned char> encrypted;
  if (!EncryptForServer(exchange->security->serverPublicKeyFile, password, scramble, encrypted))
    return Refuse(mysql, method, TAuthRefusal::kPublicKeyUnusable);
  return vio->write_packet(vio, encrypted.data(), static_cast<int>(encrypted.size())) == 0
             ? CR_OK
             : CR_ERROR;
}

// The server's scramble, the first packet of both SHA-2 methods: 20 bytes
// and a zero.
bool ReadScramble(MYSQL_PLUGIN_VIO* vio, std::array<unsigned char, kScrambleLength>& scramble) {
  unsigned char* packet = nullptr;
  const int length = vio->read_packet(vio, &packet);
  if (length < static_cast<int>(kScrambleLength)) return false;
  std::memcpy(scramble.data(), packet, kScrambleLength);
  return true;
}

bool Sha256(const unsigned char* data, size_t length, unsigned char* digest) {
  unsigned size = 0;
  return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 &&
         size == kSha256Length;
}

// SHA256(password) XOR SHA256(SHA256(SHA256(password)), scramble): proves the
// password to a server that keeps SHA256(SHA256(password)).
bool ScrambledPassword(std::string_view password,
                       const std::array<unsigned char, kScrambleLength>& scramble,
                       std::array<unsigned char, kSha256Length>& token) {
  std::array<unsigned char, kSha256Length> first{}, second{};
  std::array<unsigned char, kSha256Length + kScrambleLength> salted{};
  bool done = Sha256(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     first.data()) &&
              Sha256(first.data(), first.size(), second.data());
  if (done) {
    std::memcpy(salted.data(), second.data(), second.size());
    std::memcpy(salted.data() + second.size(), scramble.data(), scramble.size());
    done = Sha256(salted.data(), salted.size(), token.data());
    for (size_t i = 0; i < token.size(); ++i) token[i] ^= first[i];
  }
  OPENSSL_cleanse(first.data(), first.size());
  return done;
}

int CachingSha2Password(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  constexpr const char* kMethod = "caching_sha2_password";
  std::array<unsigned char, kScrambleLength> scramble{};
  if (!ReadScramble(vio, scramble)) return Refuse(mysql, kMethod, TAuthRefusal::kUnexpectedAnswer);
  const std::string_view password = PasswordOf(mysql);
  // An empty password is an empty answer.
  if (password.empty()) return vio->write_packet(vio, scramble.data(), 0) == 0 ? CR_OK : CR_ERROR;
  std::array<unsigned char, kSha256Length> token{};
  if (!ScrambledPassword(password, scramble, token) ||
      vio->write_packet(vio, token.data(), static_cast<int>(token.size())) != 0)
    return CR_ERROR;
  unsigned char* answer = nullptr;
  const int length = vio->read_packet(vio, &answer);
  if (length < 0) return CR_ERROR;  // the server's refusal, with its message
  if (length == 1 && answer[0] == kFastAuthSucceeded) return CR_OK;
  if (length == 1 && answer[0] == kFullAuthRequested)
    return FullExchange(vio, mysql, kMethod, scramble.data());
  return Refuse(mysql, kMethod, TAuthRefusal::kUnexpectedAnswer);
}

int Sha256Password(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  constexpr const char* kMethod = "sha256_password";
  std::array<unsigned char, kScrambleLength> scramble{};
  if (!ReadScramble(vio, scramble)) return Refuse(mysql, kMethod, TAuthRefusal::kUnexpectedAnswer);
  // An empty password is a single zero, as the server expects it.
  if (PasswordOf(mysql).empty()) return SendPassword(vio, {});
  return FullExchange(vio, mysql, kMethod, scramble.data());
}

bool ClearTextAllowed(MYSQL* mysql) {
  const TAuthExchange* exchange = ExchangeOf(mysql);
  return VerifiedTls(mysql) && exchange->security->clearTextAuth;
}

int ClearPassword(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  constexpr const char* kMethod = "mysql_clear_password";
  if (!ClearTextAllowed(mysql)) return Refuse(mysql, kMethod, TAuthRefusal::kClearTextRefused);
  return SendPassword(vio, PasswordOf(mysql));
}

// The server's questions: a type byte (2 a question, 4 a password question;
// 1 added to the last) and the prompt. An OK or a change of method ends them.
int Dialog(MYSQL_PLUGIN_VIO* vio, MYSQL* mysql) {
  constexpr const char* kMethod = "dialog";
  constexpr unsigned char kPasswordQuestion = 2;
  if (!ClearTextAllowed(mysql)) return Refuse(mysql, kMethod, TAuthRefusal::kClearTextRefused);
  bool answered = false;
  for (;;) {
    unsigned char* packet = nullptr;
    const int length = vio->read_packet(vio, &packet);
    if (length < 0) return CR_ERROR;
    if (length == 0) return Refuse(mysql, kMethod, TAuthRefusal::kUnexpectedAnswer);
    const unsigned char type = packet[0];
    if (type == 0 || type == 254) return CR_OK_HANDSHAKE_COMPLETE;
    if ((type >> 1) != kPasswordQuestion || answered)
      return Refuse(mysql, kMethod, TAuthRefusal::kDialogQuestion);
    if (SendPassword(vio, PasswordOf(mysql)) != CR_OK) return CR_ERROR;
    answered = true;
    if ((type & 1) != 0) return CR_OK;
  }
}

TAuthPlugin MakePlugin(const char* name, const char* description,
                       int (*authenticate)(MYSQL_PLUGIN_VIO*, MYSQL*)) {
  return TAuthPlugin{kAuthenticationPluginType,
                     kAuthenticationInterfaceVersion,
                     name,
                     "Orvandel",
                     description,
                     {1, 0, 0},
                     "LGPL",
                     nullptr,
                     nullptr,
                     nullptr,
                     nullptr,
                     authenticate};
}

struct TOurPlugin {
  TAuthPlugin plugin;
  bool registered = false;
};

TOurPlugin gPlugins[] = {
    {MakePlugin("caching_sha2_password", "SHA-2 with cache, the password only over verified TLS",
                CachingSha2Password)},
    {MakePlugin("sha256_password", "SHA-256, the password only over verified TLS", Sha256Password)},
    {MakePlugin("mysql_clear_password", "Clear text, only over verified TLS", ClearPassword)},
    {MakePlugin("dialog", "Dialog, the password only over verified TLS", Dialog)},
};

}  // namespace

void RegisterAuthPlugins() {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return;
  for (TOurPlugin& each : gPlugins) {
    // Fails when the library already has a method of that name (loaded
    // before us): that one is then never allowed.
    each.registered = mysql_client_register_plugin(
                          mysql, reinterpret_cast<st_mysql_client_plugin*>(&each.plugin)) ==
                      reinterpret_cast<st_mysql_client_plugin*>(&each.plugin);
  }
  mysql_close(mysql);
}

std::string AllowedAuthPlugins() {
  std::string allowed = "mysql_native_password,client_ed25519";
  for (const TOurPlugin& each : gPlugins) {
    if (!each.registered) continue;
    allowed += ",";
    allowed += each.plugin.name;
  }
  return allowed;
}

void AttachAuthExchange(st_mysql* mysql, TAuthExchange* exchange) {
  mysql_optionsv(mysql, MARIADB_OPT_USERDATA, const_cast<char*>(kUserDataKey),
                 static_cast<void*>(exchange));
}

std::string AuthRefusalMessage(const TAuthExchange& exchange) {
  const std::string method = exchange.method;
  switch (exchange.refusal) {
    case TAuthRefusal::kNone:
      return {};
    case TAuthRefusal::kFullExchangeNeedsVerifiedTls:
      return "The MySQL account signs in with " + method +
             ", and the server asked for the password itself (it does after its restart, after "
             "a password change, or when the password is wrong). The password is sent only "
             "over a TLS connection whose certificate is verified, or encrypted for the "
             "server's RSA public key: the administrator settings need a TLS setting that "
             "verifies the server's certificate (with its CA File), or the Server Public Key "
             "File.";
    case TAuthRefusal::kUnverifiedTls:
      return "The MySQL account signs in with " + method +
             ", and the server asked for the password itself (it does after its restart, after "
             "a password change, or when the password is wrong). Over TLS the server takes it "
             "only in clear text, which is sent only when the server's certificate is verified, "
             "and this connection's is not: the administrator settings need a TLS setting that "
             "verifies the server's certificate (with its CA File).";
    case TAuthRefusal::kPublicKeyUnusable:
      return "The MySQL server asked for the password encrypted for its RSA public key (" + method +
             "), but the Server Public Key File of the administrator settings holds no RSA "
             "public key (PEM) that the password can be encrypted for.";
    case TAuthRefusal::kClearTextRefused:
      return "The MySQL account signs in with " + method +
             " (PAM or LDAP), which sends the password itself: it is allowed only over a TLS "
             "connection whose certificate is verified, and only when the administrator "
             "settings allow clear-text sign-in.";
    case TAuthRefusal::kDialogQuestion:
      return "The MySQL server's dialog sign-in asked for more than the password; only its "
             "password question is answered.";
    case TAuthRefusal::kUnexpectedAnswer:
      return "The MySQL server answered the " + method +
             " sign-in in a way the method does "
             "not define.";
  }
  return {};
}

}  // namespace orv
