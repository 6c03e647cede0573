// Engine behaviour that the script files cannot express: today's date and the
// clock, the record source, the value table, the fixed bounds, threads.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/RegionalFormats.h"
#include "db/ReportDictionary.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaDictionary.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"
#include "model/ReportSummaries.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

using formulatest::TFormulaFixture;

struct TResult {
  std::string value;
  int code;
  std::string detail;
};

TResult Eval(TFormulaFixture& f, std::string_view formula, bool checkMode = false) {
  TFormulaEngine engine(*f.report, f.catalog, &f.record);
  engine.SetCheckMode(checkMode);
  std::string value = engine.Evaluate(formula);
  return {value, engine.ErrorCode(), engine.ErrorDetail()};
}

// hh:nn:ss
bool IsLongTime(const std::string& s) {
  TDateTime t = 0;
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && StrToTime(s, t);
}

// A clock value taken around the evaluation, so a test running across
// midnight or a second boundary still matches one of them.
template <class F>
void ExpectOneOf(const std::string& value, F now) {
  const std::string before = now();
  EXPECT_TRUE(value == before || value == now()) << value << " vs " << before;
}

TEST(FormulaEngineTest, TodayAndNow) {
  TFormulaFixture f;
  const auto today = [] { return FormatDateTime("ddddd", Date()); };
  const auto inTwoDays = [] { return FormatDateTime("ddddd", Date() + 2); };
  ExpectOneOf(Eval(f, "CURRENTDATE()").value, today);
  ExpectOneOf(Eval(f, "{currentdate}").value, today);
  ExpectOneOf(Eval(f, "{CurrentDate}").value, today);
  ExpectOneOf(Eval(f, "ADDDAYS(CURRENTDATE(), 2)").value, inTwoDays);
  ExpectOneOf(Eval(f, "ADDDAYS({currentdate}, 2)").value, inTwoDays);
  ExpectOneOf(Eval(f, "GETDATE(CURRENTDATETIME())").value, today);
  EXPECT_EQ(Eval(f, "CURRENTDATE() = {currentdate}").value.size(), 1u);

  for (const char* formula :
       {"CURRENTTIME()", "{currenttime}", "FORMATTIME(CURRENTTIME(), \"tt\")"}) {
    SCOPED_TRACE(formula);
    const TResult r = Eval(f, formula);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(IsLongTime(r.value)) << r.value;
  }
  // Date and time texts read back with the same settings they were made with.
  for (const char* formula : {"DAYSBETWEEN(CURRENTDATETIME(), CURRENTDATE())",
                              "DAYSBETWEEN(CURRENTDATE(), {currentdate})"}) {
    SCOPED_TRACE(formula);
    EXPECT_EQ(Eval(f, formula).value, "0");
  }
}

TEST(FormulaEngineTest, ParameterSamplesInCheckMode) {
  TFormulaFixture f;
  const auto today = [] { return FormatDateTime("ddddd", Date()); };
  ExpectOneOf(Eval(f, "{pdate}", true).value, today);
  // Midnight as date and time shows no time part.
  ExpectOneOf(Eval(f, "{pdt}", true).value, today);
  EXPECT_TRUE(IsLongTime(Eval(f, "{ptime}", true).value));
  // The samples have the parameter's kind.
  EXPECT_EQ(Eval(f, "{pdate} = {pdate}", true).value, "t");
  EXPECT_EQ(Eval(f, "ADDDAYS({pdate})", true).code, 0);
  EXPECT_EQ(Eval(f, "DATETIME({pdate}, {ptime})", true).code, 0);
}

