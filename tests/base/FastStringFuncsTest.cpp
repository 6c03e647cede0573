#include <gtest/gtest.h>

#include <string>

#include "base/FastStringFuncs.h"

namespace orv {
namespace {

TEST(FastStringFuncsTest, ReplaceAllAndReplaceAllText) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* exact;   // ReplaceAll
    const char* noCase;  // ReplaceAllText
  } cases[] = {
      {"a\nb\nc", "\n", "<br/>", "a<br/>b<br/>c", "a<br/>b<br/>c"},
      {"aaa", "aa", "b", "ba", "ba"},
      {"Home/home/HOME", "home", "~", "Home/~/HOME", "~/~/~"},
      {"abc", "abc", "", "", ""},
      {"abc", "x", "y", "abc", "abc"},
      {"", "x", "y", "", ""},
      // An empty text to replace leaves the text as it is (it used to loop for ever).
      {"abc", "", "x", "abc", "abc"},
      {"", "", "x", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.from);
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.exact);
    EXPECT_EQ(ReplaceAllText(c.text, c.from, c.to), c.noCase);
  }
}

}  // namespace
}  // namespace orv
