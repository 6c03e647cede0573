/*
 * Answers what a report refers to and keeps those references consistent: names in braces inside
 * formula texts and the record criteria, items placed in sections, graph definitions, groups,
 * links and the sort field. One scanner finds the braced names, and both the use checks and the
 * renames build on it. The use checks drive the marking of tables, which walks the links from a
 * root and leaves its results in the tables and links themselves. Pruning reads those results, so
 * it has to come after marking. The list of referenced fields reads them too, and validation looks
 * up each entry of that list in the dictionary.
 */
#include "model/ReportReferences.h"

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/FastStringFuncs.h"
#include "db/ReportDictionary.h"

namespace orv {
namespace {

// The sections whose items count as a use of formulas, parameters and tables:
// the report header and footer do not.
template <class Report>
auto UsageSections(Report& report) {
  // The element type follows the constness of Report: a const report gives pointers to const
  // sections, so one template serves reading and changing callers.
  std::vector<decltype(&report.body)> sections = {&report.pageheader, &report.pagefooter,
                                                  &report.body};
  for (const auto& group : report.groups) {
    // These pointers lead into the report's own groups, so the list must not outlive a change to
    // the groups.
    sections.push_back(&group->header);
    sections.push_back(&group->footer);
  }
  return sections;
}

// Calls visit(name) for every reference of text, in order.
template <class Visit>
void ScanReferences(std::string_view text, Visit visit) {
  // Braces between double quotes are plain text: {a} + "{b}" visits only a. A quote that is never
  // closed hides all references after it. visit gets the position after the opening brace and that
  // of the closing one, so end - begin is the length of the name, and {} gives an empty name.
  bool quoted = false;
  size_t open = std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '{') {
      // A second opening brace replaces the first, so {a{b} visits b alone.
      open = i;
    } else if (c == '}' && open != std::string_view::npos) {
      visit(open + 1, i);
      // Forgetting the opening brace keeps a stray closing brace later in the text from reporting
      // a longer stretch from the same start.
      open = std::string_view::npos;
    }
  }
}

// Splits table.field at the first "." as it stands (no trimming: the parts
// are names to look up). False without a "." or with an empty part; without
// a ".", table is the whole text.
bool SplitAtDot(std::string_view text, std::string& table, std::string& field) {
  // Only the first dot splits: a.b.c gives table a and field b.c. Both outputs are set even when
  // the result is false, which ValidateFields relies on.
  const size_t dot = text.find('.');
  table = std::string(text.substr(0, dot));
  field = dot == std::string_view::npos ? std::string() : std::string(text.substr(dot + 1));
  return dot != std::string_view::npos && !table.empty() && !field.empty();
}

// Joins the parts the way SplitAtDot takes them apart; the result is the text compared with braced
// references, lookups and graph sources.
std::string TableField(std::string_view table, std::string_view field) {
  std::string text(table);
  text.append(".").append(field);
  return text;
}

// text is table.field with exactly this table part (field may be empty).
bool HasTablePart(std::string_view text, std::string_view table) {
  // The dot is required, so a formula or parameter name that happens to equal a table name does
  // not match. The comparison is case-sensitive.
  const size_t dot = text.find('.');
  return dot != std::string_view::npos && text.substr(0, dot) == table;
}

bool IsGraphDefinitionUsed(const TWrenReport& report, const TGraphMasterItem& graph) {
  return IsGraphUsed(report, graph.graphname);
}

// Renames the items of one kind named old (exact) in every section.
template <class Collection>
bool RenameItems(TWrenReport& report, Collection TWRReportSection::*items, std::string_view oldName,
                 std::string_view newName) {
  // The member pointer picks the collection, so the same loop serves parameter, formula and graph
  // items.
  bool changed = false;
  for (TWRReportSection* section : report.AllSections()) {
    for (const auto& item : section->*items) {
      if (item->name == oldName) {
        item->name = std::string(newName);
        changed = true;
      }
    }
  }
  return changed;
}

// {old} becomes {new} in the record criteria and every formula text.
bool RenameReferences(TWrenReport& report, std::string_view oldName, std::string_view newName) {
  // Every text is rewritten whether or not an earlier one matched; changed only collects the
  // outcome.
  bool changed = ReplaceReference(report.RecordCriteria, oldName, newName);
  for (const auto& formula : report.formulas) {
    if (ReplaceReference(formula->formulatext, oldName, newName)) changed = true;
  }
  return changed;
}

