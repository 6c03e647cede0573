/*
 * Checks the conversion of single-byte Latin-1 text to UTF-8, where bytes 0x80 to 0x9F are read as
 * Windows-1252. One test compares fixed strings; the other decodes the output for each of the 256
 * bytes by hand and compares it with Latin1CodePoint, so a wrong code point shared by both
 * functions is caught only by the first.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/TextEncoding.h"

namespace orv {
namespace {

TEST(TextEncodingTest, Latin1AsWindows1252InUtf8) {
  const struct {
    const char* latin1;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII, 0-9 ~", "plain ASCII, 0-9 ~"},
      {"caf\xE9", "caf\xC3\xA9"},
      {"\xA0\xA9\xBF\xC0\xD7\xDF\xF7\xFF",
       "\xC2\xA0\xC2\xA9\xC2\xBF\xC3\x80\xC3\x97\xC3\x9F\xC3\xB7\xC3\xBF"},
      {"\x80", "\xE2\x82\xAC"},                                  // euro sign
      {"\x85\x86\x87", "\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1"},  // ellipsis, daggers
      {"\x91\x92\x93\x94", "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"},  // curly quotes
      {"\x96\x97", "\xE2\x80\x93\xE2\x80\x94"},                                  // dashes
      {"\x99", "\xE2\x84\xA2"},                                                  // trade mark
      {"\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F",
       "\xC6\x92\xC5\xA0\xC5\x92\xC5\xBD\xC5\xA1\xC5\x93\xC5\xBE\xC5\xB8"},
      {"\x88\x98", "\xCB\x86\xCB\x9C"},
      // The places Windows-1252 leaves empty keep their C1 control characters.
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latin1);
    EXPECT_EQ(Latin1ToUtf8(c.latin1), c.utf8);
  }
  // The explicit length keeps the zero byte, where a plain literal would end; the converter must
  // not stop there either.
  EXPECT_EQ(Latin1ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  std::string out = "kept ";
  AppendLatin1AsUtf8(out, "\xE9t\xE9");
  EXPECT_EQ(out, "kept \xC3\xA9t\xC3\xA9");
}

// Every byte becomes one well-formed UTF-8 sequence of its code point.
TEST(TextEncodingTest, EveryByteDecodesToItsCodePoint) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string utf8 = Latin1ToUtf8(std::string(1, static_cast<char>(byte)));
    const char32_t expected = Latin1CodePoint(static_cast<unsigned char>(byte));
    // Outside 0x80 to 0x9F the code point is the byte itself.
    if (byte < 0x80 || byte >= 0xA0) {
      EXPECT_EQ(expected, static_cast<char32_t>(byte));
    }
    char32_t decoded = 0;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    if (lead < 0x80) {
      ASSERT_EQ(utf8.size(), 1u);
      decoded = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      ASSERT_EQ(utf8.size(), 2u);
      // Byte 0xE9 arrives as C3 A9, giving 0xC0 | 0x29 = 0xE9.
      decoded = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3F);
      EXPECT_GE(decoded, 0x80u);  // the shortest form
    } else {
      ASSERT_EQ((lead & 0xF0), 0xE0);
      ASSERT_EQ(utf8.size(), 3u);
      // Byte 0x80 arrives as E2 82 AC, giving 0x2000 | 0x80 | 0x2C = 0x20AC.
      decoded = ((lead & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[1]) & 0x3F) << 6) |
                (static_cast<unsigned char>(utf8[2]) & 0x3F);
      // Smaller values fit in two bytes, so three would be an overlong form.
      EXPECT_GE(decoded, 0x800u);
    }
    for (size_t i = 1; i < utf8.size(); ++i)
      EXPECT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80);
    EXPECT_EQ(decoded, expected);
  }
}

}  // namespace
}  // namespace orv
