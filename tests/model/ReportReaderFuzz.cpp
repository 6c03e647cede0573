// libFuzzer target: any bytes given to the report reader must load without a
// crash, a hang or undefined behaviour, and whatever was read must write and
// read again.
//
// Built with clang++ from the model, database and base sources; the settings store (INI
// files, fonts, locks) is replaced by the built-in settings below, of which
// the reader only uses the report defaults and whether the PDF renderer is
// available.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Settings.h"
#include "model/ReportFileReader.h"
#include "model/WrenReport.h"

namespace orv {

namespace {
bool rendererAvailable = false;
}

TProgramSettings CurrentSettings() {
  TProgramSettings settings;
  settings.princeAvailable = rendererAvailable;
  return settings;
}

}  // namespace orv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orv;
  if (size == 0) return 0;
  // The first byte chooses the settings, so both reading paths are covered.
  rendererAvailable = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  TWrenReport report;
  report.ParseText(text);
  const std::string written = report.WriteText();
  TWrenReport again;
  again.ParseText(written);
  (void)again.WriteText();
  (void)again.PrintableWidth(0);
  again.groups.Move(again.groups.Count() - 1, 0);
  (void)again.tables.RootTable();

  TWrenReport properties;
  properties.ParseProperties(text);

  std::vector<std::string_view> elements;
  (void)reportfile::Elements("formula", text, elements);
  (void)reportfile::NthElement("group", text, 2);
  std::string value;
  (void)reportfile::ElementValue("name", text, value);
  return 0;
}
