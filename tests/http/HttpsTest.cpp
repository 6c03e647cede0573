// HTTPS and the reverse proxy in front, over real sockets: certificates made
// here with openssl, TLS versions, the certificate read again, Secure
// cookies and Strict-Transport-Security, the redirecting port, and the
// forwarded headers believed from a trusted proxy only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestServer.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::test;

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs openssl with these arguments, its output dropped; true when it succeeded.
bool Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"openssl"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A test CA and two certificates for 127.0.0.1 it signed (serials 1 and 2,
// each with its own key), the first in cert.pem and key.pem.
void MakeCertificates(const std::string& dir) {
  fs::create_directories(dir);
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  ASSERT_TRUE(
      Openssl(with(with({"req", "-x509"}, ec), {"-days", "2", "-subj", "/CN=Test CA", "-keyout",
                                                dir + "ca-key.pem", "-out", dir + "ca.pem"})));
  std::ofstream(dir + "ext.cnf") << "subjectAltName=IP:127.0.0.1\n";
  for (const char* serial : {"1", "2"}) {
    const std::string stem = dir + "server" + serial;
    ASSERT_TRUE(Openssl(with(with({"req"}, ec), {"-subj", "/CN=127.0.0.1", "-keyout",
                                                 stem + "-key.pem", "-out", stem + ".csr"})));
    ASSERT_TRUE(Openssl({"x509", "-req", "-in", stem + ".csr", "-CA", dir + "ca.pem", "-CAkey",
                         dir + "ca-key.pem", "-set_serial", serial, "-days", "2", "-extfile",
                         dir + "ext.cnf", "-out", stem + ".pem"}));
  }
  fs::copy_file(dir + "server1.pem", dir + "cert.pem");
  fs::copy_file(dir + "server1-key.pem", dir + "key.pem");
}

// A handshake with the server, the protocol pinned to [low, high] and the
// certificate verified against the CA; the serial of the certificate the
// server showed, or -1 when the handshake failed.
long HandshakeSerial(int port, const std::string& caFile, int low, int high) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // The client would take anything the protocol range allows: what is
  // refused, the server refuses.
  SSL_CTX_set_security_level(ctx, 0);
  SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
  SSL_CTX_set_min_proto_version(ctx, low);
  SSL_CTX_set_max_proto_version(ctx, high);
  SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  long serial = -1;
  BIO* bio = BIO_new_ssl_connect(ctx);
  BIO_set_conn_hostname(bio, ("127.0.0.1:" + std::to_string(port)).c_str());
  if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
    SSL* ssl = nullptr;
    BIO_get_ssl(bio, &ssl);
    if (X509* cert = SSL_get1_peer_certificate(ssl)) {
      serial = ASN1_INTEGER_get(X509_get_serialNumber(cert));
      X509_free(cert);
    }
  }
  BIO_free_all(bio);
  SSL_CTX_free(ctx);
  ERR_clear_error();
  return serial;
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeCertificates(tls_); }
  void Start(const std::function<void(THttpOptions&)>& adjust = {}) {
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", std::vector<std::string>{},
                                            [&](THttpOptions& o) {
                                              o.tlsCert = tls_ + "cert.pem";
                                              o.tlsKey = tls_ + "key.pem";
                                              if (adjust) adjust(o);
                                            });
  }
  std::unique_ptr<httplib::Client> Client() const {
    auto c =
        std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(server_->Port()));
    c->set_ca_cert_path((tls_ + "ca.pem").c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30, 0);
    return c;
  }
  std::string Log() const { return home_.ReadFile("reports/Orvandel.log"); }

  TTestHome home_;
  const std::string tls_ = home_.Path() + "tls/";
  std::unique_ptr<TTestServer> server_;
};

