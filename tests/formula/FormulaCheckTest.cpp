// The designer's Test of a formula over the fixture report of
// FormulaFixture.h: each fault with its code and the line and column where it
// lies, a missing "}" as a missing "}", and a warning for every call of a
// function the language does not know, with the nearest known one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "formula/FormulaCheck.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

struct TPlace {
  int line, column;
};

struct TCheckCase {
  const char* text;
  int code;                                             // 0: no error
  const char* detail;                                   // the error's detail as the check gives it
  TPlace at;                                            // of the error
  std::vector<std::pair<std::string, TPlace>> unknown;  // "name nearest", where
};

TEST(FormulaCheckTest, FaultsHaveTheirPlacesAndUnknownFunctionsAreNamed) {
  formulatest::TFormulaFixture f;
  const TCheckCase cases[] = {
      // Unknown functions pass the check, as they pass at run time; Test
      // warns of them.
      {"foo({customers.name})", 0, "", {}, {{"foo Bool", {1, 1}}}},
      {"ROUNDD({orders.amount}, 2)", 0, "", {}, {{"ROUNDD Round", {1, 1}}}},
      // With an operator the name and the brackets' value fail as an
      // operand: the fault is where the unknown function stands.
      {"{orders.amount} +\r\n  lenght({orders.code})",
       kErrInvalidName,
       "lenght\"orders.code\"",
       {2, 3},
       {{"lenght Length", {2, 3}}}},
      {"\"foo(\" + {orders.code} + \"\xc3\xa9\" + bar(1)",
       kErrInvalidName,
       "bar1",
       {1, 32},
       {{"bar Max", {1, 32}}}},
      {"if(1 > 2) then \"a\" else \"b\"", 0, "", {}, {}},
      {"{orders.amount} * 2 and(t)", 0, "", {}, {}},
      {"UPPER({customers.name}) + LOWER(\"A\")", 0, "", {}, {}},
      // A missing "}" is a missing "}", at its "{".
      {"{orders.amount", kErrMissingEndBracket, "", {1, 1}, {}},
      {"1 + {orders.amount", kErrMissingEndBracket, "", {1, 5}, {}},
      {"{orders.amount} +\n{pnum", kErrMissingEndBracket, "", {2, 1}, {}},
      {"{orders{amount}", kErrMissingEndBracket, "", {1, 1}, {}},
      // The other structure faults at their characters.
      {"1 + }", kErrMismatchedParenthesis, "", {1, 5}, {}},
      {"\"abc", kErrUnterminatedString, "", {1, 1}, {}},
      {"1 +\r\n \"abc", kErrUnterminatedString, "", {2, 2}, {}},
      {"(1 + 2", kErrMismatchedBrackets, "", {1, 1}, {}},
      {"1 + 2)", kErrMismatchedBrackets, "", {1, 6}, {}},
      {"((1 + 2) * 3", kErrMismatchedBrackets, "", {1, 1}, {}},
      // References at their "{", calls at their names, operands as written.
      {"{nosuch}", kErrInvalidName, "nosuch", {1, 1}, {}},
      {"1 +\n{orders.nosuch}", kErrInvalidName, "orders.nosuch", {2, 1}, {}},
      {"{}", kErrInvalidName, "", {1, 1}, {}},
      {"{orders.photo} + 1", kErrUnknownFieldType, "orders.photo", {1, 1}, {}},
      {"LEFTSTR(\"abc\")", kErrMissingParameters, "LEFTSTR()", {1, 1}, {}},
      {"1 + leftstr(\"abc\")", kErrMissingParameters, "leftstr()", {1, 5}, {}},
      {"2 * sum()", kErrFunctionParameters, "sum()", {1, 5}, {}},
      {"{self}", kErrCannotResolve, "{self}", {1, 1}, {}},
      {"1 +  abc", kErrInvalidName, "abc", {1, 6}, {}},
      // Otherwise the statement the evaluation fails in.
      {"var x := 1;\r\n  x * \"a\"", kErrMismatchedParameters, "1 * \"a\"", {2, 3}, {}},
      {"\"ab\" + 1", kErrMismatchedParameters, "\"ab\" + 1", {1, 1}, {}},
      {"if 1 > 2 \"a\"", kErrIfBlock, "if 1 > 2 \"a\"", {1, 1}, {}},
  };
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.text);
    const TFormulaTestResult result = TestFormula(*f.report, f.catalog, "f", c.text);
    EXPECT_EQ(result.error.code(), c.code) << result.error.detail();
    EXPECT_EQ(result.error.detail(), c.detail);
    if (c.code != 0) {
      const TTextPosition at = PositionOf(c.text, result.errorAt);
      EXPECT_EQ(at.line, c.at.line);
      EXPECT_EQ(at.column, c.at.column);
    }
    ASSERT_EQ(result.warnings.size(), c.unknown.size());
    for (size_t i = 0; i < c.unknown.size(); ++i) {
      const TFormulaWarning& warning = result.warnings[i];
      EXPECT_EQ(warning.name + " " + std::string(warning.nearest), c.unknown[i].first);
      const TTextPosition at = PositionOf(c.text, warning.at);
      EXPECT_EQ(at.line, c.unknown[i].second.line);
      EXPECT_EQ(at.column, c.unknown[i].second.column);
    }
  }
}

TEST(FormulaCheckTest, PlacesCountLinesAndCharacters) {
  const struct {
    const char* text;
    size_t offset;
    int line, column;
  } cases[] = {
      {"abc", 0, 1, 1},          {"abc", 2, 1, 3},  {"a\r\nb", 3, 2, 1},
      {"a\nb\nc", 4, 3, 1},      {"a\rb", 2, 2, 1}, {"\xc3\xa9\xc3\xa9x", 4, 1, 3},
      {"a\r\n\r\n  b", 7, 3, 3}, {"abc", 99, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TTextPosition at = PositionOf(c.text, c.offset);
    EXPECT_EQ(at.line, c.line);
    EXPECT_EQ(at.column, c.column);
  }
}

TEST(FormulaCheckTest, TheNearestFunctionByLettersChanged) {
  EXPECT_EQ(NearestFunctionName("Rund"), "Round");
  EXPECT_EQ(NearestFunctionName("todte"), "ToDate");
  EXPECT_EQ(NearestFunctionName("STRPOSS"), "StrPos");
  EXPECT_EQ(NearestFunctionName("addday"), "AddDays");
}

}  // namespace
}  // namespace orv
