// The compiled forms of the run's cache against the text rewriting: an
// evaluation through the cache (which works on compiled pieces) must give the
// value, kind, error code and detail that an evaluation of its own gives
// (which reads the text), for generated formulas over records whose values
// change how a rewritten text reads: negative and tiny numbers, strings with
// quotes, spaces, operator words and brackets inside, NULLs.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/RegionalFormats.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

using formulatest::TFormulaFixture;

struct TOutcome {
  std::string value, detail;
  int code = 0;
  TValueKind kind = vkNone;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Evaluate(TFormulaFixture& f, const std::string& formula, TFormulaCache* cache) {
  TFormulaEngine engine(*f.report, f.catalog, &f.record);
  engine.SetCache(cache);
  TOutcome o;
  o.value = engine.Evaluate(formula);
  o.code = engine.ErrorCode();
  o.detail = engine.ErrorDetail();
  o.kind = engine.ResultKind();
  return o;
}

std::string Describe(const TOutcome& o) {
  return "|" + o.value + "| code " + std::to_string(o.code) + " |" + o.detail + "| kind " +
         std::to_string(o.kind);
}

// Field values as the record gives them to formulas.
const std::vector<std::vector<std::pair<std::string, std::string>>> kRecords = {
    {{"orders.amount", "150.25"}, {"orders.qty", "3"}, {"orders.status", "\"shipped\""}},
    {{"orders.amount", "-2.5"}, {"orders.qty", "0"}, {"orders.status", "\"a\"\"b\""}},
    {{"orders.amount", "0.0000001"}, {"orders.qty", "-7"}, {"orders.status", "\"x - y\""}},
    {{"orders.amount", "null"}, {"orders.qty", "12"}, {"orders.status", "\"and or xor\""}},
    {{"orders.amount", "99999999999999999"}, {"orders.qty", "2"}, {"orders.status", "\"(1)\""}},
    {{"orders.amount", "5"}, {"orders.qty", "-1"}, {"orders.status", "null"}},
    {{"orders.amount", "1E3"}, {"orders.qty", "1"}, {"orders.status", "\" padded \""}},
    {{"orders.amount", "7.5"}, {"orders.qty", "4"}, {"orders.status", "\"t\""}},
    {{"orders.amount", "2"}, {"orders.qty", "3"}, {"orders.status", "\"it\"s\""}},
    {{"orders.amount", "-0.5"}, {"orders.qty", "8"}, {"orders.status", "\"a[1] := 2\""}},
    // A number in quotes (a character column read as a number), a status
    // that names a temporary, an empty one.
    {{"orders.amount", "\"5\""}, {"orders.qty", "Var0"}, {"orders.status", "\"\""}},
    {{"orders.amount", "1.5"}, {"orders.qty", "2"}, {"orders.status", "Var1"}},
};

class TGenerator {
 public:
  explicit TGenerator(unsigned seed) : random_(seed) {}

