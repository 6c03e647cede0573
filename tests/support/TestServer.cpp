/*
 * Runs the real server on a thread of the test process and gives tests a browser's habits towards
 * it. The constructor prepares the home folder, loads the settings, binds, starts serving and
 * returns once a probe is answered; a failing step throws. The free functions share a table of
 * change tokens, one for each client: SignIn stores the token of the page it gets, and PostForm
 * and FollowLink add it to later requests. The table is guarded by a mutex, so clients may be used
 * from several threads.
 */
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "base/AppLog.h"
#include "base/Settings.h"
#include "pages/PageController.h"
#include "tests/support/TestFiles.h"
#include "web/HomeFolder.h"
#include "web/RequestEntry.h"
#include "web/SignInThrottle.h"

namespace orv::test {

TTestServer::TTestServer(const std::string& home, const std::string& appPath,
                         const std::vector<std::string>& renderers,
                         const std::function<void(THttpOptions&)>& adjust) {
  std::string error;
  if (!PrepareHomeFolder(home, SourceWww(), error)) throw std::runtime_error(error);
  // As the server program starts: the shipped renderer allowed, the
  // settings loaded, the set-up code announced while unconfigured.
  std::vector<std::string> allowed = {ShippedRenderer(SourceWww())};
  allowed.insert(allowed.end(), renderers.begin(), renderers.end());
  SetAllowedRenderers(allowed);
  TWebModule1 first(home);  // loads the process-wide settings of this home
  TWebModule1::SetProcessRequest(&ProcessRequest);
  TSignInThrottle::Instance().Clear();  // a new server remembers no failed sign-ins
  if (first.Settings().host.empty()) {
    std::ostringstream console;
    AnnounceSetupCode(home, false, console);
  }
  THttpOptions options;
  // Port 0 lets the system pick a free port. The number is known after Bind, which is why port_ is
  // read there, before the probes below need it.
  options.port = 0;
  options.appPath = appPath;
  options.wwwFolder = SourceWww();
  options.homeFolder = home;
  options.signedIn = [home](const std::string& id) { return IsSignedInSession(home, id); };
  // Runs after the defaults are set, so a test can override them; the server and the probe's
  // scheme are built from the result.
  if (adjust) adjust(options);
  // home is captured by copy because the handler runs long after the constructor's reference
  // argument may be gone.
  server_ = std::make_unique<THttpServer>(
      options, [home](TWebRequest& rq, TWebResponse& rs) { HandleWithThreadModule(home, rq, rs); });
  if (!server_->LoadCertificate(error)) throw std::runtime_error(error);
  if (!server_->Bind()) throw std::runtime_error("cannot bind a test port");
  port_ = server_->Port();
  thread_ = std::thread([this] { server_->Serve(); });
  // Wait until the server answers.
  const std::string scheme = options.tlsCert.empty() ? "http://" : "https://";
  // Up to 200 tries with 10 ms pauses. A response of any status ends the wait, even a 404, since
  // the result is false only when no response came back.
  for (int i = 0; i < 200; ++i) {
    httplib::Client probe(scheme + "127.0.0.1:" + std::to_string(port_));
    probe.enable_server_certificate_verification(false);
    if (probe.Get("/__ready__")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("test server did not start");
}

TTestServer::~TTestServer() {
  // Stop has to come before join, which waits for Serve to return.
  server_->Stop();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<httplib::Client> TTestServer::Client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_read_timeout(30, 0);
  return c;
}

namespace {

std::mutex gTokensMutex;
// Keyed by the client's address, so a token belongs to that one object and does not follow it
// through a move.
std::map<const httplib::Client*, std::string> gTokens;

}  // namespace

std::string PageToken(const std::string& body) {
  std::smatch m;
  // Expects exactly this order of attributes and lower-case hex digits; the first such field of
  // the page counts.
  if (std::regex_search(
          body, m, std::regex("<input type=\"hidden\" name=\"csrftoken\" value=\"([0-9a-f]+)\"")))
    return m[1];
  return {};
}

std::string TokenOf(const httplib::Client& client) {
  std::lock_guard<std::mutex> hold(gTokensMutex);
  auto it = gTokens.find(&client);
  return it == gTokens.end() ? std::string() : it->second;
}

void SetToken(const httplib::Client& client, const std::string& token) {
  std::lock_guard<std::mutex> hold(gTokensMutex);
  gTokens[&client] = token;
}

std::string SetupCodeOf(const std::string& home) {
  const std::string log = ReadFile(home + "reports/" + kAppLogName);
  static const std::regex line("Set-up code: ([a-z0-9]+)");
  std::string code;
  // The log can hold several codes. A later match overwrites the earlier one, so the last code
  // written is returned.
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
       ++it)
    code = (*it)[1];
  return code;
}

httplib::Result FollowLink(httplib::Client& client, const std::string& pathAndQuery,
                           const httplib::Headers& headers) {
  const std::string token = TokenOf(client);
  std::string target = pathAndQuery;
  if (!token.empty()) {
    // With the token "ab", "/x" becomes "/x?csrftoken=ab" and "/x?id=1" becomes
    // "/x?id=1&csrftoken=ab".
    target += target.find('?') == std::string::npos ? '?' : '&';
    target += "csrftoken=";
    target += token;
  }
  return client.Get(target.c_str(), headers);
}

httplib::Result PostForm(httplib::Client& client, const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& fields,
                         const httplib::Headers& headers) {
  httplib::Params params;
  bool ownToken = false;
  for (const auto& [n, v] : fields) {
    params.emplace(n, v);
    // A csrftoken field counts even when its value is empty, so a test can send a wrong or blank
    // token without the stored one joining it.
    ownToken = ownToken || n == "csrftoken";
  }
  if (const std::string token = TokenOf(client); !ownToken && !token.empty())
    params.emplace("csrftoken", token);
  std::string body = httplib::detail::params_to_query_str(params);
  return client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
}

std::string SignIn(httplib::Client& client, const std::string& user, const std::string& password,
                   const std::string& path) {
  auto res =
      PostForm(client, path, {{"username", user}, {"userother", password}, {"login", "Login"}});
  if (!res) return {};
  std::string cookie = SetCookieOf(*res, "session");
  if (cookie.empty()) return {};
  // 8 is the length of "session=". For "session=ab12; Path=/" the semicolon is at 12, so 12 - 8 =
  // 4 characters give "ab12"; without a semicolon the count is huge and substr takes the rest.
  std::string id = cookie.substr(8, cookie.find(';') - 8);
  client.set_default_headers({{"Cookie", "session=" + id}});
  // Replaces the client's earlier token even when the page carries none; it is then empty, and
  // later requests go out without one.
  SetToken(client, PageToken(res->body));
  return id;
}

std::string SetCookieOf(const httplib::Response& res, const std::string& name) {
  size_t n = res.get_header_value_count("Set-Cookie");
  std::string found;
  for (size_t i = 0; i < n; ++i) {
    std::string v = res.get_header_value("Set-Cookie", i);
    // The "=" keeps "session" from matching "session2=...". The header is returned whole, name and
    // attributes included, as SignIn expects; among repeated cookies the last one wins.
    if (v.rfind(name + "=", 0) == 0) found = v;
  }
  return found;
}

}  // namespace orv::test
