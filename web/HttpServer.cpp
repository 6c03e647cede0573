#include "web/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/AppLog.h"
#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Metrics.h"
#include "base/SessionKeys.h"
#include "base/Settings.h"
#include "pagekit/StaticFiles.h"
#include "web/BodyEncoding.h"

namespace fs = std::filesystem;

namespace orv {

std::string InternalErrorPage() {
  return "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n<head>\n"
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\"/>\n"
         "<title>Server Error</title>\n</head>\n<body>\n<b>Server Error</b><br/>\n"
         "The request could not be completed. The error has been logged.\n</body>\n</html>";
}

std::string ContentTypeOf(const std::string& fileName) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".css", "text/css; charset=UTF-8"},
      {".js", "application/javascript; charset=UTF-8"},
      {".png", "image/png"},
      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".bmp", "image/bmp"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".html", "text/html; charset=UTF-8"},
      {".htm", "text/html; charset=UTF-8"},
      {".txt", "text/plain; charset=UTF-8"},
      {".pdf", "application/pdf"},
      {".xml", "text/xml"},
  };
  for (const auto& [ext, type] : kTypes)
    if (EndsText(fileName, ext)) return type;
  return "application/octet-stream";
}

void ScanRequestHead(std::string_view text, size_t maxBytes, int maxHeaders, THeadScan& scan) {
  for (size_t i = scan.scanned; i < text.size() && scan.state == THeadScan::State::kIncomplete;
       ++i) {
    scan.scanned = i + 1;
    if (text[i] != '\n') {
      if (scan.scanned > maxBytes) scan.state = THeadScan::State::kTooLarge;
      continue;
    }
    size_t length = i - scan.lineStart;
    if (length > 0 && text[i - 1] == '\r') --length;
    scan.lineStart = i + 1;
    if (length == 0 && scan.lines > 0) {
      scan.state = THeadScan::State::kComplete;
      scan.end = i + 1;
    } else if (++scan.lines - 1 > maxHeaders || scan.scanned > maxBytes) {
      scan.state = THeadScan::State::kTooLarge;
    }
  }
}

int DefaultMaxConnections(size_t maxHeadBytes) {
  // Files, database connections, the renderer's pipes and the log.
  constexpr long kReserve = 256;
  rlimit limit{};
  long descriptors = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    descriptors = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 24));
  else if (limit.rlim_cur == RLIM_INFINITY)
    descriptors = 1 << 24;
  // A waiting connection's head may take twice its limit while it grows.
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  long memory = descriptors;
  if (pages > 0 && pageSize > 0)
    memory = static_cast<long>(static_cast<double>(pages) * static_cast<double>(pageSize) / 4 /
                               (2.0 * static_cast<double>(std::max<size_t>(maxHeadBytes, 4096))));
  return static_cast<int>(std::clamp(std::min(descriptors - kReserve, memory), 64L, 1L << 20));
}

namespace {

using Clock = std::chrono::steady_clock;

// Generated answers smaller than this go as they are: they fit a packet or
// two, and compressing them would only cost time.
constexpr size_t kMinCompressBytes = 1024;
// Static files up to this size are kept compressed, up to the total.
constexpr size_t kMaxKeptFileBytes = size_t{2} << 20;
constexpr size_t kMaxKeptBytes = size_t{32} << 20;
// A streamed page goes out when this much has gathered, or this long after
// the last piece went.
constexpr size_t kStreamPieceBytes = size_t{64} << 10;
constexpr auto kStreamPieceTime = std::chrono::milliseconds(50);

// The monotonic clock at the kernel's tick (a few milliseconds): enough for
// kStreamPieceTime, and asked for at every piece of a page, where the precise
// clock's reading is a cost of its own.
std::chrono::nanoseconds CoarseNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Set by a handler of this thread's request when the connection cannot carry
// another request (its body was not read to its end).
thread_local bool tCloseAfterAnswer = false;

struct TConnection;
// The connection whose request this worker thread answers.
thread_local TConnection* tConnection = nullptr;

// The library's request processing (parsing, routing, writing the answer),
// run on a stream of ours: the library's own accept loop and connection
// handling are not used.
class TLibServer : public httplib::Server {
 public:
  bool Process(httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
               const std::function<void(httplib::Request&)>& setup) {
    return process_request(stream, closeConnection, connectionClosed, setup);
  }
  // The library writes a streamed body only while it takes itself for
  // listening (its own socket set); ours stands in for it.
  void Listening(int fd) { svr_sock_ = fd; }
};

// One client connection. In the waiting thread it gathers the request head
// in buffer; a worker then reads the rest through TConnectionStream.
struct TConnection {
  int fd = -1;
  std::string remoteAddr;
  int remotePort = 0;
  std::string localAddr;
  int localPort = 0;
  std::string buffer;  // received and not yet consumed, from offset 0
  THeadScan scan;
  bool receiving = false;      // the current request's first byte has arrived
  Clock::time_point deadline;  // for the head, or for the next request's first byte
  int requests = 0;
  bool counted = false;      // in the connections per address
  bool doneSending = false;  // the client shut down its sending side
  // Answered by the waiting thread and shut for writing: what the client
  // still sends is read and dropped until it closes or the deadline passes,
  // so that closing does not reset the connection before it read the answer.
  bool closing = false;
  // Its place in the waiting thread's order of arrival.
  std::list<int>::iterator place;
  // The request a worker answers: its coding, and whether the connection
  // ends with the answer (the last request allowed, or asked by the client).
  TContentCoding coding = TContentCoding::kIdentity;
  bool lastRequest = false;
  bool canStream = false;  // an HTTP/1.1 request other than HEAD
  // HTTPS: the connection's TLS state, and whether its handshake is done.
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool waitsForRoom = false;  // the handshake waits to write (EPOLLOUT)
  short sslWants = POLLIN;    // what TLS waits for after an "again"