  std::string Formula() {
    switch (Pick(8)) {
      case 0:
        return "if " + Expression(2) + " then " + Expression(2) + " else " + Expression(2);
      case 1:
        return "var v := " + Expression(2) + "; v " + Operator() + " " + Operand(1);
      case 2:
        return Expression(2) + "; " + Expression(1);
      default:
        return Expression(3);
    }
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::string Operator() {
    static const char* const kOps[] = {"*",  "/", "%",  "+",   "-",   "<=", "<", ">",
                                       ">=", "=", "<>", "and", "xor", "or", "+", "-"};
    return kOps[Pick(std::size(kOps))];
  }

  std::string Operand(int depth) {
    static const char* const kAtoms[] = {"{orders.amount}",
                                         "{orders.qty}",
                                         "{orders.status}",
                                         "{orders.code}",
                                         "{customers.name}",
                                         "{orders.comment}",
                                         "{orders.paid}",
                                         "{orders.orderdate}",
                                         "{pnum}",
                                         "{double}",
                                         "1",
                                         "0",
                                         "2.5",
                                         "-3",
                                         "10",
                                         "\"ab\"",
                                         "\"a b\"",
                                         "\"x-y\"",
                                         "\"and\"",
                                         "t",
                                         "f",
                                         "true",
                                         "null",
                                         "v",
                                         "Var0",
                                         "1.5E-7",
                                         "15/03/2024"};
    if (depth > 0) {
      switch (Pick(10)) {
        case 0:
          return "(" + Expression(depth - 1) + ")";
        case 1:
          return "ROUND(" + Expression(depth - 1) + ", " + std::to_string(Pick(3)) + ")";
        case 2:
          return "ABS(" + Expression(depth - 1) + ")";
        case 3:
          return "UPPER(" + Operand(depth - 1) + ")";
        case 4:
          return "STRING(" + Operand(depth - 1) + ")";
        case 5:
          return "LENGTH(" + Operand(depth - 1) + ")";
        default:
          break;
      }
    }
    return kAtoms[Pick(std::size(kAtoms))];
  }

  std::string Expression(int depth) {
    std::string e = Operand(depth);
    const size_t operators = Pick(4);
    for (size_t i = 0; i < operators; ++i) {
      // Mostly spaced as people write them; now and then not.
      const char* space = Pick(6) == 0 ? "" : " ";
      e += space + Operator() + space + Operand(depth);
    }
    return e;
  }

  std::mt19937 random_;
};

TEST(FormulaCompiledTest, GeneratedFormulasGiveWhatTheirTextGives) {
  TFormulaFixture f;
  TGenerator generator(20240315);
  std::vector<std::string> formulas;
  for (int i = 0; i < 1500; ++i) formulas.push_back(generator.Formula());
  // Many of them must really be evaluated on pieces, or this compares the
  // text with itself: the expressions, once their references are
  // temporaries.
  size_t expressions = 0, pieces = 0;
  for (const std::string& formula : formulas) {
    if (formula.rfind("if ", 0) == 0 || formula.find(';') != std::string::npos) continue;
    std::string text;
    for (size_t i = 0; i < formula.size(); ++i) {
      const size_t close = formula[i] == '{' ? formula.find('}', i) : std::string::npos;
      if (close == std::string::npos) {
        text += formula[i];
      } else {
        text += "Var1";
        i = close;
      }
    }
    ++expressions;
    if (CompileExpression(text)->form == TCompiledExpression::kPieces) ++pieces;
  }
  EXPECT_GT(pieces, expressions / 2) << expressions << " expressions";

  size_t failures = 0, evaluations = 0, typed = 0, succeeded = 0;
  for (const auto& record : kRecords) {
    for (const auto& [field, value] : record) f.record.Set(field, value);
    // One cache per record, as one run has: every formula is met twice,
    // once as it is prepared and compiled and once as it is found.
    TFormulaCache cache;
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::string& formula : formulas) {
        const TOutcome text = Evaluate(f, formula, nullptr);
        const TOutcome compiled = Evaluate(f, formula, &cache);
        ++evaluations;
        if (text.code == 0) ++succeeded;

        if (text == compiled) continue;
        ADD_FAILURE() << formula << "\n  text:     " << Describe(text)
                      << "\n  compiled: " << Describe(compiled) << "\n  record: amount "
                      << f.record.Get("orders.amount");
        if (++failures > 20) return;
      }
    }
    typed += cache.TypedEvaluations();
  }
  // Most of the evaluations without an error by their typed programs, which
  // decline wherever a value would make the text read otherwise, and on
  // every failure.
  EXPECT_GT(typed, succeeded / 2) << typed << " of " << succeeded << " (" << evaluations
                                  << " in all)";
}

