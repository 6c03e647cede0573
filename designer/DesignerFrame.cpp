// The designer frame: opening the designer on the session's working copy and
// the page of the current tab with its main tab bar and program toolbar. The
// dispatcher calls these once the designer pages are built; until then its
// designer rows answer with their placeholder pages.
#include "designer/ReportManager.h"

namespace orv {

bool TReportManager::OpenDesigner(bool /*applyEdits*/) { return false; }

void TReportManager::ShowDesignerPage() {}

}  // namespace orv