// Sets text to newText when it equals oldText without regard to case.
bool ReplaceSameText(std::string& text, std::string_view oldText, const std::string& newText) {
  // True means that the text matched, even if newText is identical to what was there.
  if (!SameText(text, oldText)) return false;
  text = newText;
  return true;
}

// Deletes every item that match accepts and tells whether there was one. Running from the end
// means that a deletion moves only items already looked at: after deleting index 2, the former 3
// takes its place and needs no second look.
template <class Collection, class Match>
bool DeleteWhere(Collection& items, Match match) {
  bool deleted = false;
  for (int i = items.Count() - 1; i >= 0; --i) {
    if (match(*items.ItemAt(i))) {
      items.Delete(i);
      deleted = true;
    }
  }
  return deleted;
}

template <class Collection>
bool DeleteNamed(Collection& items, std::string_view reference) {
  return DeleteWhere(items, [&](const auto& item) { return item.name == reference; });
}

// The first table of each name (without regard to case), as FindByName
// gives it, for the marking's look-ups.
std::unordered_map<std::string, TWRTable*> TablesByName(const TWRTables& tables) {
  std::unordered_map<std::string, TWRTable*> byName;
  byName.reserve(static_cast<size_t>(tables.Count()));
  // emplace leaves an existing key alone, which is what makes the first table of a name win. The
  // keys are lower case, so a look-up must lower its name too. The pointers are borrowed from the
  // report's tables.
  for (const auto& table : tables) byName.emplace(LowerCase(table->tablename), table.get());
  return byName;
}

// Depth first from root along the links, each table reached once: a link is
// followed when its table has not been reached yet, and a table is marked
// once all its links have been followed. The walk keeps its own stack, so a
// long chain of tables costs memory, not the thread's stack.
int MarkTables(TWrenReport& report, TWRTable& root) {
  // Expects the fields cleared by MarkTableUsage, because UsedBranches is only ever added to here.
  const std::unordered_map<std::string, TWRTable*> byName = TablesByName(report.tables);
  // The root counts as reached from the start, so a link leading back to it, or from a table to
  // itself, is not followed and cycles end.
  std::unordered_set<const TWRTable*> reached = {&root};
  struct TFrame {
    TWRTable* table;
    int nextLink;
  };
  std::vector<TFrame> stack = {{&root, 0}};
  int count = 0;
  while (!stack.empty()) {
    TFrame& frame = stack.back();
    TWRTable& table = *frame.table;
    if (frame.nextLink < table.links.Count()) {
      // The index moves on before anything is pushed: push_back may move the frames and leave the
      // frame reference dangling. The table reference stays good, as it refers to the table and
      // not to the frame.
      TWRLink& link = *table.links.ItemAt(frame.nextLink++);
      const auto found = byName.find(LowerCase(link.linktable));
      // A table already in the tree is not joined a second time.
      if (found == byName.end() || !reached.insert(found->second).second) continue;
      // Target is set only on followed links, so the targets form a tree, and PruneFrom can walk
      // them without a check for cycles.
      link.Target = found->second;
      found->second->Parent = &table;
      stack.push_back({found->second, 0});
      continue;
    }
    // Reached only when all links of the table are done, so its UsedBranches is final here.
    table.InUse = IsTableUsed(report, table.tablename);
    if (table.InUse) ++count;
    const bool used = table.InUse || table.UsedBranches > 0;
    stack.pop_back();
    // UsedBranches counts the direct branches that hold a used table at any depth. With A linked
    // to B and B to C, and only C in use, B gets 1 and passes the branch on, so A gets 1 as well,
    // while the returned count is 1 for C alone.
    if (used && !stack.empty()) ++stack.back().table->UsedBranches;
  }
  return count;
}