TEST_F(HttpsTest, OnlyTls12And13AreSpoken) {
  Start();
  const std::string ca = tls_ + "ca.pem";
  EXPECT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_2_VERSION, TLS1_2_VERSION), 1);
  EXPECT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_3_VERSION, TLS1_3_VERSION), 1);
  EXPECT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_VERSION, TLS1_1_VERSION), -1);
  // A plain-HTTP client gets no page from the HTTPS port.
  httplib::Client plain("127.0.0.1", server_->Port());
  plain.set_read_timeout(2, 0);
  auto res = plain.Get("/");
  EXPECT_TRUE(!res || res->status != 200);
  // The server goes on with its TLS clients.
  auto page = Client()->Get("/login.css");
  ASSERT_TRUE(page) << httplib::to_string(page.error());
  EXPECT_EQ(page->status, 200);
}

TEST_F(HttpsTest, ARenewedCertificateIsTheNextHandshakesAndABrokenOneLeavesTheOld) {
  Start();
  const std::string ca = tls_ + "ca.pem";
  ASSERT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_2_VERSION, TLS1_3_VERSION), 1);
  // Renewed in place, as a certificate tool does it.
  fs::copy_file(tls_ + "server2.pem", tls_ + "cert.pem", fs::copy_options::overwrite_existing);
  fs::copy_file(tls_ + "server2-key.pem", tls_ + "key.pem", fs::copy_options::overwrite_existing);
  std::string error;
  ASSERT_TRUE(server_->Server().LoadCertificate(error)) << error;
  EXPECT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_2_VERSION, TLS1_3_VERSION), 2);
  // A half-done renewal: the certificate without its key.
  fs::copy_file(tls_ + "server1.pem", tls_ + "cert.pem", fs::copy_options::overwrite_existing);
  EXPECT_FALSE(server_->Server().LoadCertificate(error));
  EXPECT_TRUE(Has(error, "is not the certificate's")) << error;
  EXPECT_EQ(HandshakeSerial(server_->Port(), ca, TLS1_2_VERSION, TLS1_3_VERSION), 2);
}

// A browser that speaks HTTPS, to this server or to a trusted proxy before
// it, gets Secure cookies and Strict-Transport-Security; one that speaks
// plain HTTP gets neither, whatever an untrusted peer claims.
TEST_F(HttpsTest, CookiesAreSecureAndAnswersKeepToHttpsWhenTheBrowserSpeaksHttps) {
  if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  home_.WriteSettings(TestDbSettings());
  const struct {
    const char* name;
    bool tls;
    const char* trusted;  // a trusted proxy range, or empty
    const char* proto;    // X-Forwarded-Proto sent, or empty
    bool secure;
  } cases[] = {
      {"plain HTTP", false, "", "", false},
      {"HTTPS", true, "", "", true},
      {"a trusted proxy's HTTPS", false, "127.0.0.1/32", "https", true},
      {"an untrusted peer's claim", false, "", "https", false},
      {"a trusted proxy's HTTP", false, "127.0.0.1/32", "http", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", std::vector<std::string>{},
                                            [&](THttpOptions& o) {
                                              if (c.tls) {
                                                o.tlsCert = tls_ + "cert.pem";
                                                o.tlsKey = tls_ + "key.pem";
                                              }
                                              std::string error;
                                              if (*c.trusted != '\0') {
                                                ASSERT_TRUE(o.trustedProxies.Add(c.trusted, error));
                                              }
                                            });
    auto client = c.tls ? Client() : server_->Client();
    httplib::Headers headers;
    if (*c.proto != '\0') headers.emplace("X-Forwarded-Proto", c.proto);
    auto res = PostForm(*client, "/",
                        {{"username", "root"}, {"userother", "orvandel-root"}, {"login", "Login"}},
                        headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    const std::string session = SetCookieOf(*res, "session");
    ASSERT_FALSE(session.empty()) << res->body.substr(0, 2000);
    EXPECT_EQ(Has(session, "; Secure"), c.secure) << session;
    EXPECT_EQ(res->get_header_value("Strict-Transport-Security"),
              c.secure ? "max-age=31536000" : "");
    // Static files too.
    auto css = client->Get("/login.css", headers);
    ASSERT_TRUE(css);
    EXPECT_EQ(css->has_header("Strict-Transport-Security"), c.secure);
  }
}

TEST(HttpsRedirectTest, ThePlainPortSendsTheSameAddressOverHttps) {
  const struct {
    const char* host;
    const char* target;
    const char* publicUrl;
    int status;
    const char* location;
  } cases[] = {
      {"reports.example.com", "/reports/?view=1", "", 301,
       "https://reports.example.com:8443/reports/?view=1"},
      {"reports.example.com:80", "/", "", 301, "https://reports.example.com:8443/"},
      {"[2001:db8::1]:80", "/x", "", 301, "https://[2001:db8::1]:8443/x"},
      {"reports.example.com", "/a", "https://public.example.com/reports/", 301,
       "https://public.example.com/a"},
      {"evil\"host", "/", "", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + c.target);
    THttpOptions options;
    options.port = 0;
    options.redirectToPort = 8443;
    std::string error;
    if (*c.publicUrl != '\0') {
      ASSERT_TRUE(ParsePublicUrl(c.publicUrl, options.publicUrl, error));
    }
    THttpServer server(options, [](TWebRequest&, TWebResponse&) { FAIL() << "not redirected"; });
    ASSERT_TRUE(server.Bind());
    std::thread serving([&] { server.Serve(); });
    httplib::Client client("127.0.0.1", server.Port());
    auto res = client.Get(c.target, {{"Host", c.host}});
    server.Stop();
    serving.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->get_header_value("Location"), c.location);
  }
}

