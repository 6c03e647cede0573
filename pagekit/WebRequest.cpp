/*
 * Turns the raw text of a request into field lists, answers look-ups on them, and builds the body,
 * cookies and fixed headers of the response. Form text is cut at "&" and "=" before its parts are
 * decoded; cookie text is cut at ";" and not decoded. Both parsers append to the list they are
 * given, so the first of two equal names wins a look-up.
 */
#include "pagekit/WebRequest.h"

#include <algorithm>

#include "base/FastStringFuncs.h"
#include "base/TextEncoding.h"

namespace orv {

void TFieldList::Add(std::string name, std::string value) {
  items_.emplace_back(std::move(name), std::move(value));
}

std::string TFieldList::Value(std::string_view name) const {
  for (const auto& [n, v] : items_)
    if (SameText(n, name)) return v;
  return {};
}

bool TFieldList::Has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const Item& i) { return SameText(i.first, name); });
}

void TFieldList::Remove(std::string_view name) {
  std::erase_if(items_, [&](const Item& i) { return SameText(i.first, name); });
}

bool TWebRequest::IsPost() const { return SameText(method, "POST"); }

std::string TWebRequest::FieldValue(std::string_view name) const {
  return IsPost() ? contentFields.Value(name) : queryFields.Value(name);
}

std::string TWebRequest::CookieValue(std::string_view name) const {
  return cookieFields.Value(name);
}

// Compares raw pieces, undecoded and with case: "a=1&reset" holds "reset", while "reset=1" and
// "Reset" do not match.
bool TWebRequest::HasBareQueryItem(std::string_view item) const {
  std::string_view q = query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    if (piece == item) return true;
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return false;
}

// Covers the whole 127 block, the IPv6 loopback, and IPv4 loopback written as an IPv6 address.
bool TWebRequest::IsLoopback() const {
  return !forwarded && (remoteAddr.starts_with("127.") || remoteAddr == "::1" ||
                        remoteAddr.starts_with("::ffff:127."));
}

bool TWebResponse::Send(std::string_view piece) {
  if (stream == nullptr) {
    content += piece;
    return true;
  }
  // Set before sending, so Started() is true even if the client turns out to be gone.
  started_ = true;
  return stream->Send(*this, piece);
}

std::span<const TAnswerHeader> AnswerHeaders() {
  static constexpr TAnswerHeader kHeaders[] = {
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "SAMEORIGIN"},
      {"Content-Security-Policy",
       "default-src 'self'; script-src 'self' 'unsafe-inline'; "
       "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src 'self' blob:; "
       "form-action 'self'; base-uri 'self'; frame-ancestors 'self'"},
      {"Referrer-Policy", "same-origin"},
  };
  return kHeaders;
}

// Calling this twice with one name adds two cookies; nothing is replaced.
void TWebResponse::SetCookie(std::string name, std::string value) {
  cookies.push_back({std::move(name), std::move(value), requestTime_ + 24 * 60 * 60});
}

// With no expiry date the browser keeps an empty cookie for its session, which CookieValue reads
// the same as a missing one.
void TWebResponse::ClearCookie(std::string name) {
  cookies.push_back({std::move(name), std::string(), std::nullopt});
}

std::string TWebResponse::SetCookieHeader(const TWebCookie& cookie, bool secure) {
  std::string h = cookie.name + "=" + cookie.value;
  if (cookie.expires) h += "; Expires=" + HttpDate(*cookie.expires);
  if (SameText(cookie.name, "session") || SameText(cookie.name, "device"))
    h += "; HttpOnly; SameSite=Strict";
  else
    h += "; SameSite=Lax";
  if (secure) h += "; Secure";
  return h;
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // Needs two hexadecimal digits after the "%": "%41" gives 4 * 16 + 1 = 65, "A", while "%4"
      // at the end stays as it is. Decoded output is not read again, so "%2541" becomes "%41".
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void ParseFormFields(std::string_view text, TFieldList& into) {
  // Pages post UTF-8; an item that is not UTF-8 comes from before (an old
  // bookmark, a link written by an ISO-8859-1 page) and is read as latin1.
  const auto decoded = [](std::string_view part) { return Utf8OrLatin1(FormDecode(part)); };
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      // Only the first "=" splits, so "a=b=c" gives "a" the value "b=c". Splitting before decoding
      // keeps an encoded "%26" or "%3D" inside its value.
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        into.Add(decoded(piece), "");
      else
        into.Add(decoded(piece.substr(0, eq)), decoded(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
}

void ParseCookieHeader(std::string_view text, TFieldList& into) {
  while (!text.empty()) {
    size_t semi = text.find(';');
    std::string_view piece = Trim(text.substr(0, semi));
    size_t eq = piece.find('=');
    // A piece without "=" is dropped here, whereas ParseFormFields keeps it with an empty value.
    if (eq != std::string_view::npos) {
      std::string_view value = Trim(piece.substr(eq + 1));
      // The size check keeps a lone quote from counting as both the opening and the closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      into.Add(std::string(Trim(piece.substr(0, eq))), std::string(value));
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
}

std::string HttpDate(std::time_t t) {
  std::tm tm{};
  // Fills the caller's own struct, so threads share no buffer. The day and month names below
  // follow the C locale setting, and HTTP needs the English ones.
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace orv
