// A MySQL server in the place of the real one (a changed host setting, a
// fake on the network) that asks for the password: a small server of the
// client/server protocol, with TLS from the test CA's server certificate
// when a case offers it, plays each authentication method. The password
// leaves the client only over a TLS connection whose certificate was
// verified, or encrypted for the administrator's copy of the server's RSA
// key; the scramble-only exchanges always work; a refusal says what to
// configure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "db/DBAccess.h"
#include "tests/db/TestDatabase.h"

namespace orv {
namespace {

constexpr const char* kSecret = "the-Secret-pa55word";
constexpr std::string_view kScramble = "abcdefghijklmnopqrst";
constexpr unsigned kClientSsl = 0x0800;

std::string Packet(unsigned char sequence, const std::string& payload) {
  std::string p;
  p += static_cast<char>(payload.size() & 0xFF);
  p += static_cast<char>((payload.size() >> 8) & 0xFF);
  p += static_cast<char>((payload.size() >> 16) & 0xFF);
  p += static_cast<char>(sequence);
  return p + payload;
}

// A server's greeting naming the authentication method it starts with.
std::string Greeting(const std::string& plugin, bool tls) {
  std::string g;
  g += '\x0a';
  g += std::string("5.5.5-10.11.6-MariaDB") + '\0';
  g += std::string("\x01\x00\x00\x00", 4);  // connection id
  g += kScramble.substr(0, 8);              // scramble, first part
  g += '\0';
  // Protocol 4.1, secure connection, transactions..., and TLS when offered.
  g += tls ? std::string("\x0f\xaa", 2) : std::string("\x0f\xa2", 2);
  g += '\x08';                      // latin1
  g += std::string("\x02\x00", 2);  // status
  g += std::string("\x2a\x00", 2);  // multi results, plugin auth, long authentication data
  g += '\x15';                      // scramble length
  g += std::string(10, '\0');
  g += std::string(kScramble.substr(8)) + '\0';
  g += plugin + '\0';
  return g;
}

const std::string kOk("\x00\x00\x00\x02\x00\x00\x00", 7);
const std::string kAccessDenied = std::string("\xff\x15\x04#28000", 8) + "Access denied";

std::string Sha256(std::string_view data) {
  unsigned char digest[32];
  unsigned size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), size);
}

// What caching_sha2_password's scramble of the password must be.
std::string ExpectedToken(std::string_view password) {
  const std::string first = Sha256(password);
  std::string token = Sha256(Sha256(first) + std::string(kScramble));
  for (size_t i = 0; i < token.size(); ++i) token[i] ^= first[i];
  return token;
}

struct TKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The server's RSA key pair, its public half in a PEM file as the
// administrator would keep it.
class TServerKey {
 public:
  TServerKey() : key_(EVP_RSA_gen(2048)) {
    path_ = (std::filesystem::temp_directory_path() /
             ("orv-server-key-" + std::to_string(::getpid()) + ".pem"))
                .string();
    FILE* file = std::fopen(path_.c_str(), "w");
    if (file != nullptr) {
      PEM_write_PUBKEY(file, key_.get());
      std::fclose(file);
    }
  }
  ~TServerKey() { std::filesystem::remove(path_); }
  [[nodiscard]] const std::string& PublicKeyFile() const { return path_; }
  // What the client encrypted, XORed back with the scramble; empty when it
  // cannot be decrypted.
  [[nodiscard]] std::string Decrypt(const std::string& encrypted) const {
    std::unique_ptr<EVP_PKEY_CTX, TKeyFree> context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    size_t length = 0;
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_decrypt(context.get(), nullptr, &length,
                         reinterpret_cast<const unsigned char*>(encrypted.data()),
                         encrypted.size()) <= 0)
      return {};
    std::string plain(length, '\0');
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                         reinterpret_cast<const unsigned char*>(encrypted.data()),
                         encrypted.size()) <= 0)
      return {};
    plain.resize(length);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kScramble[i % kScramble.size()];
    return plain;
  }

 private:
  std::unique_ptr<EVP_PKEY, TKeyFree> key_;
  std::string path_;
};

