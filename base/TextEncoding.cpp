/*
 * Turns Windows-1252 bytes into UTF-8 by copying ASCII runs whole and encoding the other bytes one
 * at a time. Latin1ToUtf8 fills a fresh string through AppendLatin1AsUtf8, which asks
 * Latin1CodePoint about each byte from 0x80 up.
 */
#include "base/TextEncoding.h"

#include <array>

namespace orv {
namespace {

// 0x80-0x9F of Windows-1252; the unassigned places keep their C1 code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char32_t Latin1CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

void AppendLatin1AsUtf8(std::string& out, std::string_view text) {
  size_t plain = 0;  // start of the run of ASCII not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) continue;
    // The pending run goes out before this byte is encoded, to keep the order.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    const char32_t code = Latin1CodePoint(byte);
    // Two bytes suffice below 0x800: 0xE9 becomes C3 A9. Larger codes come from the table and fit
    // three: 0x80 is U+20AC, written E2 82 AC.
    if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendLatin1AsUtf8(out, text);
  return out;
}

}  // namespace orv
