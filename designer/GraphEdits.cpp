/*
 * Applies the posted fields of the graph editor to the report's graph definitions and gives the
 * form the values it shows. One table ties each request field to a member, a kind and a range;
 * saving, showing and previewing all go through it, so they agree on what a property is.
 * ApplyGraphEditor picks the edit by its action word, and the result says whether the report
 * changed. Errors and the closed state travel back in the edit context, which the caller has to
 * carry over to the page.
 */
#include "designer/GraphEdits.h"

#include <algorithm>
#include <charconv>

#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "designer/FieldEdits.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

enum class TKind { Type, Summary, Text, EncodedText, Flag, Number };

// The kind decides which member pointer is read: text, flag or number. Type and Summary entries
// leave all three null, since Apply and StoredGraphValue name their members themselves; an entry
// whose kind and pointer disagree would be read through a null member pointer.
struct TProperty {
  std::string_view field;
  TKind kind;
  std::string TGraphMasterItem::*text = nullptr;
  bool TGraphMasterItem::*flag = nullptr;
  int TGraphMasterItem::*number = nullptr;
  int min = 0, max = 0;
};

constexpr TProperty Text(std::string_view field, std::string TGraphMasterItem::*member,
                         TKind kind = TKind::Text) {
  return {field, kind, member};
}
constexpr TProperty Flag(std::string_view field, bool TGraphMasterItem::*member) {
  return {field, TKind::Flag, nullptr, member};
}
constexpr TProperty Number(std::string_view field, int TGraphMasterItem::*member, int min,
                           int max) {
  return {field, TKind::Number, nullptr, nullptr, member, min, max};
}

using G = TGraphMasterItem;
// The editor's property fields, the members they set and their ranges.
constexpr TProperty kProperties[] = {
    {"graphtype", TKind::Type},
    Text("graphgroup", &G::graphgroup),
    Text("graphdata", &G::graphdata),
    Text("graphlabel", &G::graphlabel),
    {"graphsummarytype", TKind::Summary},
    Text("graphheader", &G::graphheader, TKind::EncodedText),
    Text("graphfooter", &G::graphfooter, TKind::EncodedText),
    Text("graphheaderalign", &G::graphheaderalign),
    Text("graphfooteralign", &G::graphfooteralign),
    Flag("graphthreed", &G::graph3D),
    Number("graphthreedpc", &G::graph3Dpercent, 1, 100),
    Flag("graphlegend", &G::graphlegend),
    Text("graphlegendalign", &G::graphlegendalign),
    Number("graphlegendmaxrows", &G::graphlegendmaxrows, 1, 100),
    Flag("graphorthogonal", &G::graphorthogonal),
    Flag("graphmarks", &G::graphmarks),
    Text("graphmarkstype", &G::graphmarkstype),
    Flag("graphpiecircle", &G::graphpiecircular),
    Number("graphpieexplode", &G::graphpieexplode, 0, 100),
    Number("graphpierotation", &G::graphpierotation, 1, 360),
    Flag("graphbarcolour", &G::graphbarcolour),
    Number("graphbarorigin", &G::graphbarorigin, -999999998, 999999998),
    Text("graphbarshape", &G::graphbarshape),
    Flag("graphlinecolour", &G::graphlinecolour),
    Flag("graphlinestair", &G::graphlinestair),
    Flag("graphlinepoints", &G::graphlinepoints),
    Text("graphpointshape", &G::graphpointshape),
    Number("graphpointwidth", &G::graphpointwidth, 1, 999),
    Number("graphpointheight", &G::graphpointheight, 1, 999),
    Flag("graphareacolour", &G::graphareacolour),
    Flag("graphareastair", &G::graphareastair),
};

const TProperty* FindProperty(std::string_view field) {
  for (const TProperty& property : kProperties)
    if (property.field == field) return &property;
  return nullptr;
}

