// The formula engine as the report run uses it: one engine for every
// evaluation, each on the next record of a record source, with the run's
// cache ("orvandel/"), and without one, a fresh engine reading its texts
// afresh each time ("orvandel_uncached/", as the designer's check does).
//
// The numeric formulas are also timed in muparser compiled once
// ("muparser/"), doing what a run must do per record around it: read the
// fields' texts of the record as numbers, evaluate, and write the result as
// the formula language writes it. The target is orvandel/ at most 1.5 times
// muparser/ for each formula; the figures and the verdicts are printed at the
// end.
#include <benchmark/benchmark.h>
#include <muParser.h>

#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "formula/FormulaCache.h"
#include "formula/FormulaLiterals.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace orv {
namespace {

constexpr double kTargetRatio = 1.5;

formulatest::TFormulaFixture* fixture = nullptr;

struct TBenchFormula {
  const char* name;
  const char* formula;
  const char* expected;
  const char* muExpression;  // nullptr: no numeric equivalent
  bool boolean;              // the muparser result is a truth value
};

// "double" is {orders.amount} * 2 and {pnum} is 3 (see FormulaFixture.h); a
// status of "shipped" stands as 1 in muparser, which has no strings.
const TBenchFormula kFormulas[] = {
    {"arithmetic", "{orders.amount} * 1.2 + 5", "185.3", "amount * 1.2 + 5", false},
    {"if_then_else", "if {orders.amount} > 100 then \"big\" else \"small\"", "big", nullptr, false},
    {"strings", "UPPER({customers.name}) + \" \" + STRING(ROUND({orders.amount}, 2))",
     "SMITH 150.25", nullptr, false},
    {"formula_and_parameter", "{double} + {pnum} * 2", "306.5", "amount * 2 + pnum * 2", false},
    {"criteria", "{orders.amount} > 100 and {orders.status} = \"shipped\"", "t",
     "amount > 100 && status == 1", true},
    // The grouped report of the end-to-end benchmark: its record criteria and
    // its two formula items.
    {"report_criteria", "{orders.amount} > 20", "t", "amount > 20", true},
    {"report_product", "{orders.qty} * {orders.amount}", "450.75", "qty * amount", false},
    {"report_if", "if {orders.amount} > 500 then \"large\" else \"small\"", "small", nullptr,
     false},
    {"brackets", "({orders.amount} - 50) * 2 / ({pnum} + 1)", "50.125",
     "(amount - 50) * 2 / (pnum + 1)", false},
};

void Run(benchmark::State& state, const TBenchFormula* f, TFormulaCache* cache) {
  formulatest::TFakeRecord& record = fixture->record;
  // Kept as a run keeps its formulas' texts.
  const std::string formula = f->formula;
  // The run's one engine, and without a cache an engine per evaluation, as
  // the designer's check has.
  TFormulaEngine runEngine(*fixture->report, fixture->catalog, &record);
  runEngine.SetCache(cache);
  for (auto _ : state) {
    record.NextRecord();
    if (cache) {
      std::string value = runEngine.Evaluate(formula);
      benchmark::DoNotOptimize(value);
    } else {
      TFormulaEngine engine(*fixture->report, fixture->catalog, &record);
      std::string value = engine.Evaluate(formula);
      benchmark::DoNotOptimize(value);
    }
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

// muparser's variables, read from the same record and parameter as the
// formulas read them, through the same interface: only those the
// expression uses.
class TMuRecord {
 public:
  TMuRecord(mu::Parser& parser, const char* expression) {
    formulatest::TFakeRecord& record = fixture->record;
    amountSlot_ = record.FieldSlot("orders", "amount");
    qtySlot_ = record.FieldSlot("orders", "qty");
    statusSlot_ = record.FieldSlot("orders", "status");
    pnum_ = &fixture->report->parameters.ItemAt(fixture->report->parameters.IndexOfName("pnum"))
                 ->parametervalue;
    parser.DefineVar("amount", &amount_);
    parser.DefineVar("qty", &qty_);
    parser.DefineVar("pnum", &pnum_value_);
    parser.DefineVar("status", &status_);
    parser.SetExpr(expression);
    for (const auto& [name, value] : parser.GetUsedVar()) {
      (void)value;
      readAmount_ = readAmount_ || name == "amount";
      readQty_ = readQty_ || name == "qty";
      readStatus_ = readStatus_ || name == "status";
      readPnum_ = readPnum_ || name == "pnum";
    }
  }
  // The next record's values.
  void Read() {
    fixture->record.NextRecord();
    TFieldValueSource& record = fixture->record;
    if (readAmount_) amount_ = Number(record, amountSlot_);
    if (readQty_) qty_ = Number(record, qtySlot_);
    if (readStatus_) {
      TFieldCell cell;
      status_ = record.FieldCell(statusSlot_, cell) && cell.text == "shipped" ? 1 : 0;
    }
    if (readPnum_) std::from_chars(pnum_->data(), pnum_->data() + pnum_->size(), pnum_value_);
  }

 private:
  static double Number(TFieldValueSource& record, int slot) {
    TFieldCell cell;
    double value = 0;
    if (record.FieldCell(slot, cell))
      std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), value);
    return value;
  }
  int amountSlot_, qtySlot_, statusSlot_;
  const std::string* pnum_;
  double amount_ = 0, qty_ = 0, status_ = 0, pnum_value_ = 0;
  bool readAmount_ = false, readQty_ = false, readStatus_ = false, readPnum_ = false;
};

void MuParser(benchmark::State& state, const TBenchFormula* f) {
  mu::Parser parser;
  TMuRecord record(parser, f->muExpression);
  record.Read();
  (void)parser.Eval();  // compiled here, once
  std::string text;
  for (auto _ : state) {
    record.Read();
    const double value = parser.Eval();
    text.clear();
    if (f->boolean)
      text.push_back(value != 0 ? 't' : 'f');
    else
      AppendNumber(text, value);
    benchmark::DoNotOptimize(text);
  }
  if (text != f->expected) state.SkipWithError(("muparser gives " + text).c_str());
}

// The median of the repetitions of each benchmark (the benchmarks run
// interleaved, so load on the machine falls on both sides alike).
class TRecordingReporter : public benchmark::ConsoleReporter {
 public:
  TRecordingReporter() : ConsoleReporter(OO_Tabular) {}
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration && !nanoseconds.count(run.run_name.str()))
        nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
    }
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
    if (f.muExpression)
      benchmark::RegisterBenchmark((std::string("muparser/") + f.name).c_str(), MuParser, &f);
  }
  // Without options of its own: repetitions, interleaved, their medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=7",
              interleave = "--benchmark_enable_random_interleaving=true",
              aggregates = "--benchmark_display_aggregates_only=true",
              minTime = "--benchmark_min_time=0.05";
  if (argc == 1)
    args.insert(args.end(),
                {repetitions.data(), interleave.data(), aggregates.data(), minTime.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  TRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf(
      "\nFormula per record, with reading the values and writing the text, against muparser "
      "compiled once (target: at most %.1f times):\n",
      kTargetRatio);
  bool allMet = true;
  for (const TBenchFormula& f : kFormulas) {
    if (!f.muExpression) continue;
    const auto ours = reporter.nanoseconds.find(std::string("orvandel/") + f.name);
    const auto theirs = reporter.nanoseconds.find(std::string("muparser/") + f.name);
    if (ours == reporter.nanoseconds.end() || theirs == reporter.nanoseconds.end() ||
        theirs->second <= 0)
      continue;
    const double ratio = ours->second / theirs->second;
    const bool met = ratio <= kTargetRatio;
    allMet = allMet && met;
    std::printf("  %-22s %7.0f ns / %7.0f ns = %5.2f  (target <= %.1f: %s)\n", f.name, ours->second,
                theirs->second, ratio, kTargetRatio, met ? "met" : "NOT MET");
  }
  std::printf("All formula targets %s.\n", allMet ? "met" : "NOT met");
  benchmark::Shutdown();
  return 0;
}