  ~TConnection() {
    if (ssl != nullptr) {
      if (handshaken) (void)SSL_shutdown(ssl);  // best effort: the socket does not block
      SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
  }
};

// A read or a write of a connection, through TLS when it has it, as recv and
// send answer: bytes, 0 at the end, or -1 with errno (EAGAIN: try again when
// the socket is ready for sslWants).
ssize_t TlsAnswer(TConnection& c, int r) {
  switch (SSL_get_error(c.ssl, r)) {
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
      c.sslWants = POLLIN;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      c.sslWants = POLLOUT;
      errno = EAGAIN;
      return -1;
    default:
      errno = ECONNRESET;
      return -1;
  }
}
ssize_t ConnectionRecv(TConnection& c, char* ptr, size_t size) {
  if (c.ssl == nullptr) return ::recv(c.fd, ptr, size, 0);
  ERR_clear_error();
  const int r = SSL_read(c.ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
  return r > 0 ? r : TlsAnswer(c, r);
}
ssize_t ConnectionSend(TConnection& c, const char* ptr, size_t size) {
  if (c.ssl == nullptr) return ::send(c.fd, ptr, size, MSG_NOSIGNAL);
  ERR_clear_error();
  const int r = SSL_write(c.ssl, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
  return r > 0 ? r : TlsAnswer(c, r);
}

// Waits for fd to become ready for events; false on time-out or error.
bool WaitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The library's view of a connection: the buffered head first, then the
// socket. Each read and write waits at most the time-out; all the reads of
// one request (its body) end by a deadline of twice the time-out, so a client
// that sends its body a byte at a time holds a worker for a bounded time.
class TConnectionStream : public httplib::Stream {
 public:
  TConnectionStream(TConnection& c, int timeoutSeconds)
      : c_(c),
        timeoutMs_(timeoutSeconds * 1000),
        readDeadline_(Clock::now() + std::chrono::seconds(2 * timeoutSeconds)) {}

  bool is_readable() const override {
    return offset_ < c_.buffer.size() || (c_.ssl != nullptr && SSL_pending(c_.ssl) > 0) ||
           WaitFor(c_.fd, POLLIN, timeoutMs_);
  }
  bool is_writable() const override { return WaitFor(c_.fd, POLLOUT, timeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < c_.buffer.size()) {
      const size_t n = std::min(size, c_.buffer.size() - offset_);
      std::copy_n(c_.buffer.data() + offset_, n, ptr);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      c_.sslWants = POLLIN;
      const ssize_t n = ConnectionRecv(c_, ptr, size);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(readDeadline_ - Clock::now());
      if (left.count() <= 0) return -1;
      if (!WaitFor(c_.fd, c_.sslWants, std::min<int>(timeoutMs_, static_cast<int>(left.count()))))
        return -1;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (discard_) return static_cast<ssize_t>(size);
    size_t done = 0;
    while (done < size) {
      c_.sslWants = POLLOUT;
      const ssize_t n = ConnectionSend(c_, ptr + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
          WaitFor(c_.fd, c_.sslWants, timeoutMs_))
        continue;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remoteAddr;
    port = c_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.localAddr;
    port = c_.localPort;
  }
  socket_t socket() const override { return c_.fd; }

  // Drops what the request consumed of the buffer; what is left belongs to
  // the next request (a pipelining client).
  void Consume() {
    c_.buffer.erase(0, offset_);
    offset_ = 0;
  }

  // The answer has been written by the server itself (a streamed page): what
  // the library writes after it goes nowhere.
  void DiscardLaterWrites() { discard_ = true; }

 private:
  bool discard_ = false;
  TConnection& c_;
  int timeoutMs_;
  Clock::time_point readDeadline_;
  size_t offset_ = 0;
};

// The stream of the request this worker thread answers.
thread_local TConnectionStream* tStream = nullptr;

void AddressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

// An answer's body and its type. The library's set_content copies the body;
// this moves it.
void SetBody(httplib::Response& res, std::string body, const std::string& type) {
  res.body = std::move(body);
  res.set_header("Content-Type", type);
}

void SetOption(int fd, int level, int name, int value) {
  ::setsockopt(fd, level, name, &value, sizeof value);
}

// A short answer written by the waiting thread itself, after which the
// connection only closes: it never reaches a worker.
void AnswerAndShutDown(TConnection& c, int status, const char* reason, const char* text) {
  const std::string body = std::string(text) + "\n";
  std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n";
  for (const TAnswerHeader& header : AnswerHeaders())
    answer.append(header.name).append(": ").append(header.value).append("\r\n");
  answer += "\r\n" + body;
  // Best effort on a non-blocking socket: a client that does not read gets less.
  [[maybe_unused]] ssize_t sent = ConnectionSend(c, answer.data(), answer.size());
  if (c.ssl != nullptr && c.handshaken) (void)SSL_shutdown(c.ssl);
  ::shutdown(c.fd, SHUT_WR);
}

// The address a connection counts against for the cap per address: the
// peer's. (A proxy this server trusts names its client only in the request
// head, which the cap at accepting cannot wait for.)
const std::string& ClientAddressOf(const TConnection& c) { return c.remoteAddr; }

const char* ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// An HTTP date as IMF-fixdate writes it (what browsers send back).
bool ParseHttpDate(std::string_view text, std::time_t& t) {
  std::tm tm{};
  const std::string copy(text);
  const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return false;
  t = ::timegm(&tm);
  return true;
}

void CompressBody(httplib::Response& res, TContentCoding coding) {
  if (coding == TContentCoding::kIdentity || res.body.size() < kMinCompressBytes ||
      res.has_header("Content-Encoding") ||
      !IsCompressibleType(res.get_header_value("Content-Type")))
    return;
  std::string coded;
  if (!EncodeBody(coding, TCompression::kFast, res.body, coded)) return;
  res.body = std::move(coded);
  res.set_header("Content-Encoding", std::string(CodingName(coding)));
  res.set_header("Vary", "Accept-Encoding");
}

}  // namespace

std::string EntityTag(std::uint64_t size, std::int64_t modifiedNs, std::string_view coding) {
  char tag[80];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx%s%.*s\"", static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(modifiedNs), coding.empty() ? "" : "-",
                static_cast<int>(coding.size()), coding.data());
  return tag;
}

bool IsCurrentCopy(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                   std::string_view tag, std::time_t modified) {
  if (!ifNoneMatch.empty()) {
    // Weak comparison: W/ does not count; "*" matches any current file.
    while (!ifNoneMatch.empty()) {
      const size_t comma = ifNoneMatch.find(',');
      std::string_view item = ifNoneMatch.substr(0, comma);
      ifNoneMatch =
          comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      if (item.starts_with("W/")) item.remove_prefix(2);
      if (item == "*" || item == tag) return true;
    }
    return false;  // If-Modified-Since counts only without If-None-Match
  }
  std::time_t since = 0;
  return !ifModifiedSince.empty() && ParseHttpDate(ifModifiedSince, since) && modified <= since;
}

struct THttpServer::Impl {
  THttpOptions options;
  TRequestHandler handler;
  TLibServer lib;
  int listenFd = -1;
  int port = 0;
  std::string urlFolder;  // the application path up to its last "/"

  // HTTPS: what new connections are made with; replaced by LoadCertificate.
  std::mutex tlsMutex;
  std::shared_ptr<SSL_CTX> tls;

  std::atomic<bool> stopping{false};
  std::atomic<bool> serving{false};
  std::atomic<int> graceSeconds{-1};  // of the stop asked for
  // Workers not yet ended; the stop waits for them.
  std::mutex workersMutex;
  std::condition_variable workersEnded;
  int workersLeft = 0;
  int wakeFd = -1;  // eventfd: connections handed back, or stop

  // Connections per remote address, waiting or being answered.
  std::mutex countsMutex;
  std::unordered_map<std::string, int> perAddress;
  int total = 0;

  // The workers' queue, and the connections they hand back.
  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::deque<std::unique_ptr<TConnection>> jobs;
  std::vector<std::unique_ptr<TConnection>> handedBack;

  // Connections whose request is being answered, watched for the client
  // going away: a long run of a client that left is stopped.
  struct TWatch {
    std::uint64_t id;
    int fd;
    TCancelFlag* flag;
    bool mayProbe;             // an HTTP/1.1 client, which reads interim answers
    bool doneSending = false;  // the client shut down its side of the connection
  };
  std::mutex watchMutex;
  std::condition_variable watchReady;
  std::vector<TWatch> watches;
  std::uint64_t lastWatch = 0;
  bool watching = true;  // until the workers have finished

  ~Impl() {
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  void Forget(TConnection& c) {
    if (!c.counted) return;
    c.counted = false;
    std::lock_guard<std::mutex> hold(countsMutex);
    const std::string& address = ClientAddressOf(c);
    if (--perAddress[address] <= 0) perAddress.erase(address);
    --total;
  }
  void Close(std::unique_ptr<TConnection> c) {
    if (c) Forget(*c);
  }

  // ---- clients that go away -----------------------------------------------

  std::uint64_t Watch(int fd, TCancelFlag* flag, bool mayProbe) {
    std::lock_guard<std::mutex> hold(watchMutex);
    watches.push_back({++lastWatch, fd, flag, mayProbe});
    watchReady.notify_one();
    return lastWatch;
  }
  void Unwatch(std::uint64_t id) {
    std::lock_guard<std::mutex> hold(watchMutex);
    std::erase_if(watches, [id](const TWatch& w) { return w.id == id; });
  }

  // Looks at the watched connections a few times a second. Only a hang-up
  // counts (the peer reset the connection, or it is gone both ways): bytes
  // of a next request are not asked for, so they wake nothing. A client that
  // shuts down its sending side may still wait for the answer (a half-close)
  // or may have closed the connection: an HTTP/1.1 client is sent an interim
  // "102 Processing", which it reads and drops if it is there and which a
  // closed one's system answers with a reset, seen at the next look; an
  // older client, which may not be sent one, gets its answer. A flag is set
  // under the lock and only while its request is still watched, so it is
  // never set after its request ended; the interim answer is written under
  // it too, so always before the answer itself.
  void WatchLoop() {
    constexpr int kLookMs = 100;
    std::unique_lock<std::mutex> hold(watchMutex);
    while (watching) {
      if (watches.empty()) {
        watchReady.wait_for(hold, std::chrono::milliseconds(250));
        continue;
      }
      const std::vector<TWatch> now = watches;
      hold.unlock();
      std::vector<pollfd> fds;
      fds.reserve(now.size());
      for (const TWatch& w : now)
        fds.push_back({w.fd, static_cast<short>(w.doneSending ? 0 : POLLRDHUP), 0});
      const int ready = ::poll(fds.data(), fds.size(), kLookMs);
      hold.lock();
      if (ready <= 0) continue;
      for (size_t i = 0; i < now.size(); ++i) {
        if ((fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
        auto it = std::find_if(watches.begin(), watches.end(),
                               [&](const TWatch& w) { return w.id == now[i].id; });
        if (it == watches.end()) continue;
        if ((fds[i].revents & (POLLHUP | POLLERR)) == 0) {
          it->doneSending = true;
          if (it->mayProbe) {
            static constexpr std::string_view kProcessing = "HTTP/1.1 102 Processing\r\n\r\n";
            [[maybe_unused]] ssize_t n =
                ::send(it->fd, kProcessing.data(), kProcessing.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          }
          continue;
        }
        it->flag->Cancel();
        watches.erase(it);
      }
    }
  }

  // ---- answering ---------------------------------------------------------

  // ---- static files ----------------------------------------------------------

  // The compressed forms of static files, made once per file and coding and
  // kept while the file stays as it was.
  struct TKeptFile {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec modified{};
    std::shared_ptr<const std::string> coded[4];  // by TContentCoding
  };
  std::mutex keptMutex;
  std::unordered_map<std::string, TKeptFile> kept;
  size_t keptBytes = 0;

  std::shared_ptr<const std::string> KeptCoding(const std::string& path, const struct stat& info,
                                                TContentCoding coding, const std::string& body) {
    const auto index = static_cast<size_t>(coding);
    auto same = [&](const TKeptFile& k) {
      return k.dev == info.st_dev && k.ino == info.st_ino && k.size == info.st_size &&
             k.modified.tv_sec == info.st_mtim.tv_sec && k.modified.tv_nsec == info.st_mtim.tv_nsec;
    };
    {
      std::lock_guard<std::mutex> hold(keptMutex);
      auto it = kept.find(path);
      if (it != kept.end() && same(it->second) && it->second.coded[index])
        return it->second.coded[index];
    }
    // Made outside the lock; two first requests at once both make it.
    auto coded = std::make_shared<std::string>();
    if (!EncodeBody(coding, TCompression::kSmallest, body, *coded)) return nullptr;
    std::lock_guard<std::mutex> hold(keptMutex);
    if (keptBytes + coded->size() > kMaxKeptBytes) {
      kept.clear();
      keptBytes = 0;
    }
    TKeptFile& entry = kept[path];
    if (!same(entry)) {
      for (auto& form : entry.coded)
        if (form) keptBytes -= form->size();
      entry = TKeptFile{info.st_dev, info.st_ino, info.st_size, info.st_mtim, {}};
    }
    if (!entry.coded[index]) {
      entry.coded[index] = coded;
      keptBytes += coded->size();
    }
    return entry.coded[index];
  }

  // The head of an answer this server writes itself (a streamed page, a
  // 304): the status line, res's headers and the connection's fate, as the
  // library would write them.
  std::string OwnHead(int status, const httplib::Response& res) const {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    for (const auto& [name, value] : res.headers) {
      if (SameText(name, "Connection") || SameText(name, "Keep-Alive")) continue;
      head += name + ": " + value + "\r\n";
    }
    if (tConnection == nullptr || tConnection->lastRequest)
      head += "Connection: close\r\n";
    else
      head += "Keep-Alive: timeout=" + std::to_string(options.keepAliveSeconds) +
              ", max=" + std::to_string(options.keepAliveMaxRequests) + "\r\n";
    return head;
  }

  // Writes an answer of this server's own in place of the library's, which
  // then goes nowhere. False when the client cannot take it.
  static bool WriteOwnAnswer(std::string_view bytes) {
    if (tStream == nullptr) return false;
    const bool written =
        tStream->write(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    tStream->DiscardLaterWrites();
    if (!written || tConnection == nullptr || tConnection->lastRequest) tCloseAfterAnswer = true;
    return written;
  }

  // A file answered whole: static files and pictures. With versioned, the
  // answer carries the file's version and is 304 for a copy the browser has
  // (forGood: an address whose content never changes, kept without asking);
  // a text file is answered in the client's coding, compressed once and kept.
  bool SendFile(const httplib::Request& req, const std::string& path, httplib::Response& res,
                bool versioned, bool forGood = false) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return false;
    }
    const std::string type = ContentTypeOf(path);
    const auto size = static_cast<size_t>(info.st_size);
    const bool compressible = versioned && IsCompressibleType(type) && size >= kMinCompressBytes &&
                              size <= kMaxKeptFileBytes;
    // A byte range is of the file as it is.
    const TContentCoding coding = compressible && req.ranges.empty() && tConnection != nullptr
                                      ? tConnection->coding
                                      : TContentCoding::kIdentity;
    if (versioned) {
      const std::int64_t modifiedNs =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
      const std::string tag = EntityTag(size, modifiedNs, CodingName(coding));
      res.set_header("ETag", tag);
      res.set_header("Last-Modified", HttpDate(info.st_mtim.tv_sec));
      res.set_header("Cache-Control", forGood ? "public, max-age=31536000, immutable" : "no-cache");
      if (compressible) res.set_header("Vary", "Accept-Encoding");
      if (IsCurrentCopy(req.get_header_value("If-None-Match"),
                        req.get_header_value("If-Modified-Since"), tag, info.st_mtim.tv_sec)) {
        ::close(fd);
        res.status = 304;
        (void)WriteOwnAnswer(OwnHead(304, res) + "\r\n");
        return true;
      }
    }
    std::string body(size, '\0');
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd, body.data() + done, size - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    body.resize(done);
    if (coding != TContentCoding::kIdentity && done == size) {
      if (auto coded = KeptCoding(path, info, coding, body)) {
        res.body = *coded;
        res.set_header("Content-Encoding", std::string(CodingName(coding)));
        res.set_header("Content-Type", type);
        return true;
      }
    }
    SetBody(res, std::move(body), type);
    return true;
  }

  // A download (an export, a PDF, a working copy) read from its file piece by
  // piece as the client takes it, so a large export is never held in memory.
  // A run's own file is unlinked as soon as it is open: it is gone however
  // the answer ends, the client leaving mid-way included, and the open
  // descriptor keeps its data until the answer is done with it.
  static bool SendDownload(const std::string& path, bool removeAfterOpening,
                           const std::string& contentType, httplib::Response& res) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (removeAfterOpening) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return false;
    }
    const std::string type = contentType.empty() ? ContentTypeOf(path) : contentType;
    const auto size = static_cast<size_t>(info.st_size);
    if (size == 0) {  // the library sends a provider without length as "close"
      ::close(fd);
      res.set_header("Content-Type", type);
      return true;
    }
    static constexpr size_t kPiece = size_t{64} << 10;
    auto piece = std::shared_ptr<char[]>(new char[kPiece]);
    res.set_content_provider(
        size, type,
        [fd, piece](size_t offset, size_t length, httplib::DataSink& sink) {
          ssize_t n = 0;
          do {
            n = ::pread(fd, piece.get(), std::min(length, kPiece), static_cast<off_t>(offset));
          } while (n < 0 && errno == EINTR);
          // A file that became shorter cannot fill its announced length.
          return n > 0 && sink.write(piece.get(), static_cast<size_t>(n));
        },
        [fd](bool) { ::close(fd); });
    return true;
  }

  static std::string SessionCookie(const httplib::Request& req) {
    TFieldList cookies;
    for (auto it = req.headers.lower_bound("Cookie");
         it != req.headers.end() && SameText(it->first, "Cookie"); ++it)
      ParseCookieHeader(it->second, cookies);
    return cookies.Value("session");
  }

  // A static file under the application's URL folder; false for 404.
  bool ServeStatic(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
    if (rest.empty()) return false;
    if (rest.starts_with("images/")) {
      // Pictures are the installation's: for signed-in sessions only, and
      // never a file outside the folder that a link in it points to.
      std::string name = rest.substr(7);
      if (!IsSafeFileName(name) || !IsPictureFileName(name) || !options.signedIn ||
          !options.signedIn(SessionCookie(req)))
        return false;
      const std::string path = FileInsideFolder(CurrentSettings().imagesFolder, name);
      if (path.empty()) return false;
      res.set_header(kPictureAnswerPolicy.name.data(), std::string(kPictureAnswerPolicy.value));
      return SendFile(req, path, res, true);
    }
    if (rest.starts_with("sessions/")) {
      std::string tail = rest.substr(9);
      size_t slash = tail.find('/');
      if (slash == std::string::npos) return false;
      std::string folder = tail.substr(0, slash), name = tail.substr(slash + 1);
      // Only the browser whose session the folder is named after, and only
      // the pictures of its runs: the working copy and its history are sent
      // by the designer's own requests, which need the change token.
      const std::string own = SessionFolderName(options.homeFolder, SessionCookie(req));
      if (own.empty() || own != folder || !IsSafeFileName(name) || !IsPictureFileName(name))
        return false;
      res.set_header("Cache-Control", "no-store");
      res.set_header(kPictureAnswerPolicy.name.data(), std::string(kPictureAnswerPolicy.value));
      return SendFile(req, options.homeFolder + "sessions/" + folder + "/" + name, res, false);
    }
    // www files, possibly in sub-folders; never outside the folder. Under
    // the address of the current version a file never changes, so the
    // browser keeps it for good; an older version's address (a page from
    // before a restart) gets today's file, to be checked again each time.
    std::string_view file = rest;
    bool forGood = false;
    if (file.starts_with(kStaticPrefix)) {
      file.remove_prefix(kStaticPrefix.size());
      const size_t slash = file.find('/');
      if (slash == std::string_view::npos) return false;
      forGood = !StaticFilesVersion().empty() && file.substr(0, slash) == StaticFilesVersion();
      file.remove_prefix(slash + 1);
    }
    if (file.empty() || file.find("..") != std::string_view::npos ||
        file.find('\\') != std::string_view::npos || file.find(':') != std::string_view::npos ||
        file.front() == '/' || file.starts_with("defaults/"))
      return false;
    return SendFile(req, options.wwwFolder + std::string(file), res, true, forGood);
  }

  // The client, scheme and origin of a request, as far as its peer is believed.
  TRequestOrigin OriginOf(const httplib::Request& req) const {
    TForwardedHeaders h;
    for (const auto& [name, value] : req.headers) {
      if (SameText(name, "X-Forwarded-For")) {
        h.forwardedFor += (h.forwardedFor.empty() ? "" : ",") + value;
      } else if (SameText(name, "X-Forwarded-Proto")) {
        h.forwardedProto = value;
      } else if (SameText(name, "X-Forwarded-Host")) {
        h.forwardedHost = value;
      } else if (SameText(name, "Host")) {
        h.host = value;
      }
      if (SameText(name, "X-Forwarded-For") || SameText(name, "Forwarded") ||
          SameText(name, "X-Real-IP"))
        h.anyForwarding = true;
    }
    return OriginOfRequest(req.remote_addr, tConnection != nullptr && tConnection->ssl != nullptr,
                           h, options.trustedProxies, options.publicUrl);
  }

  // The plain-HTTP port beside an HTTPS one: the same address over HTTPS.
  void RedirectToHttps(const httplib::Request& req, httplib::Response& res) const {
    // An absolute-form target, or one with control bytes, names no path of ours.
    std::string target = req.target;
    if (!target.starts_with('/') || std::any_of(target.begin(), target.end(), [](char ch) {
          return static_cast<unsigned char>(ch) < 0x21 || ch == 0x7f;
        }))
      target = "/";
    std::string location;
    if (options.publicUrl.scheme == "https") {
      location = options.publicUrl.Origin() + target;
    } else {
      const std::string host = req.get_header_value("Host");
      if (!IsHostHeaderValue(host)) {
        res.status = 400;
        SetBody(res, "Bad request: no host to redirect to", "text/plain");
        return;
      }
      const std::string name =
          host.front() == '[' ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
      location =
          "https://" + name +
          (options.redirectToPort == 443 ? "" : ":" + std::to_string(options.redirectToPort)) +
          target;
    }
    res.status = 301;
    res.set_header("Location", location);
    SetBody(res, "Moved to " + location + "\n", "text/plain");
  }

  void ToWebRequest(const httplib::Request& req, const std::string* formBody,
                    const TRequestOrigin& origin, TWebRequest& w) {
    w.method = req.method;
    w.url = req.path;
    size_t q = req.target.find('?');
    w.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    w.remoteAddr = origin.client;
    w.secure = origin.secure;
    w.forwarded = origin.forwarded;
    w.origin = origin.origin;
    w.requestTime = std::time(nullptr);
    ParseFormFields(w.query, w.queryFields);
    for (const auto& [name, value] : req.headers) {
      // The library adds the peer's address as headers of its own.
      if (SameText(name, "REMOTE_ADDR") || SameText(name, "REMOTE_PORT")) continue;
      w.headers.Add(name, value);
      if (SameText(name, "Cookie")) ParseCookieHeader(value, w.cookieFields);
    }
    if (formBody != nullptr) ParseFormFields(*formBody, w.contentFields);
  }

  // The status, headers and cookies of a generated answer; cookies are
  // Secure for a browser that speaks HTTPS.
  static void HeadOf(TWebResponse& w, bool secure, httplib::Response& res) {
    res.status = w.status;
    for (const auto& [name, value] : w.headers.Items()) res.set_header(name.c_str(), value);
    for (const auto& cookie : w.cookies)
      res.set_header("Set-Cookie", TWebResponse::SetCookieHeader(cookie, secure));
    // Pages and downloads hold report data and settings: never kept by the
    // browser, so Back after Log Out shows nothing.
    res.set_header("Cache-Control", "no-store");
    res.set_header("Pragma", "no-cache");
  }

  void FromWebResponse(TWebResponse& w, bool secure, httplib::Response& res) {
    HeadOf(w, secure, res);
    if (!w.contentFile.empty()) {
      if (!SendDownload(w.contentFile, w.removeContentFile, w.contentType, res)) {
        res.status = 404;
        SetBody(res, "Not found", "text/plain");
      }
      return;
    }
    // The page is moved, not copied: a report's page can be large.
    SetBody(res, std::move(w.content), w.contentType);
    if (tConnection != nullptr) CompressBody(res, tConnection->coding);
  }

  // A generated page sent as it is made (chunked), in the client's coding
  // with a flush at each chunk, so the browser shows what came: the head
  // and the first piece at once, then chunks of kStreamPieceBytes, or what
  // has gathered once kStreamPieceTime has passed since the last chunk.
  // The chunks are coded and written by a thread of their own, so the run
  // makes its next rows while the last are compressed and sent; at most
  // kQueuedPieces wait for it, which bounds the memory.
  class TStreamedAnswer final : public TBodyStream {
   public:
    TStreamedAnswer(Impl& impl, bool secure, httplib::Response& res)
        : impl_(impl), secure_(secure), res_(res) {}
    TStreamedAnswer(const TStreamedAnswer&) = delete;
    TStreamedAnswer& operator=(const TStreamedAnswer&) = delete;
    ~TStreamedAnswer() override { StopWriter(); }

    bool Send(TWebResponse& response, std::string_view piece) override {
      if (failed_ || writerFailed_) return false;
      if (!started_) {
        started_ = true;
        stream_ = tStream;
        connection_ = tConnection;
        coding_ = IsCompressibleType(response.contentType) && connection_ != nullptr
                      ? connection_->coding
                      : TContentCoding::kIdentity;
        HeadOf(response, secure_, res_);
        res_.set_header("Content-Type", response.contentType);
        res_.set_header("Transfer-Encoding", "chunked");
        if (coding_ != TContentCoding::kIdentity) {
          encoder_ = std::make_unique<TBodyEncoder>(coding_, TCompression::kFast);
          res_.set_header("Content-Encoding", std::string(CodingName(coding_)));
          res_.set_header("Vary", "Accept-Encoding");
        }
        head_ = impl_.OwnHead(res_.status, res_) + "\r\n";
        writer_ = std::thread([this] { WriterLoop(); });
        pending_ = piece;
        return Queue();
      }
      pending_ += piece;
      if (pending_.size() >= kStreamPieceBytes || CoarseNow() - lastSent_ >= kStreamPieceTime)
        return Queue();
      return true;
    }

    [[nodiscard]] bool Started() const { return started_; }

    // Ends the body with text (the last chunk); the library's own answer then
    // goes nowhere. A connection whose body did not end as it should closes.
    void End(std::string_view text = {}) {
      if (!started_) return;
      if (!failed_) {
        pending_ += text;
        (void)Queue(true);
      }
      StopWriter();
      failed_ = failed_ || writerFailed_ || !ended_;
      if (stream_ != nullptr) stream_->DiscardLaterWrites();
      if (failed_ || connection_ == nullptr || connection_->lastRequest) tCloseAfterAnswer = true;
    }

   private:
    static constexpr size_t kQueuedPieces = 4;

    struct TPiece {
      std::string text;
      bool last = false;
    };

    // Hands what has gathered to the writer, waiting while it is behind.
    bool Queue(bool last = false) {
      TPiece piece{std::move(pending_), last};
      pending_ = std::string();
      pending_.reserve(kStreamPieceBytes + kStreamPieceBytes / 4);
      lastSent_ = CoarseNow();
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return queue_.size() < kQueuedPieces || writerFailed_; });
      if (writerFailed_) {
        failed_ = true;
        return false;
      }
      queue_.push_back(std::move(piece));
      ready_.notify_one();
      return true;
    }

    void StopWriter() {
      if (!writer_.joinable()) return;
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      ready_.notify_one();
      writer_.join();
    }

    void WriterLoop() {
      std::string coded, out;
      for (;;) {
        TPiece piece;
        {
          std::unique_lock lock(mutex_);
          ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
          if (queue_.empty()) return;
          piece = std::move(queue_.front());
          queue_.pop_front();
        }
        room_.notify_one();
        coded.clear();
        out.clear();
        bool ok = Code(piece.text, coded);
        if (ok && piece.last && encoder_) ok = encoder_->Finish(coded);
        if (ok) {
          out.swap(head_);
          AppendChunk(coded, out);
          if (piece.last) out += "0\r\n\r\n";
          ok = out.empty() || Write(out);
        }
        std::lock_guard lock(mutex_);
        if (!ok) {
          writerFailed_ = true;
          room_.notify_all();
          return;
        }
        if (piece.last) {
          ended_ = true;
          return;
        }
      }
    }

    // The coded form of text, flushed so it can be read at once.
    bool Code(std::string_view text, std::string& out) {
      if (!encoder_) {
        out += text;
        return true;
      }
      return encoder_->Add(text, true, out);
    }
    static void AppendChunk(std::string_view data, std::string& out) {
      if (data.empty()) return;  // an empty chunk would end the body
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", data.size());
      out += size;
      out += data;
      out += "\r\n";
    }
    bool Write(std::string_view bytes) {
      if (stream_ == nullptr || connection_ == nullptr) return false;
      // Each piece goes out as it is written, not when the cork's full
      // segment would be: the cork comes off once for the whole answer (the
      // socket has TCP_NODELAY), not once per piece.
      if (!uncorked_) {
        SetOption(connection_->fd, IPPROTO_TCP, TCP_CORK, 0);
        uncorked_ = true;
      }
      return stream_->write(bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    Impl& impl_;
    bool secure_;
    httplib::Response& res_;
    TConnectionStream* stream_ = nullptr;
    TConnection* connection_ = nullptr;
    bool started_ = false;
    bool failed_ = false;
    bool uncorked_ = false;  // the writer's
    TContentCoding coding_ = TContentCoding::kIdentity;
    std::unique_ptr<TBodyEncoder> encoder_;  // the writer's once started
    std::string head_;                       // the writer's once started
    std::string pending_;
    std::chrono::nanoseconds lastSent_ = CoarseNow();
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<TPiece> queue_;
    bool closing_ = false;
    // Set by the writer under mutex_; read unlocked by the run between
    // pieces, where a late look only costs one more piece.
    std::atomic<bool> writerFailed_{false};
    bool ended_ = false;  // the last chunk went out
  };

  void Handle(const httplib::Request& req, httplib::Response& res, const std::string* formBody) {
    const Clock::time_point start = Clock::now();
    const char* kind = Route(req, res, formBody);
    const std::chrono::duration<double> took = Clock::now() - start;
    CountRequest(kind, res.status < 0 ? 200 : res.status, took.count());
  }

  // Answers a request; what kind it was, as the metrics count it.
  const char* Route(const httplib::Request& req, httplib::Response& res,
                    const std::string* formBody) {
    if (options.redirectToPort != 0) {
      RedirectToHttps(req, res);
      return "other";
    }
    const TRequestOrigin origin = OriginOf(req);
    if (origin.secure && !res.has_header(kHttpsOnlyAnswer.name.data()))
      res.set_header(kHttpsOnlyAnswer.name.data(), std::string(kHttpsOnlyAnswer.value));
    if (options.service && TServiceEndpoints::IsServicePath(req.path)) {
      TServiceQuestion question{req.method, req.path, req.remote_addr,
                                req.has_header("Forwarded") || req.has_header("X-Forwarded-For")};
      TServiceAnswer answer;
      options.service->Answer(question, answer);
      res.status = answer.status;
      res.set_header("Cache-Control", "no-store");
      SetBody(res, std::move(answer.body), answer.contentType);
      return req.path == "/metrics" ? "metrics" : "health";
    }
    if (req.path == options.appPath) {
      TWebRequest wreq;
      ToWebRequest(req, formBody, origin, wreq);
      TWebResponse wres(wreq.requestTime);
      TStreamedAnswer streamed(*this, origin.secure, res);
      if (tConnection != nullptr && tConnection->canStream && tStream != nullptr)
        wres.stream = &streamed;
      // The client leaving stops what the request runs.
      TCancelFlag clientGone;
      wreq.cancel = &clientGone;
      struct TWatched {
        Impl& impl;
        std::uint64_t id;
        ~TWatched() {
          if (id != 0) impl.Unwatch(id);
        }
      } watched{*this, tConnection ? Watch(tConnection->fd, &clientGone,
                                           req.version == "HTTP/1.1" && tConnection->ssl == nullptr)
                                   : 0};
      std::string failure;
      try {
        handler(wreq, wres);
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown exception";
      }
      if (streamed.Started()) {
        // Its head is gone: a failure can only end the page visibly.
        if (!failure.empty())
          LogLine("Request failed: " + req.method + " " + req.path + ": " + failure,
                  TLogPriority::kError);
        streamed.End(failure.empty() ? std::string_view() : kLateFailure);
        return "page";
      }
      if (!failure.empty()) {
        Fail(req, res, failure);
        return "page";
      }
      FromWebResponse(wres, origin.secure, res);
      return "page";
    }
    if (req.path.starts_with(urlFolder) && ServeStatic(req, req.path.substr(urlFolder.size()), res))
      return "static";
    // Browsers ask for the site's icon at its top, wherever the application is.
    if (req.path == "/favicon.ico" && SendFile(req, options.wwwFolder + "favicon.ico", res, true))
      return "static";
    res.status = 404;
    SetBody(res, "Not found", "text/plain");
    return "other";
  }

  // What ends a page that failed after part of it went out.
  static constexpr std::string_view kLateFailure =
      "\n<p><b>Server Error</b><br/>\nThe request could not be completed. The error has been "
      "logged.</p>\n</body>\n</html>";

  static void Fail(const httplib::Request& req, httplib::Response& res, const std::string& why) {
    LogLine("Request failed: " + req.method + " " + req.path + ": " + why, TLogPriority::kError);
    res.status = 500;
    SetBody(res, InternalErrorPage(), "text/html; charset=UTF-8");
    res.set_header("Cache-Control", "no-store");
  }

  // One request of a connection, on a worker. True when the connection may
  // carry another.
  bool Answer(TConnection& c) {
    TConnectionStream stream(c, options.timeoutSeconds);
    ++c.requests;
    const bool last = c.requests >= options.keepAliveMaxRequests || stopping.load();
    bool closed = false;
    // Head and body leave in full segments, and without waiting for an
    // acknowledgement (TCP_NODELAY) once the answer is complete.
    SetOption(c.fd, IPPROTO_TCP, TCP_CORK, 1);
    tCloseAfterAnswer = false;
    tConnection = &c;
    tStream = &stream;
    const bool ok = lib.Process(stream, last, closed, [this, &c, last](httplib::Request& req) {
      // No byte ranges of generated pages, and at most one of a static file:
      // a request for many would multiply the answer.
      if (req.path == options.appPath || req.ranges.size() > 1) req.ranges.clear();
      // The coding is chosen here; the library must not compress on its own.
      c.coding = ChooseCoding(req.get_header_value("Accept-Encoding"));
      req.headers.erase("Accept-Encoding");
      c.lastRequest = last || SameText(req.get_header_value("Connection"), "close") ||
                      req.version != "HTTP/1.1";
      c.canStream = req.version == "HTTP/1.1" && req.method != "HEAD";
    });
    tStream = nullptr;
    tConnection = nullptr;
    SetOption(c.fd, IPPROTO_TCP, TCP_CORK, 0);
    stream.Consume();
    return ok && !closed && !last && !tCloseAfterAnswer;
  }

  void Worker() {
    struct TEnd {
      Impl& impl;
      ~TEnd() {
        std::lock_guard<std::mutex> hold(impl.workersMutex);
        --impl.workersLeft;
        impl.workersEnded.notify_all();
      }
    } end{*this};
    for (;;) {
      std::unique_ptr<TConnection> c;
      {
        std::unique_lock<std::mutex> hold(jobsMutex);
        jobsReady.wait(hold, [&] { return stopping.load() || !jobs.empty(); });
        if (jobs.empty()) return;  // stopping, nothing left
        c = std::move(jobs.front());
        jobs.pop_front();
      }
      if (stopping.load()) {
        Close(std::move(c));
        continue;
      }
      if (!Answer(*c)) {
        Close(std::move(c));
        continue;
      }
      {
        std::lock_guard<std::mutex> hold(jobsMutex);
        handedBack.push_back(std::move(c));
      }
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
  }

  // ---- the waiting thread ------------------------------------------------

  // Reads what arrived; false when the connection is to be closed (the
  // client left, or its head broke a limit and was answered). A client that
  // has ended its sending side after its request still gets the answer.
  bool Receive(TConnection& c) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ConnectionRecv(c, chunk, sizeof chunk);
      if (n == 0) {
        c.doneSending = true;
        return !c.buffer.empty();
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
      }
      if (!c.receiving) {
        c.receiving = true;
        c.deadline = Clock::now() + std::chrono::seconds(options.headDeadlineSeconds);
      }
      c.buffer.append(chunk, static_cast<size_t>(n));
      // A head never needs more than the limit; the rest waits in the socket.
      if (c.buffer.size() > options.maxHeadBytes) break;
    }
    return true;
  }

  // How long an answered connection may still send before it is closed.
  static constexpr int kLingerSeconds = 2;

  // Reads and drops what a closing connection still sends; false once the
  // client has closed.
  static bool Discard(TConnection& c) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = ConnectionRecv(c, chunk, sizeof chunk);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  // Whether the head is complete; false with the connection to be closed
  // when it broke a limit (it was answered).
  enum class THead { kWaiting, kReady, kRefused };
  THead Examine(TConnection& c) {
    // Empty lines before a request line are passed over.
    if (c.scan.scanned == 0) {
      const size_t start = c.buffer.find_first_not_of("\r\n");
      c.buffer.erase(0, start == std::string::npos ? c.buffer.size() : start);
    }
    ScanRequestHead(c.buffer, options.maxHeadBytes, options.maxHeaderCount, c.scan);
    switch (c.scan.state) {
      case THeadScan::State::kComplete:
        return THead::kReady;
      case THeadScan::State::kTooLarge:
        AnswerAndShutDown(c, 431, "Request Header Fields Too Large",
                          "Request head too large: at most 100 header lines and 64 KiB.");
        return THead::kRefused;
      case THeadScan::State::kIncomplete:
        break;
    }
    return THead::kWaiting;
  }

  void Dispatch(std::unique_ptr<TConnection> c) {
    c->scan = THeadScan{};
    c->receiving = false;
    {
      std::lock_guard<std::mutex> hold(jobsMutex);
      jobs.push_back(std::move(c));
    }
    jobsReady.notify_one();
  }

  // The connections the waiting thread holds, by descriptor and in the order
  // they came to it (oldest first), so the oldest can make room for new ones.
  struct TWaiting {
    std::unordered_map<int, std::unique_ptr<TConnection>> byFd;
    std::list<int> order;

    TConnection* Find(int fd) {
      auto it = byFd.find(fd);
      return it == byFd.end() ? nullptr : it->second.get();
    }
    void Add(std::unique_ptr<TConnection> c) {
      c->place = order.insert(order.end(), c->fd);
      const int fd = c->fd;
      byFd.emplace(fd, std::move(c));
    }
    std::unique_ptr<TConnection> Take(int fd) {
      auto it = byFd.find(fd);
      if (it == byFd.end()) return nullptr;
      std::unique_ptr<TConnection> c = std::move(it->second);
      byFd.erase(it);
      order.erase(c->place);
      return c;
    }
  };

  int maxTotal = 0;  // the connections in all, set when serving begins
  int Total() {
    std::lock_guard<std::mutex> hold(countsMutex);
    return total;
  }

  // Closes the oldest connection the waiting thread holds that counts (idle
  // between requests, or with its head still incomplete); false when there
  // is none.
  bool ShedOldest(int epollFd, TWaiting& waiting) {
    for (const int fd : waiting.order) {
      const TConnection* c = waiting.Find(fd);
      if (c == nullptr || c->closing || !c->counted) continue;
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
      Close(waiting.Take(fd));
      return true;
    }
    return false;
  }

  void Accept(int epollFd, TWaiting& waiting) {
    // Room is made before the total is reached, so a new client always finds some.
    const int shedFrom = maxTotal - std::max(1, maxTotal / 16);
    for (;;) {
      sockaddr_storage addr{};
      socklen_t length = sizeof addr;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: try again at the next event
      }
      auto c = std::make_unique<TConnection>();
      c->fd = fd;
      AddressOf(addr, c->remoteAddr, c->remotePort);
      sockaddr_storage local{};
      socklen_t localLength = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
        AddressOf(local, c->localAddr, c->localPort);
      while (Total() >= shedFrom && ShedOldest(epollFd, waiting)) {
      }
      // A trusted proxy carries many clients: only the total holds it.
      const bool proxy = options.trustedProxies.Contains(c->remoteAddr);
      {
        std::lock_guard<std::mutex> hold(countsMutex);
        const std::string& address = ClientAddressOf(*c);
        int& count = perAddress[address];
        c->counted = (proxy || count < options.maxConnectionsPerAddress) && total < maxTotal;
        if (c->counted) {
          ++count;
          ++total;
        } else if (count == 0) {
          perAddress.erase(address);
        }
      }
      SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
      if (!options.tlsCert.empty()) {
        // Before its handshake a TLS client cannot be told it is one too many.
        std::shared_ptr<SSL_CTX> context;
        {
          std::lock_guard<std::mutex> hold(tlsMutex);
          context = tls;
        }
        c->ssl = c->counted && context ? SSL_new(context.get()) : nullptr;
        if (c->ssl == nullptr || SSL_set_fd(c->ssl, fd) != 1) {
          Close(std::move(c));
          continue;
        }
        SSL_set_accept_state(c->ssl);
      }
      if (c->counted) {
        Await(epollFd, std::move(c), options.headDeadlineSeconds, waiting);
        continue;
      }
      AnswerAndShutDown(*c, 503, "Service Unavailable", "Too many connections.");
      c->closing = true;
      Await(epollFd, std::move(c), kLingerSeconds, waiting);
    }
  }

  // Puts a connection among the waiting ones, its deadline seconds away;
  // false when it cannot be watched (it is closed).
  bool Await(int epollFd, std::unique_ptr<TConnection> c, int seconds, TWaiting& waiting) {
    c->deadline = Clock::now() + std::chrono::seconds(seconds);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = c->fd;
    if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &ev) != 0) {
      Close(std::move(c));
      return false;
    }
    waiting.Add(std::move(c));
    return true;
  }

