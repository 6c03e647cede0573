// Text encodings. Text is UTF-8 in memory; what comes from outside in another
// encoding is turned into UTF-8 where it enters, and every function here that
// reads UTF-8 takes an ill-formed sequence for one U+FFFD, so nothing that
// follows ever meets half a character.
//
// The single-byte encoding the system met before UTF-8 is MariaDB's latin1,
// which is Windows-1252 (as browsers read ISO-8859-1 pages, too): 0xA0-0xFF
// are ISO-8859-1, 0x80-0x9F hold the euro sign, curly quotes, dashes and the
// like, and the five positions Windows-1252 leaves empty (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) are the C1 control characters of the same number, as the
// server maps them. Old report files, settings and users files, bookmarks and
// links are in it.
#pragma once

#include <string>
#include <string_view>

namespace orv {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// ---- latin1 (Windows-1252) ----------------------------------------------------

// Appends text, read as latin1, to out in UTF-8.
void AppendLatin1AsUtf8(std::string& out, std::string_view text);
[[nodiscard]] std::string Latin1ToUtf8(std::string_view text);
// The Unicode code point of one latin1 byte.
[[nodiscard]] char32_t Latin1CodePoint(unsigned char byte);
// The latin1 byte of a code point, or -1 when latin1 has none (the C1
// controls whose places Windows-1252 gives to other characters among them).
[[nodiscard]] int Latin1Byte(char32_t code);

// ---- UTF-8 ----------------------------------------------------------------------

// Whether a code point may stand in UTF-8 text: up to U+10FFFF and no
// surrogate.
[[nodiscard]] constexpr bool IsScalarValue(char32_t code) {
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}
// Appends one code point in UTF-8; one that is not a scalar value as U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

// The character that starts at text[at], and at moved past it. An
// ill-formed sequence (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, a value above U+10FFFF) gives U+FFFD and moves
// past its longest well-formed start, at least one byte, as Unicode advises.
// at must be below text.size().
[[nodiscard]] char32_t NextCodePoint(std::string_view text, size_t& at);

// Whether text is well-formed UTF-8. ASCII is checked eight bytes at a time.
[[nodiscard]] bool IsValidUtf8(std::string_view text);
// Text made well-formed: every ill-formed sequence becomes U+FFFD (nothing
// else changes, so well-formed text comes out as it is).
void AppendValidUtf8(std::string& out, std::string_view text);
[[nodiscard]] std::string ValidUtf8(std::string_view text);
// Text that ought to be UTF-8 but may come from before it (an old bookmark,
// settings file or users file): as it is when it is well-formed UTF-8, read
// as latin1 otherwise.
[[nodiscard]] std::string Utf8OrLatin1(std::string_view text);

// The number of characters (code points; an ill-formed sequence counts as
// the one U+FFFD it reads as).
[[nodiscard]] size_t CharacterCount(std::string_view text);
// The byte offset where character n (0-based) starts: text.size() when the
// text has n characters or fewer. A cut there never splits a character.
[[nodiscard]] size_t CharacterOffset(std::string_view text, size_t n);
// The first n characters.
[[nodiscard]] std::string_view LeftCharacters(std::string_view text, size_t n);
// The longest start of text of at most maxBytes bytes that ends between two
// characters.
[[nodiscard]] std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);

}  // namespace orv
