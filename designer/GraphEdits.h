// The graph page's edits: what the posted fields of the graph editor do to
// the report's graph definitions (save every property, rename, delete,
// create, copy), and the property form's "shown value" rule, by which values
// changed on one tab of the form survive a switch to another tab until Save.
//
// Contract:
// - Request fields are read through TGraphEditContext::field only; a
//   missing field reads as "". "graphselector" names the definition exactly
//   (case-sensitive); a name that matches nothing changes nothing.
// - New, renamed and copied names pass the name rule of the fields page
//   (ApplyNameRule); a refused name leaves the definitions as they were and
//   the error in the context.
// - Saving sets every property from its field: the type and the summary
//   type by their words (an unknown word leaves them; an empty summary type
//   is "none"), the texts as posted (empty when missing), each flag true
//   exactly when its field is "true", each number only when its field is a
//   whole number inside the property's range. The header and footer texts
//   may hold any character (the report file encodes them); the other texts,
//   which the file holds as they are, keep their stored value when the
//   posted one could break the file (markup, "&", line breaks).
// - The report outlives the call; nothing is kept between calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/Status.h"
#include "designer/LayoutEdits.h"

namespace orv {

class TGraphMasterItem;
class TWrenReport;

struct TGraphEditContext {
  TFieldReader field;
  // The report's fields (table.field) a save may make a group of, when the
  // report has none and the graph is to change on one; the new group's
  // band height.
  std::vector<std::string> reportFields;
  std::string newGroupHeight = "8";

  // The error left by the steps so far; ok when none.
  TStatus status;
  // Set by a save: the definition is no longer open for editing, so the
  // page clears the "graphedit" cookie.
  bool editClosed = false;
};

// The property fields of the form, in the order of the editor's data model:
// each is a request field and, on the form, a hidden field of that name.
[[nodiscard]] const std::vector<std::string_view>& GraphPropertyFields();

// A number property's range; false for fields that are no numbers.
[[nodiscard]] bool GraphNumberRange(std::string_view field, int& min, int& max);

// The stored value of a property as the form shows it: the type and summary
// type as their words, flags as "true" or "false", numbers in decimal (the
// 3D percent as "100" while it lies outside 1..100, as the chart draws it),
// texts as stored. "" for a field that is no property.
[[nodiscard]] std::string StoredGraphValue(const TGraphMasterItem& graph, std::string_view field);
// The shown value: the posted field when it is not empty, else the stored
// value.
[[nodiscard]] std::string ShownGraphValue(const TGraphMasterItem& graph, std::string_view field,
                                          const TFieldReader& posted);
// The definition as the form shows it: the stored one with every shown value
// applied by the save rules. What the live preview draws.
[[nodiscard]] TGraphMasterItem ShownGraphDefinition(const TGraphMasterItem& graph,
                                                    const TFieldReader& posted);
// Sets every property of graph from reader by the save rules.
void SetGraphProperties(TGraphMasterItem& graph, const TFieldReader& reader);

// "savegraph": every property from its field; counts as a change. Closes the
// editor.
[[nodiscard]] bool SaveGraph(TWrenReport& report, TGraphEditContext& context);
// "savegraphname": "graphnameedit" by the name rule, then the rename of the
// definition and its graph items.
[[nodiscard]] bool SaveGraphName(TWrenReport& report, TGraphEditContext& context);
// "deletegraph": only while no error is set: the graph items leave every
// section and the definition goes.
[[nodiscard]] bool DeleteGraph(TWrenReport& report, TGraphEditContext& context);
// "savenewgraph": a definition named "graphnameedit" (name rule) with the
// model's defaults.
[[nodiscard]] bool SaveNewGraph(TWrenReport& report, TGraphEditContext& context);
// "savecopygraph": a copy of "copygraphfrom" (trimmed) named "graphnameedit"
// (name rule); nothing at all when the source does not exist.
[[nodiscard]] bool SaveCopyGraph(TWrenReport& report, TGraphEditContext& context);
// By "formulaedittype"; any other value changes nothing.
[[nodiscard]] bool ApplyGraphEditor(TWrenReport& report, TGraphEditContext& context);

}  // namespace orv
