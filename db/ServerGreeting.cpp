/*
 * Probes a MySQL server by going through one sign-in exchange at packet level, without a client
 * library. ServerGreets drives it: connect, read the greeting, send an answer, read the reply.
 * TProbeSocket owns the descriptor and does the framing, and its waits all draw on one deadline
 * fixed at the start, so slow steps leave less time for later ones. A non-empty reply to the
 * sign-in counts as success, whatever it says.
 */
#include "db/ServerGreeting.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "base/ErrorCodes.h"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one non-blocking socket and closes it on destruction; a copy would close the same
// descriptor twice. The deadline is on the steady clock, so a change of the system time does not
// move it.
class TProbeSocket {
 public:
  explicit TProbeSocket(Clock::time_point deadline) : deadline_(deadline) {}
  ~TProbeSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  TProbeSocket(const TProbeSocket&) = delete;
  TProbeSocket& operator=(const TProbeSocket&) = delete;

  bool Connect(const std::string& host, int port, std::string& why) {
    addrinfo hints{};
    // IPv4 and IPv6 addresses are both accepted and tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
      why = "cannot resolve " + host + ": " + ::gai_strerror(rc);
      return false;
    }
    // Set ahead for the case that no address works. It stays filled on success too, so it means
    // something only when the result is false.
    why = "cannot connect to " + host + ":" + service;
    for (addrinfo* ai = found; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
      const int fd =
          ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) continue;
      // A non-blocking connect usually returns EINPROGRESS. The socket then turns writable on
      // failure as well as on success, so SO_ERROR must be read to tell a refused connection from
      // an open one.
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ||
          (errno == EINPROGRESS && Wait(fd, POLLOUT) && SocketError(fd) == 0)) {
        fd_ = fd;
        break;
      }
      ::close(fd);
    }
    ::freeaddrinfo(found);
    return fd_ >= 0;
  }

  // One packet of the protocol: its sequence number and payload.
  bool ReadPacket(uint8_t& sequence, std::string& payload) {
    unsigned char head[4];
    if (!ReadExactly(reinterpret_cast<char*>(head), 4)) return false;
    // Three length bytes, lowest first, then the sequence number: 4a 00 00 00 announces 74 bytes
    // with sequence 0. The unsigned bytes keep the shifts free of sign extension.
    const size_t length = head[0] | (head[1] << 8) | (head[2] << 16);
    sequence = head[3];
    payload.resize(length);
    return length == 0 || ReadExactly(payload.data(), length);
  }

  // The length field has three bytes, so the payload must stay below 16 MiB. The probe's 58-byte
  // answer gets the header 3a 00 00 01 after a greeting of sequence 0.
  bool WritePacket(uint8_t sequence, const std::string& payload) {
    std::string packet;
    packet += static_cast<char>(payload.size() & 0xff);
    packet += static_cast<char>((payload.size() >> 8) & 0xff);
    packet += static_cast<char>((payload.size() >> 16) & 0xff);
    packet += static_cast<char>(sequence);
    packet += payload;
    size_t done = 0;
    while (done < packet.size()) {
      // May send just a part, hence the loop. MSG_NOSIGNAL turns a connection closed by the server
      // into an error return; without it SIGPIPE would by default end the process.
      const ssize_t n = ::send(fd_, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Wait(fd_, POLLOUT)) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

 private:
  bool Wait(int fd, short events) const {
    for (;;) {
      // Computed anew on each round, so a poll interrupted by signals cannot stretch the deadline.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      // Also true for an error or hang-up on the socket; the call that follows reports it.
      if (r > 0) return true;
      if (r == 0 || errno != EINTR) return false;
    }
  }
  static int SocketError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
  }
  // TCP may deliver a packet in pieces, so it reads until size bytes are there. An end of stream
  // before that is a failure.
  bool ReadExactly(char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::recv(fd_, out + done, size - done, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n == 0) {
        return false;
      } else if (errno == EINTR) {
        continue;
      } else if ((errno == EAGAIN || errno == EWOULDBLOCK) && Wait(fd_, POLLIN)) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  Clock::time_point deadline_;
  int fd_ = -1;
};

// An error packet's message: 0xff, the code (2 bytes), "#" and the state (6
// bytes) in protocol 4.1, then the text.
std::string ErrorMessage(const std::string& payload) {
  if (payload.size() < 3) return "an error";
  // The code is stored low byte first: 10 04 is 0x0410, error 1040.
  const int code =
      static_cast<unsigned char>(payload[1]) | (static_cast<unsigned char>(payload[2]) << 8);
  std::string text = payload.substr(3);
  // "#08004Too many connections" becomes "Too many connections"; a text without "#" is kept whole.
  if (!text.empty() && text[0] == '#' && text.size() >= 6) text = text.substr(6);
  return "error " + std::to_string(code) + ": " + text;
}

}  // namespace

TStatus ServerGreets(const std::string& host, int port, int timeoutMs) {
  if (host.empty()) return {kErrUnableToConnect, "no MySQL server is configured"};
  TProbeSocket socket(Clock::now() + std::chrono::milliseconds(timeoutMs));
  std::string why;
  if (!socket.Connect(host, port, why)) return {kErrUnableToConnect, why};
  uint8_t sequence = 0;
  std::string greeting;
  // The empty check also protects the reads of greeting[0] below.
  if (!socket.ReadPacket(sequence, greeting) || greeting.empty())
    return {kErrUnableToConnect,
            "the server at " + host + ":" + std::to_string(port) + " sent no greeting"};
  // A server that refuses this host (too many connections, a blocked host)
  // says so in place of its greeting.
  if (static_cast<unsigned char>(greeting[0]) == 0xff)
    return {kErrUnableToConnect, "the server refused the connection, " + ErrorMessage(greeting)};
  // Nothing after this version byte is parsed: the greeting's scramble matters only for hashing a
  // password, and none is sent.
  if (greeting[0] != 10)
    return {kErrUnableToConnect, "the server's greeting is of protocol " +
                                     std::to_string(static_cast<unsigned char>(greeting[0]))};

  // The answer of a protocol 4.1 client with the secure sign-in, as little
  // as the server accepts: capabilities, the largest packet, the character
  // set (utf8mb4), 23 zero bytes, the user name and an empty scramble.
  constexpr uint32_t kProtocol41 = 0x200, kSecureConnection = 0x8000;
  constexpr uint32_t capabilities = kProtocol41 | kSecureConnection;
  std::string answer;
  // Lowest byte first: 0x8200 goes out as 00 82 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    answer += static_cast<char>((capabilities >> shift) & 0xff);
  // The explicit length is needed, as the literal alone would end at its first zero. The four
  // bytes are 0x01000000, a largest packet of 16 MiB.
  answer += std::string("\0\0\0\1", 4);
  answer += static_cast<char>(45);
  answer += std::string(23, '\0');
  answer += kGreetingProbeUser;
  // This zero ends the user name; the next one is the length of the empty scramble.
  answer += '\0';
  answer += '\0';
  // The answer must continue the server's numbering within the exchange.
  if (!socket.WritePacket(static_cast<uint8_t>(sequence + 1), answer))
    return {kErrUnableToConnect, "the server closed the connection after its greeting"};
  std::string reply;
  if (!socket.ReadPacket(sequence, reply) || reply.empty())
    return {kErrUnableToConnect, "the server did not answer the sign-in"};
  // Signed in after all (an account of that name without a password): leave
  // as a client does.
  if (reply[0] == 0) (void)socket.WritePacket(0, std::string(1, '\1'));
  return {};
}

}  // namespace orv