// How the fake server goes on after the client's first answer.
enum class TPlay {
  kSwitchToClearText,  // asks for mysql_clear_password, refuses whatever comes
  kCachingSha2Fast,    // the scramble is enough (the server knows the password)
  kCachingSha2Full,    // asks for the password itself
  kSha256,             // sha256_password: the first answer is the password
  kClearText,          // asks for mysql_clear_password, takes the right one
  kDialog,             // asks for the password through the PAM dialog
  kAcceptAnything,     // lets the client in without looking
};

struct TFakeOptions {
  std::string plugin;
  TPlay play = TPlay::kSwitchToClearText;
  bool tls = false;  // offers TLS, with the test server's certificate
  const TServerKey* key = nullptr;
};

// One connection: greets, takes TLS when the client asks for it, plays the
// method, and records what the client sent.
class TFakeServer {
 public:
  explicit TFakeServer(TFakeOptions options) : options_(std::move(options)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 1);
    socklen_t length = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TFakeServer() {
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  [[nodiscard]] int Port() const { return port_; }

  // What the fake saw; valid once the client is done (the thread ends when
  // the client closes or pauses).
  struct TSeen {
    std::string received;       // every byte the client sent, after TLS
    bool tls = false;           // the client asked for TLS and the handshake went through
    bool tokenRight = false;    // caching_sha2_password: the scramble proves the password
    bool keyRequested = false;  // the client asked for the server's public key
    std::string password;       // the password as the server received it, if it did
  };
  const TSeen& Seen() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  bool ReadExact(char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
      const int n = ssl_ ? SSL_read(ssl_.get(), buffer + done, static_cast<int>(size - done))
                         : static_cast<int>(::recv(fd_, buffer + done, size - done, 0));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    seen_.received.append(buffer, size);
    return true;
  }
  // The next packet's payload; false when the client closed or paused.
  bool Read(std::string& payload) {
    char header[4];
    if (!ReadExact(header, 4)) return false;
    const size_t size = static_cast<unsigned char>(header[0]) |
                        (static_cast<unsigned char>(header[1]) << 8) |
                        (static_cast<unsigned char>(header[2]) << 16);
    sequence_ = static_cast<unsigned char>(header[3]) + 1;
    payload.assign(size, '\0');
    return size == 0 || ReadExact(payload.data(), size);
  }
  void Write(const std::string& payload) {
    const std::string packet = Packet(sequence_++, payload);
    if (ssl_)
      SSL_write(ssl_.get(), packet.data(), static_cast<int>(packet.size()));
    else
      ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL);
  }
  bool StartTls() {
    const std::string folder = testdb::TlsFolder();
    context_.reset(SSL_CTX_new(TLS_server_method()));
    if (!context_ ||
        SSL_CTX_use_certificate_chain_file(context_.get(), (folder + "server-cert.pem").c_str()) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context_.get(), (folder + "server-key.pem").c_str(),
                                    SSL_FILETYPE_PEM) != 1)
      return false;
    ssl_.reset(SSL_new(context_.get()));
    SSL_set_fd(ssl_.get(), fd_);
    if (SSL_accept(ssl_.get()) != 1) {
      ERR_clear_error();
      ssl_.reset();
      return false;
    }
    seen_.tls = true;
    return true;
  }
  // The authentication data of a handshake response: after capabilities,
  // packet size, character set and filler (32 bytes), the user name and its
  // zero, the data's length (one byte, or 0xfc and two) and the data.
  static std::string AuthData(const std::string& response) {
    const size_t user = response.find('\0', 32);
    if (user == std::string::npos || user + 1 >= response.size()) return {};
    size_t at = user + 1;
    size_t length = static_cast<unsigned char>(response[at++]);
    if (length == 0xfc && at + 2 <= response.size()) {
      length = static_cast<unsigned char>(response[at]) |
               static_cast<unsigned char>(response[at + 1]) << 8;
      at += 2;
    }
    return response.substr(at, length);
  }
  static std::string WithoutZero(std::string text) {
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  // The password the client sent after the server asked for it: in clear
  // text over TLS, else encrypted for the server's key; none when it asked
  // for the key instead.
  std::string PasswordAnswer(const std::string& answer) {
    if (answer == std::string(1, '\x02')) {
      seen_.keyRequested = true;
      return {};
    }
    if (seen_.tls) return WithoutZero(answer);
    return options_.key ? WithoutZero(options_.key->Decrypt(answer)) : std::string();
  }
  void Accept(const std::string& password) {
    seen_.password = password;
    Write(password == kSecret ? kOk : kAccessDenied);
  }
  void Play() {
    Write(Greeting(options_.plugin, options_.tls));
    std::string response;
    if (!Read(response)) return;
    // An SSL request: capabilities with TLS, and nothing after the filler.
    if (options_.tls && response.size() == 32 &&
        (static_cast<unsigned char>(response[1]) << 8 & kClientSsl) != 0) {
      if (!StartTls() || !Read(response)) return;
    }
    std::string answer;
    switch (options_.play) {
      case TPlay::kSwitchToClearText:
        Write(std::string("\xfe") + "mysql_clear_password" + '\0' + std::string(kScramble) + '\0');
        Read(answer);
        return;
      case TPlay::kCachingSha2Fast:
        seen_.tokenRight = AuthData(response) == ExpectedToken(kSecret);
        Write(seen_.tokenRight ? "\x01\x03" : kAccessDenied);
        if (seen_.tokenRight) Write(kOk);
        return;
      case TPlay::kCachingSha2Full:
        seen_.tokenRight = AuthData(response) == ExpectedToken(kSecret);
        Write("\x01\x04");
        if (Read(answer)) Accept(PasswordAnswer(answer));
        return;
      case TPlay::kSha256:
        Accept(PasswordAnswer(AuthData(response)));
        return;
      case TPlay::kClearText:
        Write(std::string("\xfe") + "mysql_clear_password" + '\0');
        if (Read(answer)) Accept(WithoutZero(answer));
        return;
      case TPlay::kDialog:
        Write(std::string("\xfe") + "dialog" + '\0' + "\x04Password: ");
        if (Read(answer)) Accept(WithoutZero(answer));
        return;
      case TPlay::kAcceptAnything:
        Write(kOk);
        return;
    }
  }
  void Serve() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    fd_ = ::accept(listen_, nullptr, nullptr);
    if (fd_ < 0) return;
    // Never waits for ever on a client that stopped.
    timeval timeout{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    Play();
    // Whatever the client still sends (its quit) is recorded too.
    std::string rest;
    while (Read(rest)) {
    }
    if (ssl_) SSL_shutdown(ssl_.get());
    ssl_.reset();
    ::close(fd_);
  }

  TFakeOptions options_;
  int listen_ = -1;
  int port_ = 0;
  int fd_ = -1;
  unsigned char sequence_ = 0;
  std::unique_ptr<SSL_CTX, TKeyFree> context_;
  std::unique_ptr<SSL, TKeyFree> ssl_;
  std::thread thread_;
  TSeen seen_;
};