// From root along the links the marking followed, each table told whether
// the table before it is needed.
void PruneFrom(TWRTable& root, bool rootParentNeeded) {
  // A table is needed if it is used itself, if it joins two or more used branches, or if it lies
  // between a needed table and a used one. With A - B - C and A and C in use, B is kept as the
  // bridge. With only C in use, A and B both drop out.
  std::vector<std::pair<TWRTable*, bool>> stack = {{&root, rootParentNeeded}};
  while (!stack.empty()) {
    auto [table, parentNeeded] = stack.back();
    stack.pop_back();
    const bool needed =
        table->UsedBranches > 1 || (table->UsedBranches > 0 && parentNeeded) || table->InUse;
    // Overwrites the marking's InUse, which from here on means needed in the join rather than
    // referred to by the report.
    table->InUse = needed;
    for (int i = table->links.Count() - 1; i >= 0; --i) {
      // Links that the marking did not follow have no target and are passed over. Pushing them
      // from last to first makes the walk take them in their stored order.
      if (TWRTable* target = table->links.ItemAt(i)->Target) stack.emplace_back(target, needed);
    }
  }
}

// Keeps the first of each table.field, compared without regard to case.
class TFieldList {
 public:
  void Add(std::string text) {
    // The lower-case text serves only for the comparison; the list keeps the spelling that came
    // first, in the order of adding.
    if (seen_.insert(LowerCase(text)).second) fields_.push_back(std::move(text));
  }
  // Hands the list over and leaves this object without it, while the names seen stay recorded, so
  // it is meant as the last call.
  std::vector<std::string> Take() { return std::move(fields_); }

 private:
  std::vector<std::string> fields_;
  std::set<std::string> seen_;
};

}  // namespace

// ---- Formula text references -------------------------------------------------

bool ReplaceReference(std::string& text, std::string_view oldName, std::string_view newName) {
  // The matches are collected first and the text is rebuilt afterwards, because replacing during
  // the scan would shift the positions still to come.
  std::vector<std::pair<size_t, size_t>> matches;
  ScanReferences(text, [&](size_t begin, size_t end) {
    if (SameText(std::string_view(text).substr(begin, end - begin), oldName))
      matches.emplace_back(begin, end);
  });
  if (matches.empty()) return false;
  std::string result;
  size_t copied = 0;
  for (const auto& [begin, end] : matches) {
    // The positions exclude the braces, which are therefore copied with the surrounding text. For
    // {a}+{A} with a renamed to bc, the matches are 1-2 and 5-6; the pieces are "{", bc, "}+{", bc
    // and the final "}", giving {bc}+{bc}.
    result.append(text, copied, begin - copied).append(newName);
    copied = end;
  }
  result.append(text, copied, std::string::npos);
  text = std::move(result);
  return true;
}

// Names come without braces, in text order, with repeats and empty names kept.
std::vector<std::string> TextReferences(std::string_view text) {
  std::vector<std::string> references;
  ScanReferences(text, [&](size_t begin, size_t end) {
    references.emplace_back(text.substr(begin, end - begin));
  });
  return references;
}

// Compares the whole name between the braces without regard to case; a table.field reference is
// therefore found only by its full text.
bool TextRefersTo(std::string_view text, std::string_view name) {
  bool found = false;
  ScanReferences(text, [&](size_t begin, size_t end) {
    if (SameText(text.substr(begin, end - begin), name)) found = true;
  });
  return found;
}

bool TextRefersToTable(std::string_view text, std::string_view table) {
  bool found = false;
  ScanReferences(text, [&](size_t begin, size_t end) {
    const std::string_view reference = text.substr(begin, end - begin);
    const size_t dot = reference.find('.');
    // A field part must follow the dot, so neither {Orders} nor {Orders.} refers to the table
    // Orders, while {orders.Id} does.
    if (dot != std::string_view::npos && dot + 1 < reference.size() &&
        SameText(reference.substr(0, dot), table))
      found = true;
  });
  return found;
}

// ---- Use checks ----------------------------------------------------------------

bool IsGraphUsed(const TWrenReport& report, std::string_view name) {
  // A graph counts as used once it is placed in a section. The sections come from AllSections, so
  // the exclusion of the report header and footer made in UsageSections does not apply here.
  for (const TWRReportSection* section : report.AllSections()) {
    for (const auto& item : section->graphfields)
      if (SameText(item->name, name)) return true;
  }
  return false;
}