std::string Field(const TGraphEditContext& context, std::string_view name) {
  return context.field ? context.field(name) : std::string();
}

// A whole number: an optional "-" and decimal digits, nothing else.
bool WholeNumber(std::string_view text, long long& value) {
  // At most 18 characters are taken, so the largest value, 999999999999999999, still fits a long
  // long. "12a" fails because the digits end before the text does, and "-" because no digit
  // follows it.
  text = Trim(text);
  if (text.empty() || text.size() > 18) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') return false;
  const auto [ptr, error] = std::from_chars(begin, end, value);
  return error == std::errc() && ptr == end;
}

// A refused value leaves the member as it was and raises no error. With the range 1 to 360 of
// graphpierotation, "360" is stored, while "0", "361" and "12.5" keep the old number.
void Apply(TGraphMasterItem& graph, const TProperty& property, const std::string& value) {
  switch (property.kind) {
    case TKind::Type:
      if (const int index = GraphTypeIndex(value); index >= 0) graph.graphtype = index;
      break;
    case TKind::Summary:
      if (const int index = value.empty() ? 0 : SummaryTypeIndex(value); index >= 0)
        graph.graphsummary = index;
      break;
    case TKind::Text:
      if (FitsReportFile(value)) graph.*property.text = value;
      break;
    case TKind::EncodedText:
      graph.*property.text = value;
      break;
    case TKind::Flag:
      graph.*property.flag = value == "true";
      break;
    case TKind::Number: {
      long long number = 0;
      // The range is tested on the long long, before the cast: 4294967297 would otherwise become 1
      // in a 32-bit int and pass as valid.
      if (WholeNumber(value, number) && number >= property.min && number <= property.max)
        graph.*property.number = static_cast<int>(number);
      break;
    }
  }
}

// A name that matches nothing is passed on as a negative index, so the caller has to test the
// result for null.
TGraphMasterItem* Selected(TWrenReport& report, const TGraphEditContext& context) {
  return report.graphs.ItemAt(report.graphs.IndexOfName(Field(context, "graphselector")));
}

}  // namespace

const std::vector<std::string_view>& GraphPropertyFields() {
  static const std::vector<std::string_view> fields = [] {
    std::vector<std::string_view> names;
    for (const TProperty& property : kProperties) names.push_back(property.field);
    return names;
  }();
  return fields;
}

bool GraphNumberRange(std::string_view field, int& min, int& max) {
  const TProperty* property = FindProperty(field);
  if (!property || property->kind != TKind::Number) return false;
  min = property->min;
  max = property->max;
  return true;
}

std::string StoredGraphValue(const TGraphMasterItem& graph, std::string_view field) {
  const TProperty* property = FindProperty(field);
  if (!property) return {};
  switch (property->kind) {
    case TKind::Type:
      return graph.TypeName();
    case TKind::Summary:
      return graph.SummaryName();
    case TKind::Text:
    case TKind::EncodedText:
      return graph.*property->text;
    case TKind::Flag:
      return graph.*property->flag ? "true" : "false";
    case TKind::Number: {
      // A stored depth of 0 is shown as "100". The form's hidden field then posts "100", so the
      // next save writes 100 over the 0. Other numbers are shown as stored, even outside their
      // range.
      const int value = graph.*property->number;
      // The chart draws a depth outside 1..100 at 100.
      if (property->number == &G::graph3Dpercent && (value < 1 || value > 100)) return "100";
      return std::to_string(value);
    }
  }
  return {};
}

std::string ShownGraphValue(const TGraphMasterItem& graph, std::string_view field,
                            const TFieldReader& posted) {
  // Empty means "not posted" here, so a flag switched off must arrive as "false": that wins over a
  // stored "true", while an empty field would bring the "true" back.
  std::string value = posted ? posted(field) : std::string();
  if (!value.empty()) return value;
  return StoredGraphValue(graph, field);
}