  // Waits for the workers to end, at most graceSeconds (negative: without
  // a limit); then cancels the requests still running, which end as
  // cancelled and free what they hold (a run stops its statement).
  void FinishWithin(int seconds) {
    std::unique_lock<std::mutex> hold(workersMutex);
    if (seconds < 0) return;
    if (workersEnded.wait_for(hold, std::chrono::seconds(seconds),
                              [&] { return workersLeft == 0; }))
      return;
    hold.unlock();
    int cancelled = 0;
    {
      std::lock_guard<std::mutex> watchHold(watchMutex);
      for (TWatch& w : watches) {
        w.flag->Cancel();
        ++cancelled;
      }
      watches.clear();
    }
    if (cancelled > 0)
      LogLine("Stopping: " + std::to_string(cancelled) + " requests still running after " +
                  std::to_string(seconds) + " s are cancelled",
              TLogPriority::kWarning);
  }

  bool Loop() {
    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
    ev.data.fd = wakeFd;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &ev);

    maxTotal = options.maxConnections > 0 ? options.maxConnections
                                          : DefaultMaxConnections(options.maxHeadBytes);
    const int threads =
        options.workerThreads > 0
            ? options.workerThreads
            : std::clamp(static_cast<int>(std::thread::hardware_concurrency()) * 2, 8, 64);
    std::vector<std::thread> workers;
    workersLeft = threads;
    for (int i = 0; i < threads; ++i) workers.emplace_back([this] { Worker(); });
    watching = true;
    std::thread watcher([this] { WatchLoop(); });