// Who a request is from: a trusted proxy's X-Forwarded-For names the client
// (the log and the throttle see it), an untrusted peer's is ignored, and a
// forwarded request never passes for one made on the server itself.
class TrustedProxyTest : public ::testing::Test {
 protected:
  void Start(const char* trusted) {
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", std::vector<std::string>{},
                                            [&](THttpOptions& o) {
                                              std::string error;
                                              if (*trusted != '\0') {
                                                ASSERT_TRUE(o.trustedProxies.Add(trusted, error));
                                              }
                                            });
  }
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
};

TEST_F(TrustedProxyTest, TheLogNamesTheForwardedClientOfATrustedProxyOnly) {
  if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  home_.WriteSettings(TestDbSettings());
  const struct {
    const char* trusted;
    const char* user;
    const char* logged;
  } cases[] = {
      {"127.0.0.0/8", "ghost1", "user \"ghost1\" from 198.51.100.7"},
      {"", "ghost2", "user \"ghost2\" from 127.0.0.1"},
      {"10.0.0.0/8", "ghost3", "user \"ghost3\" from 127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("trusted: ") + c.trusted);
    server_.reset();
    Start(c.trusted);
    auto client = server_->Client();
    auto res =
        PostForm(*client, "/", {{"username", c.user}, {"userother", "x"}, {"login", "Login"}},
                 {{"X-Forwarded-For", "203.0.113.1, 198.51.100.7"}});
    ASSERT_TRUE(res);
    const std::string log = home_.ReadFile("reports/Orvandel.log");
    EXPECT_TRUE(Has(log, c.logged)) << log;
  }
}

TEST_F(TrustedProxyTest, AForwardedRequestIsNeverTakenAsMadeOnTheServer) {
  // Unconfigured: the set-up pages answer only requests made on the server.
  Start("127.0.0.1/32");
  const struct {
    const char* header;
    const char* value;
    bool refused;
  } cases[] = {
      {"", "", false},
      {"X-Forwarded-For", "127.0.0.1", true},
      {"X-Forwarded-For", "198.51.100.7", true},
      {"Forwarded", "for=127.0.0.1", true},
      {"X-Real-IP", "127.0.0.1", true},
  };
  auto client = server_->Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    httplib::Headers headers;
    if (*c.header != '\0') headers.emplace(c.header, c.value);
    auto res = client->Get("/", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(Has(res->body, "is set only from the server itself"), c.refused)
        << res->body.substr(0, 1500);
  }
}

}  // namespace
