// libFuzzer target: random formula texts evaluated and checked over the
// small report of FormulaFixture.h. Must never crash, hang or trip a
// sanitizer; errors are the expected outcome for most inputs.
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

#include "formula/FormulaParser.h"
#include "tests/formula/FormulaFixture.h"

namespace {

orv::formulatest::TFormulaFixture& Fixture() {
  static orv::formulatest::TFormulaFixture* fixture = new orv::formulatest::TFormulaFixture;
  return *fixture;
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
  {
    orv::TFormulaEngine engine(*f.report, f.catalog, &f.record);
    engine.SetCheckMode(flags & 1);
    if (flags & 2) engine.SetCurrentSection(f.Section("group0footer"));
    if (flags & 4) engine.SetCurrentFormulaName("grouptotal");
    const std::string value = engine.Evaluate((flags & 8) ? std::string_view("{net}") : text);
    // A failed evaluation yields no value.
    if (engine.ErrorCode() != 0 && !value.empty()) __builtin_trap();
  }
  {
    // The designer's check: check mode, no record source.
    orv::TFormulaEngine engine(*f.report, f.catalog, nullptr);
    engine.SetCheckMode(true);
    engine.Check((flags & 8) ? std::string_view("{net}") : text);
  }
  if (net) net->formulatext = saved;
  return 0;
}