bool IsFormulaUsed(const TWrenReport& report, std::string_view name) {
  for (const TWRReportSection* section : UsageSections(report)) {
    if (section->formulafields.FindByName(name)) return true;
  }
  // Another formula that mentions this one is enough, whether or not that formula is used itself.
  // As the check does not follow the chain further, formulas that refer to each other cannot make
  // it loop. A formula's reference to itself does not count.
  if (!FormulaReferencing(report.formulas, name).empty()) return true;
  if (TextRefersTo(report.RecordCriteria, name)) return true;
  for (const auto& graph : report.graphs) {
    // A graph that names the formula counts only if the graph itself is placed somewhere.
    if ((graph->graphdata == name || graph->graphlabel == name || graph->graphgroup == name) &&
        IsGraphDefinitionUsed(report, *graph))
      return true;
  }
  return false;
}

bool IsParameterUsed(const TWrenReport& report, std::string_view name) {
  for (const TWRReportSection* section : UsageSections(report)) {
    for (const auto& item : section->parameterfields)
      if (SameText(item->name, name)) return true;
  }
  // Any used formula that refers to the parameter makes it used, not only the
  // first formula that does.
  for (const auto& formula : report.formulas) {
    // The text is tested first, so the wider search through the report runs only for formulas that
    // mention the parameter.
    if (TextRefersTo(formula->formulatext, name) && IsFormulaUsed(report, formula->formulaname))
      return true;
  }
  return TextRefersTo(report.RecordCriteria, name);
}

// Runs from the cheapest evidence to the widest: placed items, groups, formulas, graphs, the sort
// field and the record criteria. MarkTables calls it once for each table it reaches.
bool IsTableUsed(const TWrenReport& report, std::string_view table) {
  for (const TWRReportSection* section : UsageSections(report)) {
    for (const auto& item : section->datafields)
      if (SameText(item->table, table)) return true;
    for (const auto& item : section->summaryfields)
      if (SameText(item->table, table)) return true;
  }
  for (const auto& group : report.groups) {
    // A group needs its table even when nothing is placed in the group's header or footer.
    if (SameText(group->table, table)) return true;
  }
  for (const auto& formula : report.formulas) {
    // A formula that mentions the table matters only if it is used; an unused definition does not
    // pull its table into the query.
    if (!TextRefersToTable(formula->formulatext, table)) continue;
    if (IsFormulaUsed(report, formula->formulaname)) return true;
    for (const auto& graph : report.graphs) {
      if (graph->graphdata == formula->formulaname && IsGraphDefinitionUsed(report, *graph))
        return true;
    }
  }
  for (int i = 0; i < report.graphs.Count(); ++i) {
    if (GraphUsesTable(report.graphs, i, table) &&
        IsGraphDefinitionUsed(report, *report.graphs.ItemAt(i)))
      return true;
  }
  // The records are sorted in the query, so the sort field's table must be joined.
  std::string sortTable, sortField;
  if (SplitAtDot(report.SortField, sortTable, sortField) && SameText(sortTable, table)) return true;
  return TextRefersToTable(report.RecordCriteria, table);
}

// ---- Definition look-ups -----------------------------------------------------

std::string FormulaReferencing(const TReportFormulas& formulas, std::string_view name) {
  // Skipping the formula called name lets IsFormulaUsed ignore self-references. An empty result
  // means none was found.
  for (const auto& formula : formulas) {
    if (formula->formulaname != name && TextRefersTo(formula->formulatext, name))
      return formula->formulaname;
  }
  return {};
}

// Unlike FormulaReferencing, this one also reports a formula that refers to itself.
std::string FirstFormulaReferencing(const TReportFormulas& formulas, std::string_view name) {
  for (const auto& formula : formulas) {
    if (TextRefersTo(formula->formulatext, name)) return formula->formulaname;
  }
  return {};
}

bool FormulaRefersToField(const TReportFormulas& formulas, int index, std::string_view table,
                          std::string_view field) {
  const TFormulaMasterItem* formula = formulas.ItemAt(index);
  // Looks for the joined table.field text, so both parts have to match within a single reference;
  // a null item gives false.
  return formula && TextRefersTo(formula->formulatext, TableField(table, field));
}

bool FormulaRefersToTable(const TReportFormulas& formulas, int index, std::string_view table) {
  const TFormulaMasterItem* formula = formulas.ItemAt(index);
  return formula && TextRefersToTable(formula->formulatext, table);
}