// Operations on numbers as their texts give them (short decimals of every
// size and sign) are made on the decimals themselves where the result's text
// is provably theirs; they must give what the rewriting gives, also where
// digits cancel or run past fifteen.
TEST(FormulaCompiledTest, DecimalsGiveWhatTheirTextsGive) {
  TFormulaFixture f;
  std::mt19937_64 random(20240315);
  const auto decimal = [&]() {
    const int digits = 1 + int(random() % 15);
    const int point = int(random() % (digits + 1));
    std::string text = random() % 3 == 0 ? "-" : "";
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) text += '.';
      text += char('0' + random() % 10);
    }
    return text;
  };
  const char* const formulas[] = {
      "{orders.amount} * {orders.qty}",
      "{orders.amount} + {orders.qty}",
      "{orders.amount} - {orders.qty}",
      "{orders.amount} * 1.2 + 5",
      "{orders.amount} - {orders.qty} * 0.1",
      "({orders.amount} - {orders.qty}) * 3",
      "{orders.amount} * {orders.qty} - {orders.amount}",
      "{orders.amount} * 0.07 + {orders.qty} * 0.3",
      "{orders.amount} - {orders.qty} > 0.5",
      "{orders.amount} + {orders.qty} = {orders.qty} + {orders.amount}",
      "{double} - {orders.qty}",
      "{orders.amount} / {orders.qty} + 1",
      "{orders.qty} * {orders.qty} * {orders.qty}",
      "({orders.amount} - 50) * 2 / ({orders.qty} + 1)",
      "{orders.amount} * {orders.qty} > {orders.qty}",
      "({orders.amount} + {orders.qty}) * ({orders.amount} - {orders.qty})",
      "{pnum} * {orders.amount} - {pnum}",
      "{orders.amount} * 3 = {orders.qty}",
  };
  size_t evaluations = 0, failures = 0;
  // A cache for each formula, so that each program reads its fields as it
  // alone would (a field some program reads as a double has its double
  // made as it is read), and one for all.
  std::vector<std::unique_ptr<TFormulaCache>> caches;
  for (size_t k = 0; k <= std::size(formulas); ++k)
    caches.push_back(std::make_unique<TFormulaCache>());
  for (int record = 0; record < 4000; ++record) {
    std::string a = decimal(), b = decimal();
    // Now and then the same digits, so that sums cancel.
    if (record % 7 == 0) b = a;
    if (record % 11 == 0) b = a.front() == '-' ? a.substr(1) : "-" + a;
    f.record.Set("orders.amount", a);
    f.record.Set("orders.qty", b);
    for (size_t k = 0; k < std::size(formulas); ++k) {
      const TOutcome text = Evaluate(f, formulas[k], nullptr);
      for (TFormulaCache* cache : {caches[k].get(), caches.back().get()}) {
        const TOutcome typed = Evaluate(f, formulas[k], cache);
        ++evaluations;
        if (text == typed) continue;
        ADD_FAILURE() << formulas[k] << " with " << a << ", " << b
                      << "\n  text:  " << Describe(text) << "\n  typed: " << Describe(typed);
        if (++failures > 20) return;
      }
    }
  }
  size_t typed = 0;
  for (const auto& cache : caches) typed += cache->TypedEvaluations();
  EXPECT_GT(typed, evaluations / 2);
}

