/*
 * Translates TLS modes to their setting names and back through one table that both directions
 * scan, so each name that comes out reads back as the same mode.
 */
#include "base/ConnectionSecurity.h"

#include "base/FastStringFuncs.h"

namespace orv {

namespace {

struct TModeName {
  TTlsMode mode;
  std::string_view name;
};

constexpr TModeName kModeNames[] = {
    {TTlsMode::kOff, "off"},
    {TTlsMode::kPreferred, "preferred"},
    {TTlsMode::kRequired, "required"},
    {TTlsMode::kVerifyCa, "verify-ca"},
    {TTlsMode::kVerifyIdentity, "verify-identity"},
};

}  // namespace

std::string_view TlsModeName(TTlsMode mode) {
  for (const TModeName& each : kModeNames)
    if (each.mode == mode) return each.name;
  // Reached only by a value outside the enumeration, since the table has an entry for each
  // declared mode.
  return "off";
}

std::optional<TTlsMode> TlsModeFromName(std::string_view name) {
  name = Trim(name);
  for (const TModeName& each : kModeNames)
    if (SameText(name, each.name)) return each.mode;
  return std::nullopt;
}

}  // namespace orv
