// Runs the formula script files tests/formula/cases/*.txt: each case is a
// formula and the value, kind or error it must give against the fixture
// report of FormulaFixture.h.
//
// A case:
//   eval [checkmode] [section=NAME] [formula=NAME]   (or: check ...)
//   formula text, one or more lines (joined by CR LF)
//   ----
//   |expected value| [kind]        value and, optionally, its kind
//   error CODE |expected detail|   an error code and its detail
//   ok                             no error (check)
// "eval" calls Evaluate, "check" calls Check with check mode on. Lines
// starting with "#" between cases are comments; a blank line ends a case.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/FastStringFuncs.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

struct TFormulaCase {
  std::string file;
  int line = 0;
  bool check = false;
  bool checkMode = false;
  std::string section, formulaName;
  std::string formula;
  bool expectError = false;
  int code = 0;
  std::string expected;  // value, or error detail
  std::string kind;      // empty: not compared
  std::string problem;   // a malformed case
};

// The text between the first and the last "|" of a line, and what follows.
bool Delimited(const std::string& line, std::string& text, std::string& rest) {
  const size_t a = line.find('|'), b = line.rfind('|');
  if (a == std::string::npos || b == a) return false;
  text = line.substr(a + 1, b - a - 1);
  rest = std::string(Trim(std::string_view(line).substr(b + 1)));
  return true;
}

std::vector<TFormulaCase> ReadCases(const std::filesystem::path& path) {
  std::vector<TFormulaCase> cases;
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  size_t i = 0;
  while (i < lines.size()) {
    const std::string head(Trim(lines[i]));
    if (head.empty() || head[0] == '#') {
      ++i;
      continue;
    }
    TFormulaCase c;
    c.file = path.stem().string();
    c.line = int(i + 1);
    std::vector<std::string> words;
    for (size_t p = 0; p < head.size();) {
      const size_t q = head.find(' ', p);
      words.push_back(head.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    if (words[0] == "check") {
      c.check = c.checkMode = true;
    } else if (words[0] != "eval") {
      c.problem = "case must start with eval or check: " + head;
    }
    for (size_t w = 1; w < words.size(); ++w) {
      if (words[w] == "checkmode")
        c.checkMode = true;
      else if (words[w].rfind("section=", 0) == 0)
        c.section = words[w].substr(8);
      else if (words[w].rfind("formula=", 0) == 0)
        c.formulaName = words[w].substr(8);
      else if (!words[w].empty())
        c.problem = "unknown option " + words[w];
    }
    ++i;
    std::vector<std::string> text;
    while (i < lines.size() && lines[i] != "----") text.push_back(lines[i++]);
    if (i == lines.size()) c.problem = "no ---- line";
    ++i;
    for (size_t k = 0; k < text.size(); ++k) c.formula += (k ? "\r\n" : "") + text[k];
    std::vector<std::string> expected;
    while (i < lines.size() && !Trim(lines[i]).empty()) expected.push_back(lines[i++]);
    if (expected.size() != 1) {
      c.problem = "expected one result line";
    } else if (expected[0] == "ok") {
      c.expected.clear();
    } else if (expected[0].rfind("error ", 0) == 0) {
      c.expectError = true;
      std::string rest;
      c.code = std::atoi(expected[0].c_str() + 6);
      if (!Delimited(expected[0], c.expected, rest) || c.code == 0)
        c.problem = "error line needs a code and |detail|";
    } else if (!Delimited(expected[0], c.expected, c.kind)) {
      c.problem = "value line needs |value|";
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<TFormulaCase> AllCases() {
  std::vector<TFormulaCase> all;
  const std::filesystem::path dir =
      std::filesystem::path(ORVANDEL_SOURCE_DIR) / "tests" / "formula" / "cases";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::vector<TFormulaCase> cases = ReadCases(f);
    all.insert(all.end(), cases.begin(), cases.end());
  }
  return all;
}

const char* KindName(TValueKind kind) {
  static const char* const kNames[] = {"none",     "string",  "date",   "time",
                                       "datetime", "numeric", "boolean"};
  return kind >= 0 && kind <= 6 ? kNames[kind] : "?";
}

// Names the case instead of dumping its bytes.
void PrintTo(const TFormulaCase& c, std::ostream* os) { *os << c.file << ".txt:" << c.line; }

class FormulaCasesTest : public ::testing::TestWithParam<TFormulaCase> {};

// Each case is evaluated by an engine of its own, and then twice more by
// engines sharing one cache: the second of them finds the text prepared.
TEST_P(FormulaCasesTest, Case) {
  const TFormulaCase& c = GetParam();
  SCOPED_TRACE(c.file + ".txt:" + std::to_string(c.line) + ": " + c.formula);
  ASSERT_TRUE(c.problem.empty()) << c.problem;
  formulatest::TFormulaFixture fixture;
  TFormulaCache cache;
  for (const char* pass : {"alone", "prepared by it", "prepared before"}) {
    SCOPED_TRACE(pass);
    TFormulaEngine engine(*fixture.report, fixture.catalog, c.check ? nullptr : &fixture.record);
    if (pass != std::string("alone")) engine.SetCache(&cache);
    engine.SetCheckMode(c.checkMode);
    engine.SetCurrentSection(fixture.Section(c.section));
    engine.SetCurrentFormulaName(c.formulaName);
    std::string value;
    if (c.check)
      engine.Check(c.formula);
    else
      value = engine.Evaluate(c.formula);
    if (c.expectError) {
      EXPECT_EQ(engine.ErrorCode(), c.code) << "detail: |" << engine.ErrorDetail() << "|";
      EXPECT_EQ(engine.ErrorDetail(), c.expected);
      continue;
    }
    EXPECT_EQ(engine.ErrorCode(), 0) << "detail: |" << engine.ErrorDetail() << "|";
    if (!c.check) {
      EXPECT_EQ(value, c.expected);
    }
    if (!c.kind.empty()) {
      EXPECT_STREQ(KindName(engine.ResultKind()), c.kind.c_str());
    }
  }
  // The later passes did use the cache.
  EXPECT_EQ(cache.Count() > 0, !c.formula.empty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, FormulaCasesTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TFormulaCase>& info) {
                           std::string name =
                               info.param.file + "_L" + std::to_string(info.param.line);
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The script files must exist and hold cases; an empty directory would make
// the suite above vanish silently.
TEST(FormulaCasesFilesTest, CasesAreFound) { EXPECT_GT(AllCases().size(), 100u); }

}  // namespace
}  // namespace orv
