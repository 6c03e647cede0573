#include "base/WebFuncs.h"

#include <sys/stat.h>

#include <cstdint>

#include "base/AtomicFile.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"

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
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string s = ReplaceAll(EscapeMarkup(text), "\n\r", "<br/>");
  s = ReplaceAll(s, "\r\n", "<br/>");
  s = ReplaceAll(s, "\n", "<br/>");
  return ReplaceAll(s, "\r", "<br/>");
}

std::string EncodeCharRefs(std::string_view text) {
  if (text.size() <= 1) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c == ' ' || IsDigit(c) || IsAsciiLetter(c)) {
      out += c;
    } else {
      out += "&#";
      out += std::to_string(static_cast<unsigned char>(c));
      out += ';';
    }
  }
  return out;
}

bool DecodeCharRefs(std::string_view text, std::string& out) {
  out.clear();
  // One character is kept as it is (a lone ';' too). Pushed rather than
  // assigned: GCC 12 sees a possible overlap in assign and warns.
  if (text.size() <= 1) {
    if (!text.empty()) out.push_back(text.front());
    return true;
  }
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "&#") == 0) {
      const size_t end = text.find(';', i + 2);
      if (end == std::string_view::npos) {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      const std::string_view number = text.substr(i + 2, end - i - 2);
      // A byte is all a single-byte text can hold; a larger code is as
      // malformed as a missing number.
      if (number.empty()) return false;
      int code = 0;
      for (char c : number) {
        if (!IsDigit(c)) return false;
        code = code * 10 + (c - '0');
        if (code > 255) return false;
      }
      out += static_cast<char>(code);
      i = end + 1;
      continue;
    }
    if (text[i] == ';' && i + 1 == text.size()) break;
    out += text[i];
    ++i;
  }
  return true;
}

std::string DecodeCharRefs(std::string_view text) {
  std::string out;
  if (!DecodeCharRefs(text, out)) out.clear();
  return out;
}

std::string ReadDatabaseTag(const std::string& path) {
  std::string content;
  if (!ReadWholeFile(path, content)) return {};
  static constexpr std::string_view kTag = "<database>";
  for (std::string_view line : SplitLines(content)) {
    if (line.substr(0, kTag.size()) != kTag) continue;
    const size_t close = line.find("</");
    if (close == std::string_view::npos) return {};
    return std::string(line.substr(kTag.size(), close - kTag.size()));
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
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return WriteFileAtomically(path, data, mode) == 0;
}

std::string PageLinks(int count, int page, int pageSize, std::string_view linkStart) {
  if (pageSize <= 0) return {};
  const long long pages = (static_cast<long long>(count) + pageSize - 1) / pageSize;
  if (pages <= 1) return "<div id=\"reportlistnav\"></div>";
  const std::string start(linkStart);
  std::string text = "Page ";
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
    if (pages > 2) text += start + std::to_string(page - 1) + "\"> &lt;prior</a>&nbsp;&nbsp;\n";
  }
  if (page < pages) {
    if (pages > 2) text += start + std::to_string(page + 1) + "\"> next&gt;</a>\n";
    text += start + std::to_string(pages) + "\"> last&gt;&gt;</a>\n";
  }
  return "<div id=\"reportlistnav\">" + text + "</div>";
}

int PaperSizeIndex(std::string_view name) {
  for (int i = 0; i < 8; ++i)
    if (kPaperSizes[i].name == name) return i;
  return kDefaultPaperSize;
}

std::string Plural(int n) { return n == 1 ? "" : "s"; }

std::string ZeroPad(int n, int width) {
  std::string s = std::to_string(static_cast<uint16_t>(n));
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
      if (text.size() - i < 3) break;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) break;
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
  return SplitAt(text, '.', table, field) && !table.empty() && !field.empty();
}

std::vector<std::string> SplitList(std::string_view text, char c) {
  std::vector<std::string> pieces;
  size_t start = 0;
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
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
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
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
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
  table.assign(text.substr(0, dot));
  field.assign(text.substr(dot + 1));
}

}  // namespace orv
