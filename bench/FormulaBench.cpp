// The formula engine as the report run uses it: a fresh engine for every
// evaluation of every record, over a record source, sharing the run's cache
// of prepared texts ("orvandel/"), and without one, each evaluation reading
// its texts afresh ("orvandel_uncached/", as the designer's check does). The
// numeric formulas are also timed in muparser, compiling and evaluating the
// same expression afresh each time (a new parser object, and a kept parser
// given the expression again); the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formula/FormulaCache.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

formulatest::TFormulaFixture* fixture = nullptr;

struct TBenchFormula {
  const char* name;
  const char* formula;
  const char* expected;
  const char* muExpression;  // nullptr: no numeric equivalent
};

// "double" is {orders.amount} * 2 and {pnum} is 3 (see FormulaFixture.h); a
// status code of 1 stands for "shipped" in muparser, which has no strings.
const TBenchFormula kFormulas[] = {
    {"arithmetic", "{orders.amount} * 1.2 + 5", "185.3", "amount * 1.2 + 5"},
    {"if_then_else", "if {orders.amount} > 100 then \"big\" else \"small\"", "big", nullptr},
    {"strings", "UPPER({customers.name}) + \" \" + STRING(ROUND({orders.amount}, 2))",
     "SMITH 150.25", nullptr},
    {"formula_and_parameter", "{double} + {pnum} * 2", "306.5", "amount * 2 + pnum * 2"},
    {"criteria", "{orders.amount} > 100 and {orders.status} = \"shipped\"", "t",
     "amount > 100 && status == 1"},
    // The grouped report of the end-to-end benchmark: its record criteria and
    // its two formula items.
    {"report_criteria", "{orders.amount} > 20", "t", "amount > 20"},
    {"report_product", "{orders.qty} * {orders.amount}", "450.75", "qty * amount"},
    {"report_if", "if {orders.amount} > 500 then \"large\" else \"small\"", "small", nullptr},
    {"brackets", "({orders.amount} - 50) * 2 / ({pnum} + 1)", "50.125",
     "(amount - 50) * 2 / (pnum + 1)"},
};

void Run(benchmark::State& state, const TBenchFormula* f, TFormulaCache* cache) {
  formulatest::TFakeRecord& record = fixture->record;
  for (auto _ : state) {
    TFormulaEngine engine(*fixture->report, fixture->catalog, &record);
    engine.SetCache(cache);
    std::string value = engine.Evaluate(f->formula);
    benchmark::DoNotOptimize(value);
  }
  TFormulaEngine engine(*fixture->report, fixture->catalog, &record);
  engine.SetCache(cache);
  if (engine.Evaluate(f->formula) != f->expected || engine.ErrorCode() != 0)
    state.SkipWithError("wrong result");
}

void Orvandel(benchmark::State& state, const TBenchFormula* f) {
  TFormulaCache cache;
  Run(state, f, &cache);
}

void OrvandelUncached(benchmark::State& state, const TBenchFormula* f) { Run(state, f, nullptr); }

struct TMuVariables {
  double amount = 150.25, pnum = 3, status = 1, qty = 3;
  void Define(mu::Parser& parser) {
    parser.DefineVar("amount", &amount);
    parser.DefineVar("qty", &qty);
    parser.DefineVar("pnum", &pnum);
    parser.DefineVar("status", &status);
  }
};

void MuNewParser(benchmark::State& state, const TBenchFormula* f) {
  TMuVariables vars;
  for (auto _ : state) {
    mu::Parser parser;
    vars.Define(parser);
    parser.SetExpr(f->muExpression);
    double value = parser.Eval();
    benchmark::DoNotOptimize(value);
  }
}

void MuSetExpr(benchmark::State& state, const TBenchFormula* f) {
  TMuVariables vars;
  mu::Parser parser;
  vars.Define(parser);
  for (auto _ : state) {
    // Setting the expression again discards the compiled form.
    parser.SetExpr(f->muExpression);
    double value = parser.Eval();
    benchmark::DoNotOptimize(value);
  }
}

class TRecordingReporter : public benchmark::ConsoleReporter {
 public:
  TRecordingReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace orv

int main(int argc, char** argv) {
  using namespace orv;
  formulatest::TFormulaFixture theFixture;
  fixture = &theFixture;
  for (const TBenchFormula& f : kFormulas) {
    benchmark::RegisterBenchmark((std::string("orvandel/") + f.name).c_str(), Orvandel, &f);
    benchmark::RegisterBenchmark((std::string("orvandel_uncached/") + f.name).c_str(),
                                 OrvandelUncached, &f);
    if (!f.muExpression) continue;
    benchmark::RegisterBenchmark((std::string("muparser_new/") + f.name).c_str(), MuNewParser, &f);
    benchmark::RegisterBenchmark((std::string("muparser_setexpr/") + f.name).c_str(), MuSetExpr,
                                 &f);
  }
  benchmark::Initialize(&argc, argv);
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOrvandel time / muparser compile-and-evaluate time (below 1 meets the target):\n");
  for (const TBenchFormula& f : kFormulas) {
    if (!f.muExpression) continue;
    const auto ours = reporter.nanoseconds.find(std::string("orvandel/") + f.name);
    if (ours == reporter.nanoseconds.end()) continue;
    for (const char* mu : {"muparser_new/", "muparser_setexpr/"}) {
      const auto theirs = reporter.nanoseconds.find(mu + std::string(f.name));
      if (theirs == reporter.nanoseconds.end() || theirs->second <= 0) continue;
      std::printf("  %-22s vs %-18s %8.0f ns / %8.0f ns = %.2f\n", f.name, mu, ours->second,
                  theirs->second, ours->second / theirs->second);
    }
  }
  benchmark::Shutdown();
  return 0;
}
