// A flood of slow connections from many addresses against a signed-in user,
// over real sockets: 40 loopback addresses (127.0.0.10 to 127.0.0.49) each
// holding 32 connections that send a request head a line at a time and
// never finish it, more than the server's total. The server closes the
// oldest of them to make room, so the user's requests are answered all the
// while, and each flooding address keeps getting new connections too.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestServer.h"

using namespace orv;
using namespace orv::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAddresses = 40;
constexpr int kPerAddress = 32;

// Connections that start a request and never end its head, from one source
// address each; a connection the server closes is opened again at once.
class TFlood {
 public:
  explicit TFlood(int port) : port_(port) {}
  ~TFlood() { Stop(); }

  void Start() {
    for (int a = 0; a < kAddresses; ++a)
      for (int i = 0; i < kPerAddress; ++i) sockets_.push_back({a, Open(a)});
    held_ = Count();
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    for (auto& s : sockets_)
      if (s.fd >= 0) ::close(s.fd);
    sockets_.clear();
  }
  [[nodiscard]] long Reopened() const { return reopened_.load(); }
  // The connections open after the flood's last pass: the sockets are its
  // thread's while it runs.
  [[nodiscard]] int Held() const { return held_.load(); }

 private:
  struct TSocket {
    int address;
    int fd;
  };

  int Count() const {
    int open = 0;
    for (const auto& s : sockets_) open += s.fd >= 0;
    return open;
  }

  int Open(int address) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 10 + static_cast<uint32_t>(address));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void Run() {
    int line = 0;
    while (running_) {
      // Each connection goes on with its head: a header line now and then.
      std::vector<pollfd> fds;
      for (const auto& s : sockets_) fds.push_back({s.fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 200);
      const std::string text = line++ == 0 ? std::string("GET / HTTP/1.1\r\nHost: flood\r\n")
                                           : "X-Slow-" + std::to_string(line) + ": 1\r\n";
      for (size_t i = 0; i < sockets_.size(); ++i) {
        TSocket& s = sockets_[i];
        bool closed = s.fd < 0;
        // Anything from the server (a refusal, a time-out, the close) ends it.
        if (!closed && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) closed = true;
        if (!closed && ::send(s.fd, text.data(), text.size(), MSG_NOSIGNAL) < 0 &&
            errno != EAGAIN && errno != ENOTCONN)
          closed = true;
        if (!closed) continue;
        if (s.fd >= 0) ::close(s.fd);
        s.fd = Open(s.address);
        if (s.fd >= 0) {
          ++reopened_;
          // The new one starts its head at once.
          const std::string start = "GET / HTTP/1.1\r\nHost: flood\r\n";
          (void)::send(s.fd, start.data(), start.size(), MSG_NOSIGNAL);
        }
      }
      held_ = Count();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }

  int port_;
  std::vector<TSocket> sockets_;
  std::thread thread_;
  std::atomic<bool> running_{true};
  std::atomic<long> reopened_{0};
  std::atomic<int> held_{0};
};

TEST(ConnectionFloodTest, SignedInUsersAreServedThroughAFloodFromManyAddresses) {
  if (TestDbPort() == 0) GTEST_SKIP() << "ORVANDEL_TESTDB_PORT not set (run scripts/test)";
  // The flood's sockets and the server's, in this one process.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t needed = 2 * kAddresses * kPerAddress + 512;
  if (limit.rlim_cur < needed) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  ASSERT_GE(limit.rlim_cur, needed) << "the open-file limit is too low for the flood";

  TTestHome home;
  home.WriteSettings(TestDbSettings());
  // Fewer connections in all than the flood holds; the head's deadline is
  // longer than the flood, so only making room lets the user in.
  TTestServer server(home.Path(), "/", {}, [](THttpOptions& o) {
    o.maxConnections = 512;
    o.headDeadlineSeconds = 30;
  });
  auto signedIn = server.Client();
  const std::string session = SignIn(*signedIn, kRootUser, kRootPassword);
  ASSERT_FALSE(session.empty());

  TFlood flood(server.Port());
  flood.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  int answered = 0, refused = 0;
  Clock::duration slowest{};
  const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  for (int i = 0; Clock::now() < end; ++i) {
    // A new connection each time, as a browser's new tab would open, and
    // now and then the kept-alive one.
    std::unique_ptr<httplib::Client> fresh = server.Client();
    fresh->set_default_headers({{"Cookie", "session=" + session}});
    httplib::Client& client = i % 3 == 2 ? *signedIn : *fresh;
    const Clock::time_point start = Clock::now();
    auto res = client.Get("/");
    // An idle kept-alive connection is among what the server may close to
    // make room; a browser then asks again on a new one, and so does this.
    if (!res && &client == signedIn.get()) res = client.Get("/");
    slowest = std::max(slowest, Clock::now() - start);
    if (res && res->status == 200 &&
        res->body.find("<title>Orvandel Login Page</title>") == std::string::npos)
      ++answered;
    else
      ++refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const long reopened = flood.Reopened();
  const int open = flood.Held();
  flood.Stop();

  EXPECT_EQ(refused, 0) << answered << " answered";
  EXPECT_GE(answered, 20);
  EXPECT_LT(slowest, std::chrono::seconds(5));
  // Room was made by closing flooding connections, and every address kept
  // getting new ones.
  EXPECT_GT(reopened, 0);
  EXPECT_GT(open, kAddresses * kPerAddress / 2);
}

}  // namespace
