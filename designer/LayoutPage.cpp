// The layout page: the banded sections with their items, and the layout
// edits it posts (sort, suppression, groups, section and item fields, new items).
#include "designer/DesignerText.h"
#include "designer/ReportManager.h"

namespace orv {

void TReportManager::BuildLayoutPage(std::string& stylesheet, std::string& body) {
  // The page comes with a change of its own; the frame around it works.
  stylesheet = DesignerStylesheet();
  body = PendingTabBody(context_, "Layout");
}

// "newfieldtype" = "sort": the report's sort field and direction.
bool TReportManager::SetReportSort() { return false; }

// "suppress" and "suppressempty": toggle the named section's flags.
bool TReportManager::ToggleSuppress() { return false; }
bool TReportManager::ToggleSuppressEmpty() { return false; }

// "movegroupdown", "movegroupup": move the group named by table.field.
bool TReportManager::MoveGroupDown() { return false; }
bool TReportManager::MoveGroupUp() { return false; }

// Without "groupedittype": the section edits in their fixed order — report
// footer, page footer, body, page header, report header, then for each group
// in group order its reverse-sort field, its header and its footer.
bool TReportManager::ApplyAllSectionEdits() {
  bool changed = false;
  for (TWRReportSection* section : {&report_.footer, &report_.pagefooter, &report_.body,
                                    &report_.pageheader, &report_.header}) {
    if (ApplySectionEdits(*section)) changed = true;
  }
  int index = 0;
  for (const auto& group : report_.groups) {
    if (ApplyGroupReverse(index++)) changed = true;
    if (ApplySectionEdits(group->header)) changed = true;
    if (ApplySectionEdits(group->footer)) changed = true;
  }
  return changed;
}

bool TReportManager::ApplySectionEdits(TWRReportSection& /*section*/) { return false; }

// "group" + index + "reverse": the group's reverse sort.
bool TReportManager::ApplyGroupReverse(int /*groupIndex*/) { return false; }

// "groupedittype" = "addgroup", "deletegroup" or "changegroup".
bool TReportManager::EditGroup() { return false; }

// "newfieldtype" = "addbox", "addimage", "addgraph", "label", "special",
// "data" or "formula": a new item in the report header.
bool TReportManager::AddReportItem() { return false; }

}  // namespace orv