bool ParameterLooksUp(const TReportParameters& parameters, int index, std::string_view table,
                      std::string_view field) {
  const TParameterMasterItem* parameter = parameters.ItemAt(index);
  // The lookup holds a bare table.field without braces, so it is compared as a whole and not
  // scanned.
  return parameter && parameter->parameterlookup == TableField(table, field);
}

bool GraphUsesField(const TReportGraphs& graphs, int index, std::string_view table,
                    std::string_view field) {
  const TGraphMasterItem* graph = graphs.ItemAt(index);
  if (!graph) return false;
  const std::string reference = TableField(table, field);
  return graph->graphgroup == reference || graph->graphdata == reference ||
         graph->graphlabel == reference;
}

bool GraphUsesName(const TReportGraphs& graphs, int index, std::string_view name) {
  const TGraphMasterItem* graph = graphs.ItemAt(index);
  return graph &&
         (graph->graphdata == name || graph->graphlabel == name || graph->graphgroup == name);
}

bool GraphUsesTable(const TReportGraphs& graphs, int index, std::string_view table) {
  const TGraphMasterItem* graph = graphs.ItemAt(index);
  // Looks only at the part before the dot, so any field of the table counts, and sources that are
  // plain names do not.
  return graph && (HasTablePart(graph->graphgroup, table) ||
                   HasTablePart(graph->graphdata, table) || HasTablePart(graph->graphlabel, table));
}

// ---- Renames -------------------------------------------------------------------

bool RenameParameter(TWrenReport& report, std::string_view oldName, std::string_view newName) {
  const int index = report.parameters.IndexOfName(oldName);
  // An unknown parameter leaves the whole report untouched, including any texts that mention the
  // name.
  if (index < 0) return false;
  TParameterMasterItem& parameter = *report.parameters.ItemAt(index);
  bool changed = parameter.parametername != newName;
  // oldName is still needed below, so it must not be a view of the very string that is overwritten
  // here.
  parameter.parametername = std::string(newName);
  if (RenameItems(report, &TWRReportSection::parameterfields, oldName, newName)) changed = true;
  if (RenameReferences(report, oldName, newName)) changed = true;
  return changed;
}

// Goes further than RenameParameter, since formulas can also be summarised and drawn in graphs. As
// there, an unknown name changes nothing, and oldName must not be a view of the definition's own
// name.
bool RenameFormula(TWrenReport& report, std::string_view oldName, std::string_view newName) {
  const int index = report.formulas.IndexOfName(oldName);
  if (index < 0) return false;
  TFormulaMasterItem& formula = *report.formulas.ItemAt(index);
  bool changed = formula.formulaname != newName;
  formula.formulaname = std::string(newName);
  if (RenameItems(report, &TWRReportSection::formulafields, oldName, newName)) changed = true;
  if (RenameReferences(report, oldName, newName)) changed = true;
  // A summary of the formula names it as its table, without a field; a graph
  // draws it by its name. Left behind, both would lose their formula.
  for (TWRReportSection* section : report.AllSections()) {
    for (const auto& item : section->summaryfields) {
      // The empty field name is what tells a formula summary from a summary of a table that has
      // the same name.
      if (item->table == oldName && item->name.empty()) {
        item->table = std::string(newName);
        changed = true;
      }
    }
  }
  for (const auto& graph : report.graphs) {
    for (std::string* use : {&graph->graphdata, &graph->graphlabel}) {
      if (*use == oldName) {
        *use = std::string(newName);
        changed = true;
      }
    }
  }
  return changed;
}

// Only the definition and the placed items carry a graph's name here; formula texts are not
// searched for it.
bool RenameGraph(TWrenReport& report, std::string_view oldName, std::string_view newName) {
  const int index = report.graphs.IndexOfName(oldName);
  if (index < 0) return false;
  TGraphMasterItem& graph = *report.graphs.ItemAt(index);
  bool changed = graph.graphname != newName;
  graph.graphname = std::string(newName);
  if (RenameItems(report, &TWRReportSection::graphfields, oldName, newName)) changed = true;
  return changed;
}

