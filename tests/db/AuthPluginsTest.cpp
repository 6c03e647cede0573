// A MySQL server in the place of the real one (a changed host setting, a
// fake on the network) asks the client for the password in clear text: the
// connection refuses, and the password never leaves the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>

#include "db/DBAccess.h"

namespace orv {
namespace {

constexpr const char* kSecret = "the-Secret-pa55word";

std::string Packet(unsigned char sequence, const std::string& payload) {
  std::string p;
  p += static_cast<char>(payload.size() & 0xFF);
  p += static_cast<char>((payload.size() >> 8) & 0xFF);
  p += static_cast<char>((payload.size() >> 16) & 0xFF);
  p += static_cast<char>(sequence);
  return p + payload;
}

// A server's greeting naming the authentication plugin it starts with.
std::string Greeting(const std::string& plugin) {
  std::string g;
  g += '\x0a';
  g += std::string("5.5.5-10.11.6-MariaDB") + '\0';
  g += std::string("\x01\x00\x00\x00", 4);  // connection id
  g += "abcdefgh";                          // scramble, first part
  g += '\0';
  g += std::string("\x0f\xa2", 2);  // protocol 4.1, secure connection, transactions...
  g += '\x08';                      // latin1
  g += std::string("\x02\x00", 2);  // status
  g += std::string("\x0a\x00", 2);  // multi results, plugin auth
  g += '\x15';                      // scramble length
  g += std::string(10, '\0');
  g += std::string("ijklmnopqrst") + '\0';
  g += plugin + '\0';
  return g;
}

// Greets with a plugin, then, whatever the client answers, asks it to switch
// to clear text.
class TFakeServer {
 public:
  explicit TFakeServer(std::string plugin) : plugin_(std::move(plugin)) {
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
  // Everything the client sent; valid once the client has given up.
  [[nodiscard]] const std::string& Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  // Reads what the client sends until it pauses or closes.
  void ReadSome(int fd) {
    char buffer[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1500) <= 0) return;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received_.append(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buffer) return;
    }
  }
  void Serve() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    const std::string greeting = Packet(0, Greeting(plugin_));
    ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    ReadSome(fd);
    // Whatever the client answered: switch to clear text.
    const std::string sw = Packet(
        2, std::string("\xfe") + "mysql_clear_password" + '\0' + "abcdefghijklmnopqrst" + '\0');
    ::send(fd, sw.data(), sw.size(), MSG_NOSIGNAL);
    ReadSome(fd);
    ::close(fd);
  }

  std::string plugin_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string received_;
};

TEST(AuthPluginsTest, APasswordIsNeverSentInClearText) {
  for (const char* plugin : {"mysql_clear_password", "mysql_native_password", "dialog"}) {
    SCOPED_TRACE(plugin);
    TFakeServer fake(plugin);
    TDBConnection connection;
    connection.Configure("", "someone", kSecret, "127.0.0.1", fake.Port(), "mysql-5");
    EXPECT_FALSE(connection.Connect());
    EXPECT_FALSE(connection.Status().detail().empty());
    const std::string& sent = fake.Received();
    EXPECT_EQ(sent.find(kSecret), std::string::npos) << connection.Status().detail();
    // A server that starts with an allowed plugin gets the client's answer,
    // but not the password it then asks for.
    if (std::string(plugin) == "mysql_native_password") {
      EXPECT_NE(sent.find("someone"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orv
