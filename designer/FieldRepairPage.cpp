/*
 * Turns the report's list of missing fields into the repair tab and carries out its two commands.
 * UpdateField and DeleteField take the field from the posted "fielderror" and change the model.
 * Content draws the tab from the model and the posted values, and for the Info command adds what
 * WhereUsedReport finds. A command therefore has to run before Content if the tab is to show its
 * effect. The dictionary loaded for the report supplies the replacements Content offers, and
 * UpdateField checks the posted replacement against it again.
 */
#include "designer/FieldRepairPage.h"

#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/WebFuncs.h"
#include "db/ReportDictionary.h"
#include "designer/EditorParts.h"
#include "model/ReportReferences.h"
#include "model/WrenReport.h"
#include "pagekit/PageContext.h"
#include "pagekit/PageNames.h"

namespace orv {

namespace {

// A heading with its list, or nothing when the list has no entries.
std::string Listed(const std::string& heading, const std::string& items) {
  // The heading has to end in an open "<ul>", because the closing tag is added here. Giving
  // nothing for an empty list is what lets WhereUsedReport come out empty for an unused field.
  return items.empty() ? std::string() : heading + items + "</ul>";
}

bool ShowsData(const TWRReportSection& section, const std::string& table,
               const std::string& field) {
  return section.datafields.Contains(table, field);
}

bool Summarizes(const TWRReportSection& section, const std::string& table,
                const std::string& field) {
  // Table and name are compared exactly, case included. One match is enough, so a field summarized
  // twice in a section still gives one line.
  for (const auto& item : section.summaryfields)
    if (item->table == table && item->name == field) return true;
  return false;
}

}  // namespace

TFieldRepairPage::TFieldRepairPage(TPageContext& context, TWrenReport& report)
    : context_(context), report_(report) {}

std::string TFieldRepairPage::WhereUsedReport(const std::string& tableField) const {
  std::string table, field;
  SplitFirstDot(tableField, table, field);
  const TWrenReport& r = report_;

  std::string linking;
  // The link test is made just for a table the report lists, so this list holds one line at the
  // most.
  if (r.tables.FindByName(table) == nullptr)
    linking = "<li>Table is not listed</li>";
  else if (r.tables.IsFieldLinked(field))
    linking = "<li>Field is linked</li>";

  std::string groups;
  int n = 0;
  for (const auto& group : r.groups) {
    // Counted before the test, so groups that do not match are numbered too: a match in the second
    // group reads "#2" even when the first has none.
    ++n;
    if (SameText(group->table, table) && SameText(group->field, field))
      groups += "<li>Field grouped in report group #" + std::to_string(n) + "</li>";
  }

  // The fixed sections by the words the report uses for them, then the groups.
  std::string fields, summaries;
  const std::pair<const TWRReportSection*, const char*> fixed[] = {{&r.body, "body"},
                                                                   {&r.pageheader, "pageheader"},
                                                                   {&r.pagefooter, "pagefooter"},
                                                                   {&r.header, "header"},
                                                                   {&r.footer, "footer"}};
  // One pass fills both lists in the order of the table above. The section pointer is compared
  // again below to tell the report header and footer from the rest.
  for (auto [section, word] : fixed) {
    if (ShowsData(*section, table, field))
      fields += std::string("<li>Field present in report ") + word + "</li>";
    if (Summarizes(*section, table, field)) {
      // Summaries name the header and footer in the plural, data fields in the singular: a field
      // in both lists reads "present in report header" and "summarized in report headers". The
      // other three sections keep their word.
      const std::string plural = section == &r.header   ? "headers"
                                 : section == &r.footer ? "footers"
                                                        : word;
      summaries += "<li>Field summarized in report " + plural + "</li>";
    }
  }
  // The count restarts so that these numbers agree with those of the Report Groups list. It rises
  // once per group, and the same number serves the four tests below.
  n = 0;
  for (const auto& group : r.groups) {
    const std::string number = std::to_string(++n);
    if (ShowsData(group->footer, table, field))
      fields += "<li>Field present in report group #" + number + " footer</li>";
    if (ShowsData(group->header, table, field))
      fields += "<li>Field present in report group #" + number + " header</li>";
    if (Summarizes(group->footer, table, field))
      summaries += "<li>Field summarized in report group #" + number + " footer</li>";
    if (Summarizes(group->header, table, field))
      summaries += "<li>Field summarized in report group #" + number + " header</li>";
  }

  std::string formulas, parameters, graphs;
  for (int i = 0; i < r.formulas.Count(); ++i)
    if (FormulaRefersToField(r.formulas, i, table, field))
      formulas += "<li>Formula : " + Esc(r.formulas.ItemAt(i)->formulaname) + "</li>";
  for (int i = 0; i < r.parameters.Count(); ++i)
    if (ParameterLooksUp(r.parameters, i, table, field))
      parameters += "<li>Parameter : " + Esc(r.parameters.ItemAt(i)->parametername) + "</li>";
  for (int i = 0; i < r.graphs.Count(); ++i)
    if (GraphUsesField(r.graphs, i, table, field))
      graphs += "<li>Graph : " + Esc(r.graphs.ItemAt(i)->graphname) + "</li>";
  // The criteria are one text, not a list of definitions, so they are searched for the joined
  // "table.field" and give a single line.
  const std::string criteria = TextRefersTo(r.RecordCriteria, table + "." + field)
                                   ? "<li>Field present in record criteria</li>"
                                   : "";

  // When the eight lists are all empty the result is the empty string, which Content reads as "not
  // used".
  return Listed("<p>Table Linking</p><ul>", linking) +
         Listed("<h5>Report Groups</h5><ul>", groups) +
         Listed("<h5>Report Fields</h5><ul>", fields) +
         Listed("<h5>Report Summaries</h5><ul>", summaries) +
         Listed("<h5>Formula Fields</h5><ul>", formulas) +
         Listed("<h5>Parameter Fields</h5><ul>", parameters) +
         Listed("<h5>Record Criteria</h5><ul>", criteria) +
         Listed("<h5>Report Graphs</h5><ul>", graphs);
}

std::string TFieldRepairPage::Content() {
  const std::vector<std::string>& missing = report_.MissingFields;
  // The posted choice, or the first missing field, so the page always offers
  // the replacements of one field.
  std::string chosen = context_.FieldValue("fielderror");
  // A posted field that is no longer in the list gives way to the first entry. With nothing
  // missing, the posted value stays but no option is written for it.
  bool listed = false;
  for (const std::string& entry : missing) listed = listed || entry == chosen;
  if (!listed && !missing.empty()) chosen = missing.front();

  std::string info;
  // Info answers for the field that was posted, not for chosen, which may have moved to another
  // entry above.
  const std::string asked = context_.FieldValue("fielderror");
  if (context_.FieldValue("newfieldtype") == "fieldinfo" && !asked.empty()) {
    info = WhereUsedReport(asked);
    if (info.empty()) info = "<p>" + Esc(asked) + " is not used.</p>";
  }

  std::string errors = "<select name=\"" + std::string(names::field::kFielderror) + "\" id=\"" +
                       std::string(names::field::kFielderror) + "\" size=\"7\"";
  // With a single entry there is nothing to switch to. The hidden lists further down are written
  // under the same condition, so the script call and its data come together.
  if (missing.size() > 1)
    errors += " onchange=\"javascript:" + std::string(names::script::kShowTableFields) + "();\"";
  errors += ">";
  for (const std::string& entry : missing)
    errors += "<option value=\"" + Esc(entry) + "\"" +
              (entry == chosen ? " selected=\"selected\"" : "") + ">" + Esc(entry) + "</option>";
  errors += "</select>";

  const TDictionary* dictionary = LoadedDictionary(context_.DatabaseStore(), report_);
  auto fieldsOf = [&](const std::string& table) {
    std::vector<std::string> names;
    if (dictionary == nullptr) return names;
    // The names arrive as one text with a name per line. Blank lines are dropped, so a line break
    // at the end does not become an empty option.
    for (const std::string& line : SplitList(dictionary->FieldNames(table), '\n')) {
      std::string name(Trim(line));
      if (!name.empty()) names.push_back(name);
    }
    return names;
  };

  // With fields of several tables missing, the script refills the
  // replacements from a hidden list per table.
  std::string hidden;
  if (missing.size() > 1) {
    std::vector<std::string> tables;
    for (const std::string& entry : missing) {
      std::string table, field;
      SplitFirstDot(entry, table, field);
      bool seen = false;
      // Several missing fields of one table share a list: Orders.A, Orders.B and Items.C give two
      // lists, not three. Without this test the table's id would be on the page twice.
      for (const std::string& t : tables) seen = seen || SameText(t, table);
      if (seen) continue;
      tables.push_back(table);
      hidden += "<ul class=\"hiddentables\" id=\"" + Esc(table) + "\">";
      for (const std::string& name : fieldsOf(table)) hidden += "<li>" + Esc(name) + "</li>";
      hidden += "</ul>";
    }
  }
  std::string table, field;
  SplitFirstDot(chosen, table, field);
  std::string replacements = "<select name=\"" + std::string(names::field::kDatafields) +
                             "\" id=\"" + std::string(names::field::kDatafields) + "\" size=\"7\">";
  // The options carry the bare field name without its table; UpdateField takes the table from the
  // missing field, so a replacement stays within the same table.
  for (const std::string& name : fieldsOf(table))
    replacements += "<option value=\"" + Esc(name) + "\">" + Esc(name) + "</option>";
  replacements += "</select>";

  return hidden + "<table id=\"fixfields\"><tr><td>Fields Not Found<br/>" + errors +
         "</td><td><a href=\"javascript: " + std::string(names::script::kDoSubmit) +
         "('fieldinfo');\" title=\"Get Field "
         "Info\">Info</a></td><td>Database Fields<br/>" +
         replacements + "</td><td><a href=\"javascript: " + std::string(names::script::kDoSubmit) +
         "('updatefield');\" "
         "title=\"Update\">Update</a></td></tr></table><div id=\"fieldinfoouter\">" +
         info + "</div>" +
         HiddenInput({{"name", names::field::kNewfieldtype},
                      {"id", names::field::kNewfieldtype},
                      {"value", ""}});
}

bool TFieldRepairPage::UpdateField() {
  const std::string replacement = context_.FieldValue("datafields");
  // The checks run before the model is touched, and the first that fails leaves its error and ends
  // the command. The rename comes last.
  if (replacement.empty()) {
    context_.SetError(kErrTargetNotSelected, "");
    return false;
  }
  const std::string missing = context_.FieldValue("fielderror");
  std::string table, field;
  if (!SplitTableField(missing, table, field)) {
    context_.SetError(kErrCannotUpdateField, missing);
    return false;
  }
  const TDictionary* dictionary = LoadedDictionary(context_.DatabaseStore(), report_);
  // A dictionary that could not be had is reported like a table it does not know, since in both
  // cases the replacement cannot be confirmed.
  if (dictionary == nullptr || dictionary->TableIndex(table) < 0) {
    context_.SetError(kErrLinkTableNotFound, table);
    return false;
  }
  // The replacement is looked up although the page offered it, because the posted value need not
  // come from the current list.
  if (dictionary->FindFieldEntry(table, replacement) < 0) {
    context_.SetError(kErrLinkFieldNotFound, table + "." + replacement);
    return false;
  }
  return RenameField(report_, table, field, replacement);
}

bool TFieldRepairPage::DeleteField() {
  const std::string missing = context_.FieldValue("fielderror");
  if (missing.empty()) return false;
  bool changed = false;
  // The loop goes on after the first section that changed, since the field may stand in several.
  // Groups, formulas and criteria that refer to the field are not touched here, and no dictionary
  // is needed.
  for (TWRReportSection* section : report_.AllSections())
    if (DeleteItemsFor(*section, missing)) changed = true;
  return changed;
}

}  // namespace orv