TConnectionSecurity Security(TTlsMode mode, const TServerKey* key = nullptr,
                             bool clearText = false) {
  TConnectionSecurity security =
      testdb::Security(mode, mode >= TTlsMode::kVerifyCa ? "ca.pem" : "");
  if (key) security.serverPublicKeyFile = key->PublicKeyFile();
  security.clearTextAuth = clearText;
  return security;
}

// Connects to the fake as "someone" with the secret password.
bool Connect(TFakeServer& fake, const TConnectionSecurity& security, std::string& error) {
  TDBConnection connection;
  connection.Configure("", "someone", kSecret, "127.0.0.1", fake.Port(), "mysql-5", security);
  const bool connected = connection.Connect().ok();
  error = connection.Status().detail();
  return connected;
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

TEST(AuthPluginsTest, APasswordIsNeverSentInClearText) {
  for (const char* plugin : {"mysql_clear_password", "mysql_native_password", "dialog"}) {
    SCOPED_TRACE(plugin);
    TFakeServer fake({plugin});
    std::string error;
    EXPECT_FALSE(Connect(fake, {}, error));
    EXPECT_FALSE(error.empty());
    const std::string& sent = fake.Seen().received;
    EXPECT_FALSE(Has(sent, kSecret)) << error;
    // A server that starts with an allowed plugin gets the client's answer,
    // but not the password it then asks for.
    if (std::string(plugin) == "mysql_native_password") {
      EXPECT_TRUE(Has(sent, "someone"));
    }
  }
}

TEST(AuthPluginsTest, CachingSha2FastPathProvesThePasswordWithoutSendingIt) {
  ORV_REQUIRE_TESTDB_TLS();
  // Whatever the TLS: the scramble is always sent, never the password.
  for (const TTlsMode mode : {TTlsMode::kOff, TTlsMode::kPreferred, TTlsMode::kVerifyIdentity}) {
    SCOPED_TRACE(std::string(TlsModeName(mode)));
    TFakeServer fake({"caching_sha2_password", TPlay::kCachingSha2Fast, mode != TTlsMode::kOff});
    std::string error;
    EXPECT_TRUE(Connect(fake, Security(mode), error)) << error;
    const TFakeServer::TSeen& seen = fake.Seen();
    EXPECT_TRUE(seen.tokenRight);
    EXPECT_EQ(seen.tls, mode != TTlsMode::kOff);
    EXPECT_FALSE(Has(seen.received, kSecret));
  }
}

// A case of the methods' full exchange against the fake.
struct TExchangeCase {
  const char* name;
  const char* plugin;
  TPlay play;
  bool tls;  // the fake offers TLS
  TConnectionSecurity security;
  const char* why = "";  // a part of the refusal's message
};

TEST(AuthPluginsTest, TheFullExchangeSendsThePasswordOverVerifiedTlsOrEncryptedForTheKeyFile) {
  ORV_REQUIRE_TESTDB_TLS();
  const TServerKey key;
  const TExchangeCase cases[] = {
      {"caching_sha2, verified TLS", "caching_sha2_password", TPlay::kCachingSha2Full, true,
       Security(TTlsMode::kVerifyIdentity)},
      {"caching_sha2, verify-ca", "caching_sha2_password", TPlay::kCachingSha2Full, true,
       Security(TTlsMode::kVerifyCa)},
      {"caching_sha2, key file", "caching_sha2_password", TPlay::kCachingSha2Full, false,
       Security(TTlsMode::kOff, &key)},
      // A server that offers no TLS to a connection that would take it.
      {"caching_sha2, preferred without TLS, key file", "caching_sha2_password",
       TPlay::kCachingSha2Full, false, Security(TTlsMode::kPreferred, &key)},
      {"sha256, verified TLS", "sha256_password", TPlay::kSha256, true,
       Security(TTlsMode::kVerifyIdentity)},
      {"sha256, key file", "sha256_password", TPlay::kSha256, false,
       Security(TTlsMode::kOff, &key)},
  };
  for (const TExchangeCase& test : cases) {
    SCOPED_TRACE(test.name);
    TFakeServer fake({test.plugin, test.play, test.tls, &key});
    std::string error;
    EXPECT_TRUE(Connect(fake, test.security, error)) << error;
    const TFakeServer::TSeen& seen = fake.Seen();
    EXPECT_EQ(seen.password, kSecret);
    EXPECT_FALSE(seen.keyRequested);
    // In clear text only inside verified TLS.
    EXPECT_EQ(Has(seen.received, kSecret), seen.tls && test.security.VerifiesServer());
    if (test.play == TPlay::kCachingSha2Full) {
      EXPECT_TRUE(seen.tokenRight);
    }
  }
}

TEST(AuthPluginsTest, WithoutVerifiedTlsOrAKeyFileThePasswordStaysAndTheMessageSaysWhy) {
  ORV_REQUIRE_TESTDB_TLS();
  const TServerKey key;
  constexpr const char* kNoKey = "or the Server Public Key File";
  // Over TLS the server takes only clear text, so a key file does not help.
  constexpr const char* kNotVerified = "and this connection's is not";
  TConnectionSecurity wrongCa = Security(TTlsMode::kVerifyCa);
  wrongCa.caFile = testdb::TlsFolder() + "other-ca.pem";
  const TExchangeCase cases[] = {
      {"caching_sha2, plain", "caching_sha2_password", TPlay::kCachingSha2Full, false,
       Security(TTlsMode::kOff), kNoKey},
      {"caching_sha2, preferred", "caching_sha2_password", TPlay::kCachingSha2Full, true,
       Security(TTlsMode::kPreferred), kNotVerified},
      {"caching_sha2, required and key file", "caching_sha2_password", TPlay::kCachingSha2Full,
       true, Security(TTlsMode::kRequired, &key), kNotVerified},
      {"sha256, plain", "sha256_password", TPlay::kSha256, false, Security(TTlsMode::kOff), kNoKey},
      {"sha256, required", "sha256_password", TPlay::kSha256, true, Security(TTlsMode::kRequired),
       kNotVerified},
      // A server that does not offer the TLS the security would verify.
      {"sha256, verify-ca without TLS", "sha256_password", TPlay::kSha256, false,
       Security(TTlsMode::kVerifyCa), kNoKey},
      // The first answer waits for the certificate: another CA's stops it.
      {"sha256, wrong CA", "sha256_password", TPlay::kSha256, true, wrongCa,
       "could not be verified with the CA File"},
  };
  for (const TExchangeCase& test : cases) {
    SCOPED_TRACE(test.name);
    TFakeServer fake({test.plugin, test.play, test.tls, &key});
    std::string error;
    EXPECT_FALSE(Connect(fake, test.security, error));
    EXPECT_TRUE(Has(error, test.why)) << error;
    const TFakeServer::TSeen& seen = fake.Seen();
    EXPECT_FALSE(Has(seen.received, kSecret));
    EXPECT_TRUE(seen.password.empty());
    // Nor does it ask whoever answers for a key.
    EXPECT_FALSE(seen.keyRequested);
  }
}

TEST(AuthPluginsTest, ClearTextAndDialogOnlyOverVerifiedTlsWhenAllowed) {
  ORV_REQUIRE_TESTDB_TLS();
  struct TCase {
    const char* name;
    TConnectionSecurity security;
    bool tls;
    bool signsIn;
  };
  const TCase cases[] = {
      {"verified and allowed", Security(TTlsMode::kVerifyIdentity, nullptr, true), true, true},
      {"verified, not allowed", Security(TTlsMode::kVerifyIdentity), true, false},
      {"allowed, TLS not verified", Security(TTlsMode::kRequired, nullptr, true), true, false},
      {"allowed, plain", Security(TTlsMode::kOff, nullptr, true), false, false},
  };
  for (const TPlay play : {TPlay::kClearText, TPlay::kDialog}) {
    for (const TCase& test : cases) {
      SCOPED_TRACE(std::string(play == TPlay::kDialog ? "dialog, " : "clear text, ") + test.name);
      TFakeServer fake({"mysql_native_password", play, test.tls});
      std::string error;
      EXPECT_EQ(Connect(fake, test.security, error), test.signsIn) << error;
      const TFakeServer::TSeen& seen = fake.Seen();
      EXPECT_EQ(seen.password, test.signsIn ? kSecret : "");
      EXPECT_EQ(Has(seen.received, kSecret), test.signsIn);
      if (!test.signsIn) {
        EXPECT_TRUE(Has(error, "only over a TLS connection")) << error;
      }
    }
  }
}

TEST(AuthPluginsTest, TlsAskedForIsNeverDroppedForAServerWithoutIt) {
  ORV_REQUIRE_TESTDB_TLS();
  for (const TTlsMode mode :
       {TTlsMode::kRequired, TTlsMode::kVerifyCa, TTlsMode::kVerifyIdentity}) {
    SCOPED_TRACE(std::string(TlsModeName(mode)));
    TFakeServer fake({"mysql_native_password", TPlay::kAcceptAnything, false});
    std::string error;
    EXPECT_FALSE(Connect(fake, Security(mode), error));
    EXPECT_TRUE(Has(error, "does not offer TLS")) << error;
    EXPECT_FALSE(Has(fake.Seen().received, kSecret));
  }
  // Preferred takes the plain connection such a server offers.
  TFakeServer fake({"mysql_native_password", TPlay::kAcceptAnything, false});
  std::string error;
  EXPECT_TRUE(Connect(fake, Security(TTlsMode::kPreferred), error)) << error;
}

}  // namespace
}  // namespace orv
