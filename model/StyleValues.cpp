/*
 * Turns values held by a report into text that may stand in a CSS declaration. StyleValue picks
 * the check for the kind: lengths, colours and keywords either pass a character test and come back
 * unchanged or give none, while a font list is rebuilt family by family, quoting the names that
 * cannot stand bare. AppendStyleLine goes through StyleValue and leaves the stylesheet untouched
 * when there is no value. StylePictureUrl stands apart, testing the picture's name as a file name
 * and percent-encoding it. The functions share no state, so they can be called in any order.
 */
#include "model/StyleValues.h"

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"

namespace orv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Lengths and keywords are short; a longer text is no value of a report.
constexpr size_t kMaxWord = 64;

// Reads a sign, then digits with at most one point, then "%" or letters to the end. "-3.5mm" stops
// at "m" and passes; "." has no digit and "1.2.3" stops at the second point, which is no letter,
// so both fail. The unit's letters are not compared with a list of CSS units.
bool IsOneLength(std::string_view text) {
  if (text.empty() || text.size() > kMaxWord) return false;
  size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < text.size() && text.substr(i) == "%") return true;
  for (; i < text.size(); ++i)
    if (!IsLetter(text[i])) return false;
  return true;
}

bool IsLength(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  for (size_t start = 0;;) {
    const size_t space = text.find(' ', start);
    // For the last piece space is npos, and the oversized count makes substr run to the end. Two
    // spaces in a row give an empty piece, which IsOneLength refuses.
    if (!IsOneLength(text.substr(start, space - start))) return false;
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
}

bool IsKeyword(std::string_view text) {
  if (text.empty() || text.size() > kMaxWord) return false;
  for (char c : text)
    if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
  return true;
}

bool IsColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    const std::string_view digits = text.substr(1);
    if (digits.empty() || digits.size() > 8) return false;
    for (char c : digits)
      if (!IsHexDigit(c)) return false;
    return true;
  }
  if (text.empty() || text.size() > kMaxWord) return false;
  for (char c : text)
    if (!IsLetter(c)) return false;
  return true;
}

bool IsPlainFamily(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!IsLetter(c) && !IsDigit(c) && c != ' ' && c != '-' && c != '_') return false;
  // An unquoted family is a sequence of identifiers: none starts with a digit.
  return !IsDigit(name.front());
}

// A family name as a CSS string: its quotes and backslashes behind a
// backslash, control characters as hexadecimal escapes.
std::string QuotedFamily(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += '\\';
      if (byte >= 0x10) out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
      // The space ends the hexadecimal escape; without it a following "a" would be read as one
      // more digit of the code. Byte 0x01 before "a" becomes "\1 a".
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::optional<std::string> FontFamilyValue(std::string_view list) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string_view piece = list.substr(start, comma - start);
    const std::string_view name = Trim(piece);
    // An empty piece, as in "Arial,,serif" or an empty list, rejects the whole list. Past this
    // test the piece holds a character other than a space, so lead below is a real position.
    if (name.empty()) return std::nullopt;
    if (!out.empty()) out += ',';
    // The spaces around a family stand as they were, so ordinary lists keep
    // their text.
    const size_t lead = piece.find_first_not_of(' ');
    out.append(piece.substr(0, lead));
    // In "Arial, 3D Sans" the second piece has lead 1 and starts with a digit, so the result is
    // Arial, "3D Sans" with the space kept before the quote.
    out += IsPlainFamily(name) ? std::string(name) : QuotedFamily(name);
    out.append(piece.substr(lead + name.size()));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

}  // namespace

std::optional<std::string> StyleValue(TStyleKind kind, std::string_view value) {
  switch (kind) {
    case TStyleKind::kLength:
      if (IsLength(value)) return std::string(value);
      break;
    case TStyleKind::kColour:
      if (IsColour(value)) return std::string(value);
      break;
    case TStyleKind::kKeyword:
      if (IsKeyword(value)) return std::string(value);
      break;
    case TStyleKind::kFontFamily:
      return FontFamilyValue(value);
  }
  return std::nullopt;
}

std::optional<std::string> StylePictureUrl(std::string_view base, std::string_view name) {
  if (!IsSafeFileName(name)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "url(";
  url += base;
  // The url() is written without quotes, so a space or ")" in the name would break it; "a b.png"
  // becomes "a%20b.png". The base is copied as it is and must already be fit for a url().
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsLetter(c) || IsDigit(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xf];
    }
  }
  return url + ")";
}

void AppendStyleLine(std::string& css, std::string_view property, TStyleKind kind,
                     std::string_view value) {
  const std::optional<std::string> checked = StyleValue(kind, value);
  if (!checked) return;
  css.append("  ").append(property).append(" : ").append(*checked).append(";\r");
}

}  // namespace orv
