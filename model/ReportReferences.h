// References between the parts of a report: items name fields, formulas,
// parameters and graphs; formula texts and the record criteria name fields,
// formulas and parameters between braces; graphs name fields and formulas;
// links name tables and fields. The operations here follow those references:
// use checks, renames with every reference, removal of the items of a
// reference, copies, the marking of the tables a query needs, and the list of
// referenced fields with its check against the database dictionary.
//
// Contract:
// - A reference in a formula text is the text between a "{" outside a
//   double-quoted string (the last one met) and the next "}" outside one; a
//   double quote toggles the quoted state. Reference names compare without
//   regard to case. Field references are table.field, split at the first ".".
// - Nothing here fails: a name that matches nothing changes nothing and gives
//   false, -1 or an empty text.
// - The use checks of formulas, parameters and tables look at the page
//   header, page footer, body and the group sections only; graphs count in
//   every section.
// - Usage marking writes the transient Target, Parent, InUse and UsedBranches
//   of the tables and links; they are valid until tables, links or items
//   change. Each table is reached once: a link to a table already reached
//   (a cycle or a second way to the same table in a hand-edited file) keeps
//   Target null and is not followed, so every walk along Target ends and each
//   table appears once in the link tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/WrenReport.h"

namespace orv {

class TDictionary;

// ---- Formula text references -------------------------------------------------

// Replaces every reference named old (without regard to case) by new, keeping
// the braces; text outside references and inside double quotes stays. True
// when at least one reference was replaced.
bool ReplaceReference(std::string& text, std::string_view oldName, std::string_view newName);
// A reference of text equals name (without regard to case).
[[nodiscard]] bool TextRefersTo(std::string_view text, std::string_view name);
// A reference of text is table.field with this table part (without regard to
// case) and a non-empty field part.
[[nodiscard]] bool TextRefersToTable(std::string_view text, std::string_view table);
// Every reference of text in order, duplicates kept.
[[nodiscard]] std::vector<std::string> TextReferences(std::string_view text);

// ---- Use checks ----------------------------------------------------------------

[[nodiscard]] bool IsGraphUsed(const TWrenReport& report, std::string_view name);
[[nodiscard]] bool IsFormulaUsed(const TWrenReport& report, std::string_view name);
[[nodiscard]] bool IsParameterUsed(const TWrenReport& report, std::string_view name);
// Items, groups, used formulas and graphs, the record criteria and the sort
// field count; the report header and footer do not.
[[nodiscard]] bool IsTableUsed(const TWrenReport& report, std::string_view table);

// ---- Definition look-ups -----------------------------------------------------

// Name of the first formula other than name (exact) whose text refers to
// {name}; "" when none.
[[nodiscard]] std::string FormulaReferencing(const TReportFormulas& formulas,
                                             std::string_view name);
// The same without excluding the formula named name.
[[nodiscard]] std::string FirstFormulaReferencing(const TReportFormulas& formulas,
                                                  std::string_view name);
[[nodiscard]] bool FormulaRefersToField(const TReportFormulas& formulas, int index,
                                        std::string_view table, std::string_view field);
[[nodiscard]] bool FormulaRefersToTable(const TReportFormulas& formulas, int index,
                                        std::string_view table);
// parameterlookup equals table + "." + field exactly.
[[nodiscard]] bool ParameterLooksUp(const TReportParameters& parameters, int index,
                                    std::string_view table, std::string_view field);
// graphgroup, graphdata or graphlabel equals table + "." + field exactly.
[[nodiscard]] bool GraphUsesField(const TReportGraphs& graphs, int index, std::string_view table,
                                  std::string_view field);
// graphdata, graphlabel or graphgroup equals name exactly.
[[nodiscard]] bool GraphUsesName(const TReportGraphs& graphs, int index, std::string_view name);
// One of the three is table.field with exactly this table part.
[[nodiscard]] bool GraphUsesTable(const TReportGraphs& graphs, int index, std::string_view table);

// ---- Renames (true when anything changed) ------------------------------------

// Nothing happens unless a definition is named old exactly. Items named old
// (exact) follow in every section; references {old} in the record criteria
// and the formula texts follow; a formula's summaries and the graphs that
// draw it follow too.
bool RenameParameter(TWrenReport& report, std::string_view oldName, std::string_view newName);
bool RenameFormula(TWrenReport& report, std::string_view oldName, std::string_view newName);
// The definition and its graph items; no text refers to a graph.
bool RenameGraph(TWrenReport& report, std::string_view oldName, std::string_view newName);
// Field old of table becomes new in links, data and summary items (also the
// group field of summaries), formula references, parameter look-ups, groups,
// graph definitions and the sort field.
bool RenameField(TWrenReport& report, std::string_view table, std::string_view oldName,
                 std::string_view newName);

// ---- Other operations ----------------------------------------------------------

// For table.field (both parts non-empty): removes the data and summary items of
// that field (exact). Otherwise the formula items named reference, or when
// none went the parameter items, or when none went the graph items. Items are
// not renumbered, so names posted for the remaining items still find them.
bool DeleteItemsFor(TWRReportSection& section, std::string_view reference);
// Appends a copy of the graph named source (exact) named newName; false when
// there is no such graph.
bool CopyGraph(TWrenReport& report, std::string_view source, std::string_view newName);
// Position, size, font, colours, alignment and the style flags; kind fields
// and the transient Moved mark stay.
void CopyItemStyle(TWRReportField& target, const TWRReportField& source);

// ---- Usage marking -------------------------------------------------------------

// Marks the tables reached from root (normally tables.RootTable()): Target of
// each followed link, Parent, InUse by IsTableUsed and UsedBranches. Every
// table's marks are cleared first. Returns the number of used tables reached;
// 0 for a null root.
int MarkTableUsage(TWrenReport& report, TWRTable* root);
// After MarkTableUsage from the same root: InUse then says whether the table
// takes part in the query (used, a junction of several used branches, or on
// the path between needed tables).
void PruneTables(TWrenReport& report, TWRTable* root);

// Every table.field the report uses, each once (without regard to case):
// items, groups, the root's links, parameter look-ups, used graphs, the field
// references of used formulas and of the record criteria, then the sort
// field. Relies on the usage marking for the root's links.
[[nodiscard]] std::vector<std::string> ReferencedFields(const TWrenReport& report);
// Fills MissingFields with the referenced fields the dictionary lacks and
// gives whether there are none. With no dictionary or one that is not Loaded,
// false and MissingFields stays as it was.
[[nodiscard]] bool ValidateFields(TWrenReport& report, const TDictionary* dictionary);

}  // namespace orv