bool RenameField(TWrenReport& report, std::string_view table, std::string_view oldName,
                 std::string_view newName) {
  // There is no definition to look up first, as a field exists in the report only through its
  // uses; false means that none was found.
  bool changed = false;
  const std::string newText(newName);
  for (const auto& each : report.tables) {
    for (const auto& link : each->links) {
      if (each->tablename == table && link->thisfield == oldName) {
        link->thisfield = newText;
        changed = true;
      }
      // Tested independently of the other end, because a link from a table to itself can name the
      // field on both sides.
      if (link->linktable == table && link->linkfield == oldName) {
        link->linkfield = newText;
        changed = true;
      }
    }
  }
  for (TWRReportSection* section : report.AllSections()) {
    for (const auto& item : section->datafields) {
      if (item->table == table && item->name == oldName) {
        item->name = newText;
        changed = true;
      }
    }
    for (const auto& item : section->summaryfields) {
      if (item->table == table && item->name == oldName) {
        item->name = newText;
        changed = true;
      }
      // A group summary names the group's field too.
      if (item->grouptable == table && item->groupfield == oldName) {
        item->groupfield = newText;
        changed = true;
      }
    }
  }
  // Links and items hold table and field separately, while texts, lookups, graph sources and the
  // sort field hold them joined, so the joined forms are built once for all of those.
  const std::string oldReference = TableField(table, oldName);
  const std::string newReference = TableField(table, newName);
  if (RenameReferences(report, oldReference, newReference)) changed = true;
  for (const auto& parameter : report.parameters) {
    if (ReplaceSameText(parameter->parameterlookup, oldReference, newReference)) changed = true;
  }
  for (const auto& group : report.groups) {
    if (SameText(group->table, table) && SameText(group->field, oldName)) {
      group->field = newText;
      changed = true;
    }
  }
  for (const auto& graph : report.graphs) {
    if (ReplaceSameText(graph->graphgroup, oldReference, newReference)) changed = true;
    if (ReplaceSameText(graph->graphdata, oldReference, newReference)) changed = true;
    if (ReplaceSameText(graph->graphlabel, oldReference, newReference)) changed = true;
  }
  // The sort field names a field like any other reference; left behind, the
  // query would order by a column that no longer exists.
  if (ReplaceSameText(report.SortField, oldReference, newReference)) changed = true;
  return changed;
}

// ---- Other operations ----------------------------------------------------------

bool DeleteItemsFor(TWRReportSection& section, std::string_view reference) {
  std::string table, field;
  if (SplitAtDot(reference, table, field)) {
    auto ofField = [&](const auto& item) { return item.table == table && item.name == field; };
    // Both deletions run before the results are combined; joined directly with ||, a deleted data
    // field would leave the summaries in place.
    const bool data = DeleteWhere(section.datafields, ofField);
    const bool summaries = DeleteWhere(section.summaryfields, ofField);
    return data || summaries;
  }
  // A reference without two non-empty parts is taken as a plain name. The kinds are tried in turn,
  // and the first one that had a match ends the search.
  return DeleteNamed(section.formulafields, reference) ||
         DeleteNamed(section.parameterfields, reference) ||
         DeleteNamed(section.graphfields, reference);
}

bool CopyGraph(TWrenReport& report, std::string_view source, std::string_view newName) {
  const int index = report.graphs.IndexOfName(source);
  if (index < 0) return false;
  // Copies the whole definition and then changes only the name. Whether newName is already taken
  // is not checked, so that is up to the caller.
  auto copy = std::make_unique<TGraphMasterItem>(*report.graphs.ItemAt(index));
  copy->graphname = std::string(newName);
  report.graphs.Append(std::move(copy));
  return true;
}

// Covers position, size and the selected state as well as the look, but leaves the name alone. The
// members are assigned one by one, so a new style member has to be added here too.
void CopyItemStyle(TWRReportField& target, const TWRReportField& source) {
  target.xpos = source.xpos;
  target.ypos = source.ypos;
  target.width = source.width;
  target.height = source.height;
  target.fontname = source.fontname;
  target.fontsize = source.fontsize;
  target.fontcolour = source.fontcolour;
  target.colour = source.colour;
  target.textalign = source.textalign;
  target.suppress = source.suppress;
  target.bold = source.bold;
  target.italic = source.italic;
  target.underline = source.underline;
  target.selected = source.selected;
}

// ---- Usage marking -------------------------------------------------------------

