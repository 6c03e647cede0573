/*
 * Runs a form-based wizard that ends in a new report written as the session's working copy. Run
 * takes the posted step name, and ReadChoices rebuilds the choices of the steps before it from the
 * request, checking them against the dictionary of the chosen database. ShowStep then writes the
 * next form, with the earlier choices carried along as hidden inputs, so no wizard state is kept
 * between requests. Once the last form is posted, Finish turns the choices into tables, links,
 * columns, a group and summaries. ReadChoices has to run first, because it sets the dictionary_
 * that the other steps read.
 */
#include "designer/ReportWizard.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "db/ReportDictionary.h"
#include "db/TableStore.h"
#include "designer/DesignerController.h"
#include "designer/DesignerText.h"
#include "designer/LayoutEdits.h"
#include "designer/LinkingPage.h"
#include "model/ReportFileFormat.h"
#include "model/ReportVocabulary.h"
#include "model/WrenReport.h"
#include "pagekit/Markup.h"
#include "pagekit/PageContext.h"

namespace orv {

namespace {

constexpr std::string_view kStep = "wizardstep";
constexpr std::string_view kDatabase = "wizarddatabase";
// The names for tables, links, fields and summaries may be posted several times in one request,
// one per checked box or hidden input, so they are read with Values rather than FieldValue.
constexpr std::string_view kTable = "wizardtable";
constexpr std::string_view kLink = "wizardlink";
constexpr std::string_view kField = "wizardfield";
constexpr std::string_view kGroup = "wizardgroup";
constexpr std::string_view kSort = "wizardsort";
constexpr std::string_view kDescending = "wizarddescending";
constexpr std::string_view kSummary = "wizardsummary";
constexpr std::string_view kTitle = "wizardtitle";
// ShowStep spells this name out in the markup of its two radio buttons, so a change here has to be
// made there too, or the grouped layout is no longer recognized.
constexpr std::string_view kLayout = "wizardlayout";
constexpr std::string_view kLandscape = "wizardlandscape";

// The steps in order; each reads the choices of the ones before it.
constexpr std::string_view kSteps[] = {"tables", "fields", "grouping", "finish"};
// The index is also the number of steps whose choices are already made: "fields" gives 1, so
// ReadChoices reads only the tables, and "finish" gives 3, so it reads everything. An unknown or
// empty step gives -1.
int StepIndex(std::string_view step) {
  for (size_t i = 0; i < std::size(kSteps); ++i)
    if (kSteps[i] == step) return static_cast<int>(i);
  return -1;
}

// The summaries offered per numeric field.
constexpr int kOfferedSummaries[] = {kSummarySum, kSummaryCount, kSummaryMean, kSummaryMin,
                                     kSummaryMax};

// 96 pixels to the inch and 25.4 mm to the inch give about 3.78 pixels per mm.
constexpr double kPixelsPerMm = 96.0 / 25.4;
constexpr int kRowHeight = 20;  // pixels of one line of items

// The text that stands for a join in the forms, such as "Orders.CustomerId>Customers.Id".
// ReadChoices never takes it apart: it builds the same text for each offered join and compares, so
// both sides must go through this function.
std::string LinkValue(const std::pair<std::string, std::string>& link) {
  return link.first + ">" + link.second;
}

// The comparison is exact, so callers must look up names in the spelling the list holds.
// ReadChoices stores table names as the dictionary spells them for this reason.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The heading of a column: the field's name with blanks for underscores.
std::string Heading(const std::string& tableField) {
  // "Orders.ship_date" becomes "Ship date". Text that does not split into table and field is used
  // whole.
  std::string table, field;
  if (!SplitTableField(tableField, table, field)) field = tableField;
  std::replace(field.begin(), field.end(), '_', ' ');
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  if (!field.empty())
    field[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[0])));
  return field;
}

// A section height in the report's units for lines of items.
std::string SectionHeight(const TWrenReport& report, int lines) {
  // Four pixels of slack are added to the lines, so one line needs 24 pixels and two need 44.
  const double pixels = lines * kRowHeight + 4;
  // Inches are rounded up to tenths, 9.6 pixels each: 24 pixels are 2.5 tenths, which gives "0.3".
  // The digits are put together from integers, which keeps the decimal point independent of the
  // locale.
  if (report.reportunits == "in") {
    const int tenths = static_cast<int>(std::ceil(pixels / 9.6));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  }
  // Millimetres are rounded up to whole ones, so that the items are not cut off: 24 pixels are
  // 6.35 mm, which gives "7".
  return std::to_string(static_cast<int>(std::ceil(pixels / kPixelsPerMm)));
}

