/*
 * Works out, for one request, the client's address, whether it counts as secure and the origin to
 * build URLs from, out of the socket peer, the forwarding headers and the configured public URL.
 * Addresses of both families go through one parser into one normal form, so the configured ranges,
 * the peer and the forwarded addresses compare alike. The ranges must be added before requests are
 * judged: with none, no peer matches and the forwarding headers change neither client, security
 * nor host. The host check serves both the configured URL and the request's own headers.
 */
#include "web/ForwardedHeaders.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Bytes are in network order. An IPv4 address fills the first four and leaves the rest zero, so v4
// must be read along with them.
struct TAddress {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;
};

// An address as a peer or X-Forwarded-For names it; a port after an IPv4
// address or a bracketed IPv6 one is passed over.
std::optional<TAddress> ParseAddress(std::string_view text) {
  text = TrimBlanks(text);
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    text = text.substr(1, close - 1);
  } else if (const size_t colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    text = text.substr(0, colon);  // "192.0.2.1:4711"
  }
  // INET6_ADDRSTRLEN counts the terminating zero, so text of that length or more cannot be an
  // address. The copy below is there because inet_pton needs a terminated string.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string copy(text);
  TAddress a;
  if (::inet_pton(AF_INET, copy.c_str(), a.bytes.data()) == 1) {
    a.v4 = true;
    return a;
  }
  if (::inet_pton(AF_INET6, copy.c_str(), a.bytes.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.bytes.data(), kMapped, sizeof kMapped) == 0) {
    std::memmove(a.bytes.data(), a.bytes.data() + 12, 4);
    std::fill(a.bytes.begin() + 4, a.bytes.end(), 0);
    a.v4 = true;
  }
  return a;
}

// The address in its usual text form, without a port.
std::string AddressText(const TAddress& a) {
  char text[INET6_ADDRSTRLEN] = "";
  ::inet_ntop(a.v4 ? AF_INET : AF_INET6, a.bytes.data(), text, sizeof text);
  return text;
}

// Compares the whole bytes first, then the remaining bits under a mask. The caller makes sure that
// both sides are of the same family and that prefix fits it.
bool Matches(const std::array<std::uint8_t, 16>& range, const TAddress& a, int prefix) {
  const int whole = prefix / 8, bits = prefix % 8;
  if (std::memcmp(range.data(), a.bytes.data(), static_cast<size_t>(whole)) != 0) return false;
  // Must come before the masked comparison: with prefix 128, whole is 16 and would index past the
  // array.
  if (bits == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xff << (8 - bits));
  return (range[static_cast<size_t>(whole)] & mask) == (a.bytes[static_cast<size_t>(whole)] & mask);
}

// The first comma-separated item of a header's value.
std::string FirstItem(std::string_view value) {
  return std::string(TrimBlanks(value.substr(0, value.find(','))));
}

}  // namespace

// Without a slash the range is the single address. On failure error holds the reason and the
// ranges stay unchanged.
bool TTrustedProxies::Add(std::string_view text, std::string& error) {
  const size_t slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const std::optional<TAddress> a =
      address.find_first_of("[]") == std::string_view::npos ? ParseAddress(address) : std::nullopt;
  // A port is no part of a range.
  if (!a || (a->v4 && address.find(':') != std::string_view::npos && !StartsText(address, "::"))) {
    error = "not an address range (ADDRESS/PREFIX): " + std::string(text);
    return false;
  }
  const int bits = a->v4 ? 32 : 128;
  int prefix = bits;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    // At most three digits are let through, which keeps signs, blanks and overflowing numbers away
    // from the conversion.
    const std::optional<int> n = digits.empty() || digits.size() > 3 ||
                                         digits.find_first_not_of("0123456789") != std::string::npos
                                     ? std::nullopt
                                     : StrToInt(digits);
    // A mapped IPv4 address keeps an IPv6 prefix; it is written as IPv4.
    const int given =
        n.value_or(-1) - (a->v4 && address.find(':') != std::string_view::npos ? 96 : 0);
    if (!n || given < 0 || given > bits) {
      error = "not a prefix length of 0 to " + std::to_string(bits) + ": " + std::string(text);
      return false;
    }
    prefix = given;
  }
  ranges_.push_back({a->bytes, a->v4, prefix});
  return true;
}

