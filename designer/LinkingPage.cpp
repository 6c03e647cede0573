// The tables and linking page: the tables of the report, their links and the
// linking diagram, with the edits the page posts.
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildLinkingPage(std::string& stylesheet, std::string& body) {
  stylesheet.clear();
  body.clear();
}

// "removetable": the table named by the field leaves the report.
bool TReportManager::RemoveTable() { return false; }

// "newfieldtype" = "deletelink": the link between the selected tables goes.
bool TReportManager::DeleteLink() { return false; }

}  // namespace orv
