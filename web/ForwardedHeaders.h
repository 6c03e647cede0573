// Who a request is from, when a reverse proxy stands in front: the
// X-Forwarded-* headers are believed only when the peer is one of the
// proxies the installation trusts (--trusted-proxy), and --public-url names
// the address users type. Pure functions, tested without sockets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Address ranges of trusted proxies, "ADDRESS/PREFIX" or a single address,
// IPv4 or IPv6. An IPv4 address mapped into IPv6 ("::ffff:10.0.0.1") is
// taken as the IPv4 address.
class TTrustedProxies {
 public:
  // False with the reason when text is not an address range.
  [[nodiscard]] bool Add(std::string_view text, std::string& error);
  [[nodiscard]] bool Contains(std::string_view address) const;
  [[nodiscard]] bool Empty() const { return ranges_.empty(); }

 private:
  struct TRange {
    std::array<std::uint8_t, 16> bytes{};
    bool v4 = false;
    int prefix = 0;  // bits
  };
  std::vector<TRange> ranges_;
};

// The address users type, from --public-url: "https://host[:port]/path".
struct TPublicUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // with its port when one was given; lower case
  std::string path;    // begins with "/"
  [[nodiscard]] bool Empty() const { return scheme.empty(); }
  // "scheme://host[:port]", as a browser's Origin header names it.
  [[nodiscard]] std::string Origin() const { return scheme + "://" + host; }
};
// False with the reason when text is not an absolute http or https URL of a
// host (no user name, query or fragment).
[[nodiscard]] bool ParsePublicUrl(std::string_view text, TPublicUrl& url, std::string& error);

// Whether text is a host as a Host header names it: a name or an IPv4
// address, or an IPv6 address in brackets, with an optional port.
[[nodiscard]] bool IsHostHeaderValue(std::string_view text);

// What the request's headers say of it, as far as they are believed.
struct TForwardedHeaders {
  std::string forwardedFor;    // every X-Forwarded-For line, joined by ","
  std::string forwardedProto;  // the last X-Forwarded-Proto line
  std::string forwardedHost;   // the last X-Forwarded-Host line
  std::string host;            // the Host header
  bool anyForwarding = false;  // X-Forwarded-For, Forwarded or X-Real-IP present
};

struct TRequestOrigin {
  std::string client;      // the client's address
  bool secure = false;     // the browser speaks HTTPS
  std::string origin;      // "scheme://host[:port]" as the browser sees it
  bool forwarded = false;  // the request names an address other than its peer's
};

// The client, scheme and origin of a request from peer (an address), over a
// connection that is TLS (ownTls) or not. Only a trusted peer's X-Forwarded-*
// count: the client is the nearest address of X-Forwarded-For that is not a
// trusted proxy, walking from the peer back; the scheme and host are the
// proxy's. publicUrl, when given, names the origin. forwarded is set by any
// forwarding header, believed or not: such a request is never taken as one
// made on the server itself.
[[nodiscard]] TRequestOrigin OriginOfRequest(std::string_view peer, bool ownTls,
                                             const TForwardedHeaders& headers,
                                             const TTrustedProxies& proxies,
                                             const TPublicUrl& publicUrl);

}  // namespace orv