// A new item of kind in section at x, y, in the report's default font.
template <class List>
auto& Place(TWRReportSection& section, List TWRReportSection::*kind, int x, int y, int width) {
  // The member pointer selects which item list of the section grows, so one function serves
  // labels, data fields, summaries and special fields. The caller gets the new item by reference
  // and fills in what is particular to its kind; the title, for instance, overrides the height set
  // here.
  auto& item = (section.*kind).Add();
  item.xpos = std::to_string(x);
  item.ypos = std::to_string(y);
  item.width = std::to_string(width);
  item.height = std::to_string(kRowHeight);
  item.fontname = CurrentSettings().reportDefaults.fontName;
  return item;
}

}  // namespace

TReportWizard::TReportWizard(TPageContext& context, TDesignerController& designer)
    : context_(context), designer_(designer) {}

// Its hidden step is "tables", so posting this form makes Run check the database and show the list
// of tables.
std::string TReportWizard::StartForm(const TPageContext& context,
                                     const std::vector<std::string>& databases) {
  std::string options;
  for (const std::string& name : databases) options += Option(name, name, false);
  // A database refused by the wizard's first step comes back here.
  const std::string error = context.ErrorCode() != 0 ? context.ErrorLine() : std::string();
  return "<div id=\"wizardstart\">" + error + context.FormStart() + HiddenInput(kStep, "tables") +
         Element("h3", {}, "New report wizard") +
         Element("label", {}, TRaw("Database " + Select(kDatabase, TRaw(options)))) +
         SubmitButton("wizardnext", "Next") + "</form></div>\n";
}

// Collects repeated fields in posted order, from the body of a POST or else from the query. Empty
// values are dropped, so a field posted without a value counts as not posted.
std::vector<std::string> TReportWizard::Values(std::string_view name) const {
  const TWebRequest& request = context_.Request();
  const TFieldList& fields = request.IsPost() ? request.contentFields : request.queryFields;
  std::vector<std::string> values;
  for (const auto& [key, value] : fields.Items())
    if (SameText(key, name) && !value.empty()) values.push_back(value);
  return values;
}

// False also when the name does not split, when no dictionary is loaded yet or when the field is
// unknown. The order of the tests matters: each one makes the next call possible.
bool TReportWizard::IsNumeric(const std::string& tableField) const {
  std::string table, field;
  int code = 0;
  return SplitTableField(tableField, table, field) && dictionary_ &&
         dictionary_->FieldTypeOf(table, field, code) && IsNumericType(code);
}

// The result depends only on the chosen tables and the dictionary. ShowStep calls this to offer
// the joins and ReadChoices calls it again on the next request to check the posted ones, so both
// see the same list.
std::vector<std::pair<std::string, std::string>> TReportWizard::OfferedLinks(
    const TChoices& choices) const {
  std::vector<std::pair<std::string, std::string>> offered;
  if (dictionary_ == nullptr) return offered;
  // The item-by-item proposals of the Tables tab, taken until none is left,
  // so a chain of tables is joined as a whole.
  TWrenReport scratch;
  for (const std::string& name : choices.tables) scratch.tables.Add().tablename = name;
  // Each round adds its proposals to the scratch report, so the next call of ProposedLinks sees
  // the tables already joined. The number of rounds is capped at the number of tables, which ends
  // the loop even if proposals keep coming.
  for (size_t round = 0; round < choices.tables.size(); ++round) {
    const std::vector<TProposedLink> proposed = ProposedLinks(scratch, *dictionary_);
    if (proposed.empty()) break;
    for (const TProposedLink& link : proposed) {
      std::string fromTable, fromField, toTable, toField;
      SplitFirstDot(link.from, fromTable, fromField);
      SplitFirstDot(link.to, toTable, toField);
      if (TWRTable* from = scratch.tables.FindByName(fromTable))
        from->links.Add(toTable, toField, "join", fromField);
      offered.emplace_back(link.from, link.to);
    }
  }
  return offered;
}

