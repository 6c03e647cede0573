// libFuzzer target: random formula texts evaluated and checked over the
// small report of FormulaFixture.h. Must never crash, hang or trip a
// sanitizer; errors are the expected outcome for most inputs.
//
// An evaluation through a cache of prepared texts kept across inputs (where
// the texts' typed programs evaluate) must give what an evaluation of its
// own gives (unless the text may read the clock, which can move between the
// two). The designer's Test places every fault within the text.
//
// Input: one byte of flags, then the formula text.
//   bit 0  evaluate in check mode
//   bit 1  current section group0footer
//   bit 2  current formula name "grouptotal"
//   bit 3  the text becomes the formula "net", evaluated through "{net}"
//          (nested formulas skip the structure and reference checks)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/FastStringFuncs.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaCheck.h"
#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace {

orv::formulatest::TFormulaFixture& Fixture() {
  static orv::formulatest::TFormulaFixture* fixture = new orv::formulatest::TFormulaFixture;
  return *fixture;
}

orv::TFormulaCache& Cache() {
  static orv::TFormulaCache* cache = new orv::TFormulaCache;
  // Bounded: every input brings texts of its own.
  if (cache->Count() > 4096) cache->Clear();
  return *cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 2048) return 0;
  orv::formulatest::TFormulaFixture& f = Fixture();
  const uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  orv::TFormulaMasterItem* net = nullptr;
  std::string saved;
  if (flags & 8) {
    net = f.report->formulas.ItemAt(f.report->formulas.IndexOfName("net"));
    saved = net->formulatext;
    net->formulatext.assign(text);
  }
  const bool clock = orv::PosText(text, "time") != std::string_view::npos;
  std::string value[2], detail[2];
  int code[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    orv::TFormulaEngine engine(*f.report, f.catalog, &f.record);
    if (pass == 1) engine.SetCache(&Cache());
    engine.SetCheckMode(flags & 1);
    if (flags & 2) engine.SetCurrentSection(f.Section("group0footer"));
    if (flags & 4) engine.SetCurrentFormulaName("grouptotal");
    value[pass] = engine.Evaluate((flags & 8) ? std::string_view("{net}") : text);
    code[pass] = engine.ErrorCode();
    detail[pass] = engine.ErrorDetail();
    // A failed evaluation yields no value.
    if (engine.ErrorCode() != 0 && !value[pass].empty()) __builtin_trap();
  }
  if (!clock && (value[0] != value[1] || code[0] != code[1] || detail[0] != detail[1]))
    __builtin_trap();
  {
    // The designer's check: check mode, no record source.
    orv::TFormulaEngine engine(*f.report, f.catalog, nullptr);
    engine.SetCheckMode(true);
    engine.Check((flags & 8) ? std::string_view("{net}") : text);
    // And its Test, which places the fault within the text.
    const orv::TFormulaTestResult test = orv::TestFormula(*f.report, f.catalog, "f", text);
    if (!test.error.ok() && test.errorAt > text.size()) __builtin_trap();
    for (const orv::TFormulaWarning& warning : test.warnings)
      if (warning.at >= text.size() || warning.nearest.empty()) __builtin_trap();
  }
  if (net) net->formulatext = saved;
  return 0;
}
