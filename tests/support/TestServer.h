// Test helpers: the real server started on a free loopback port in this
// process, answered by the real request entry, and a client for it.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestHome.h"
#include "web/HttpServer.h"

namespace orv::test {

// Starts the server on 127.0.0.1 and a free port; stops it on destruction.
class TTestServer {
 public:
  explicit TTestServer(const std::string& home, const std::string& appPath = "/");
  ~TTestServer();
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::unique_ptr<httplib::Client> Client() const;

 private:
  std::unique_ptr<THttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Sends a form as a POST; the body is url-encoded from name/value pairs.
httplib::Result PostForm(httplib::Client& client, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const httplib::Headers& headers = {});

// Signs in through the sign-in page; on success the client sends the session
// cookie with every later request. Returns the session id, or empty.
std::string SignIn(httplib::Client& client, const std::string& user, const std::string& password,
                   const std::string& path = "/");

// The value of the Set-Cookie header for one cookie name, or empty.
[[nodiscard]] std::string SetCookieOf(const httplib::Response& res, const std::string& name);

}  // namespace orv::test