    TWaiting waiting;
    auto drop = [&](int fd) {
      std::unique_ptr<TConnection> c = waiting.Take(fd);
      if (!c) return;
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
      Close(std::move(c));
    };
    // An answered connection lingers; it no longer counts as served.
    auto linger = [&](TConnection& c) {
      c.closing = true;
      c.deadline = Clock::now() + std::chrono::seconds(kLingerSeconds);
      Forget(c);
    };
    // Examines a waiting connection's head; hands it to a worker when complete.
    auto examine = [&](int fd) {
      TConnection* c = waiting.Find(fd);
      if (c == nullptr) return;
      switch (Examine(*c)) {
        case THead::kWaiting:
          // Nothing more will come to complete the head.
          if (c->doneSending) drop(fd);
          return;
        case THead::kRefused:
          linger(*c);
          return;
        case THead::kReady:
          ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
          Dispatch(waiting.Take(fd));
          return;
      }
    };

    // What arrived on a waiting connection: its TLS handshake, the bytes of
    // its head, or what a closing one still sends.
    auto readable = [&](int fd) {
      TConnection* found = waiting.Find(fd);
      if (found == nullptr) return;
      TConnection& c = *found;
      if (c.closing) {
        if (!Discard(c)) drop(fd);
        return;
      }
      if (c.ssl != nullptr && !c.handshaken) {
        ERR_clear_error();
        const int r = SSL_do_handshake(c.ssl);
        // A handshake that cannot write on waits for room as well.
        const int why = r == 1 ? SSL_ERROR_NONE : SSL_get_error(c.ssl, r);
        const bool wantsRoom = why == SSL_ERROR_WANT_WRITE;
        if (wantsRoom != c.waitsForRoom) {
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP | (wantsRoom ? EPOLLOUT : 0u);
          ev.data.fd = fd;
          ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &ev);
          c.waitsForRoom = wantsRoom;
        }
        if (r != 1) {
          if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) drop(fd);
          return;
        }
        c.handshaken = true;
      }
      if (!Receive(c)) {
        drop(fd);
        return;
      }
      examine(fd);
    };

    constexpr int kTickMs = 200;
    epoll_event events[64];
    while (!stopping.load()) {
      const int n = ::epoll_wait(epollFd, events, 64, kTickMs);
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listenFd) {
          Accept(epollFd, waiting);
        } else if (fd == wakeFd) {
          uint64_t count = 0;
          [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
          std::vector<std::unique_ptr<TConnection>> back;
          {
            std::lock_guard<std::mutex> hold(jobsMutex);
            back.swap(handedBack);
          }
          for (auto& c : back) {
            const int cfd = c->fd;
            // The next request's first byte is awaited for the keep-alive
            // time; one already there (pipelined) begins its head's time.
            const bool pipelined = !c->buffer.empty();
            // TLS may hold bytes already taken from the socket, which it
            // will not signal again.
            const bool held = c->ssl != nullptr && SSL_has_pending(c->ssl) == 1;
            c->receiving = pipelined;
            if (!Await(epollFd, std::move(c),
                       pipelined ? options.headDeadlineSeconds : options.keepAliveSeconds, waiting))
              continue;
            if (held)
              readable(cfd);
            else if (pipelined)
              examine(cfd);
          }
        } else {
          readable(fd);
        }
      }
      // Heads that missed their deadline, and idle connections.
      const Clock::time_point now = Clock::now();
      std::vector<int> late;
      for (const auto& [fd, c] : waiting.byFd)
        if (now >= c->deadline) late.push_back(fd);
      for (int fd : late) {
        TConnection& c = *waiting.Find(fd);
        if (c.receiving && !c.closing) {
          AnswerAndShutDown(c, 408, "Request Timeout", "The request head took too long.");
          linger(c);
        } else {
          drop(fd);
        }
      }
    }

    // Stopping: no connection is taken any more (a load balancer sends the
    // next ones elsewhere), the workers finish what they answer within the
    // grace, and nothing new starts.
    ::close(listenFd);
    listenFd = -1;
    jobsReady.notify_all();
    FinishWithin(graceSeconds.load());
    for (std::thread& t : workers) t.join();
    {
      std::lock_guard<std::mutex> hold(watchMutex);
      watching = false;
      watchReady.notify_all();
    }
    watcher.join();
    {
      std::lock_guard<std::mutex> hold(jobsMutex);
      for (auto& c : jobs) Close(std::move(c));
      jobs.clear();
      for (auto& c : handedBack) Close(std::move(c));
      handedBack.clear();
    }
    std::vector<int> open;
    for (const auto& item : waiting.byFd) open.push_back(item.first);
    for (int fd : open) drop(fd);
    ::close(epollFd);
    return true;
  }
};

