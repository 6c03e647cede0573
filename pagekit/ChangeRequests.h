// Which requests change something, and whether a request comes from a page
// of this server. The request entry refuses a change request of a signed-in
// session unless it carries the session's change token (request field
// "csrftoken", put into every form by TPageContext::FormStart and into every
// state-changing link by TPageContext::ChangeLinkItem) and comes from this
// origin. Cookies are not bound to a port, so a page on another port of this
// host is another site as far as changes go.
//
// The rules are one table (kChangeRules), read top to bottom: extend it when
// a page gains a request that changes something.
#pragma once

#include <span>
#include <string_view>

#include "pagekit/WebRequest.h"

namespace orv {

// Where a rule's field is read.
enum class TFieldSource {
  kByMethod,  // the request field: posted for a POST, the query otherwise
  kQuery,     // the query string, whatever the method (as "logout" is read)
  kPosted,    // the posted fields only (as the settings save reads them)
  kBareQuery  // a bare query item without "=" (as "reset")
};

struct TChangeRule {
  TFieldSource source;
  std::string_view field;
  // The value that makes the request a change; empty: any non-empty value
  // (for a bare item: its presence).
  std::string_view value;
  // A second field that must be non-empty as well (empty: none).
  std::string_view alsoNonEmpty = {};
};

// Every request field that changes something.
[[nodiscard]] std::span<const TChangeRule> ChangeRules();

// Whether the request changes something: a rule of the table matches. A
// request that only applies posted designer fields needs no rule: without
// the token it is answered with its page and changes nothing
// (TWebRequest::changesRefused).
[[nodiscard]] bool IsChangeRequest(const TWebRequest& request);

// Whether the browser says the request comes from this origin:
// "Sec-Fetch-Site" is "same-origin" or "none" (typed or bookmarked); without
// that header, an "Origin" or else a "Referer" must name this origin
// (TWebRequest::origin: scheme, host and port; where it is unknown, the host
// and port of the "Host" header); a request with none of the three (not from
// a browser) passes.
[[nodiscard]] bool IsSameOriginRequest(const TWebRequest& request);

}  // namespace orv
