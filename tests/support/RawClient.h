// Test helper: a raw HTTP connection to a loopback port that sends one GET
// and can be closed, or half-closed, at any moment — what a browser that
// leaves, or a client that has said all it will, does to the server.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace orv::test {

class TRawClient {
 public:
  TRawClient(int port, const std::string& target, const std::string& cookie) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Send(target, cookie);
  }
  // Sends another GET on the connection (the first one kept alive).
  void Send(const std::string& target, const std::string& cookie) {
    const std::string request = "GET " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                                "\r\nCookie: " + cookie + "\r\n\r\n";
    EXPECT_EQ(::send(fd_, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  ~TRawClient() { Close(); }
  TRawClient(const TRawClient&) = delete;
  TRawClient& operator=(const TRawClient&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Ends the sending side only, as a client that has said all it will.
  void ShutDownSending() { ::shutdown(fd_, SHUT_WR); }
  // Everything the server sends until it closes (or timeoutSeconds pass).
  std::string ReadAll(int timeoutSeconds) {
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string text;
    char chunk[16384];
    for (ssize_t n; (n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, n);
    return text;
  }
  // What arrives first, within timeoutSeconds (a short answer whole); the
  // connection stays open.
  std::string ReadSome(int timeoutSeconds) {
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : std::string();
  }

 private:
  int port_ = 0;
  int fd_ = -1;
};

}  // namespace orv::test