THttpServer::THttpServer(THttpOptions options, TRequestHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
  std::string& app = impl_->options.appPath;
  if (app.empty() || app.front() != '/') app.insert(app.begin(), '/');
  impl_->urlFolder = app.substr(0, app.find_last_of('/') + 1);

  TLibServer& s = impl_->lib;
  s.set_payload_max_length(impl_->options.maxBodyBytes);
  s.set_read_timeout(impl_->options.timeoutSeconds, 0);
  s.set_write_timeout(impl_->options.timeoutSeconds, 0);
  s.set_keep_alive_timeout(impl_->options.keepAliveSeconds);
  s.set_keep_alive_max_count(static_cast<size_t>(impl_->options.keepAliveMaxRequests));
  // Every answer the library makes starts with these, its own errors too.
  httplib::Headers answerHeaders;
  for (const TAnswerHeader& header : AnswerHeaders())
    answerHeaders.emplace(std::string(header.name), std::string(header.value));
  if (!impl_->options.tlsCert.empty())
    answerHeaders.emplace(std::string(kHttpsOnlyAnswer.name), std::string(kHttpsOnlyAnswer.value));
  s.set_default_headers(std::move(answerHeaders));
  Impl* impl = impl_.get();
  s.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res, nullptr);
  });
  // Bodies are read here, not by the library: its own form decoder stops at
  // 8 KiB. Only a form body becomes fields; others are read and dropped.
  s.Post(".*", [impl](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) {
    const bool form =
        StartsText(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded");
    std::string body;
    bool read = false;
    if (req.is_multipart_form_data()) {
      read = reader([](const httplib::MultipartFormData&) { return true; },
                    [](const char*, size_t) { return true; });
    } else {
      read = reader([&](const char* data, size_t length) {
        if (form) body.append(data, length);
        return true;
      });
    }
    if (!read) {
      // The library answers (413 for a body over the limit, 400 for one that
      // did not arrive); what is left of the body must not pass for a request.
      tCloseAfterAnswer = true;
      return;
    }
    impl->Handle(req, res, form ? &body : nullptr);
  });
  s.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string why = "unknown exception";
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          why = e.what();
        } catch (...) {
        }
        Impl::Fail(req, res, why);
      });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.status == 413) SetBody(res, "Request body too large", "text/plain");
  });
}