// Works in stages, one per step, and returns early once the stages before the requested step are
// done. Within a stage it stops at the first refused value, so after a false result choices is
// only partly filled and Run starts again with a fresh one.
bool TReportWizard::ReadChoices(const std::string& step, TChoices& choices) {
  const int at = StepIndex(step);
  TTableStore& store = context_.DatabaseStore();
  const std::string database = context_.FieldValue(kDatabase);
  // The store's list decides: the posted name only selects an entry, and the entry's own spelling
  // is kept. With no match the database stays empty and is refused below.
  for (const std::string& name : store.databases)
    if (SameText(name, database)) choices.database = name;
  if (choices.database.empty() || !store.LoadDictionary(choices.database)) {
    context_.SetError(kErrUnknownDatabase, database);
    return false;
  }
  // From here on a step page can be shown. Run takes a null dictionary_ to mean that the database
  // itself was refused.
  dictionary_ = &store.Dictionary();
  if (at < 1) return true;
  // Set before the stage's first check, here and in the later stages, so that a refusal inside it
  // leads back to the page where that choice was made.
  refusedStep_ = "tables";

  for (const std::string& posted : Values(kTable)) {
    const int number = dictionary_->TableIndex(posted);
    if (number < 0) {
      context_.SetError(kErrLinkTableNotFound, posted);
      return false;
    }
    // The name is taken back from the dictionary, so two spellings that resolve to the same table
    // end up as one entry.
    const std::string name = dictionary_->TableNameAt(number);
    if (!Contains(choices.tables, name)) choices.tables.push_back(name);
  }
  if (choices.tables.empty()) {
    context_.SetError(kErrLinkTableNotFound, "no table chosen");
    return false;
  }
  if (at < 2) return true;
  refusedStep_ = "fields";

  // Only joins the wizard offered, and fields of the chosen tables.
  const auto offered = OfferedLinks(choices);
  // A posted join must equal one of the offers made for these tables. An offer missing from the
  // request was unchecked by the user and is simply left out.
  for (const std::string& posted : Values(kLink)) {
    const auto found = std::find_if(offered.begin(), offered.end(),
                                    [&](const auto& link) { return LinkValue(link) == posted; });
    if (found == offered.end()) {
      context_.SetError(kErrLinkSelection, posted);
      return false;
    }
    choices.links.push_back(*found);
  }
  for (const std::string& posted : Values(kField)) {
    std::string table, field;
    bool known = false;
    // The table must be among the chosen ones, not merely in the dictionary, so a field posted
    // without its table is refused. FieldNames gives one name per line, and each is trimmed before
    // the comparison.
    if (SplitTableField(posted, table, field) && Contains(choices.tables, table)) {
      for (const std::string& line : SplitList(dictionary_->FieldNames(table), '\n'))
        if (Trim(line) == field) known = true;
    }
    if (!known) {
      context_.SetError(kErrLinkFieldNotFound, posted);
      return false;
    }
    if (!Contains(choices.fields, posted)) choices.fields.push_back(posted);
  }
  if (choices.fields.empty()) {
    context_.SetError(kErrLinkFieldNotFound, "no field chosen");
    return false;
  }
  // The kept joins reach every chosen table from one table, once each.
  if (choices.tables.size() > 1) {
    // A table is a root if no kept join leads to it. With Orders to Customers and Orders to Items,
    // the targets are Customers and Items, and Orders is the one root.
    std::set<std::string> targets;
    for (const auto& link : choices.links)
      targets.insert(link.second.substr(0, link.second.find('.')));
    std::vector<std::string> roots;
    for (const std::string& table : choices.tables)
      if (!targets.contains(table)) roots.push_back(table);
    std::set<std::string> reached;
    // With several roots, or with none because the joins run in a circle, nothing is walked and
    // reached stays empty, so the size check below refuses the choice.
    if (roots.size() == 1) {
      std::vector<std::string> pending{roots.front()};
      while (!pending.empty()) {
        const std::string table = pending.back();
        pending.pop_back();
        // A table reached a second time is skipped. This ends the walk even if joins lead back to
        // a table already visited.
        if (!reached.insert(table).second) continue;
        for (const auto& link : choices.links)
          if (link.first.substr(0, link.first.find('.')) == table)
            pending.push_back(link.second.substr(0, link.second.find('.')));
      }
    }
    // One root alone is not enough: if A stands alone while B and C point at each other, A is the
    // only root but just one of three tables is reached.
    if (reached.size() != choices.tables.size()) {
      context_.SetError(kErrTablesNotLinked, "");
      return false;
    }
  }
  if (at < 3) return true;
  refusedStep_ = "grouping";

  // Group and sort follow the same rule: empty means none, and any other value must be one of the
  // chosen fields.
  for (auto [name, target] : {std::pair{kGroup, &choices.group}, std::pair{kSort, &choices.sort}}) {
    const std::string posted = context_.FieldValue(name);
    if (posted.empty()) continue;
    if (!Contains(choices.fields, posted)) {
      context_.SetError(kErrLinkFieldNotFound, posted);
      return false;
    }
    *target = posted;
  }
  choices.descending = context_.FieldValue(kDescending) == "t";
  for (const std::string& posted : Values(kSummary)) {
    // A summary is posted as type name, colon, field, and is split at the first colon. Without a
    // colon the type is -1, which is not among the offered types, so the value is refused by the
    // same check as an unknown type.
    const size_t colon = posted.find(':');
    const int type = colon == std::string::npos ? -1 : SummaryTypeIndex(posted.substr(0, colon));
    const std::string field = colon == std::string::npos ? posted : posted.substr(colon + 1);
    if (std::find(std::begin(kOfferedSummaries), std::end(kOfferedSummaries), type) ==
            std::end(kOfferedSummaries) ||
        !Contains(choices.fields, field) || !IsNumeric(field)) {
      context_.SetError(kErrSummaryNotNumeric, posted);
      return false;
    }
    choices.summaries.emplace_back(type, field);
  }
  choices.title = std::string(Trim(context_.FieldValue(kTitle)));
  // The grouped layout puts the headings in the group's header, so without a group field the
  // choice falls back to columns.
  choices.grouped = context_.FieldValue(kLayout) == "grouped" && !choices.group.empty();
  choices.landscape = context_.FieldValue(kLandscape) == "t";
  return true;
}