bool TTrustedProxies::Contains(std::string_view address) const {
  const std::optional<TAddress> a = ParseAddress(address);
  if (!a) return false;
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const TRange& r) {
    return r.v4 == a->v4 && Matches(r.bytes, *a, r.prefix);
  });
}

bool IsHostHeaderValue(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  std::string_view name = text, port;
  if (text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    const std::string inside(text.substr(1, close - 1));
    in6_addr a{};
    if (::inet_pton(AF_INET6, inside.c_str(), &a) != 1) return false;
    // A bracketed address has been checked by inet_pton, so the name is emptied to pass the
    // character check at the end.
    name = {};
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':')) return false;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return false;
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    name = text.substr(0, colon);
    // A second colon lands in the port and fails the digit check, so an IPv6 address without
    // brackets is refused.
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  if (text.front() != '[' && name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
  });
}

bool ParsePublicUrl(std::string_view text, TPublicUrl& url, std::string& error) {
  // Set in advance for every early return and cleared on success; url is written only once all
  // checks have passed.
  error = "not an http or https URL of a host (https://host[:port]/path): " + std::string(text);
  const size_t scheme = text.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string name = LowerCase(std::string(text.substr(0, scheme)));
  if (name != "http" && name != "https") return false;
  std::string_view rest = text.substr(scheme + 3);
  if (rest.find_first_of("?#@ \t\r\n\\") != std::string_view::npos) return false;
  const size_t slash = rest.find('/');
  const std::string host = LowerCase(std::string(rest.substr(0, slash)));
  if (!IsHostHeaderValue(host)) return false;
  url.scheme = std::move(name);
  url.host = host;
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  error.clear();
  return true;
}

TRequestOrigin OriginOfRequest(std::string_view peer, bool ownTls, const TForwardedHeaders& headers,
                               const TTrustedProxies& proxies, const TPublicUrl& publicUrl) {
  TRequestOrigin o;
  o.client = std::string(peer);
  o.secure = ownTls;
  o.forwarded = headers.anyForwarding;
  std::string host = headers.host;
  if (proxies.Contains(peer)) {
    // From the nearest hop back: the first address that is not a proxy of
    // ours is the client; what lies before it is the client's own say.
    std::string_view list = headers.forwardedFor;
    while (!list.empty()) {
      const size_t comma = list.rfind(',');
      const std::string_view item =
          TrimBlanks(comma == std::string_view::npos ? list : list.substr(comma + 1));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
      const std::optional<TAddress> a = ParseAddress(item);
      if (!a) break;  // a proxy of ours wrote nothing like it: believe no further
      o.client = AddressText(*a);
      if (!proxies.Contains(o.client)) break;
    }
    const std::string proto = LowerCase(FirstItem(headers.forwardedProto));
    // Another value, or none, leaves the connection's own TLS state in force. This has to be
    // settled before the origin below takes its scheme from it.
    if (proto == "https" || proto == "http") o.secure = proto == "https";
    if (const std::string forwardedHost = FirstItem(headers.forwardedHost);
        IsHostHeaderValue(forwardedHost))
      host = forwardedHost;
  }
  // A configured public URL wins over every header. Otherwise a host that fails the check leaves
  // the origin as it was initialized.
  if (!publicUrl.Empty())
    o.origin = publicUrl.Origin();
  else if (IsHostHeaderValue(host))
    o.origin = std::string(o.secure ? "https" : "http") + "://" + LowerCase(host);
  return o;
}

}  // namespace orv