THttpServer::~THttpServer() { Stop(); }

bool THttpServer::LoadCertificate(std::string& error) {
  Impl& impl = *impl_;
  const std::string &cert = impl.options.tlsCert, &key = impl.options.tlsKey;
  if (cert.empty()) return true;
  auto fail = [&](const std::string& what) {
    char reason[256] = "";
    ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
    ERR_clear_error();
    error = what + (reason[0] != '\0' ? std::string(" (") + reason + ")" : std::string());
    return false;
  };
  ERR_clear_error();
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!context) return fail("cannot make a TLS context");
  SSL_CTX* ctx = context.get();
  // TLS 1.2 and 1.3 only; ciphers and groups as the system's OpenSSL
  // configuration has them. Renegotiation is a client's lever, not ours.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A key with a passphrase is refused rather than asked for on the console.
  SSL_CTX_set_default_passwd_cb(ctx, [](char*, int, int, void*) { return 0; });
  if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1)
    return fail("cannot read the certificate " + cert);
  if (SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
    return fail(ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH
                    ? "the private key " + key + " is not the certificate's"
                    : "cannot read the private key " + key + " (PEM, without a passphrase)");
  if (SSL_CTX_check_private_key(ctx) != 1)
    return fail("the private key " + key + " is not the certificate's");
  std::lock_guard<std::mutex> hold(impl.tlsMutex);
  impl.tls = std::move(context);
  return true;
}

