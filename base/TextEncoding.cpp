/*
 * Converts between Windows-1252 bytes, code points and UTF-8, and walks UTF-8 text character by
 * character. Reading goes through Decode, directly or by way of NextCodePoint, so validation,
 * repair, counting and cutting agree on where an ill-formed sequence ends. Code points are written
 * by AppendUtf8, which replaces what is not a scalar value. AsciiPrefix lets the loops pass over
 * ASCII runs without decoding them. Positions are byte offsets, and Decode moves them on by at
 * least one, which is what ends the loops.
 */
#include "base/TextEncoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace orv {
namespace {

// 0x80-0x9F of Windows-1252; the unassigned places keep their C1 code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// The length of the run of ASCII bytes at the start of text, eight bytes at
// a time.
size_t AsciiPrefix(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  for (; i + 8 <= n; i += 8) {
    // Copied with memcpy because text.data() + i need not be aligned for a 64-bit read. The mask
    // tests the top bits of all eight bytes at once, so byte order does not matter.
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // The byte loop below then finds the exact place: for "abcdefgé" this breaks at i = 0 and that
    // loop stops at 7.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character at text[at] and whether its sequence was well-formed; at
// moves past it (past the longest well-formed start of an ill-formed one).
char32_t Decode(std::string_view text, size_t& at, bool& wellFormed) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  wellFormed = true;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int more = 0;
  char32_t code = 0;
  // The range the first continuation byte must lie in: it rules out
  // overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall to the last branch with
  // stray continuation bytes and 0xF5-0xFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code = lead & 0x0F;
    // After E0 a byte below A0 would encode a value under U+0800, which two bytes can hold; after
    // ED one above 9F would give a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code = lead & 0x07;
    // F0 needs at least 90 to reach U+10000, F4 at most 8F to stay within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++at;
    wellFormed = false;
    return kReplacementCharacter;
  }
  size_t i = at + 1;
  for (int k = 0; k < more; ++k, ++i) {
    const bool fits =
        i < text.size() && (k == 0 ? byte(i) >= low && byte(i) <= high : IsContinuation(byte(i)));
    if (!fits) {
      // Stops on the byte that did not fit, as it may start the next character: E2 82 41 gives one
      // U+FFFD for two bytes, then "A".
      at = i;
      wellFormed = false;
      return kReplacementCharacter;
    }
    // For E2 82 AC code goes from 0x02 to 0x82 to 0x20AC, the euro sign.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  at = i;
  return code;
}

}  // namespace

// ---- latin1 ----------------------------------------------------------------------

char32_t Latin1CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

int Latin1Byte(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  // A C1 code point matches only where the table kept it: U+0081 gives 0x81, U+0080 ends at -1.
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == code) return static_cast<int>(0x80 + i);
  return -1;
}

// text must not be a view into out, since an append may move out's buffer while text is still
// being read.
void AppendLatin1AsUtf8(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run of ASCII not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) continue;
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    AppendUtf8(out, Latin1CodePoint(byte));
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendLatin1AsUtf8(out, text);
  return out;
}

// ---- UTF-8 -----------------------------------------------------------------------

void AppendUtf8(std::string& out, char32_t code) {
  if (!IsScalarValue(code)) code = kReplacementCharacter;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    // Six bits go into each continuation byte and the rest into the lead: U+00E9 gives C0 | 03 =
    // C3 and 80 | 29 = A9.
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t NextCodePoint(std::string_view text, size_t& at) {
  bool wellFormed = true;
  return Decode(text, at, wellFormed);
}

bool IsValidUtf8(std::string_view text) {
  size_t i = AsciiPrefix(text);
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i += AsciiPrefix(text.substr(i));
      continue;
    }
    bool wellFormed = true;
    (void)Decode(text, i, wellFormed);
    if (!wellFormed) return false;
  }
  return true;
}

void AppendValidUtf8(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the well-formed run not yet copied
  size_t i = AsciiPrefix(text);
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      i += AsciiPrefix(text.substr(i));
      continue;
    }
    const size_t start = i;
    bool wellFormed = true;
    (void)Decode(text, i, wellFormed);
    if (wellFormed) continue;
    // Well-formed characters merely lengthen the pending run. For 61 FF 62 the "a" is copied here,
    // U+FFFD follows, and plain moves to 2.
    out.append(text.data() + plain, start - plain);
    AppendUtf8(out, kReplacementCharacter);
    plain = i;
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendValidUtf8(out, text);
  return out;
}

std::string Utf8OrLatin1(std::string_view text) {
  // One ill-formed sequence turns the whole text into latin1, so a correct "é" elsewhere in it
  // comes out as two characters.
  if (IsValidUtf8(text)) return std::string(text);
  return Latin1ToUtf8(text);
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      const size_t ascii = AsciiPrefix(text.substr(i));
      count += ascii;
      i += ascii;
      continue;
    }
    (void)NextCodePoint(text, i);
    ++count;
  }
  return count;
}

size_t CharacterOffset(std::string_view text, size_t n) {
  size_t i = 0;
  while (i < text.size() && n > 0) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      // The view is cut to n bytes, so a run of ASCII cannot pass more characters than are still
      // wanted.
      const size_t ascii = AsciiPrefix(text.substr(i, n));
      i += ascii;
      n -= ascii;
      continue;
    }
    (void)NextCodePoint(text, i);
    --n;
  }
  return i;
}

std::string_view LeftCharacters(std::string_view text, size_t n) {
  return text.substr(0, CharacterOffset(text, n));
}

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Back to the start of the character that the limit falls into, unless
  // the limit falls right after a whole one.
  size_t start = end;
  while (start > 0 && IsContinuation(static_cast<unsigned char>(text[start]))) --start;
  // With "é" (C3 A9) and a limit of 1, start falls back to 0 and after is 2, so the cut is at 0.
  // If after is not beyond the limit, the bytes up to it are whole characters or stray
  // continuation bytes, and the cut stays at the limit.
  size_t after = start;
  if (start < text.size()) (void)NextCodePoint(text, after);
  return text.substr(0, after <= end ? after : start);
}

}  // namespace orv
