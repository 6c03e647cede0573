// The layout edits: what the posted fields of the layout page do to the
// report. Section and item properties, moves between sections, deletions,
// the group operations, the suppress toggles, the report sort and new items.
// Each step of the designer's action handler that belongs to the layout is a
// function of its own returning whether it changed the report, so the frame
// can run them in its order between the steps of the other pages:
//   ApplyReportSort, ApplySuppressToggle, ApplySuppressEmptyToggle,
//   ApplyGroupMoves, ApplyLayoutSections (the section edits, or the group
//   edit when "groupedittype" is set), ApplyNewItem.
//
// Contract:
// - Request fields are read through TLayoutEditContext::field only; a
//   missing field reads as "". The functions know nothing of requests,
//   pages or the database connection.
// - Bad input never fails a request: a position, height or size that is no
//   number is ignored (the stored value stays), as is a colour that is not
//   hexadecimal or a font name or alignment with characters that could leave
//   a stylesheet value. Fields naming items, sections or groups that do not
//   exist are ignored, and so are new items, sorts and groups that name a
//   field the database lacks (or any field without a catalog), a picture
//   the images folder lacks, a graph or special the report cannot show. A
//   move to a section that does not exist, or without a section, leaves the
//   item where it was. An item both deleted and moved is deleted.
// - After deletions and moves the item names of every section are given
//   anew by the item rule, so they are the names the next load gives.
// - The only error is the numeric-summary rule of new data summaries: code
//   kErrSummaryNotNumeric with the summary type as detail, left in the
//   context; nothing is added then.
// - The report outlives the call; nothing is kept between calls except the
//   items' transient Moved marks, which ApplyLayoutSections clears again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/ErrorCodes.h"
#include "base/Status.h"

namespace orv {

class TFieldCatalog;
class TWrenReport;
class TWRReportSection;

// A request field by name (names compare without regard to case); "" when missing.
using TFieldReader = std::function<std::string(std::string_view name)>;

struct TLayoutEditContext {
  TFieldReader field;
  // Settings: the font of new items when "fontselect" is empty, the height of
  // new group sections when "groupsizeedit" is empty.
  std::string defaultFont = "Verdana";
  std::string newGroupHeight = "8";
  // Where the pictures of new image items are read for their size; ends in "/".
  std::string imagesFolder;
  // The field types of the report's database; null when not connected (every
  // data summary but a count is then refused).
  const TFieldCatalog* catalog = nullptr;

  // The error left by the last step; ok when none.
  TStatus status;
};

// Whether a field of this dictionary type code holds numbers (sums and
// other summaries but a count need one).
[[nodiscard]] bool IsNumericType(int typeCode);

// A context with the current settings: their default font, new-group height
// and images folder.
[[nodiscard]] TLayoutEditContext LayoutEditContextFromSettings(TFieldReader field,
                                                               const TFieldCatalog* catalog);

// "newfieldtype" = "sort": "sortfieldselect" and "sortdirselect".
[[nodiscard]] bool ApplyReportSort(TWrenReport& report, TLayoutEditContext& context);
// "suppress" / "suppressempty" name a section whose flag is inverted. A
// non-empty field is a change even when no section has that name.
[[nodiscard]] bool ApplySuppressToggle(TWrenReport& report, TLayoutEditContext& context);
[[nodiscard]] bool ApplySuppressEmptyToggle(TWrenReport& report, TLayoutEditContext& context);
// "movegroupdown", then "movegroupup": the group of that table.field one place
// down or up, then every group renumbered. Finding the group is a change,
// even at either end where nothing moves.
[[nodiscard]] bool ApplyGroupMoves(TWrenReport& report, TLayoutEditContext& context);
// The two halves of ApplyGroupMoves, for the action handler's two steps.
[[nodiscard]] bool ApplyGroupMoveDown(TWrenReport& report, TLayoutEditContext& context);
[[nodiscard]] bool ApplyGroupMoveUp(TWrenReport& report, TLayoutEditContext& context);
// Without "groupedittype": every section's edits in the order report footer,
// page footer, body, page header, report header, then per group its reverse
// field, header and footer. With it: that group edit only.
[[nodiscard]] bool ApplyLayoutSections(TWrenReport& report, TLayoutEditContext& context);
// The posted fields of one section and its items (N + property, M + property).
[[nodiscard]] bool ApplySectionEdits(TWrenReport& report, TWRReportSection& section,
                                     TLayoutEditContext& context);
// "groupedittype" = "addgroup", "changegroup" or "deletegroup".
[[nodiscard]] bool ApplyGroupEdit(TWrenReport& report, TLayoutEditContext& context);
// "newfieldtype" = "addbox", "addimage", "addgraph", "label", "special",
// "data" or "formula": a new item at the end of its kind in the report header.
[[nodiscard]] bool ApplyNewItem(TWrenReport& report, TLayoutEditContext& context);

// The layout steps above in the action handler's order (sort, suppress,
// suppress-empty, group moves, sections or group edit, new item) for callers
// that run no other page's steps in between.
[[nodiscard]] bool ApplyLayoutActions(TWrenReport& report, TLayoutEditContext& context);

}  // namespace orv