TGraphMasterItem ShownGraphDefinition(const TGraphMasterItem& graph, const TFieldReader& posted) {
  // The reader looks at the original while the copy is being set, and falls back to the stored
  // value, so a missing field keeps its property here. SaveGraph reads the request directly, where
  // a missing field clears a text or a flag.
  TGraphMasterItem shown(graph);
  SetGraphProperties(shown, [&graph, &posted](std::string_view field) {
    return ShownGraphValue(graph, field, posted);
  });
  return shown;
}

void SetGraphProperties(TGraphMasterItem& graph, const TFieldReader& reader) {
  for (const TProperty& property : kProperties)
    Apply(graph, property, reader ? reader(property.field) : std::string());
}

bool SaveGraph(TWrenReport& report, TGraphEditContext& context) {
  TGraphMasterItem* graph = Selected(report, context);
  if (!graph) return false;
  SetGraphProperties(*graph, context.field);
  context.editClosed = true;
  // A chart changes on a group: the field chosen while the report had none
  // becomes its first group.
  const std::string& on = graph->graphgroup;
  // The test uses the field as just saved, so the properties must be set first. With
  // "orders.region" in reportFields and no groups, the new group gets table "orders" and field
  // "region"; a field outside the list makes no group.
  std::string table, field;
  if (report.groups.Count() == 0 &&
      std::find(context.reportFields.begin(), context.reportFields.end(), on) !=
          context.reportFields.end() &&
      SplitTableField(on, table, field)) {
    // The field becomes a group now, so it does not stay the sort field as well.
    if (SameText(on, report.SortField)) report.SortField.clear();
    TWRGroup& group = report.groups.Add();
    group.table = table;
    group.field = field;
    group.header.height = context.newGroupHeight;
    group.footer.height = context.newGroupHeight;
  }
  return true;
}

bool SaveGraphName(TWrenReport& report, TGraphEditContext& context) {
  return RenameByNameRule(report, report.graphs, Field(context, "graphselector"),
                          Field(context, "graphnameedit"), context.status, RenameGraph);
}

bool DeleteGraph(TWrenReport& report, TGraphEditContext& context) {
  if (!context.status.ok()) return false;
  const std::string name = Field(context, "graphselector");
  const int index = report.graphs.IndexOfName(name);
  if (index < 0) return false;
  // The items refer to the graph by name, so they go along with the definition; otherwise the
  // sections would keep items for a graph that is gone. The result is dropped because removing the
  // definition already counts as a change.
  for (TWRReportSection* section : report.AllSections()) (void)DeleteItemsFor(*section, name);
  report.graphs.Delete(index);
  return true;
}

bool SaveNewGraph(TWrenReport& report, TGraphEditContext& context) {
  return AddByNameRule(report, report.graphs, &TGraphMasterItem::graphname,
                       Field(context, "graphnameedit"), context.status);
}

bool SaveCopyGraph(TWrenReport& report, TGraphEditContext& context) {
  const std::string source(Trim(Field(context, "copygraphfrom")));
  // The source is checked before the name, so a missing source leaves no name error behind.
  if (report.graphs.IndexOfName(source) < 0) return false;
  std::string name;
  if (!ApplyNameRule(report, Field(context, "graphnameedit"), context.status, name)) return false;
  return CopyGraph(report, source, name);
}

bool ApplyGraphEditor(TWrenReport& report, TGraphEditContext& context) {
  const std::string action = Field(context, "formulaedittype");
  if (action == "savegraph") return SaveGraph(report, context);
  if (action == "savegraphname") return SaveGraphName(report, context);
  if (action == "deletegraph") return DeleteGraph(report, context);
  if (action == "savenewgraph") return SaveNewGraph(report, context);
  if (action == "savecopygraph") return SaveCopyGraph(report, context);
  // Actions such as "editgraph" or "creategraph" end here: they change only what the page shows,
  // which TGraphPage::Build works out by itself.
  return false;
}

}  // namespace orv
