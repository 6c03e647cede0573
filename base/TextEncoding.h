// Text as it leaves the system in UTF-8. The connection delivers single-byte
// text in MariaDB's latin1, which is Windows-1252: 0xA0-0xFF are ISO-8859-1,
// 0x80-0x9F hold the euro sign, curly quotes, dashes and the like, and the
// five positions Windows-1252 leaves empty (0x81, 0x8D, 0x8F, 0x90, 0x9D) are
// the C1 control characters of the same number, as the server maps them.
#pragma once

#include <string>
#include <string_view>

namespace orv {

// Appends text, read as latin1, to out in UTF-8.
void AppendLatin1AsUtf8(std::string& out, std::string_view text);
[[nodiscard]] std::string Latin1ToUtf8(std::string_view text);
// The Unicode code point of one latin1 byte.
[[nodiscard]] char32_t Latin1CodePoint(unsigned char byte);

}  // namespace orv
