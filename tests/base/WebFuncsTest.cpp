/*
 * Checks the text helpers behind the web pages and report files, mostly with tables of an input
 * and its exact expected output. Text in memory is UTF-8, while a report file is latin1 unless it
 * says otherwise, so values pass through character references on the way out and back, and the
 * round-trip test joins both directions with the same conversion in between. The file tests work
 * on real files in a scratch folder, because line ends and permissions matter there. Many cases
 * pin down odd results for malformed input, which callers see as they stand here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/TextEncoding.h"
#include "base/WebFuncs.h"

namespace orv {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

// Spells out line breaks so that the trace of a failing case stays on one line and shows which
// kind of break it held.
std::string Readable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

TEST(WebFuncsTest, HtmlEscape) {
  // The order in which breaks are paired shows in \r\n\r\n, which gives three <br/> and not two:
  // the \n\r in the middle counts as one break and leaves a single \r and a single \n. An
  // ampersand is escaped even when it begins an entity, so escaping a text twice changes it again.
  const TextCase cases[] = {
      {"a<b", "a&lt;b"},
      {"a\"", "a&quot;"},
      {"&<>\"", "&amp;&lt;&gt;&quot;"},
      {"&amp;", "&amp;amp;"},
      {"a\r\n\r\nb", "a<br/><br/><br/>b"},
      {"a\n\rb", "a<br/>b"},
      {"a\r\nb", "a<br/>b"},
      {"a\nb\rc", "a<br/>b<br/>c"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.input));
    EXPECT_EQ(HtmlEscape(c.input), c.expected);
  }
}

TEST(WebFuncsTest, EncodeCharRefs) {
  // In a text of two or more characters, letters, digits and spaces stay and the others become
  // references, so "a." gives "a&#46;". A text of one character is exempt, so "." stays as it is,
  // and one above latin1 still needs its reference. The case with a NUL passes its length, because
  // a plain literal would end at the NUL.
  const TextCase cases[] = {
      {"a.", "a&#46;"},
      {".", "."},
      {"", ""},
      {"Ab 09 z", "Ab 09 z"},
      {"a&;", "a&#38;&#59;"},
      {std::string("a\0", 2), "a&#0;"},
      {"a\r\n", "a&#13;&#10;"},
      // UTF-8 in memory, latin1 bytes in the file: older files read the same.
      {"\xC3\xA9t\xC3\xBF", "&#233;t&#255;"},
      {"\xE2\x82\xAC 5", "&#128; 5"},  // the euro sign is latin1's 128
      // Characters above latin1 by their code points.
      {"\xCE\x95\xCE\xBB", "&#917;&#955;"},
      {"\xE9\xA1\xA7\xE5\xAE\xA2", "&#39015;&#23458;"},
      {"\xF0\x9F\x98\x80"
       "a",
       "&#128512;a"},
      // A C1 control that latin1 has no byte for: in hexadecimal, as 133 is "...".
      {"\xC2\x85"
       "a",
       "&#x85;a"},
      // A byte that is no UTF-8 is the replacement character.
      {"\xFF"
       "a",
       "&#65533;a"},
      // One character stays as the file holds a character outside texts.
      {"\xC3\xA9", "\xE9"},
      {"\xE9\xA1\xA7", "&#39015;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.input));
    EXPECT_EQ(EncodeCharRefs(c.input), c.expected);
  }
}

TEST(WebFuncsTest, DecodeCharRefs) {
  // One semicolon at the end of a longer text is dropped, so "a;" reads as "a", while ";" alone
  // stays. A semicolon that a reference stands for is kept: "a&#59;" gives "a;". A reference
  // without its closing semicolon is plain text, as "&#65" shows.
  const TextCase cases[] = {
      {"a&#46;", "a."},
      {"a;", "a"},
      {";", ";"},
      {"&", "&"},
      {"a;b", "a;b"},
      {"a&#59;", "a;"},
      {"a&#59;;", "a;"},
      {"x&#", "x&#"},
      {"&#65", "&#65"},
      {"&#065;b", "Ab"},
      {"&#0;z", std::string("\0z", 2)},
      {"a&b;c", "a&b;c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out;
    ASSERT_TRUE(DecodeCharRefs(c.input, out));
    EXPECT_EQ(out, c.expected);
    // The form that returns the text must agree with the one that reports success.
    EXPECT_EQ(DecodeCharRefs(c.input), c.expected);
  }
}

TEST(WebFuncsTest, DecodeCharRefsGivesCharactersBeyondBytes) {
  // Decimal and hexadecimal numbers differ between 128 and 159: &#128; is the latin1 byte and
  // gives the euro sign, while &#x80; is the code point U+0080. The numbers without a character
  // are 55296 (0xD800, the first surrogate), 1114112 (0x110000, one past the last code point) and
  // one of twenty digits, which must not wrap round to a valid value.
  const TextCase cases[] = {
      {"a&#233;", "a\xC3\xA9"},
      {"a&#128;", "a\xE2\x82\xAC"},  // latin1's 128, the euro sign
      {"a&#x80;", "a\xC2\x80"},      // the code point
      {"a&#256;", "a\xC4\x80"},
      {"&#39015;&#23458;", "\xE9\xA1\xA7\xE5\xAE\xA2"},
      {"&#128512;!", "\xF0\x9F\x98\x80!"},
      {"a&#x41;", "aA"},
      // Numbers that name no character read as U+FFFD, and the text goes on.
      {"a&#55296;b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a&#1114112;b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a&#99999999999999999999;b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a&#x110000;b",
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out;
    ASSERT_TRUE(DecodeCharRefs(c.input, out));
    EXPECT_EQ(out, c.expected);
  }
}

TEST(WebFuncsTest, DecodeCharRefsRefusesMalformedNumbers) {
  // A closed reference whose number is missing or holds a wrong character fails the whole text,
  // unlike an unclosed one, which is kept as text.
  for (const char* text : {"a&#;", "a&#x;", "a&#xG1;", "a&# 65;", "a&#-1;", "a&#6a;b;"}) {
    SCOPED_TRACE(text);
    std::string out;
    EXPECT_FALSE(DecodeCharRefs(text, out));
    // Here failure is an empty string, even though an "a" came before the bad reference. A caller
    // that must tell failure from an empty value needs the form with the result flag.
    EXPECT_EQ(DecodeCharRefs(std::string_view(text)), "");
  }
}

// Every character of the first planes and a few beyond, alone, beside
// another and doubled, as texts and as other values, through the file's
// single-byte text as the writer makes it and the reader reads it.
TEST(WebFuncsTest, CharRefsRoundTripEveryCharacter) {
  std::vector<char32_t> codes;
  for (char32_t c = 0; c < 0x3000; ++c) codes.push_back(c);
  for (char32_t c : {0xFFFDu, 0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) codes.push_back(c);
  // Follows a text through the file: the encoder yields latin1 bytes, which become UTF-8 before
  // decoding, as they do when a file is read.
  const auto text = [](const std::string& value) {
    std::string back;
    EXPECT_TRUE(DecodeCharRefs(Latin1ToUtf8(EncodeCharRefs(value)), back));
    return back;
  };
  const auto other = [](const std::string& value) {
    return DecodeFileValue(Latin1ToUtf8(EncodeFileValue(value)));
  };
  std::string all;
  for (char32_t code : codes) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string c;
    AppendUtf8(c, code);
    all += c;
    // A character alone is encoded differently from one in a longer text, so both are tried. A
    // semicolon alone stays ";" and is read back as such, but "a;" must go out as "a&#59;", since
    // a bare semicolon at the end would be dropped on reading.
    for (const std::string& value : {c + "z", "a" + c, c + c, c}) {
      SCOPED_TRACE(static_cast<unsigned>(code));
      EXPECT_EQ(text(value), value);
      if (value.find("&#") == std::string::npos) {
        EXPECT_EQ(other(value), value);
      }
    }
  }
  EXPECT_EQ(text(all), all);
}

// What is no text in a report file: latin1 characters as bytes, the others
// as references that only numbers above 255 (or hexadecimal ones) make.
TEST(WebFuncsTest, FileValuesAreLatin1BytesWithReferencesAbove) {
  const TextCase cases[] = {
      {"plain_name 1", "plain_name 1"},
      {"Stra\xC3\x9F"
       "e",
       "Stra\xDF"
       "e"},
      {"\xE2\x82\xAC", "\x80"},
      {"\xE9\xA1\xA7\xE5\xAE\xA2", "&#39015;&#23458;"},
      {"a&b", "a&b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(EncodeFileValue(c.input), c.expected);
  }
  // Older values keep what looks like a small reference as it stands.
  EXPECT_EQ(DecodeFileValue("caf&#233; &#39015;"), "caf&#233; \xE9\xA1\xA7");
  // Neither reference counts: 233 fits in a byte, and the other has no number. A hexadecimal one
  // counts whatever its size, as &#x41; (65) shows.
  EXPECT_FALSE(HoldsFileReference("caf&#233; &#;"));
  EXPECT_TRUE(HoldsFileReference("a&#300;"));
  EXPECT_TRUE(HoldsFileReference("a&#x41;"));
}

// A file is latin1 unless its declaration (or a byte-order mark) says UTF-8.
TEST(WebFuncsTest, ReportFileTextByItsDeclaration) {
  // The result is UTF-8 in each case, but the declaration keeps its words, even when it says
  // ISO-8859-1. Converting such a result a second time would therefore encode its characters
  // twice. A byte-order mark is removed, and the encoding may stand in either kind of quotes, in
  // small letters and with spaces round the equals sign.
  const TextCase cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<name>Caf\xE9 \x80</name>",
       "<?xml version=\"1.0\"?>\r\n<name>Caf\xC3\xA9 \xE2\x82\xAC</name>"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<name>Caf\xC3\xA9</name>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<name>Caf\xC3\xA9</name>"},
      {"<?xml version='1.0' encoding = 'utf-8' ?>\n<name>\xE6\x9D\xB1</name>",
       "<?xml version='1.0' encoding = 'utf-8' ?>\n<name>\xE6\x9D\xB1</name>"},
      // Ill-formed UTF-8 in a UTF-8 file reads as U+FFFD, and the rest goes on.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><name>a\xE9"
       "b</name>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><name>a\xEF\xBF\xBD"
       "b</name>"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><name>\xE9</name>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><name>\xC3\xA9</name>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><name>\xC3\xA9</name>",
       "<?xml version=\"1.0\"?><name>\xC3\xA9</name>"},
      // "encoding" further down the file is no declaration.
      {"<?xml version=\"1.0\"?>\r\n<comments>encoding=\"UTF-8\" \xE9</comments>",
       "<?xml version=\"1.0\"?>\r\n<comments>encoding=\"UTF-8\" \xC3\xA9</comments>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.input));
    EXPECT_EQ(ReportFileText(c.input), c.expected);
  }
}

// A scratch folder removed with everything in it.
class WebFuncsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/orv-webfuncs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    // Binary mode keeps the line breaks just as the case spells them. The stream is a temporary,
    // so the file is closed and complete before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
};

TEST_F(WebFuncsFileTest, ReadDatabaseTag) {
  // The tag counts only at the very start of a line, so the indented one is not found, and a lone
  // \r also ends a line. The closing tag must stand on the same line, and what follows it is
  // ignored. The first matching line wins, and <databases> is not taken for <database>.
  const TextCase cases[] = {
      {"<report>\r\n<database>shop</database>\r\n", "shop"},
      {"<database>shop</database>\n<database>other</database>\n", "shop"},
      {"<report>\n  <database>shop</database>\n", ""},
      {"<database>shop\n", ""},
      {"<database></database>", ""},
      {"<databases>x</databases>\n<database>b</database>", "b"},
      {"<report>\r<database>a b</database></report>", "a b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Readable(c.input));
    EXPECT_EQ(ReadDatabaseTag(Write("r.xml", c.input)), c.expected);
  }
  EXPECT_EQ(ReadDatabaseTag(dir_ + "/missing.xml"), "");
}

TEST_F(WebFuncsFileTest, ReplaceTagLine) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"crlf", "<report>\r\n<published>false</published>\r\n</report>\r\n",
       "<report>\r\n<published>true</published>\r\n</report>\r\n"},
      {"lf without final break", "<report>\n<published>false</published>\n</report>",
       "<report>\r\n<published>true</published>\r\n</report>\r\n"},
      {"first only", "<published>x</published>\n<published>y</published>\n",
       "<published>true</published>\r\n<published>y</published>\r\n"},
      {"rest of line replaced", "<published>false</published><x/>\r\n",
       "<published>true</published>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("r.xml", c.before);
    EXPECT_TRUE(ReplaceTagLine(path, "published", "true"));
    EXPECT_EQ(Read(path), c.after);
  }
}

TEST_F(WebFuncsFileTest, ReplaceTagLineLeavesFileWithoutTheLineAlone) {
  // An indented tag and a longer tag name both fail to match. The LF line ends must survive too,
  // which shows that the file was not rewritten at all.
  const std::string before = "<report>\n  <published>false</published>\n<publishedx>\n";
  const std::string path = Write("r.xml", before);
  EXPECT_FALSE(ReplaceTagLine(path, "published", "true"));
  EXPECT_EQ(Read(path), before);
  EXPECT_FALSE(ReplaceTagLine(dir_ + "/missing.xml", "published", "true"));
  // A failed call must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.xml"));
}

TEST_F(WebFuncsFileTest, ReplaceTagLineKeepsPermissions) {
  const std::string path = Write("r.xml", "<published>false</published>\n");
  // 0600 differs from the 0644 a new file gets under the common umask of 022, so a rewrite that
  // lost the old permissions would show.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(ReplaceTagLine(path, "published", "true"));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WebFuncsTest, PageLinks) {
  // The caller passes the start of each link up to the page number, and the function adds the
  // number and the rest of the tag.
  const std::string a = "<a href=\"/?view=";
  auto link = [&](int n) {
    return a + std::to_string(n) + "\">" + std::to_string(n) + "</a>&nbsp;&nbsp;\n";
  };
  auto current = [](int n) { return "[<b>" + std::to_string(n) + "</b>]&nbsp;&nbsp;"; };
  const std::string first = a + "1\"> &lt;&lt;first</a>&nbsp;\n";
  auto prior = [&](int n) { return a + std::to_string(n) + "\"> &lt;prior</a>&nbsp;&nbsp;\n"; };
  auto next = [&](int n) { return a + std::to_string(n) + "\"> next&gt;</a>\n"; };
  auto last = [&](int n) { return a + std::to_string(n) + "\"> last&gt;&gt;</a>\n"; };
  auto bar = [](const std::string& text) { return "<div id=\"reportlistnav\">" + text + "</div>"; };

  std::string middle = "Page ";
  // The numbers run from five pages before the current one to five after it, here 10 to 20 around
  // page 15.
  for (int n = 10; n <= 20; ++n) middle += n == 15 ? current(n) : link(n);
  middle += first + prior(14) + next(16) + last(30);

  // The page count is rounded up, so 26 items at 25 a page make two pages. "first" is missing on
  // page 1 and "last" on the final page, and with just two pages "prior" and "next" are left out
  // as well. A single page or no items give an empty bar, but a page size of zero or less gives no
  // bar at all.
  struct Case {
    const char* name;
    int count, page, size;
    std::string expected;
  } cases[] = {
      {"26 items, page 1 of 2", 26, 1, 25, bar("Page " + current(1) + link(2) + last(2))},
      {"page 2 of 2", 26, 2, 25, bar("Page " + link(1) + current(2) + first)},
      {"middle of 30 pages", 300, 15, 10, bar(middle)},
      {"page 2 of 3", 30, 2, 10,
       bar("Page " + link(1) + current(2) + link(3) + first + prior(1) + next(3) + last(3))},
      {"page 5 of 20 starts at 1", 200, 5, 10,
       [&] {
         std::string t = "Page ";
         // Near the start the row still holds eleven numbers, so page 5 shows 1 to 11 and not 1 to
         // 10.
         for (int n = 1; n <= 11; ++n) t += n == 5 ? current(n) : link(n);
         return bar(t + first + prior(4) + next(6) + last(20));
       }()},
      {"page 7 of 8 starts at 1", 80, 7, 10,
       [&] {
         std::string t = "Page ";
         // Five before page 7 would be 2, but with eight pages the row starts at 1. With nine
         // pages, in the next case, it does start at 2.
         for (int n = 1; n <= 8; ++n) t += n == 7 ? current(n) : link(n);
         return bar(t + first + prior(6) + next(8) + last(8));
       }()},
      {"page 7 of 9 starts at 2", 90, 7, 10,
       [&] {
         std::string t = "Page ";
         for (int n = 2; n <= 9; ++n) t += n == 7 ? current(n) : link(n);
         return bar(t + first + prior(6) + next(8) + last(9));
       }()},
      {"last of 30 pages", 300, 30, 10,
       [&] {
         std::string t = "Page ";
         // At the end the row is cut off at the last page and is not filled up from the left, so
         // it holds six numbers.
         for (int n = 25; n <= 30; ++n) t += n == 30 ? current(n) : link(n);
         return bar(t + first + prior(29));
       }()},
      {"one page", 25, 1, 25, bar("")},
      {"no items", 0, 1, 25, bar("")},
      {"page size 0", 100, 1, 0, ""},
      {"negative page size", 100, 1, -5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageLinks(c.count, c.page, c.size, a), c.expected);
  }
}

TEST(WebFuncsTest, PaperSizeIndex) {
  for (int i = 0; i < 8; ++i) EXPECT_EQ(PaperSizeIndex(kPaperSizes[i].name), i);
  EXPECT_EQ(PaperSizeIndex("a4"), 1);
  EXPECT_EQ(PaperSizeIndex("Legal"), 6);
  // Names not in the table, and the empty one, give 1, the index of A4. The result can thus be
  // used as an index without a check, but does not tell an unknown name from A4.
  EXPECT_EQ(PaperSizeIndex("letter"), 1);
  EXPECT_EQ(PaperSizeIndex(""), 1);
  EXPECT_EQ(kPaperSizes[PaperSizeIndex("Ledger")].height, "17in");
}

TEST(WebFuncsTest, PluralAndZeroPad) {
  EXPECT_EQ(Plural(1), "");
  EXPECT_EQ(Plural(0), "s");
  EXPECT_EQ(Plural(2), "s");
  // Just the low 16 bits of the number are used: -1 becomes 65535 and 65536 becomes 0, padded to
  // "000". The width is a minimum, so 1234 at width 2 is not cut, and a width of zero or less adds
  // nothing.
  struct Case {
    int n, width;
    const char* expected;
  } cases[] = {{7, 3, "007"},    {1234, 2, "1234"}, {0, 1, "0"},    {5, 0, "5"},
               {-1, 0, "65535"}, {65536, 3, "000"}, {42, -1, "42"}, {12, 5, "00012"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " width " + std::to_string(c.width));
    EXPECT_EQ(ZeroPad(c.n, c.width), c.expected);
  }
}

TEST(WebFuncsTest, UrlDecode) {
  // A doubled percent sign is one literal sign and is not read again, so "%%41" gives "%41" and
  // not "A". A broken or unfinished escape ends the result there: "ab%zzcd" gives "ab" and loses
  // the "cd". Escapes give raw bytes, so %e9 is a single byte and not UTF-8.
  const TextCase cases[] = {
      {"a%20b", "a b"},  {"a+b", "a b"},    {"%%", "%"},     {"100%%", "100%"}, {"%%41", "%41"},
      {"%41%62", "Ab"},  {"%2B", "+"},      {"ab%4", "ab"},  {"ab%", "ab"},     {"ab%zz", "ab"},
      {"ab%zzcd", "ab"}, {"ab%4gcd", "ab"}, {"%e9", "\xE9"}, {"", ""},          {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(UrlDecode(c.input), c.expected);
  }
}

TEST(WebFuncsTest, SplitAtAndSplitTableField) {
  struct Case {
    const char* text;
    bool found;
    const char* left;
    const char* right;
    bool tableField;
  } cases[] = {
      {" t . f ", true, "t", "f", true},    {"a.b.c", true, "a", "b.c", true},
      {" abc ", false, " abc ", "", false}, {".f", true, "", "f", false},
      {"t.", true, "t", "", false},         {" . ", true, "", "", false},
      {"", false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Old contents show that both results are overwritten even when nothing is found.
    std::string left = "old", right = "old";
    EXPECT_EQ(SplitAt(c.text, '.', left, right), c.found);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    // Stricter than SplitAt: both the table and the field must be non-empty, so ".f" and "t."
    // split but are refused here.
    EXPECT_EQ(SplitTableField(c.text, left, right), c.tableField);
  }
}

TEST(WebFuncsTest, SplitList) {
  using List = std::vector<std::string>;
  // A separator ends an item rather than starting one, so "a;;b;" has three items and not four,
  // and ";" has one empty item while an empty text has none. Spaces are kept.
  const struct {
    const char* text;
    List expected;
  } cases[] = {
      {"a;;b;", {"a", "", "b"}}, {"", {}},         {";", {""}},         {"a", {"a"}},
      {";a", {"", "a"}},         {";;", {"", ""}}, {"a;b", {"a", "b"}}, {" a ; b", {" a ", " b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitList(c.text, ';'), c.expected);
  }
}

TEST(WebFuncsTest, StripBracesQuotesAndTrailingSeparator) {
  // The opening and the closing brace are removed independently, one of each at most, and a space
  // outside them keeps both in place.
  const TextCase braces[] = {{"{t.f}", "t.f"}, {"{t.f", "t.f"},   {"t.f}", "t.f"},
                             {"{{x}}", "{x}"}, {"{", ""},         {"}", ""},
                             {"", ""},         {" {x} ", " {x} "}};
  for (const auto& c : braces) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(StripBraces(c.input), c.expected);
  }
  // Quotes go only as a pair. The spaces around them go with them, but a text without a pair keeps
  // its spaces, and a single quote sign is not its own partner.
  const TextCase quotes[] = {
      {"\"abc\"", "abc"}, {"  \"a b\"  ", "a b"}, {" \"\" ", ""},       {" abc ", " abc "},
      {"\"abc", "\"abc"}, {"\"", "\""},           {"\"a\"b\"", "a\"b"}, {"", ""}};
  for (const auto& c : quotes) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(StripQuotes(c.input), c.expected);
  }
  // Despite its name, the function adds a forward slash, and accepts either kind already there. An
  // empty folder stays empty, since a slash would turn it into the root.
  const TextCase folders[] = {{"/var/reports", "/var/reports/"},
                              {"/var/reports/", "/var/reports/"},
                              {"C:\\r\\", "C:\\r\\"},
                              {"", ""},
                              {"r", "r/"}};
  for (const auto& c : folders) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(TrailingBackslash(c.input), c.expected);
  }
}

TEST(WebFuncsTest, NumberFromText) {
  // Characters other than digits, points and minus signs are skipped, not treated as the end of
  // the number, so "1e5" is 15 and "$1,234.50" is 1234.5. The text fails without a digit, with a
  // second point, or with a minus sign after a digit.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12abc", true, 12}, {"$1,234.50", true, 1234.5}, {"-3.5 kg", true, -3.5}, {"1e5", true, 15},
      {" 7 ", true, 7},    {"abc", false, 0},           {"", false, 0},          {"-", false, 0},
      {".", false, 0},     {"1.2.3", false, 0},         {"5-", false, 0},        {"1-2", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double v = -99;
    EXPECT_EQ(NumberFromText(c.text, v), c.ok);
    // The value is checked on success alone, so callers should not rely on what a failed call
    // leaves in it.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace orv