TEST(FormulaEngineTest, FieldValuesComeFromTheRecord) {
  TFormulaFixture f;
  {
    TFormulaEngine engine(*f.report, f.catalog, &f.record);
    EXPECT_EQ(engine.Evaluate("{orders.amount} * 1.2 + 5"), "185.3");
    EXPECT_EQ(f.record.calls, 1);
  }
  // Check mode never asks the record.
  {
    TFormulaEngine engine(*f.report, f.catalog, &f.record);
    engine.SetCheckMode(true);
    EXPECT_EQ(engine.Evaluate("{orders.amount} * 1.2 + 5"), "6.2");
    EXPECT_EQ(f.record.calls, 1);
  }
  // A field the record cannot give, or no record source at all, fails the
  // evaluation without an error code (the source reports its own).
  for (TFieldValueSource* source :
       {static_cast<TFieldValueSource*>(&f.record), static_cast<TFieldValueSource*>(nullptr)}) {
    TFormulaEngine engine(*f.report, f.catalog, source);
    EXPECT_EQ(engine.Evaluate(source ? "{orders.missing} + \"x\"" : "{orders.amount} + 1"), "");
    EXPECT_EQ(engine.ErrorCode(), 0);
  }
  // A boolean field whose text does not convert.
  f.record.Set("orders.paid", "maybe");
  const TResult cases[] = {
      {"{orders.paid} and t", 231, "maybe AND t"},
      {"{orders.paid} or f", 231, "maybe OR f"},
      {"{orders.paid} = t", 231, "maybe = t"},
  };
  for (const TResult& c : cases) {
    SCOPED_TRACE(c.value);
    const TResult r = Eval(f, c.value);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.detail, c.detail);
  }
}

TEST(FormulaEngineTest, ValueTableNamesAndOrder) {
  TFormulaFixture f;
  TFormulaEngine engine(*f.report, f.catalog, &f.record);
  EXPECT_EQ(
      engine.Evaluate("var Total := 2; UPPER({customers.name}) + STRING(Total + {orders.qty})"),
      "SMITH5");
  ASSERT_EQ(engine.ErrorCode(), 0);
  // Temporaries are numbered by the entries before them: references are
  // substituted before any statement runs (Var0, Var1), the variable takes
  // entry 2, the calls follow in evaluation order (Var3, Var4).
  struct Entry {
    const char* name;
    const char* value;
    TValueKind kind;
  };
  const Entry entries[] = {
      {"Var0", "\"Smith\"", vkString}, {"VAR1", "3", vkNumeric},    {"total", "2", vkNumeric},
      {"var3", "\"SMITH\"", vkString}, {"Var4", "\"5\"", vkString},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    std::string value;
    TValueKind kind = vkNone;
    ASSERT_TRUE(engine.Variable(e.name, value, kind));
    EXPECT_EQ(value, e.value);
    EXPECT_EQ(kind, e.kind);
  }
  std::string value;
  TValueKind kind;
  EXPECT_FALSE(engine.Variable("Var5", value, kind));
  EXPECT_FALSE(engine.Variable("Var2", value, kind));
}

TEST(FormulaEngineTest, IfStatementsAcceptLineBreaksAndTabs) {
  TFormulaFixture f;
  EXPECT_EQ(Eval(f, "if\t1 < 2\tthen\t\"a\"\telse\t\"b\"").value, "a");
  EXPECT_EQ(Eval(f, "if 1 > 2\r\nthen \"a\"\r\nelse \"b\"").value, "b");
}

TEST(FormulaEngineTest, BoundsStopHostileFormulas) {
  TFormulaFixture f;
  // Deeply nested calls end with an error, not a stack overflow.
  std::string nested;
  for (int i = 0; i < 400; ++i) nested += "ABS(";
  nested += "1";
  nested.append(400, ')');
  const TResult deep = Eval(f, nested);
  EXPECT_EQ(deep.code, feCannotResolve);
  // Parentheses are taken one pair at a time, so deep ones still evaluate.
  const std::string parens = std::string(1000, '(') + "1 + 1" + std::string(1000, ')');
  EXPECT_EQ(Eval(f, parens).value, "2");
  // A value that brings back its own parentheses would loop for ever.
  f.report->parameters.ItemAt(f.report->parameters.IndexOfName("pnum"))->parametervalue = "(xy)";
  const TResult loop = Eval(f, "var xy := {pnum}; (xy)");
  EXPECT_EQ(loop.code, feCannotResolve);
}

TEST(FormulaEngineTest, OverTheDictionary) {
  // An engine over an empty dictionary knows no fields, but everything else.
  TFormulaFixture f;
  TDictionary dictionary;
  const TDictionaryCatalog catalog(&dictionary);
  TFormulaEngine engine(*f.report, catalog, &f.record);
  EXPECT_EQ(engine.Evaluate("{orders.amount}"), "");
  EXPECT_EQ(engine.ErrorCode(), feInvalidName);
  TFormulaEngine second(*f.report, catalog, &f.record);
  EXPECT_EQ(second.Evaluate("{pnum} * 2"), "6");
  EXPECT_EQ(second.ErrorCode(), 0);
  int code = 0;
  EXPECT_FALSE(TDictionaryCatalog(nullptr).FieldTypeOf("orders", "amount", code));
}

