#include <gtest/gtest.h>

#include "base/UnicodeCase.h"

namespace orv {
namespace {

// Case by Unicode's rules, the number of characters kept.
TEST(UnicodeCaseTest, UpperAndLowerCaseOfEveryScript) {
  const struct {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"abc XYZ 09", "ABC XYZ 09", "abc xyz 09"},
      {"Zo\xC3\xAB \xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "ZO\xC3\x8B \xC5\x81\xC3\x93"
       "D\xC5\xB9",
       "zo\xC3\xAB \xC5\x82\xC3\xB3"
       "d\xC5\xBA"},  // Zoë Łódź
      {"\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", "\xCE\x95\xCE\x9B\xCE\x88\xCE\x9D\xCE\x97",
       "\xCE\xB5\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7"},  // Ελένη
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
       "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},  // Москва
      // Scripts without case, and emoji, stay as they are.
      {"\xE6\x9D\xB1\xE4\xBA\xAC \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80",
       "\xE6\x9D\xB1\xE4\xBA\xAC \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80",
       "\xE6\x9D\xB1\xE4\xBA\xAC \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80"},
      // A combining accent keeps its place.
      {"e\xCC\x81", "E\xCC\x81", "e\xCC\x81"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UnicodeUpperCase(c.text), c.upper);
    EXPECT_EQ(UnicodeLowerCase(c.text), c.lower);
  }
}

// Full case folding: texts that differ in case only fold the same.
TEST(UnicodeCaseTest, CaseFoldingIsFull) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},
      {"\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", "\xCE\xB5\xCE\x9B\xCE\x88\xCE\x9D\xCE\x97",
       true},
      {"\xCE\xA3", "\xCF\x82", true},  // capital and final sigma
      {"ABC", "abc", true},
      {"Stra\xC3\x9F"
       "e",
       "Strasse1", false},
      {"\xC3\xA9", "e", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(CaseFolded(c.a) == CaseFolded(c.b), c.same);
  }
  EXPECT_EQ(CaseFolded("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  // Ill-formed bytes fold as the U+FFFD they read as, and nothing breaks.
  EXPECT_EQ(CaseFolded("A\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orv
