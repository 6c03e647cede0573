/*
 * Turns text into and out of the forms that pages, URLs and report files need, and reads or
 * replaces single tag lines in report files. AppendFileBytes and AppendReference write the
 * references that ReadReference parses. DecodeCharRefs and DecodeFileValue treat decimal numbers
 * up to 255 differently, so a value has to be decoded by the counterpart of the function that
 * encoded it. ReadDatabaseTag converts the file to UTF-8 before it splits lines and decodes the
 * value, whereas ReplaceTagLine works on the raw bytes and needs tag and value in the file's own
 * encoding.
 */
#include "base/WebFuncs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/TextEncoding.h"

namespace orv {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lines as a text editor sees them: ended by CR LF, LF or a lone CR; a break
// at the very end opens no further line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The pieces are views into text, which must outlive them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Passing the LF of a CR LF keeps it from ending a second, empty line. LF CR does count as two
    // breaks here, unlike in HtmlEscape.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  // Markup is escaped first, or the "<" and ">" of the inserted "<br/>" would be escaped too.
  // Pairs are replaced before single characters, or one pair would give two breaks.
  std::string s = ReplaceAll(EscapeMarkup(text), "\n\r", "<br/>");
  s = ReplaceAll(s, "\r\n", "<br/>");
  s = ReplaceAll(s, "\n", "<br/>");
  return ReplaceAll(s, "\r", "<br/>");
}

namespace {

// A report file's reference for a character its single-byte text cannot hold
// as a byte: "&#" + the decimal code point + ";", but for the C1 controls
// whose numbers name Windows-1252 characters in these files (128 is the euro
// sign), which are written in hexadecimal, as no older file has them.
void AppendReference(std::string& out, char32_t code) {
  // Large enough for any 32-bit number: "&#", ten digits, ";" and the final null take 14 bytes, so
  // n is the full length.
  char buf[16];
  const int n = code >= 0x80 && code <= 0x9F
                    ? std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(code))
                    : std::snprintf(buf, sizeof buf, "&#%u;", static_cast<unsigned>(code));
  out.append(buf, static_cast<size_t>(n));
}

// A value as the single-byte file holds it: latin1 characters as their bytes,
// every other one as a reference.
void AppendFileBytes(std::string& out, std::string_view text) {
  // An "&#" already in the value is not escaped, so the text "&#8364;" would read back as the euro
  // sign; HoldsFileReference detects such values.
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += text[i++];
      continue;
    }
    // "é" (C3 A9) becomes the one byte E9, while U+4E2D, which latin1 lacks, becomes "&#20013;".
    const char32_t code = NextCodePoint(text, i);
    const int single = Latin1Byte(code);
    if (single >= 0)
      out += static_cast<char>(single);
    else
      AppendReference(out, code);
  }
}

// The reference that starts at text[at] ("&#" + decimal digits + ";" or
// "&#x" + hexadecimal digits + ";"): its number, its end (after the ";") and
// whether it is hexadecimal. False when the characters up to the next ";"
// are no such number (none there, or anything else among them). A number
// too large for any character reads as one that is not a scalar value.
bool ReadReference(std::string_view text, size_t at, char32_t& code, size_t& end, bool& hex) {
  // The caller has found "&#" at at, so at + 2 is within text or at its end. code and end are set
  // on success alone, but hex may change even when the result is false.
  const size_t semicolon = text.find(';', at + 2);
  if (semicolon == std::string_view::npos) return false;
  std::string_view number = text.substr(at + 2, semicolon - at - 2);
  hex = !number.empty() && (number[0] == 'x' || number[0] == 'X');
  if (hex) number.remove_prefix(1);
  if (number.empty()) return false;
  std::uint32_t value = 0;
  for (char c : number) {
    const int digit = hex ? HexValue(c) : (IsDigit(c) ? c - '0' : -1);
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    // Holding the value here keeps the next multiplication far below 2^32, so a long number cannot
    // wrap round to a valid one. AppendUtf8 turns 0x110000 into U+FFFD.
    if (value > 0x10FFFF) value = 0x110000;  // stays too large however long
  }
  code = value;
  end = semicolon + 1;
  return true;
}

}  // namespace