// Writes the hidden inputs for the choices made before step. The choices of step itself are left
// out because its page shows them as visible controls, and carrying them too would post them
// twice. On "grouping" these are the database, tables, joins and fields.
std::string TReportWizard::CarriedFields(const std::string& step, const TChoices& choices) const {
  const int at = StepIndex(step);
  std::string out = HiddenInput(kDatabase, choices.database);
  if (at >= 1)
    for (const std::string& table : choices.tables) out += HiddenInput(kTable, table);
  if (at >= 2) {
    for (const auto& link : choices.links) out += HiddenInput(kLink, LinkValue(link));
    for (const std::string& field : choices.fields) out += HiddenInput(kField, field);
  }
  return out;
}

// Writes the whole response for one step. The hidden step it posts is the following one, since
// that is the request in which ReadChoices will read the choices made here. Needs dictionary_ to
// be set.
void TReportWizard::ShowStep(const std::string& step, const TChoices& choices) {
  std::string body;
  std::string next;
  if (step == "tables") {
    body = Element("h3", {}, "Choose the tables");
    for (const std::string& name : dictionary_->TableNames())
      body += Element(
          "p", {},
          TRaw(Element("label", {},
                       TRaw(Checkbox(kTable, name, Contains(choices.tables, name)) + Esc(name)))));
    next = "fields";
  } else if (step == "fields") {
    const auto offered = OfferedLinks(choices);
    if (!offered.empty()) {
      body += Element("h3", {}, "Joins on shared key columns");
      // Each join starts out checked, so the user drops the unwanted ones rather than picking the
      // needed ones.
      for (const auto& link : offered)
        body += Element("p", {{"class", "wizardjoin"}},
                        TRaw(Element("label", {},
                                     TRaw(Checkbox(kLink, LinkValue(link), true) + Esc(link.first) +
                                          " &rarr; " + Esc(link.second)))));
    }
    body += Element("h3", {}, "Choose the fields");
    for (const std::string& table : choices.tables) {
      std::string boxes;
      for (const std::string& line : SplitList(dictionary_->FieldNames(table), '\n')) {
        const std::string field(Trim(line));
        if (field.empty()) continue;
        const std::string value = table + "." + field;
        boxes +=
            Element("label", {{"class", "wizardfield"}},
                    TRaw(Checkbox(kField, value, Contains(choices.fields, value)) + Esc(value))) +
            " ";
      }
      body += Element("p", {}, TRaw(boxes));
    }
    next = "grouping";
  } else {
    // The page before Finish, also shown again when Finish fails. The empty first option stands
    // for no group, which ReadChoices takes as nothing chosen.
    std::string options = Option("", "(none)", false);
    for (const std::string& field : choices.fields)
      options += Option(field, field, field == choices.group);
    body += Element("h3", {}, "Grouping and sorting");
    body += Element("p", {},
                    TRaw(Element("label", {}, TRaw("Group on " + Select(kGroup, TRaw(options))))));
    std::string sortOptions = Option("", "(none)", false);
    for (const std::string& field : choices.fields)
      sortOptions += Option(field, field, field == choices.sort);
    body += Element(
        "p", {},
        TRaw(Element("label", {}, TRaw("Sort on " + Select(kSort, TRaw(sortOptions)))) + " " +
             Element("label", {}, TRaw(Checkbox(kDescending, "t", false) + "descending"))));
    std::string rows;
    for (const std::string& field : choices.fields) {
      // Only numeric fields get a row, by the same test ReadChoices applies to the posted
      // summaries. If there are none, the whole table is left out.
      if (!IsNumeric(field)) continue;
      std::string cells = "<td>" + Esc(field) + "</td>";
      for (int type : kOfferedSummaries)
        cells +=
            "<td>" +
            Element(
                "label", {},
                TRaw(Checkbox(kSummary, std::string(kSummaryTypeNames[type]) + ":" + field, false) +
                     Esc(kSummaryCaptions[type]))) +
            "</td>";
      rows += "<tr>" + cells + "</tr>";
    }
    if (!rows.empty())
      body += Element("h3", {}, "Summaries per group and for the report") +
              Element("table", {{"id", "wizardsummaries"}}, TRaw(rows));
    body += Element("h3", {}, "Title and layout");
    body += Element("p", {},
                    TRaw(Element("label", {}, TRaw("Title " + TextInput(kTitle, choices.title)))));
    body += Element(
        "p", {},
        TRaw(Element("label", {},
                     TRaw("<input type=\"radio\" name=\"wizardlayout\" value=\"columnar\" "
                          "checked=\"checked\"/>Columns with headings on every page")) +
             " " +
             Element("label", {},
                     TRaw("<input type=\"radio\" name=\"wizardlayout\" value=\"grouped\"/>"
                          "Grouped: headings under each group's value")) +
             " " + Element("label", {}, TRaw(Checkbox(kLandscape, "t", false) + "Landscape"))));
    next = "finish";
  }
  const std::string toolbar =
      "<div id=\"menutoolbar\">" +
      context_.MainButton(context_.formUrl, "Back to the report list", "Cancel") +
      context_.MainButton(context_.formUrl + "?createreport=t", "Choose the database again",
                          "Start again") +
      "</div>\n";
  context_.Response().content =
      context_.StandardPageHead("New Report", "", "", "") + toolbar + "<div id=\"settingsouter\">" +
      (context_.ErrorCode() != 0 ? context_.ErrorLine() : "") +
      Element("p", {{"id", "wizarddatabaseline"}}, "Database: " + choices.database) +
      context_.FormStart() + CarriedFields(step, choices) + HiddenInput(kStep, next) + body +
      SubmitButton("wizardnext", next == "finish" ? "Finish" : "Next") + "</form></div>" +
      context_.PageEnd();
}

