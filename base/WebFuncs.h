// Small text operations and fixed tables shared by the pages, the report file
// and the report output: HTML escaping, the numeric character references of
// report files, one-tag-line reads and edits of a report file, the page-link
// bar, paper sizes, and list splitting. Their output is part of pages and
// files, so every one of them is exact to the character.
// All are plain functions without state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct TPaperSize {
  std::string_view name;
  std::string_view width;
  std::string_view height;
};

// The index is what a report stores as its page size.
inline constexpr TPaperSize kPaperSizes[8] = {
    {"A5", "148mm", "210mm"},   {"A4", "210mm", "297mm"},  {"A3", "297mm", "420mm"},
    {"B5", "176mm", "250mm"},   {"B4", "250mm", "353mm"},  {"Letter", "8.5in", "11in"},
    {"Legal", "8.5in", "14in"}, {"Ledger", "11in", "17in"}};
inline constexpr int kDefaultPaperSize = 1;  // A4

// "&", "<", ">" and the double quote as entities; every line break (LF CR,
// CR LF, lone LF, lone CR, in that order) as "<br/>".
[[nodiscard]] std::string HtmlEscape(std::string_view text);

// Report files are single-byte text (latin1, Windows-1252) in the layout
// older files have; in memory their values are UTF-8. These functions turn
// the one into the other.
//
// Report file escape of texts: texts of two or more characters keep spaces,
// digits and ASCII letters; every other character becomes "&#" + its latin1
// byte (0..255) + ";", or, for a character latin1 has no byte for, "&#" +
// its code point + ";" (the C1 controls whose numbers name Windows-1252
// characters in these files, such as 128 for the euro sign, as "&#x" + their
// hexadecimal code point + ";"). A text of one character is written as
// EncodeFileValue writes it.
[[nodiscard]] std::string EncodeCharRefs(std::string_view text);
// The reverse, UTF-8 in and out. Texts of two or more characters: "&#n;"
// becomes the character of latin1 byte n for n up to 255 and character n
// above it, "&#xh;" character h; a number that names no character (a
// surrogate, above U+10FFFF, or too long) becomes U+FFFD. An "&#" without a
// ";" after it is copied, a ";" that ends the text without ending a
// reference is dropped. False (out unspecified) when the characters of a
// reference are not a number.
[[nodiscard]] bool DecodeCharRefs(std::string_view text, std::string& out);
// The same for callers that have no error to report: a malformed text gives "".
[[nodiscard]] std::string DecodeCharRefs(std::string_view text);
// Every other value of a report file (names, numbers, colours): latin1
// characters as their bytes, every other character as a reference as above.
[[nodiscard]] std::string EncodeFileValue(std::string_view text);
// The reverse: references to characters above 255 and hexadecimal ones
// become their characters; every other text, "&#233;" included, stands as it
// is, as older readers took it.
[[nodiscard]] std::string DecodeFileValue(std::string_view text);
// Whether a value holds text that DecodeFileValue would take for a reference.
[[nodiscard]] bool HoldsFileReference(std::string_view text);
// A report file's text in UTF-8: a file whose XML declaration names UTF-8
// (or that starts with a UTF-8 byte-order mark, which is dropped) is read as
// UTF-8, its ill-formed sequences as U+FFFD; any other as latin1.
[[nodiscard]] std::string ReportFileText(std::string_view bytes);

// The database named by the first line that starts (in its first column) with
// "<database>": the text after the tag up to the line's first "</". Empty when
// the file cannot be read or has no such line.
[[nodiscard]] std::string ReadDatabaseTag(const std::string& path);

// Replaces the first line starting with "<tag>" by "<tag>" + value + "</tag>"
// and saves the file, every line ended by CR LF, atomically and keeping its
// permissions. False, with the file untouched, when it cannot be read, has no
// such line, or cannot be written.
[[nodiscard]] bool ReplaceTagLine(const std::string& path, std::string_view tag,
                                  std::string_view value);

// The page-link bar of a paged list, in a "reportlistnav" div. linkStart is an
// opening "<a href=" + quote + URL and query up to the page number. Empty for
// a page size of 0 or less; the empty div for a single page.
[[nodiscard]] std::string PageLinks(int count, int page, int pageSize, std::string_view linkStart);

// Index in kPaperSizes of the size named exactly name; kDefaultPaperSize when
// there is none.
[[nodiscard]] int PaperSizeIndex(std::string_view name);

// "" for 1, otherwise "s".
[[nodiscard]] std::string Plural(int n);

// n taken as an unsigned 16-bit number, with "0" in front up to width
// characters; a longer number is not cut.
[[nodiscard]] std::string ZeroPad(int n, int width);

// "%%" is "%", "%" + two hexadecimal digits that byte, "+" a space. A "%"
// with fewer than two characters after it, or followed by two characters that
// are not both hexadecimal digits, ends the result there.
[[nodiscard]] std::string UrlDecode(std::string_view text);

// Found: left and right are the trimmed texts around the first c. Not found:
// left is the whole text as it stands and right is empty.
bool SplitAt(std::string_view text, char c, std::string& left, std::string& right);
// table.field: true when there is a "." with text on both sides.
[[nodiscard]] bool SplitTableField(std::string_view text, std::string& table, std::string& field);

// The pieces between the separators, in order. Empty pieces are kept except
// the one after a separator that ends the text.
[[nodiscard]] std::vector<std::string> SplitList(std::string_view text, char c);

// Without one leading "{" and one trailing "}", each where present.
[[nodiscard]] std::string StripBraces(std::string_view text);
// A text that is a double-quoted string once trimmed loses the spaces and the
// quotes; any other text is returned as it stands.
[[nodiscard]] std::string StripQuotes(std::string_view text);
// A folder text that is not empty gets a trailing "/" unless it already ends
// in "/" or "\".
[[nodiscard]] std::string TrailingBackslash(std::string_view text);

// Keeps "-", "." and the digits, in order, and reads the rest as a number.
// False when nothing is left or it is not a number.
[[nodiscard]] bool NumberFromText(std::string_view text, double& value);

// Text placed in page markup or an attribute value: "&", "<", ">" and the
// double quote as entities (no line-break conversion). Text without them
// comes out unchanged.
[[nodiscard]] std::string EscapeMarkup(std::string_view text);

// Text placed inside a single- or double-quoted script string: backslash and
// both quotes behind a backslash; control characters, "<", ">" and "&" as
// "\x" escapes, so neither "</script>" nor an entity ends the string early.
// Text without them comes out unchanged.
[[nodiscard]] std::string ScriptEscape(std::string_view text);

// A value placed in a query string: every byte but letters, digits and
// "-", "_", ".", "~" as "%XX".
[[nodiscard]] std::string QueryEncode(std::string_view text);

// Splits table.field at its first "." without trimming; no "." gives the
// whole text as table and an empty field.
void SplitFirstDot(std::string_view text, std::string& table, std::string& field);

}  // namespace orv