std::string EncodeCharRefs(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // A text of one character stays as it is: alone it can open nothing.
  if (CharacterOffset(text, 1) == text.size()) {
    // Empty text takes this way too.
    AppendFileBytes(out, text);
    return out;
  }
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || IsDigit(c) || IsAsciiLetter(c)) {
      out += c;
      ++i;
      continue;
    }
    const char32_t code = NextCodePoint(text, i);
    const int single = Latin1Byte(code);
    if (single >= 0) {
      // The number is the latin1 byte, not the code point: "€5" becomes "&#128;5". An "&" in the
      // text becomes "&#38;", so nothing in it can be mistaken for a reference when read back.
      out += "&#";
      out += std::to_string(single);
      out += ';';
    } else {
      AppendReference(out, code);
    }
  }
  return out;
}

bool DecodeCharRefs(std::string_view text, std::string& out) {
  // text must not be a view of out, which is emptied before text is read.
  out.clear();
  // One character is kept as it is (a lone ';' too). Appended rather than
  // assigned: GCC 12 sees a possible overlap in assign and warns.
  if (CharacterOffset(text, 1) == text.size()) {
    out.append(text.begin(), text.end());
    return true;
  }
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "&#") == 0) {
      char32_t code = 0;
      size_t end = 0;
      bool hex = false;
      // Tested before ReadReference, which returns false for this case as well: "a&#b" is copied
      // through, but "a&#b;" is malformed and fails the call.
      if (text.find(';', i + 2) == std::string_view::npos) {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (!ReadReference(text, i, code, end, hex)) return false;
      // Decimal numbers up to 255 are the bytes of the file's code page.
      if (!hex && code <= 0xFF)
        AppendUtf8(out, Latin1CodePoint(static_cast<unsigned char>(code)));
      else
        AppendUtf8(out, code);  // U+FFFD for a number that names no character
      i = end;
      continue;
    }
    // A ";" that closes a reference was passed with it, so this one stands alone: "ab;" gives
    // "ab", while "a&#59;" keeps its semicolon and gives "a;".
    if (text[i] == ';' && i + 1 == text.size()) break;
    out += text[i];
    ++i;
  }
  return true;
}

std::string DecodeCharRefs(std::string_view text) {
  std::string out;
  // A failed decode leaves what it had converted so far in out.
  if (!DecodeCharRefs(text, out)) out.clear();
  return out;
}

std::string EncodeFileValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFileBytes(out, text);
  return out;
}

bool HoldsFileReference(std::string_view text) {
  // The search goes on right after the "&", so a candidate that fails does not hide a later one:
  // in "&#&#8364;" the second is found. The condition below has to match the one in
  // DecodeFileValue.
  for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 1)) {
    char32_t code = 0;
    size_t end = 0;
    bool hex = false;
    if (ReadReference(text, at, code, end, hex) && (hex || code > 0xFF)) return true;
  }
  return false;
}