int MarkTableUsage(TWrenReport& report, TWRTable* root) {
  // Clears every table, not only those that can be reached from root, so that counts and targets
  // of an earlier run cannot leak into this one. Tables that the walk does not reach stay unused.
  for (const auto& table : report.tables) {
    table->UsedBranches = 0;
    table->InUse = false;
    table->Parent = nullptr;
    for (const auto& link : table->links) link->Target = nullptr;
  }
  // Without a root the call still serves to clear the marks.
  if (!root) return 0;
  return MarkTables(report, *root);
}

void PruneTables(TWrenReport& /*report*/, TWRTable* root) {
  if (!root) return;
  // The root has no table before it, so its own need stands in. A root that is unused and has a
  // single used branch is dropped, and the joins begin further down.
  PruneFrom(*root, root->UsedBranches > 1 || root->InUse);
}

std::vector<std::string> ReferencedFields(const TWrenReport& report) {
  TFieldList fields;
  const std::vector<const TWRReportSection*> sections = [&] {
    // Unlike UsageSections, this list takes in the report header and footer. Its order also
    // decides the order of the result, with the body's fields first.
    std::vector<const TWRReportSection*> list = {&report.body, &report.header, &report.footer,
                                                 &report.pageheader, &report.pagefooter};
    for (const auto& group : report.groups) {
      list.push_back(&group->header);
      list.push_back(&group->footer);
    }
    return list;
  }();
  for (const TWRReportSection* section : sections) {
    // Adding a field again under another spelling has no effect, so fields placed in several
    // sections need no check here.
    for (const auto& item : section->datafields) fields.Add(TableField(item->table, item->name));
    for (const auto& item : section->summaryfields)
      if (!item->name.empty()) fields.Add(TableField(item->table, item->name));
  }
  // Group fields are listed whether or not anything is placed in the group.
  for (const auto& group : report.groups) fields.Add(TableField(group->table, group->field));
  if (const TWRTable* root = report.tables.RootTable(); root && root->InUse) {
    for (const auto& link : root->links) {
      if (!link->Target || !link->Target->InUse) continue;
      fields.Add(TableField(root->tablename, link->thisfield));
      fields.Add(TableField(link->Target->tablename, link->linkfield));
    }
  }
  for (const auto& parameter : report.parameters)
    if (!parameter->parameterlookup.empty()) fields.Add(parameter->parameterlookup);
  for (const auto& graph : report.graphs) {
    // The sources of a graph that is placed nowhere are left out.
    if (!IsGraphDefinitionUsed(report, *graph)) continue;
    // A graph without a group names no field.
    if (!graph->graphgroup.empty()) fields.Add(graph->graphgroup);
    for (const std::string* source : {&graph->graphdata, &graph->graphlabel}) {
      std::string table, field;
      // Data and label can also be formula names; the split lets only a full table.field through.
      if (SplitAtDot(*source, table, field)) fields.Add(*source);
    }
  }
  auto addFieldReferences = [&](std::string_view text) {
    // A reference without a dot names no table field, so it is passed over.
    for (std::string& reference : TextReferences(text))
      if (reference.find('.') != std::string::npos) fields.Add(std::move(reference));
  };
  for (const auto& formula : report.formulas)
    if (IsFormulaUsed(report, formula->formulaname)) addFieldReferences(formula->formulatext);
  // The criteria count without a use check, while formula texts are taken only from used formulas.
  addFieldReferences(report.RecordCriteria);
  if (std::string table, field; SplitAtDot(report.SortField, table, field))
    fields.Add(report.SortField);
  return fields.Take();
}

bool ValidateFields(TWrenReport& report, const TDictionary* dictionary) {
  // Without a loaded dictionary nothing can be checked: the result is false and MissingFields
  // keeps its earlier content, so false alone does not prove that a field is missing.
  if (!dictionary || !dictionary->Loaded) return false;
  report.MissingFields.clear();
  // The referenced fields are already unique, so each missing one is listed once.
  for (const std::string& entry : ReferencedFields(report)) {
    std::string table, field;
    // The result is not needed: an entry with an empty part is looked up as it splits and is
    // listed as missing if the dictionary has no such entry.
    SplitAtDot(entry, table, field);
    if (dictionary->FindFieldEntry(table, field) < 0) report.MissingFields.push_back(entry);
  }
  return report.MissingFields.empty();
}

}  // namespace orv
