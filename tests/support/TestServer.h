// Test helpers: the real server started on a free loopback port in this
// process, answered by the real request entry, and a client for it.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestHome.h"
#include "web/HttpServer.h"

namespace orv::test {

// Starts the server on 127.0.0.1 and a free port; stops it on destruction.
// As the server program, it allows the shipped PDF renderer, and renderers
// (as "--renderer" would); options adjusts the HTTP limits.
class TTestServer {
 public:
  explicit TTestServer(const std::string& home, const std::string& appPath = "/",
                       const std::vector<std::string>& renderers = {},
                       const std::function<void(THttpOptions&)>& options = {});
  ~TTestServer();
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] std::unique_ptr<httplib::Client> Client() const;
  [[nodiscard]] THttpServer& Server() { return *server_; }

 private:
  std::unique_ptr<THttpServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// Sends a form as a POST; the body is url-encoded from name/value pairs. As a
// browser's form of a page does, it carries the change token the client last
// took from a page (SignIn), unless the fields name "csrftoken" themselves.
httplib::Result PostForm(httplib::Client& client, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const httplib::Headers& headers = {});

// Follows a link of a page that changes something: a GET of pathAndQuery with
// the client's change token added as the link's last query item.
httplib::Result FollowLink(httplib::Client& client, const std::string& pathAndQuery,
                           const httplib::Headers& headers = {});

// Signs in through the sign-in page; on success the client sends the session
// cookie with every later request and keeps the change token of the page it
// got. Returns the session id, or empty.
std::string SignIn(httplib::Client& client, const std::string& user, const std::string& password,
                   const std::string& path = "/");

// The change token a page carries (its forms' hidden "csrftoken"), or empty.
[[nodiscard]] std::string PageToken(const std::string& body);
// The change token the client took from its last page, or empty; and setting it.
[[nodiscard]] std::string TokenOf(const httplib::Client& client);
void SetToken(const httplib::Client& client, const std::string& token);

// The set-up code the server announced in the installation's log, or empty.
[[nodiscard]] std::string SetupCodeOf(const std::string& home);

// The value of the Set-Cookie header for one cookie name, or empty.
[[nodiscard]] std::string SetCookieOf(const httplib::Response& res, const std::string& name);

}  // namespace orv::test