std::string DecodeFileValue(std::string_view text) {
  size_t at = text.find("&#");
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (; at != std::string_view::npos; at = text.find("&#", at)) {
    char32_t code = 0;
    size_t end = 0;
    bool hex = false;
    // Smaller decimal numbers were never references in these values.
    if (!ReadReference(text, at, code, end, hex) || (!hex && code <= 0xFF)) {
      // copied stays where it is, so the skipped characters go out with the next append. In
      // "x&#233;y&#8364;" the first reference is passed over, and at the second "x&#233;y" is
      // copied whole before the euro sign.
      at += 2;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    AppendUtf8(out, code);
    at = copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string ReportFileText(std::string_view bytes) {
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) return ValidUtf8(bytes.substr(kByteOrderMark.size()));
  // The encoding an XML declaration on the first line names.
  const size_t lineEnd = std::min(bytes.find_first_of("\r\n"), bytes.find("?>"));
  // A search that finds nothing gives npos, the largest size_t, so the minimum is whichever end
  // exists, and with neither the whole text is taken.
  const std::string_view declaration = bytes.substr(0, lineEnd);
  if (declaration.starts_with("<?xml")) {
    const size_t at = declaration.find("encoding");
    if (at != std::string_view::npos) {
      std::string_view rest = Trim(declaration.substr(at + 8));
      if (rest.starts_with("=")) {
        rest = Trim(rest.substr(1));
        if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
          // The name ends at the same kind of quote that opened it; without one it runs to the end
          // of the declaration.
          const size_t close = rest.find(rest[0], 1);
          const std::string_view name =
              rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
          if (SameText(name, "UTF-8") || SameText(name, "UTF8")) return ValidUtf8(bytes);
        }
      }
    }
  }
  return Latin1ToUtf8(bytes);
}

std::string ReadDatabaseTag(const std::string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return {};
  // Kept in a variable because the lines are views into it.
  const std::string content = ReportFileText(bytes);
  static constexpr std::string_view kTag = "<database>";
  for (std::string_view line : SplitLines(content)) {
    if (line.substr(0, kTag.size()) != kTag) continue;
    const size_t close = line.find("</");
    // The first line with the tag decides; later ones are not tried.
    if (close == std::string_view::npos) return {};
    // The tag itself contains no "</", so close is at least kTag.size() and the length cannot
    // wrap. For "<database>sales</database>" it is 15 - 10 = 5.
    return DecodeFileValue(line.substr(kTag.size(), close - kTag.size()));
  }
  return {};
}

bool ReplaceTagLine(const std::string& path, std::string_view tag, std::string_view value) {
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  const std::string open = std::string("<").append(tag).append(">");
  std::vector<std::string_view> lines = SplitLines(content);
  const std::string replacement = open + std::string(value) + "</" + std::string(tag) + ">";
  bool replaced = false;
  for (auto& line : lines) {
    if (line.substr(0, open.size()) == open) {
      // lines now views replacement as well as content, so both must stay unchanged until data is
      // built.
      line = replacement;
      replaced = true;
      break;
    }
  }
  if (!replaced) return false;
  std::string data;
  data.reserve(content.size() + replacement.size() + lines.size());
  for (std::string_view line : lines) {
    data.append(line);
    data += "\r\n";
  }
  // Publishing must not widen who may read the report.
  mode_t mode = 0600;
  struct stat st {};
  // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky bits.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return WriteFileAtomically(path, data, mode) == 0;
}

std::string PageLinks(int count, int page, int pageSize, std::string_view linkStart) {
  if (pageSize <= 0) return {};
  // Rounds up, in 64 bits so that the sum cannot overflow: 41 items at 20 a page give 60 / 20 = 3
  // pages.
  const long long pages = (static_cast<long long>(count) + pageSize - 1) / pageSize;
  if (pages <= 1) return "<div id=\"reportlistnav\"></div>";
  // linkStart ends inside an open attribute, which the page number and "\">" complete. It is
  // inserted as it stands, so the caller has to escape it for markup.
  const std::string start(linkStart);
  std::string text = "Page ";
  // Shows at most eleven numbers, from five before the current page once that is past 5: page 12
  // of 30 shows 7 to 17, page 5 shows 1 to 11. With fewer than nine pages the row starts at 1.
  const long long first = (page < 6 || pages < 9) ? 1 : page - 5;
  const long long last = pages < first + 10 ? pages : first + 10;
  for (long long n = first; n <= last; ++n) {
    const std::string num = std::to_string(n);
    if (n == page)
      text += "[<b>" + num + "</b>]&nbsp;&nbsp;";
    else
      text += start + num + "\">" + num + "</a>&nbsp;&nbsp;\n";
  }
  if (page > 1) {
    text += start + "1\"> &lt;&lt;first</a>&nbsp;\n";
    // With two pages "prior" would lead to the same page as "first", and "next" to the same as
    // "last", so both are left out.
    if (pages > 2) text += start + std::to_string(page - 1) + "\"> &lt;prior</a>&nbsp;&nbsp;\n";
  }
  if (page < pages) {
    if (pages > 2) text += start + std::to_string(page + 1) + "\"> next&gt;</a>\n";
    text += start + std::to_string(pages) + "\"> last&gt;&gt;</a>\n";
  }
  return "<div id=\"reportlistnav\">" + text + "</div>";
}

int PaperSizeIndex(std::string_view name) {
  // The 8 is the length of kPaperSizes and has to change with it.
  for (int i = 0; i < 8; ++i)
    if (kPaperSizes[i].name == name) return i;
  return kDefaultPaperSize;
}

std::string Plural(int n) { return n == 1 ? "" : "s"; }

std::string ZeroPad(int n, int width) {
  // The cast wraps: -1 gives "65535" and 65537 gives "1".
  std::string s = std::to_string(static_cast<uint16_t>(n));
  // width is tested for being positive first, as a negative one would become a huge size_t in the
  // cast.
  if (width > 0 && s.size() < static_cast<size_t>(width)) s.insert(0, width - s.size(), '0');
  return s;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 1 < text.size() && text[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Must come before the reads of text[i + 1] and text[i + 2], which could otherwise lie past
      // the end. "50%2" gives "50".
      if (text.size() - i < 3) break;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) break;
      // Adds a raw byte: "%C3%A9" gives the two bytes of "é", but "%FF" gives text that is not
      // well-formed UTF-8.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// left is written before the right part is read, so text must not be a view of left.
bool SplitAt(std::string_view text, char c, std::string& left, std::string& right) {
  const size_t pos = text.find(c);
  if (pos == std::string_view::npos) {
    left.assign(text);
    right.clear();
    return false;
  }
  left.assign(Trim(text.substr(0, pos)));
  right.assign(Trim(text.substr(pos + 1)));
  return true;
}

bool SplitTableField(std::string_view text, std::string& table, std::string& field) {
  // table and field are filled even when the result is false: "a." leaves "a" and an empty field.
  return SplitAt(text, '.', table, field) && !table.empty() && !field.empty();
}

std::vector<std::string> SplitList(std::string_view text, char c) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // After a separator at the very end start equals text.size() and the loop stops: "a,,b," gives
  // "a", "" and "b". Empty text gives no pieces.
  while (start < text.size()) {
    const size_t pos = text.find(c, start);
    if (pos == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  return pieces;
}

std::string StripBraces(std::string_view text) {
  if (!text.empty() && text.front() == '{') text.remove_prefix(1);
  // Looks at the text already shortened, so a lone "{" is empty by now and back() must not be
  // called on it.
  if (!text.empty() && text.back() == '}') text.remove_suffix(1);
  return std::string(text);
}

std::string StripQuotes(std::string_view text) {
  const std::string_view t = Trim(text);
  // A lone quote opens a string without closing one: not a quoted text.
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
    return std::string(t.substr(1, t.size() - 2));
  return std::string(text);
}

std::string TrailingBackslash(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s.back() != '/' && s.back() != '\\') s += '/';
  return s;
}

bool NumberFromText(std::string_view text, double& value) {
  // Whatever is dropped closes up: "1,234.50 kg" is read as 1234.50, but "1,5" as 15 and "1e3" as
  // 13.
  std::string kept;
  for (char c : text)
    if (c == '-' || c == '.' || IsDigit(c)) kept += c;
  return !kept.empty() && TextToFloat(kept, value);
}

std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // The single quote passes unchanged, so an attribute value escaped here belongs between
      // double quotes.
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ScriptEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, because where char is signed the bytes of a non-ASCII character would be negative,
  // count as below 0x20 and be escaped.
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      // The high four bits, then the low four: "<" is 0x3C and becomes "\x3c".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string QueryEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned, so that c >> 4 is an index from 0 to 15 for bytes above 0x7F too.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      // A space becomes "%20", "+" becomes "%2B" and "%" becomes "%25", so UrlDecode gives the
      // original bytes back.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

void SplitFirstDot(std::string_view text, std::string& table, std::string& field) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    table.assign(text);
    field.clear();
    return;
  }
  // "a.b.c" gives "a" and "b.c". text must not be a view of table, which is overwritten before the
  // field is read.
  table.assign(text.substr(0, dot));
  field.assign(text.substr(dot + 1));
}

}  // namespace orv
