/*
 * Compares, searches, trims, replaces and parses single-byte text without using the locale. The
 * case-blind functions rest on one byte-by-byte fold, so prefix, suffix and position searches
 * agree with SameText on what is equal. Both replace functions share one loop and differ only in
 * the search passed to it. StrToInt64 does the number parsing, and the int versions narrow its
 * result.
 */
#include "base/FastStringFuncs.h"

#include <charconv>
#include <climits>

namespace orv {

// Only the 26 ASCII letters move, by the fixed distance of 32 ('A' 65, 'a' 97). Bytes from 128 up
// pass unchanged, so accented letters match only themselves.
static inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
static inline char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Held as unsigned so that bytes from 128 up sort after ASCII, whether or not plain char is
    // signed on the platform.
    unsigned char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is the start of the other, the shorter comes first: "ab" before "ABC".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

size_t PosText(std::string_view text, std::string_view needle, size_t from) {
  // An empty needle is found where the search starts, as with string_view::find.
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  // The sum on the left avoids text.size() - needle.size(), which would wrap to a huge number when
  // the needle is the longer one.
  for (size_t i = from; i + needle.size() <= text.size(); ++i)
    if (SameText(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

std::string_view TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

// The result is a view into the caller's text and must not outlive it; text made only of blanks
// gives an empty view.
std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

namespace {

// Replaces every match that find(text, from, pos) gives by to.
template <class Find>
std::string ReplaceEach(std::string_view text, std::string_view from, std::string_view to,
                        Find find) {
  // An empty text to replace would be found at every position for ever.
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    size_t hit = find(text, from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the match in the source, so inserted text is not searched again:
    // replacing "aa" by "a" in "aaa" gives "aa".
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  return ReplaceEach(text, from, to,
                     [](std::string_view t, std::string_view f, size_t p) { return t.find(f, p); });
}

std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to) {
  return ReplaceEach(text, from, to, PosText);
}

std::optional<long long> StrToInt64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The sign is already gone, so "-$10" gives -16. A bare "0x" is too short for the prefix, is
  // read as decimal and fails at the "x".
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  unsigned long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  // The magnitude may be one larger for a negative number: 9223372036854775808 is refused, but
  // with a minus sign it is the smallest long long.
  if (v > static_cast<unsigned long long>(LLONG_MAX) + (neg ? 1ull : 0ull)) return std::nullopt;
  // Negated while still unsigned, because the smallest long long has no positive counterpart and
  // negating it as signed would overflow.
  return neg ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
}

std::optional<int> StrToInt(std::string_view s) {
  auto v = StrToInt64(s);
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

int StrToIntDef(std::string_view s, int def) {
  auto v = StrToInt(s);
  return v ? *v : def;
}

}  // namespace orv
