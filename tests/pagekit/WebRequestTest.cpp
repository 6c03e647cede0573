// The pure parsers of the request/response pair, without a socket: form
// decoding, form fields (query strings and posted bodies) and cookie headers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pagekit/WebRequest.h"

namespace orv {
namespace {

using TItems = std::vector<std::pair<std::string, std::string>>;

TEST(WebRequestTest, FormDecode) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b", "a b"},
      {"%41%62%2B", "Ab+"},
      {"%3d%3D", "=="},  // either case of hexadecimal digits
      {"%20+%20", "   "},
      {"%", "%"},  // a malformed "%" is kept as it stands
      {"a%4", "a%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"100%", "100%"},
      {"%e9t%E9", "\xe9t\xe9"},  // bytes, not characters
  };
  for (const auto& [text, decoded] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormDecode(text), std::string(decoded));
  }
  EXPECT_EQ(FormDecode("%00x"), std::string("\0x", 2));
}

TEST(WebRequestTest, ParseFormFields) {
  const std::pair<const char*, TItems> cases[] = {
      {"", {}},
      {"a=1", {{"a", "1"}}},
      {"a=1&b&c=%20", {{"a", "1"}, {"b", ""}, {"c", " "}}},
      {"&&a=1&", {{"a", "1"}}},           // empty items are skipped
      {"a=&=v", {{"a", ""}, {"", "v"}}},  // an empty value, an empty name
      {"a=b=c", {{"a", "b=c"}}},          // the first "=" splits
      {"a+b=c+d&e%3D=%26", {{"a b", "c d"}, {"e=", "&"}}},
      {"x=1&X=2&x=3", {{"x", "1"}, {"X", "2"}, {"x", "3"}}},  // repeated names kept in order
      {"p=%zz&q=50%", {{"p", "%zz"}, {"q", "50%"}}},
  };
  for (const auto& [text, items] : cases) {
    SCOPED_TRACE(text);
    TFieldList fields;
    ParseFormFields(text, fields);
    EXPECT_EQ(fields.Items(), items);
  }
  // Look-ups answer the first of repeated names, without regard to case.
  TFieldList fields;
  ParseFormFields("x=1&X=2", fields);
  EXPECT_EQ(fields.Value("X"), "1");
  EXPECT_TRUE(fields.Has("x"));
  EXPECT_EQ(fields.Value("missing"), "");
}

TEST(WebRequestTest, ParseCookieHeader) {
  const std::pair<const char*, TItems> cases[] = {
      {"", {}},
      {"a=1; b=2", {{"a", "1"}, {"b", "2"}}},
      {"  a = 1 ;b=2  ", {{"a", "1"}, {"b", "2"}}},  // spaces around names and values
      {"a=1;;; b=2;", {{"a", "1"}, {"b", "2"}}},     // empty items
      {"flag; a=1", {{"a", "1"}}},                   // an item without "=" is no cookie
      {"a=", {{"a", ""}}},
      {"s=\"x y\"; t=\"", {{"s", "x y"}, {"t", "\""}}},  // quotes around a value go
      {"a=b=c", {{"a", "b=c"}}},
      {"v=%20+", {{"v", "%20+"}}},  // cookie values are not form-decoded
      {"session=abc; session=def", {{"session", "abc"}, {"session", "def"}}},
  };
  for (const auto& [text, items] : cases) {
    SCOPED_TRACE(text);
    TFieldList cookies;
    ParseCookieHeader(text, cookies);
    EXPECT_EQ(cookies.Items(), items);
  }
}

TEST(WebRequestTest, CookiesAreSecureWhenTheBrowserSpeaksHttps) {
  const struct {
    const char* name;
    bool secure;
    const char* header;
  } cases[] = {
      {"session", false, "session=v; HttpOnly; SameSite=Strict"},
      {"session", true, "session=v; HttpOnly; SameSite=Strict; Secure"},
      {"device", true, "device=v; HttpOnly; SameSite=Strict; Secure"},
      {"page", false, "page=v; SameSite=Lax"},
      {"page", true, "page=v; SameSite=Lax; Secure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.secure ? " over HTTPS" : " over HTTP"));
    EXPECT_EQ(TWebResponse::SetCookieHeader({c.name, "v", std::nullopt}, c.secure), c.header);
  }
}

TEST(WebRequestTest, AForwardedRequestIsNeverMadeOnTheServerItself) {
  const struct {
    const char* address;
    bool forwarded;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", false, true}, {"::1", false, true},        {"::ffff:127.0.0.1", false, true},
      {"127.0.0.1", true, false}, {"192.0.2.7", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.forwarded ? " forwarded" : ""));
    TWebRequest request;
    request.remoteAddr = c.address;
    request.forwarded = c.forwarded;
    EXPECT_EQ(request.IsLoopback(), c.loopback);
  }
}

TEST(WebRequestTest, FieldsByMethodAndBareQueryItems) {
  TWebRequest request;
  request.query = "reset&about=1&x";
  ParseFormFields(request.query, request.queryFields);
  request.contentFields.Add("about", "posted");
  EXPECT_EQ(request.FieldValue("about"), "1");
  request.method = "post";
  EXPECT_EQ(request.FieldValue("about"), "posted");
  EXPECT_TRUE(request.HasBareQueryItem("reset"));
  EXPECT_TRUE(request.HasBareQueryItem("x"));
  EXPECT_FALSE(request.HasBareQueryItem("about"));
}

}  // namespace
}  // namespace orv