TEST(FormulaEngineTest, DesignerCheckOfEveryFormula) {
  TFormulaFixture f;
  for (const auto& formula : f.report->formulas) {
    SCOPED_TRACE(formula->formulaname);
    TFormulaEngine engine(*f.report, f.catalog, nullptr);
    engine.SetCheckMode(true);
    engine.SetCurrentFormulaName(formula->formulaname);
    engine.Check(formula->formulatext);
    const bool cyclic = formula->formulaname == "self" || formula->formulaname == "ping" ||
                        formula->formulaname == "pong";
    EXPECT_EQ(engine.ErrorCode(), cyclic ? feCannotResolve : 0) << engine.ErrorDetail();
  }
}

TEST(FormulaEngineTest, EnginesOnSeveralThreads) {
  TFormulaFixture f;
  const char* const formulas[] = {"BOOL(\"yes\") and {pbool}", "{net} * 2",
                                  "if {orders.amount} > 100 then \"big\" else \"small\"",
                                  "ROUND({orders.amount}, 1)"};
  const char* const expected[] = {"t", "607", "big", "150.3"};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread its own record, as each request has its own run.
      formulatest::TFakeRecord record = f.record;
      for (int i = 0; i < 200; ++i) {
        const int k = (i + t) % 4;
        TFormulaEngine engine(*f.report, f.catalog, &record);
        if (engine.Evaluate(formulas[k]) != expected[k] || engine.ErrorCode() != 0) ++wrong[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST(FormulaEngineTest, NumbersAreWrittenWith15Digits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {3, "3"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1234567890123456789.0, "1.23456789012346E18"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.5e-7, "-1.5E-7"},
      {999999999999999.9, "1E15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatNumber(c.value), c.text);
  }
}

// A run's cache keeps what a text means, never a value: every evaluation
// reads the record, the parameters, the formulas it references and the
// summaries anew, and reports a formula's error every time, with its detail.
TEST(FormulaEngineTest, ACachedFormulaReadsEveryValueAgain) {
  TFormulaFixture f;
  TFormulaCache cache;
  TSummaryResults summaries;
  const auto cached = [&](std::string_view formula) {
    TFormulaEngine engine(*f.report, f.catalog, &f.record);
    engine.SetCache(&cache);
    engine.SetSummaryResults(&summaries);
    std::string value = engine.Evaluate(formula);
    return TResult{value, engine.ErrorCode(), engine.ErrorDetail()};
  };
  const char* const formulas[] = {
      "{orders.amount} * 2",
      "{net}",  // {double} + {pnum}, double = {orders.amount} * 2
      "{pnum} + 1",
      "{total}",  // sum({orders.amount}) over the report header's values
      "if {orders.amount} > 100 then UPPER({customers.name}) else {orders.code}[2]",
      "{orders.amount} + \"a\"",  // 221, the value in the detail
      "x",                        // 222
      "{orders.photo}",           // 213
      "sum()",                    // 210
      "{self}",                   // 222, a cycle
      "{orders.missing}",         // the record cannot give it: no code
  };
  struct Record {
    const char* amount;
    const char* pnum;
    const char* twice;
    const char* net;
    const char* total;
    const char* mismatch;  // the detail of formulas[5]
  };
  const Record records[] = {
      {"150.25", "3", "300.5", "303.5", "500.5", "150.25 + \"a\""},
      {"10", "4", "20", "24", "510.5", "10 + \"a\""},
      {"null", "5", "", "", "510.5", ""},  // null operands give null, no error
  };
  TWRSummaryField& headerSum = *f.report->header.summaryfields.ItemAt(0);
  for (const Record& record : records) {
    SCOPED_TRACE(record.amount);
    f.record.Set("orders.amount", record.amount);
    f.report->parameters.ItemAt(f.report->parameters.IndexOfName("pnum"))->parametervalue =
        record.pnum;
    // What a run collects for the record before its formulas are evaluated.
    headerSum.AllValues.push_back(record.amount == std::string("null") ? "" : record.amount);
    EXPECT_EQ(cached(formulas[0]).value, record.twice);
    EXPECT_EQ(cached(formulas[1]).value, record.net);
    EXPECT_EQ(cached(formulas[3]).value, record.total);
    EXPECT_EQ(cached(formulas[5]).detail, record.mismatch);
    for (const char* formula : formulas) {
      SCOPED_TRACE(formula);
      const TResult alone = Eval(f, formula);
      const TResult shared = cached(formula);
      EXPECT_EQ(shared.value, alone.value);
      EXPECT_EQ(shared.code, alone.code);
      EXPECT_EQ(shared.detail, alone.detail);
    }
  }
  EXPECT_EQ(cached("x").code, 222);
  EXPECT_EQ(cached("x").detail, "x");
  EXPECT_EQ(cached("{orders.photo}").code, 213);
  EXPECT_EQ(cached("sum()").detail, "sum()");
  EXPECT_EQ(cached("{self}").detail, "{self}");
}

// The aggregate calls as substitution finds them, written name(argument),
// "*" marking an argument that holds an earlier call.
TEST(FormulaEngineTest, AggregateCallsFound) {
  const struct {
    const char* text;
    const char* calls;
  } cases[] = {
      {"{t.f} * 2", ""},
      {"sum({t.f}) + Count({t.f}, {t.g})", "count({t.f}, {t.g}) sum({t.f})"},
      {"\"sum(x)\" + sum(y)", "sum(y)"},
      {"xsum(1)", "sum(1)"},
      {"sum(1", ""},
      // A call without its ")" hides no call after it.
      {"1) + sum(2 + sum({t.f}, {t.g})", "sum({t.f}, {t.g})"},
      {"sum(1 + sum(2)) + max(3", "sum(1 + sum(2))"},
      {"sum(count(x))", "count(x) sum(count(x))*"},
      // Once count is replaced, the sum inside it is gone.
      {"count(sum(x))", "count(sum(x))"},
      {"sum(\")\") + mean(\"(\", 1)", "sum(\")\") mean(\"(\", 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string_view text = c.text;
    std::string found;
    for (const TAggregateCall& call : FindAggregateCalls(text)) {
      if (!found.empty()) found += ' ';
      found.append(call.aggregate->name);
      found.append(text.substr(call.begin + call.aggregate->name.size(),
                               call.end - call.begin - call.aggregate->name.size()));
      EXPECT_EQ(text.substr(call.argBegin - 1, 1), "(");
      EXPECT_EQ(text.substr(call.argEnd, 1), ")");
      if (call.nested) found += '*';
    }
    EXPECT_EQ(found, c.calls);
  }
}

// Where substitution has put a temporary inside an aggregate call's argument
// or a reference's name, that text is read with the temporary's name, which
// depends on how many entries the value table holds by then.
TEST(FormulaEngineTest, TemporariesInsideAnArgumentOrAName) {
  TFormulaFixture f;
  // Referenced formulas are not checked: the braces hold a call.
  f.AddFormula("odd", "{sum({orders.amount}).x}");
  const TResult cases[] = {
      {"sum(count({orders.amount}))", 214, "Var0"},
      {"{pnum} + {odd}", 212, "Var1.x"},
      {"{odd}", 212, "Var0.x"},
  };
  TFormulaCache cache;
  for (int pass = 0; pass < 3; ++pass) {
    for (const TResult& c : cases) {
      SCOPED_TRACE(c.value + " pass " + std::to_string(pass));
      TFormulaEngine engine(*f.report, f.catalog, &f.record);
      if (pass > 0) engine.SetCache(&cache);
      EXPECT_EQ(engine.Evaluate(c.value), "");
      EXPECT_EQ(engine.ErrorCode(), c.code);
      EXPECT_EQ(engine.ErrorDetail(), c.detail);
    }
  }
}

TEST(FormulaEngineTest, TextToBoolWords) {
  struct Case {
    const char* text;
    bool converts;
    bool value;
  };
  const Case cases[] = {
      {"TRUE", true, true},   {"y", true, true},   {"t", true, true},  {"Yes", true, true},
      {"false", true, false}, {"N", true, false},  {"f", true, false}, {"no", true, false},
      {"0", true, false},     {"2.5", true, true}, {"-1", true, true}, {"maybe", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool value = !c.value;
    EXPECT_EQ(TextToBool(c.text, value), c.converts);
    if (c.converts) {
      EXPECT_EQ(value, c.value);
    }
  }
}

}  // namespace
}  // namespace orv