// A number written as the language writes numbers, the slow way: rounded
// to 15 significant digits, trailing zeros dropped, plain from 1E-5 to below
// 1E15, else mantissa and exponent.
std::string RoundedTo15Digits(double value) {
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (std::isdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::stoi(s.substr(e + 1));
  std::string out = value < 0 ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return out + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  if (digits.size() <= size_t(exponent) + 1)
    return out + digits + std::string(size_t(exponent) + 1 - digits.size(), '0');
  return out + digits.substr(0, size_t(exponent) + 1) + "." + digits.substr(size_t(exponent) + 1);
}

// Numbers are read and written with quick paths for the common cases; they
// must agree with the general conversions everywhere.
TEST(FormulaCompiledTest, NumbersReadAndWrittenAsTheGeneralConversionsDo) {
  std::mt19937_64 random(7);
  const auto check = [](const std::string& text) {
    double quick = 0, general = 0;
    const bool a = ReadNumber(text, quick), b = TextToFloat(text, general);
    ASSERT_EQ(a, b) << text;
    if (a) {
      ASSERT_EQ(std::signbit(quick), std::signbit(general)) << text;
      ASSERT_EQ(quick, general) << text;
    }
    // A plain decimal's digits: the same number, written as its double is.
    TDecimal decimal, alone;
    double value = 0;
    if (ReadDecimal(text, decimal, value)) {
      ASSERT_TRUE(a) << text;
      ASSERT_TRUE(ReadDecimal(text, alone)) << text;
      ASSERT_EQ(alone.digits, decimal.digits) << text;
      ASSERT_EQ(alone.exponent, decimal.exponent) << text;
      ASSERT_EQ(std::signbit(value), std::signbit(general)) << text;
      ASSERT_EQ(value, general) << text;
      ASSERT_EQ(DecimalValue(decimal), general) << text;
      if (WritesPlain(general)) {
        std::string written;
        AppendDecimal(written, decimal);
        ASSERT_EQ(written, FormatNumber(general)) << text;
      }
    } else {
      ASSERT_FALSE(ReadDecimal(text, alone)) << text;
    }
  };
  for (const char* text : {"0", "-0", "5.", ".5", "-.5", "-", ".", "", "1.2.3", "--1", "+1", " 1",
                           "1e3", "123456789012345", "1234567890123456", "0.1", "999999999999999",
                           "0.000000000000001", "12a"})
    check(text);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + int(random() % 17);
    std::string text = random() % 3 == 0 ? "-" : "";
    const int point = int(random() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point && random() % 2) text += '.';
      text += char('0' + random() % 10);
    }
    check(text);
  }
  // Written: the shortest form that reads back, wherever it has at most 15
  // digits, against the rounding to 15 digits.
  std::vector<double> values;
  // Around the powers of ten, where the digits roll over, and the smallest
  // numbers.
  for (int k = -320; k <= 308; ++k) {
    const double p = std::pow(10.0, k);
    for (double v :
         {p, std::nextafter(p, 0.0), std::nextafter(p, std::numeric_limits<double>::infinity())})
      values.insert(values.end(), {v, -v, v * 0.5, v * 1.5});
  }
  values.insert(values.end(),
                {std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
                 std::numeric_limits<double>::max(), 0.1 + 0.2, 1.0 / 3});
  for (int i = 0; i < 200000; ++i) {
    double value = 0;
    switch (i % 4) {
      case 0: {
        const uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        break;
      }
      case 1:
        value = double(int64_t(random() % 2000000) - 1000000) / 100.0;
        break;
      case 2:
        value = double(random() % 100000) * double(random() % 1000) / 7.0;
        break;
      default:
        value = std::ldexp(double(random() % 1000000), int(random() % 200) - 100);
    }
    values.push_back(value);
  }
  for (const double value : values) {
    if (!std::isfinite(value) || value == 0) continue;
    std::string quick;
    AppendNumber(quick, value);
    ASSERT_EQ(quick, RoundedTo15Digits(value));
  }
  // Read back: what the next operator reads of a result, without the text,
  // and whether the text is plain.
  for (int i = 0; i < 200000; ++i) {
    const double base = double(int64_t(random() % 20000001) - 10000000) / 100.0;
    values.insert(values.end(), {base * 1.2, base / 7.0, base * 0.1 + 0.2, base * base,
                                 double(random() % 2000000000000000) / double(1 << (i % 24)),
                                 -double(random() % 100000) / double(1 << (i % 31))});
  }
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    const std::string text = FormatNumber(value);
    double read = 0;
    if (!ReadNumber(text, read)) {
      // Only the largest numbers round to a text beyond the range.
      ASSERT_GT(std::fabs(value), 1e308) << text;
      continue;
    }
    const double written = WrittenNumber(value);
    ASSERT_EQ(std::signbit(written), std::signbit(read)) << text;
    ASSERT_EQ(written, read) << text;
    ASSERT_EQ(WritesPlain(written), text.find('E') == std::string::npos) << text;
    // Written again it is the same text.
    ASSERT_EQ(FormatNumber(written), text);
  }
}

}  // namespace
}  // namespace orv