bool THttpServer::Bind() {
  Impl& impl = *impl_;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(impl.options.port);
  if (::getaddrinfo(impl.options.listen.empty() ? nullptr : impl.options.listen.c_str(),
                    service.c_str(), &hints, &found) != 0)
    return false;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      impl.listenFd = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (impl.listenFd < 0) return false;
  impl.lib.Listening(impl.listenFd);
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(impl.listenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return false;
  std::string ip;
  AddressOf(addr, ip, impl.port);
  return impl.port > 0;
}

int THttpServer::Port() const { return impl_->port; }

bool THttpServer::Serve() {
  Impl& impl = *impl_;
  if (impl.listenFd < 0 || impl.serving.exchange(true)) return false;
  impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const bool ok = impl.wakeFd >= 0 && !impl.stopping.load() && impl.Loop();
  impl.serving = false;
  return ok;
}

void THttpServer::Stop(int graceSeconds) {
  Impl& impl = *impl_;
  if (!impl.stopping.load()) impl.graceSeconds = graceSeconds;
  impl.stopping = true;
  if (impl.wakeFd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(impl.wakeFd, &one, sizeof one);
  }
  impl.jobsReady.notify_all();
  // Serve returns soon; the caller joins the thread that runs it.
  while (impl.serving.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace orv