// Expects choices that passed every stage of ReadChoices: at least one field, known names and
// joined tables. False leaves the caller to show a page again.
bool TReportWizard::Finish(const TChoices& choices) {
  TTableStore& store = context_.DatabaseStore();
  if (!designer_.NewWorkingCopy(choices.database, context_.sessionFolder, store.user)) return false;
  TWrenReport& report = designer_.Report();
  // The title label takes any text; the report's name only what its element can hold.
  if (FitsReportFile(choices.title)) report.name = choices.title;
  report.landscape = choices.landscape;

  // The table boxes are 120 wide and set 145 apart, which leaves a gap of 25 between them: 30,
  // 175, 320 and so on.
  int left = 30;
  for (const std::string& name : choices.tables) {
    TWRTable& table = report.tables.Add();
    table.tablename = name;
    table.width = "120";
    table.height = "100";
    table.left = std::to_string(left);
    table.top = "30";
    left += 145;
  }
  // Runs after all tables are added, since each link is stored on its source table, which is
  // looked up by name in the report.
  for (const auto& [from, to] : choices.links) {
    std::string fromTable, fromField, toTable, toField;
    SplitFirstDot(from, fromTable, fromField);
    SplitFirstDot(to, toTable, toField);
    if (TWRTable* source = report.tables.FindByName(fromTable))
      source->links.Add(toTable, toField, "join", fromField);
  }

  // The columns share the printable width. Grouped, the group's value
  // stands once above its rows rather than in a column of its own.
  std::vector<std::string> columns;
  for (const std::string& field : choices.fields)
    if (!choices.grouped || field != choices.group) columns.push_back(field);
  // If the group's field was the only one chosen, nothing would be left. Falling back to all
  // fields keeps the list filled, which the division by its size below relies on.
  if (columns.empty()) columns = choices.fields;
  // The width comes as text in the report's units. If it cannot be read or is not positive, 180 is
  // used, which in millimetres gives about 680 pixels.
  double printable = 0;
  const std::string width = report.PrintableWidth();
  if (!NumberFromText(width, printable) || printable <= 0) printable = 180;
  const double pixels = width.ends_with("in") ? printable * 96 : printable * kPixelsPerMm;
  // Four columns on 680 pixels get 170 each. With twenty the share would be 34, so the minimum of
  // 40 applies and the columns run past the printable width.
  const int columnWidth = std::max(40, static_cast<int>(pixels) / static_cast<int>(columns.size()));
  // A field without a column of its own (the group's) takes the first.
  auto columnIndex = [&](const std::string& field) {
    const auto at = std::find(columns.begin(), columns.end(), field);
    return at == columns.end() ? size_t{0} : static_cast<size_t>(at - columns.begin());
  };
  auto columnOf = [&](const std::string& field) {
    return static_cast<int>(columnIndex(field)) * columnWidth;
  };
  // Used for the group header in the grouped layout and for the page header otherwise. It takes
  // its positions from columnOf, as the data fields do, so headings stand exactly above their
  // columns.
  auto headings = [&](TWRReportSection& section, int y) {
    for (const std::string& field : columns) {
      TWRLabelField& label =
          Place(section, &TWRReportSection::labelfields, columnOf(field), y, columnWidth);
      label.usertext = Heading(field);
      label.bold = true;
    }
  };

  // Without a title the report header gets no label and its height is not touched here. With one,
  // the two-line height of 44 pixels has room for the label's 26.
  if (!choices.title.empty()) {
    TWRLabelField& title =
        Place(report.header, &TWRReportSection::labelfields, 0, 0, static_cast<int>(pixels));
    title.usertext = choices.title;
    title.bold = true;
    title.fontsize = "18";
    title.height = "26";
    report.header.height = SectionHeight(report, 2);
  }
  for (const std::string& field : columns) {
    TWRDataField& item =
        Place(report.body, &TWRReportSection::datafields, columnOf(field), 0, columnWidth);
    (void)SplitTableField(field, item.table, item.name);
  }
  report.body.height = SectionHeight(report, 1);

  // Stays null when no group was chosen. The pointer is used again for the footer summaries, and
  // no further group is added in between.
  TWRGroup* group = nullptr;
  if (!choices.group.empty()) {
    group = &report.groups.Add();
    (void)SplitTableField(choices.group, group->table, group->field);
    TWRDataField& value =
        Place(group->header, &TWRReportSection::datafields, 0, 0, columnWidth * 2);
    value.table = group->table;
    value.name = group->field;
    value.bold = true;
    // With headings the second line starts at 22 and is 20 high, so it ends at 42, within the 44
    // pixels of two lines.
    group->header.height = SectionHeight(report, choices.grouped ? 2 : 1);
    if (choices.grouped) headings(group->header, kRowHeight + 2);
  }
  if (!choices.grouped) {
    headings(report.pageheader, 0);
    report.showpageheader = true;
    report.pageheader.height = SectionHeight(report, 1);
  }
  // Sorting on the group's own field sets no sort field, and the descending choice is then not
  // applied either.
  if (!choices.sort.empty() && choices.sort != choices.group) {
    report.SortField = choices.sort;
    report.SortReverse = choices.descending;
  }

  // The summaries under their columns: per group in its footer, and for the
  // whole report in the report footer.
  auto summaries = [&](TWRReportSection& section, const TWRGroup* of) {
    // Counts the summaries already placed in each column, so several on one field are stacked. Sum
    // and mean of one field stand at 0 and 20, a count of another field at 0 in its own column,
    // and most becomes 2.
    std::vector<int> lines(columns.size(), 0);
    int most = 0;
    for (const auto& [type, field] : choices.summaries) {
      const size_t column = columnIndex(field);
      TWRSummaryField& item = Place(section, &TWRReportSection::summaryfields, columnOf(field),
                                    lines[column] * kRowHeight, columnWidth);
      (void)SplitTableField(field, item.table, item.name);
      item.type = type;
      item.bold = true;
      // A sum of money shows the cents its column holds.
      TFieldInfo info;
      // A count is a number of rows, so it keeps the default format whatever decimals its field
      // has.
      if (type != kSummaryCount && dictionary_->FieldInfo(item.table, item.name, info) &&
          info.decimals > 0 && info.decimals <= TDisplayFormat::kMaxDecimals)
        item.displayformat.decimals = info.decimals;
      // Ties the summary to its group. For the report footer of is null and both names stay as
      // they were.
      if (of != nullptr) {
        item.grouptable = of->table;
        item.groupfield = of->field;
      }
      most = std::max(most, ++lines[column]);
    }
    // The caption goes in the first column, and only if no summary stands there, as the two would
    // overlap.
    if (most > 0 && lines[0] == 0) {
      TWRLabelField& label = Place(section, &TWRReportSection::labelfields, 0, 0, columnWidth);
      label.usertext = of != nullptr ? "Subtotal" : "Total";
      label.bold = true;
    }
    if (most > 0) section.height = SectionHeight(report, most);
  };
  // The same choices are placed twice, as subtotals for the group and as totals for the report.
  // Without any summaries neither footer is changed.
  if (group != nullptr) summaries(group->footer, group);
  summaries(report.footer, nullptr);

  // The page footer: "Page N of M" and the date.
  TWRSpecialField& page =
      Place(report.pagefooter, &TWRReportSection::specialfields, 0, 0, columnWidth * 2);
  page.type = "pageof";
  // The date is set against the right edge: 680 pixels put it at 560. The lower bound of 0 keeps
  // it on the page when the width is under 120.
  TWRSpecialField& date = Place(report.pagefooter, &TWRReportSection::specialfields,
                                std::max(0, static_cast<int>(pixels) - 120), 0, 120);
  date.type = "date";
  report.showpagefooter = true;
  report.pagefooter.height = SectionHeight(report, 1);

  // Numbering waits until the last item is placed, and must come before the report is written. A
  // failed write hands the report's status to the context, so that the page shown next can tell
  // the reason.
  for (TWRReportSection* section : report.AllSections()) section->RenumberItems();
  if (!report.WriteWorkingCopy(context_.sessionFolder)) {
    context_.SetError(report.Status());
    return false;
  }
  return true;
}

