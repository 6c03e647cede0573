// The HTTP server's limits over real sockets: byte ranges, the size and
// header count of a request head, slow and idle clients, connections per
// address, form bodies larger than the library's own limit, and the answer
// on a kept-alive connection. An unconfigured installation suffices: its
// administrator page is a generated page that echoes the posted host field.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tests/support/TestServer.h"

using namespace orv;
using namespace orv::test;
using Clock = std::chrono::steady_clock;

namespace {

// A raw client socket, for what a well-behaved client library never sends.
class TRawSocket {
 public:
  explicit TRawSocket(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TRawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  TRawSocket(const TRawSocket&) = delete;
  TRawSocket& operator=(const TRawSocket&) = delete;

  [[nodiscard]] bool Connected() const { return connected_; }
  bool Send(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // What arrives until the server closes or nothing comes for waitMs.
  std::string Receive(int waitMs = 5000) {
    std::string got;
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  [[nodiscard]] bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

int StatusOf(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : -1;
}

class HttpLimitsTest : public ::testing::Test {
 protected:
  void Start(const std::function<void(THttpOptions&)>& options = {}) {
    server_ = std::make_unique<TTestServer>(home_.Path(), "/", std::vector<std::string>{}, options);
  }
  std::string Head(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_->Port()) +
           "\r\n" + extra + "Connection: close\r\n\r\n";
  }
  TTestHome home_;
  std::unique_ptr<TTestServer> server_;
};

TEST_F(HttpLimitsTest, ManyRangesNeverMultiplyTheAnswer) {
  Start();
  const std::string script = ReadFile(SourceWww() + "scw.js");
  ASSERT_GT(script.size(), 100u);
  std::string many = "Range: bytes=0-0";
  for (int i = 1; i < 600; ++i) many += "," + std::to_string(i) + "-" + std::to_string(i + 50);
  many += "\r\n";
  struct Case {
    const char* name;
    std::string target;
    std::string range;
    int status;
    size_t length;  // of the body; 0: the generated page's, whatever it is
  } cases[] = {
      {"one range of a static file", "/scw.js", "Range: bytes=0-9\r\n", 206, 10},
      {"two ranges of a static file: the whole file", "/scw.js", "Range: bytes=0-9,20-29\r\n", 200,
       script.size()},
      {"hundreds of ranges of a static file", "/scw.js", many, 200, script.size()},
      {"a range of a generated page: the whole page", "/", "Range: bytes=0-9\r\n", 200, 0},
      {"hundreds of ranges of a generated page", "/", many, 200, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawSocket s(server_->Port());
    ASSERT_TRUE(s.Connected());
    ASSERT_TRUE(s.Send(Head(c.target, c.range)));
    const std::string answer = s.Receive();
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 300);
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer.find("multipart/byteranges"), std::string::npos);
    if (c.length > 0) {
      EXPECT_EQ(answer.size() - body - 4, c.length);
    }
    if (c.target == "/") {
      EXPECT_NE(answer.find("<title>Program Settings</title>"), std::string::npos);
    }
  }
}

TEST_F(HttpLimitsTest, AHeadOfTooManyHeadersOrBytesGets431) {
  Start();
  std::string hundred, more, large;
  for (int i = 0; i < 98; ++i) hundred += "X-" + std::to_string(i) + ": 1\r\n";
  // With Host and Connection: 100 header lines.
  more = hundred + "X-one-more: 1\r\n";
  for (int i = 0; i < 9; ++i)
    large += "X-big-" + std::to_string(i) + ": " + std::string(7900, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string extra;
    int status;
  } cases[] = {
      {"100 headers", hundred, 200},
      {"101 headers", more, 431},
      {"72 KB of headers", large, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawSocket s(server_->Port());
    ASSERT_TRUE(s.Send(Head("/login.css", c.extra)));
    const std::string answer = s.Receive();
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 200);
    if (c.status == 431) {
      EXPECT_TRUE(s.Closed());
    }
  }
  // Megabytes of headers are cut off at the limit, not gathered.
  TRawSocket flood(server_->Port());
  ASSERT_TRUE(flood.Send("GET / HTTP/1.1\r\nHost: x\r\n"));
  std::string answer;
  for (int i = 0; i < 400 && answer.empty(); ++i) {
    if (!flood.Send("X-" + std::to_string(i) + ": " + std::string(8000, 'b') + "\r\n")) break;
    answer = flood.Receive(1);
  }
  answer += flood.Receive();
  EXPECT_EQ(StatusOf(answer), 431);
}

TEST_F(HttpLimitsTest, SlowClientsNeitherBlockOthersNorStayForEver) {
  Start([](THttpOptions& o) {
    o.headDeadlineSeconds = 2;
    o.workerThreads = 2;
  });
  // More slow clients than workers, each sending a header line now and then.
  std::vector<std::unique_ptr<TRawSocket>> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<TRawSocket>(server_->Port()));
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n"));
  }
  // A silent one too: connected, nothing sent.
  TRawSocket silent(server_->Port());
  auto client = server_->Client();
  for (int i = 0; i < 5; ++i) {
    for (auto& s : slow) s->Send("X-Slow: " + std::to_string(i) + "\r\n");
    const Clock::time_point start = Clock::now();
    auto res = client->Get("/login.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << "request " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // The head's deadline ends them: 408 for a head begun, a silent close else.
  for (auto& s : slow) {
    const std::string answer = s->Receive(4000);
    EXPECT_EQ(StatusOf(answer), 408);
    EXPECT_TRUE(s->Closed());
  }
  EXPECT_EQ(silent.Receive(4000), "");
  EXPECT_TRUE(silent.Closed());
}

TEST_F(HttpLimitsTest, ABodySentAByteAtATimeEndsAtItsDeadline) {
  Start([](THttpOptions& o) { o.timeoutSeconds = 1; });  // the body's deadline: 2 s
  TRawSocket s(server_->Port());
  ASSERT_TRUE(
      s.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded"
             "\r\nContent-Length: 100\r\n\r\n"));
  const Clock::time_point start = Clock::now();
  std::string answer;
  while (!s.Closed() && Clock::now() - start < std::chrono::seconds(6)) {
    if (!s.Send("a")) break;
    answer += s.Receive(400);
  }
  EXPECT_TRUE(s.Closed());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
  EXPECT_NE(StatusOf(answer), 200);
}

TEST_F(HttpLimitsTest, ConnectionsPerAddressAreCapped) {
  Start([](THttpOptions& o) { o.maxConnectionsPerAddress = 4; });
  std::vector<std::unique_ptr<TRawSocket>> open;
  for (int i = 0; i < 4; ++i) open.push_back(std::make_unique<TRawSocket>(server_->Port()));
  // Let the server take them before the one too many.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TRawSocket tooMany(server_->Port());
  ASSERT_TRUE(tooMany.Connected());
  EXPECT_EQ(StatusOf(tooMany.Receive()), 503);
  EXPECT_TRUE(tooMany.Closed());
  // Once one goes, a new one is served.
  open.pop_back();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  TRawSocket next(server_->Port());
  ASSERT_TRUE(next.Send(Head("/login.css")));
  EXPECT_EQ(StatusOf(next.Receive()), 200);
}

// A trusted proxy carries the connections of many clients: the cap per
// address does not hold it back (the total does).
TEST_F(HttpLimitsTest, ATrustedProxyIsNotHeldToTheCapPerAddress) {
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted ? "a trusted proxy" : "a client");
    server_.reset();
    Start([trusted](THttpOptions& o) {
      o.maxConnectionsPerAddress = 2;
      std::string error;
      if (trusted) {
        EXPECT_TRUE(o.trustedProxies.Add("127.0.0.1/32", error));
      }
    });
    std::vector<std::unique_ptr<TRawSocket>> open;
    for (int i = 0; i < 5; ++i) {
      open.push_back(std::make_unique<TRawSocket>(server_->Port()));
      ASSERT_TRUE(open.back()->Connected());
      // Taken in this order, so the third and later are the ones beyond the cap.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int served = 0;
    for (auto& s : open)
      if (s->Send(Head("/login.css")) && StatusOf(s->Receive()) == 200) ++served;
    EXPECT_EQ(served, trusted ? 5 : 2);
  }
}

// Behind a proxy or a NAT every user has one address, and each browser
// opens several connections: the default cap lets such an office in.
TEST_F(HttpLimitsTest, ByDefaultManyBrowsersBehindOneAddressAreServed) {
  Start();
  constexpr int kConnections = 64;
  std::vector<std::unique_ptr<TRawSocket>> open;
  for (int i = 0; i < kConnections; ++i) {
    open.push_back(std::make_unique<TRawSocket>(server_->Port()));
    ASSERT_TRUE(open.back()->Connected());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int served = 0;
  for (auto& s : open) {
    ASSERT_TRUE(s->Send(Head("/login.css")));
    if (StatusOf(s->Receive()) == 200) ++served;
  }
  EXPECT_EQ(served, kConnections);
}

TEST_F(HttpLimitsTest, FormBodiesAreReadUpToTheirLimitAndOnlyFormsBecomeFields) {
  Start();
  auto client = server_->Client();
  // 100 KB of fields (the library's own decoder stops at 8 KiB).
  std::string body = "mysqlhost=posted.example";
  for (int i = 0; body.size() < 100000; ++i)
    body += "&field" + std::to_string(i) + "=" + std::string(90, 'v');
  auto form = client->Post("/", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_NE(form->body.find("name=\"mysqlhost\" value=\"posted.example\""), std::string::npos);

  for (const char* type : {"text/plain", "multipart/form-data; boundary=xyz"}) {
    SCOPED_TRACE(type);
    const std::string other =
        std::string(type).starts_with("multipart")
            ? "--xyz\r\nContent-Disposition: form-data; name=\"mysqlhost\"\r\n"
              "\r\nposted.example\r\n--xyz--\r\n"
            : "mysqlhost=posted.example";
    auto res = client->Post("/", other, type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.find("posted.example"), std::string::npos);
  }
  // Over 8 MiB: 413, and the server goes on.
  auto tooBig =
      client->Post("/", std::string((8u << 20) + 1, 'a'), "application/x-www-form-urlencoded");
  ASSERT_TRUE(tooBig);
  EXPECT_EQ(tooBig->status, 413);
  EXPECT_EQ(client->Get("/login.css")->status, 200);
}

TEST_F(HttpLimitsTest, AKeptAliveConnectionAnswersAgainWithoutAStall) {
  Start();
  httplib::Client client("127.0.0.1", server_->Port());
  client.set_keep_alive(true);
  ASSERT_TRUE(client.Get("/login.css"));
  // Each later answer on the same connection comes without waiting for the
  // client's acknowledgement of the one before (Nagle's 40 ms, every time);
  // the quickest of a few rounds tells that apart from a busy machine.
  for (const char* target : {"/", "/login.css"}) {  // a generated page, a static file
    SCOPED_TRACE(target);
    Clock::duration quickest = std::chrono::seconds(1);
    for (int i = 0; i < 8; ++i) {
      const Clock::time_point start = Clock::now();
      auto res = client.Get(target);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      quickest = std::min(quickest, Clock::now() - start);
    }
    EXPECT_LE(quickest, std::chrono::milliseconds(20));
  }
  // Generated pages are never kept by the browser; every answer keeps its referrer.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(page->get_header_value("Pragma"), "no-cache");
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "same-origin");
  auto file = client.Get("/login.css");
  EXPECT_EQ(file->get_header_value("Referrer-Policy"), "same-origin");
  EXPECT_FALSE(file->has_header("Pragma"));
}

}  // namespace
