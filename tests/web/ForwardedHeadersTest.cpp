// Who a request is from behind a reverse proxy: the forwarded headers count
// only from a trusted proxy, and the client is the nearest untrusted hop.
#include <gtest/gtest.h>

#include <string>

#include "web/ForwardedHeaders.h"

namespace orv {
namespace {

// Turns range texts into a proxy list for the tests below. A refused range is reported with its
// error, but EXPECT does not stop the test, so the list comes back without that range and later
// checks may fail too.
TTrustedProxies Proxies(std::initializer_list<const char*> ranges) {
  TTrustedProxies proxies;
  std::string error;
  for (const char* range : ranges) EXPECT_TRUE(proxies.Add(range, error)) << range << ": " << error;
  return proxies;
}

TEST(ForwardedHeadersTest, RangesHoldTheirAddressesOnly) {
  const TTrustedProxies proxies =
      Proxies({"10.1.0.0/16", "192.0.2.7", "2001:db8:1::/48", "::ffff:172.16.0.0/108", "::1"});
  const struct {
    const char* address;
    bool held;
  } cases[] = {
      {"10.1.0.1", true},
      {"10.1.255.255", true},
      {"10.2.0.1", false},
      {"192.0.2.7", true},
      {"192.0.2.8", false},
      {"::ffff:10.1.2.3", true},
      {"2001:db8:1:ffff::1", true},
      {"2001:db8:2::1", false},
      {"172.16.9.9", true},
      {"172.32.0.1", false},
      {"::1", true},
      {"127.0.0.1", false},
      {"not an address", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // Contains takes text as it comes: what does not parse, the empty text included, is simply not
    // held. IPv4 and its mapped IPv6 form count as one address, in the ranges as well as in the
    // question.
    EXPECT_EQ(proxies.Contains(c.address), c.held);
  }
}

TEST(ForwardedHeadersTest, WhatIsNoRangeIsRefused) {
  // The prefix length may not exceed the address width, 32 bits for IPv4 and 128 for IPv6. A port
  // or brackets are refused here, although a hop in the forwarded header may carry them.
  for (const char* text : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "::/129", "host/8",
                           "10.0.0.1:80", "[::1]", "10.0.0.0/-1"}) {
    SCOPED_TRACE(text);
    TTrustedProxies proxies;
    // Fresh for each text, so that a message left by an earlier one cannot satisfy the check
    // below.
    std::string error;
    EXPECT_FALSE(proxies.Add(text, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(ForwardedHeadersTest, TheClientIsTheNearestHopThatIsNoProxyOfOurs) {
  const TTrustedProxies proxies = Proxies({"127.0.0.2/32", "10.0.0.0/8"});
  const struct {
    const char* name;
    const char* peer;
    const char* forwardedFor;
    const char* client;
  } cases[] = {
      {"no proxy: the peer", "192.0.2.1", "", "192.0.2.1"},
      {"an untrusted peer's header is ignored", "192.0.2.1", "203.0.113.9", "192.0.2.1"},
      {"one trusted proxy", "127.0.0.2", "198.51.100.4", "198.51.100.4"},
      {"what the client said before is its own say", "127.0.0.2", "203.0.113.9, 198.51.100.4",
       "198.51.100.4"},
      {"two proxies of ours", "127.0.0.2", "203.0.113.9, 198.51.100.4, 10.3.3.3", "198.51.100.4"},
      {"only proxies: the farthest", "127.0.0.2", "10.1.1.1, 10.2.2.2", "10.1.1.1"},
      {"a trusted proxy without the header", "127.0.0.2", "", "127.0.0.2"},
      {"garbage stops the walk", "127.0.0.2", "198.51.100.4, junk", "127.0.0.2"},
      {"a port is passed over", "127.0.0.2", "198.51.100.4:5123", "198.51.100.4"},
      {"IPv6 in brackets", "127.0.0.2", "[2001:db8::5]:443", "2001:db8::5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForwardedHeaders headers;
    headers.forwardedFor = c.forwardedFor;
    headers.anyForwarding = *c.forwardedFor != '\0';
    const TRequestOrigin o = OriginOfRequest(c.peer, false, headers, proxies, {});
    EXPECT_EQ(o.client, c.client);
    // This tells only that forwarding headers were present, not that they were believed: the
    // untrusted peer's row keeps the peer as client and still expects true.
    EXPECT_EQ(o.forwarded, headers.anyForwarding);
  }
}

TEST(ForwardedHeadersTest, SchemeAndHostAreTheTrustedProxysOrThePublicUrls) {
  const TTrustedProxies proxies = Proxies({"127.0.0.2"});
  TPublicUrl publicUrl;
  std::string error;
  // The mixed-case host is expected in lower case in the last row below, with its port kept and
  // the path left out of the origin.
  ASSERT_TRUE(ParsePublicUrl("https://Reports.Example.com:8443/reports/", publicUrl, error));
  const struct {
    const char* name;
    const char* peer;
    // Whether the connection itself came over TLS. A trusted proxy's scheme outranks it, so true
    // together with "http" gives an insecure origin.
    bool ownTls;
    const char* proto;
    const char* forwardedHost;
    bool usePublicUrl;
    bool secure;
    const char* origin;
  } cases[] = {
      {"plain", "192.0.2.1", false, "", "", false, false, "http://app:8080"},
      {"own TLS", "192.0.2.1", true, "", "", false, true, "https://app:8080"},
      {"untrusted proto and host", "192.0.2.1", false, "https", "evil.test", false, false,
       "http://app:8080"},
      {"trusted proto and host", "127.0.0.2", false, "https", "reports.example.com", false, true,
       "https://reports.example.com"},
      {"trusted proto says http", "127.0.0.2", true, "http", "", false, false, "http://app:8080"},
      {"a host that is no host is ignored", "127.0.0.2", false, "https", "a b\r\nX: y", false, true,
       "https://app:8080"},
      {"the public URL names the origin", "127.0.0.2", false, "https", "other.test", true, true,
       "https://reports.example.com:8443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TForwardedHeaders headers;
    headers.host = "app:8080";
    headers.forwardedProto = c.proto;
    headers.forwardedHost = c.forwardedHost;
    // An empty TPublicUrl means that none is set, and the headers decide; a set one outranks even
    // a trusted proxy's host.
    const TRequestOrigin o = OriginOfRequest(c.peer, c.ownTls, headers, proxies,
                                             c.usePublicUrl ? publicUrl : TPublicUrl{});
    EXPECT_EQ(o.secure, c.secure);
    EXPECT_EQ(o.origin, c.origin);
  }
}

TEST(ForwardedHeadersTest, PublicUrls) {
  const struct {
    const char* text;
    bool ok;
    const char* origin;
    const char* path;
  } cases[] = {
      {"https://reports.example.com/reports/", true, "https://reports.example.com", "/reports/"},
      {"http://10.0.0.1:8080", true, "http://10.0.0.1:8080", "/"},
      {"https://[2001:db8::1]:8443/r", true, "https://[2001:db8::1]:8443", "/r"},
      {"ftp://example.com/", false, "", ""},
      {"https://user@example.com/", false, "", ""},
      {"https://example.com/?q", false, "", ""},
      {"https:///", false, "", ""},
      {"example.com/reports/", false, "", ""},
      {"https://exa mple.com/", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TPublicUrl url;
    std::string error;
    // ASSERT ends the test at the first wrong verdict, since the parts of the URL mean nothing
    // after it.
    ASSERT_EQ(ParsePublicUrl(c.text, url, error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(url.Origin(), c.origin);
    // A URL without a path gets "/", while "/r" stays as written, without a closing slash.
    EXPECT_EQ(url.path, c.path);
  }
}

}  // namespace
}  // namespace orv