// Handles one request from start to end: read the choices, then either go back to the refused
// step, finish, or show the requested step.
bool TReportWizard::Run() {
  const std::string step = context_.FieldValue(kStep);
  TChoices choices;
  if (!ReadChoices(step, choices)) {
    // Back to the step whose choice was refused, with what it had before.
    if (dictionary_ == nullptr) return false;
    TChoices before;
    // Both are saved because the second ReadChoices can overwrite them. After a refused field, for
    // example, refusedStep_ is "fields", and reading up to that step sets it back to "tables".
    const TStatus refused = context_.Status();
    const std::string again = refusedStep_;
    (void)ReadChoices(again, before);
    context_.SetError(refused);
    ShowStep(again, before);
    return false;
  }
  if (step == "finish") {
    // As Create, the wizard never replaces the report the designer holds
    // (the finish itself carries the session's token, ChangeRequests).
    if (IsRegularFile(context_.sessionFolder + std::string(kWorkingCopyName))) {
      context_.SetError(kErrSave, "the designer holds a report already: save or clear it first");
      ShowStep("grouping", choices);
      return false;
    }
    if (Finish(choices)) return true;
    ShowStep("grouping", choices);
    return false;
  }
  // An unknown or missing step starts with the tables. ReadChoices has then read the database
  // only, which is all that page needs.
  ShowStep(StepIndex(step) < 0 ? std::string("tables") : step, choices);
  return false;
}

}  // namespace orv
