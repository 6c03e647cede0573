// The request/response pair every page works with. It offers exactly what the
// system needs of a web framework: request fields by method, cookies, the bare
// query items, the URL path, the remote address; and a response with content,
// content type, extra headers, cookies and a file as the body.
//
// The HTTP adapter (HttpServer) fills a TWebRequest from the wire and sends a
// TWebResponse back; nothing else in the system sees the HTTP library.
#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/CancelFlag.h"

namespace orv {

// An ordered list of name/value pairs whose names are compared without regard
// to case (request fields, cookies, headers). A name may occur more than once;
// look-ups answer the first.
class TFieldList {
 public:
  using Item = std::pair<std::string, std::string>;

  void Add(std::string name, std::string value);
  // The value of the first item of that name; empty when there is none.
  [[nodiscard]] std::string Value(std::string_view name) const;
  [[nodiscard]] bool Has(std::string_view name) const;
  // Removes every item of that name.
  void Remove(std::string_view name);
  void Clear() { items_.clear(); }

  [[nodiscard]] const std::vector<Item>& Items() const { return items_; }
  [[nodiscard]] bool Empty() const { return items_.empty(); }

 private:
  std::vector<Item> items_;
};

class TWebRequest {
 public:
  std::string method = "GET";  // upper case, as sent
  std::string url;             // the URL path, without the query string
  std::string query;           // the raw query string, without "?"
  // The client's address: the peer's, or the one a trusted proxy names.
  std::string remoteAddr;
  // The browser speaks HTTPS to this server or to the trusted proxy before it.
  bool secure = false;
  // The request names an address other than its peer's (forwarding headers,
  // believed or not): it is not taken as made on the server itself.
  bool forwarded = false;
  // "scheme://host[:port]" as the browser sees this server (--public-url, or
  // the scheme and Host of the request); empty where unknown.
  std::string origin;
  TFieldList queryFields;    // decoded query-string fields
  TFieldList contentFields;  // decoded posted form fields
  TFieldList cookieFields;
  TFieldList headers;
  std::time_t requestTime = 0;  // when the request arrived (seconds)
  // Set by the request entry when a request that would apply designer edits
  // lacks the session's change token or comes from another site: it is
  // answered with its page, but changes nothing.
  bool changesRefused = false;
  // Set by the HTTP layer when the client goes away while the request is
  // answered, and by a cancel request of the same session naming the run;
  // a long run looks at it. Owned by the HTTP layer for the request's
  // lifetime; null where no one can cancel (a request made in-process).
  TCancelFlag* cancel = nullptr;

  [[nodiscard]] bool IsPost() const;
  // The request field by method: posted form field for POST, query field otherwise.
  [[nodiscard]] std::string FieldValue(std::string_view name) const;
  [[nodiscard]] std::string CookieValue(std::string_view name) const;
  // True when the raw query string holds the item exactly, without "=" (e.g. "reset").
  [[nodiscard]] bool HasBareQueryItem(std::string_view item) const;
  // Made on the server itself: from a loopback address and not forwarded.
  [[nodiscard]] bool IsLoopback() const;
};

class TWebResponse;

// A body sent as the page makes it (HTTP chunked transfer), offered by the
// HTTP layer to the requests that can take one.
class TBodyStream {
 public:
  virtual ~TBodyStream() = default;
  // Sends piece; the first call sends the answer's status, headers and
  // cookies from response before it. False once the client is gone.
  virtual bool Send(TWebResponse& response, std::string_view piece) = 0;
};

struct TWebCookie {
  std::string name;
  std::string value;
  std::optional<std::time_t> expires;  // none: a cookie without expiry date
};

class TWebResponse {
 public:
  explicit TWebResponse(std::time_t requestTime = 0) : requestTime_(requestTime) {}

  int status = 200;
  std::string content;
  std::string contentType = "text/html; charset=UTF-8";
  TFieldList headers;  // extra header lines
  std::vector<TWebCookie> cookies;
  // A file sent as the body in place of content (downloads); empty for none.
  std::string contentFile;
  // The file is removed once opened for sending, so it is gone however the
  // sending ends (a run's own PDF or export).
  bool removeContentFile = false;

  // Adds a cookie that expires one day after the request.
  void SetCookie(std::string name, std::string value);
  // Adds the cookie with an empty value and no expiry date.
  void ClearCookie(std::string name);
  // Adds piece to the body. With a body stream (stream) it goes out at once,
  // the status, headers and cookies with the first piece, so they are final
  // by then; without one it is appended to content. False once the client
  // is gone.
  bool Send(std::string_view piece);
  // Whether a part of the body has gone out: the answer's head is sent.
  [[nodiscard]] bool Started() const { return started_; }
  // Set by the HTTP layer for the request's lifetime when it can stream the
  // answer; null otherwise (a HEAD request, a request made in-process).
  TBodyStream* stream = nullptr;

  // Serialises a cookie as a Set-Cookie value with this system's flags:
  // "session" and "device" are HttpOnly and SameSite=Strict, the others
  // SameSite=Lax. The one place every cookie's flags are set: "Secure" joins
  // them when the browser speaks HTTPS (secure).
  [[nodiscard]] static std::string SetCookieHeader(const TWebCookie& cookie, bool secure);

  [[nodiscard]] std::time_t RequestTime() const { return requestTime_; }

 private:
  std::time_t requestTime_;
  bool started_ = false;
};

// The headers every answer of the server carries, pages, files and errors
// alike: the content type is taken as named, never sniffed; only pages of
// this origin may frame an answer; a page takes scripts, stylesheets,
// pictures, fonts and fetches from this origin only and posts its forms only
// here. The pages' markup has inline event handlers, "javascript:" links,
// script elements and style attributes, so inline scripts and styles are
// allowed; nothing else a browser could load from elsewhere is.
struct TAnswerHeader {
  std::string_view name;
  std::string_view value;
};
[[nodiscard]] std::span<const TAnswerHeader> AnswerHeaders();
// Added to every answer to a browser that speaks HTTPS: it keeps to HTTPS
// for this host for a year.
inline constexpr TAnswerHeader kHttpsOnlyAnswer = {"Strict-Transport-Security", "max-age=31536000"};
// Added to the answers that serve pictures (the images folder, a session's
// charts): a picture runs no script, even one opened as a document of its own.
inline constexpr TAnswerHeader kPictureAnswerPolicy = {"Content-Security-Policy",
                                                       "default-src 'none'; sandbox"};

// Small pure parsers used by the HTTP adapter; tested without sockets.
// Form decoding: "+" is a space, "%XX" a byte; a malformed "%" is kept as it stands.
[[nodiscard]] std::string FormDecode(std::string_view text);
// "a=1&b&c=%20" into fields; an item without "=" has an empty value. Names
// and values are UTF-8: one whose bytes are not well-formed UTF-8 is read as
// latin1 (Windows-1252), as the pages posted before they were UTF-8.
void ParseFormFields(std::string_view text, TFieldList& into);
// "a=1; b=2" into cookies.
void ParseCookieHeader(std::string_view text, TFieldList& into);
// An HTTP date (RFC 7231 IMF-fixdate) for cookie expiry.
[[nodiscard]] std::string HttpDate(std::time_t t);

}  // namespace orv
