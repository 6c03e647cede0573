// The report settings page: the report's own settings and the repair of
// fields the database no longer has.
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildSettingsPage(std::string& stylesheet, std::string& body) {
  stylesheet.clear();
  body.clear();
}

}  // namespace orv
