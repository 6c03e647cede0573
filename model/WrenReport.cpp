// The report definition's own operations; the file reading and writing
// members live in ReportFileReader.cpp and ReportFileWriter.cpp.
#include "model/WrenReport.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"

namespace orv {

namespace {

// N is deduced from the table, so a word added to a table is searched without a change here. The
// -1 is what the setters by name test for before they replace a type.
template <size_t N>
int WordIndex(const std::string_view (&words)[N], std::string_view word) {
  for (size_t i = 0; i < N; ++i)
    if (words[i] == word) return static_cast<int>(i);
  return -1;
}

// The view points into a constant table, so it stays valid for the whole run of the program.
template <size_t N>
std::string_view WordAt(const std::string_view (&words)[N], int index) {
  if (index < 0 || static_cast<size_t>(index) >= N) return {};
  return words[static_cast<size_t>(index)];
}

template <class List>
void NameItems(List& list, const std::string& prefix) {
  // Numbers start at 1 and follow list order, so the third item gets the prefix plus "3". Removing
  // or moving an item changes the names of those behind it at the next numbering.
  int n = 0;
  for (auto& item : list) item->ItemName = prefix + std::to_string(++n);
}

// A page size index out of range counts as the default size.
const TPaperSize& PaperSize(int index) {
  // The table size is cast to int so that a negative index is compared as a signed number.
  // PrintableWidth and PageSizeName both come through here and so agree on the paper used for a
  // bad index.
  return kPaperSizes[index >= 0 && index < static_cast<int>(std::size(kPaperSizes))
                         ? index
                         : kDefaultPaperSize];
}

// At most 15 significant digits, so the noise of binary fractions (the inch
// factor) does not show.
std::string ShortNumber(double value) {
  char buffer[64];
  // Printing and reading back drops the digits past the fifteenth: 0.1 + 0.2 is held as
  // 0.30000000000000004, prints as "0.3" and is written from that value.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return FloatToStr(std::strtod(buffer, nullptr));
}

}  // namespace

// ---- Vocabulary words (ReportVocabulary.h) ---------------------------------------

int SummaryTypeIndex(std::string_view word) { return WordIndex(kSummaryTypeNames, word); }
int GraphTypeIndex(std::string_view word) { return WordIndex(kGraphTypeNames, word); }
int JoinTypeIndex(std::string_view word) { return WordIndex(kJoinTypeNames, word); }
std::string_view SummaryTypeName(int index) { return WordAt(kSummaryTypeNames, index); }
std::string_view GraphTypeName(int index) { return WordAt(kGraphTypeNames, index); }
std::string_view JoinTypeName(int index) { return WordAt(kJoinTypeNames, index); }

// ---- Items ---------------------------------------------------------------------

void TWRReportField::UseDefaultFontSize() { fontsize = CurrentSettings().reportDefaults.fontSize; }

TWRSummaryField::TWRSummaryField() {
  xpos = "0";
  ypos = "-45";
  // The setting is read when the item is made; a later change of the settings does not reach items
  // that exist already.
  UseDefaultFontSize();
}

void TWRSummaryField::SetTypeByName(std::string_view word) {
  const int index = SummaryTypeIndex(word);
  // An unknown word leaves the type as it was. The match is case-sensitive, so "Sum" changes
  // nothing while "sum" sets kSummarySum.
  if (index >= 0) type = index;
}

std::string TWRSummaryField::TypeName() const { return std::string(SummaryTypeName(type)); }

// Compares exactly, unlike TWRSummaryFields::Find below: an item of table "orders" is not found
// under "Orders".
bool TWRDataFields::Contains(std::string_view table, std::string_view name) const {
  for (const auto& item : items_)
    if (item->table == table && item->name == name) return true;
  return false;
}

// The first match in list order wins, and an empty owner accepts an item of whatever owner. The
// result is a position, so it goes stale once items are moved or removed.
int TWRSummaryFields::Find(std::string_view table, std::string_view name,
                           std::string_view owner) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    const TWRSummaryField& item = *items_[i];
    if (!SameText(item.table, table) || !SameText(item.name, name)) continue;
    if (!owner.empty() && !SameText(item.OwnerName, owner)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

TWRFormulaField* TWRFormulaFields::FindByName(std::string_view name) const {
  for (const auto& item : items_)
    if (SameText(item->name, name)) return item.get();
  return nullptr;
}

// ---- Sections ------------------------------------------------------------------

void TWRReportSection::Clear() {
  // SectionName is left alone, so an emptied section can still be found by name and its new items
  // numbered from it.
  datafields.Clear();
  labelfields.Clear();
  summaryfields.Clear();
  formulafields.Clear();
  parameterfields.Clear();
  imagefields.Clear();
  boxfields.Clear();
  graphfields.Clear();
  specialfields.Clear();
  height.clear();
  colour.clear();
  suppressgroup = false;
  suppressempty = false;
  newpageafter = false;
  newpagebefore = false;
}

// The default is looked up at each call and not stored, so a section with an empty height follows
// the current settings and its own field stays empty.
std::string TWRReportSection::EffectiveHeight() const {
  return height.empty() ? CurrentSettings().reportDefaults.groupHeight : height;
}

std::string TWRReportSection::EffectiveColour() const { return colour.empty() ? "fff" : colour; }

// The names are built from SectionName, so it must be set first. Each kind of item counts on its
// own, so a data item and a label can both be number 1 of a section, told apart by their kind
// word.
void TWRReportSection::RenumberItems() {
  NameItems(datafields, SectionName + std::string(TWRDataField::kKindWord));
  NameItems(labelfields, SectionName + std::string(TWRLabelField::kKindWord));
  NameItems(summaryfields, SectionName + std::string(TWRSummaryField::kKindWord));
  NameItems(formulafields, SectionName + std::string(TWRFormulaField::kKindWord));
  NameItems(parameterfields, SectionName + std::string(TWRParameterField::kKindWord));
  NameItems(imagefields, SectionName + std::string(TWRImageField::kKindWord));
  NameItems(boxfields, SectionName + std::string(TWRBoxField::kKindWord));
  NameItems(graphfields, SectionName + std::string(TWRGraphField::kKindWord));
  NameItems(specialfields, SectionName + std::string(TWRSpecialField::kKindWord));
}

int TWRReportSection::ItemCount() const {
  return datafields.Count() + labelfields.Count() + summaryfields.Count() + formulafields.Count() +
         parameterfields.Count() + imagefields.Count() + boxfields.Count() + graphfields.Count() +
         specialfields.Count();
}

// ---- Definitions ---------------------------------------------------------------

void TGraphMasterItem::SetTypeByName(std::string_view word) {
  const int index = GraphTypeIndex(word);
  if (index >= 0) graphtype = index;
}

void TGraphMasterItem::SetSummaryByName(std::string_view word) {
  const int index = SummaryTypeIndex(word);
  if (index >= 0) graphsummary = index;
}

std::string TGraphMasterItem::TypeName() const { return std::string(GraphTypeName(graphtype)); }

std::string TGraphMasterItem::SummaryName() const {
  return std::string(SummaryTypeName(graphsummary));
}

// The comparison is exact, so names differing in case are different formulas; the look-ups of
// parameters and graphs below work the same way. Tables and groups are instead found without
// regard to case.
int TReportFormulas::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->formulaname == name) return static_cast<int>(i);
  return -1;
}

int TReportParameters::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->parametername == name) return static_cast<int>(i);
  return -1;
}

int TReportGraphs::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->graphname == name) return static_cast<int>(i);
  return -1;
}

std::string TReportGraphs::TypeName(int index) const {
  const TGraphMasterItem* graph = ItemAt(index);
  return graph ? graph->TypeName() : std::string();
}

// ---- Groups --------------------------------------------------------------------

TWRGroup& TWRGroups::Add() {
  // The base class call is qualified because this Add hides it; unqualified, it would call itself
  // without end.
  TWRGroup& group = TOwnedList<TWRGroup>::Add();
  group.header.owner = report_;
  group.footer.owner = report_;
  // Count already includes the new group, so names start at 0: the third group is "group2", with
  // the sections "group2header" and "group2footer".
  group.GroupName = "group" + std::to_string(Count() - 1);
  group.header.SectionName = group.GroupName + "header";
  group.footer.SectionName = group.GroupName + "footer";
  return group;
}

// When index is given it is written on both outcomes, with -1 for no match, so the caller need not
// set it beforehand.
TWRGroup* TWRGroups::Find(std::string_view table, std::string_view field, int* index) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (SameText(items_[i]->table, table) && SameText(items_[i]->field, field)) {
      if (index) *index = static_cast<int>(i);
      return items_[i].get();
    }
  }
  if (index) *index = -1;
  return nullptr;
}

void TWRGroups::Move(int from, int to) {
  if (from == to) return;
  // Group names follow positions, so a completed move has to be followed by renumbering; when the
  // list reports that nothing moved, the names still fit.
  if (TOwnedList<TWRGroup>::Move(from, to)) Renumber();
}

void TWRGroups::Renumber() {
  int n = 0;
  for (auto& group : items_) {
    group->GroupName = "group" + std::to_string(n++);
    group->header.SectionName = group->GroupName + "header";
    group->footer.SectionName = group->GroupName + "footer";
    // The items take their names from the section names assigned just above, so this must come
    // after them. If group2 moves to the front, it becomes "group0" and its header items start
    // with "group0header".
    group->header.RenumberItems();
    group->footer.RenumberItems();
  }
}

// ---- Tables and links ----------------------------------------------------------

std::string TWRLink::JoinTypeName() const { return std::string(orv::JoinTypeName(jointype)); }

TWRLink& TWRLinks::Add(std::string_view linktable, std::string_view linkfield,
                       std::string_view jointypeWord, std::string_view thisfield) {
  TWRLink& link = Add();
  link.linktable = linktable;
  link.linkfield = linkfield;
  link.thisfield = thisfield;
  const int join = JoinTypeIndex(jointypeWord);
  // An unknown word keeps the join type the new link was made with; the link is added all the
  // same.
  if (join >= 0) link.jointype = join;
  return link;
}

int TWRLinks::IndexOfTable(std::string_view linktable) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->linktable == linktable) return static_cast<int>(i);
  return -1;
}

TWRTable* TWRTables::FindByName(std::string_view name) const {
  for (const auto& table : items_)
    if (SameText(table->tablename, name)) return table.get();
  return nullptr;
}

// Gives the first table in list order that links to the one at index. The table itself is skipped,
// so a link from a table to itself does not make it its own parent.
TWRTable* TWRTables::LinkingTable(int index) const {
  const TWRTable* target = ItemAt(index);
  if (!target) return nullptr;
  for (const auto& table : items_) {
    if (table.get() == target) continue;
    for (const auto& link : table->links)
      if (SameText(link->linktable, target->tablename)) return table.get();
  }
  return nullptr;
}

// Finds the first table that has links of its own and that no other table links to. A single table
// is the root even without links. With several tables the result is null when none has links, or
// when they link in a circle, as with A to B and B to A.
TWRTable* TWRTables::RootTable() const {
  if (Count() == 1) return items_.front().get();
  // Who links to each name, in one pass: a table counts as linked when a
  // table other than itself links to its name.
  struct TLinkers {
    const TWRTable* first = nullptr;
    bool several = false;
  };
  std::unordered_map<std::string, TLinkers> linkers;
  for (const auto& table : items_) {
    for (const auto& link : table->links) {
      // The lower-cased key makes this look-up ignore case, as SameText does in the other table
      // searches. One pointer and a flag are enough to tell later whether some table other than
      // the one asked about links here.
      TLinkers& entry = linkers[LowerCase(link->linktable)];
      if (!entry.first)
        entry.first = table.get();
      else if (entry.first != table.get())
        entry.several = true;
    }
  }
  for (const auto& table : items_) {
    if (table->links.Count() == 0) continue;
    const auto found = linkers.find(LowerCase(table->tablename));
    // If "orders" links to "customers" and to itself, the entry for "orders" has itself as first
    // and several false, so it does not count as linked and is the root. Were a second table to
    // link to it, several would rule it out.
    const bool linked =
        found != linkers.end() && (found->second.several || found->second.first != table.get());
    if (!linked) return table.get();
  }
  return nullptr;
}

bool TWRTables::DeleteTable(std::string_view name) {
  bool removed = false;
  // Both loops run backwards because a deletion shifts the later entries down, and going forwards
  // would skip the one that moves into the gap.
  for (int i = Count() - 1; i >= 0; --i) {
    if (SameText(items_[static_cast<size_t>(i)]->tablename, name)) {
      Delete(i);
      removed = true;
    }
  }
  // Links to the name are dropped even when no table of that name was found; the return value
  // tells of removed tables alone.
  for (auto& table : items_) {
    for (int j = table->links.Count() - 1; j >= 0; --j)
      if (SameText(table->links.ItemAt(j)->linktable, name)) table->links.Delete(j);
  }
  return removed;
}

// Both ends are "table.field" texts split at the first dot. The from side names the table that
// holds the link and its thisfield, the to side the linktable and linkfield, so a link is not
// found with its ends swapped. One matching link is removed per call.
bool TWRTables::DeleteLink(std::string_view from, std::string_view to) {
  std::string fromTable, fromField, toTable, toField;
  SplitFirstDot(from, fromTable, fromField);
  SplitFirstDot(to, toTable, toField);
  TWRTable* table = FindByName(fromTable);
  if (!table) return false;
  for (int j = 0; j < table->links.Count(); ++j) {
    const TWRLink* link = table->links.ItemAt(j);
    if (SameText(link->linktable, toTable) && SameText(link->linkfield, toField) &&
        SameText(link->thisfield, fromField)) {
      table->links.Delete(j);
      return true;
    }
  }
  return false;
}

int TWRTables::LinkCount() const {
  int links = 0;
  for (const auto& table : items_) links += table->links.Count();
  return links;
}

// A count equal to its limit passes. Tables are tested first, so when both counts are too high the
// message speaks of tables.
TStatus CheckStructureBounds(size_t tables, size_t links) {
  if (tables > static_cast<size_t>(kMaxReportTables))
    return {kErrReportTooLarge,
            std::to_string(tables) + " tables, at most " + std::to_string(kMaxReportTables)};
  if (links > static_cast<size_t>(kMaxReportLinks))
    return {kErrReportTooLarge,
            std::to_string(links) + " links, at most " + std::to_string(kMaxReportLinks)};
  return {};
}

TStatus TWRTables::CheckBounds() const {
  return CheckStructureBounds(static_cast<size_t>(Count()), static_cast<size_t>(LinkCount()));
}

// The field is compared without its table and with exact case, so "id" counts as linked when a
// link of whichever table uses an "id" at either end.
bool TWRTables::IsFieldLinked(std::string_view field) const {
  for (const auto& table : items_)
    for (const auto& link : table->links)
      if (link->thisfield == field || link->linkfield == field) return true;
  return false;
}

// ---- The report ----------------------------------------------------------------

namespace {

// The paper and margins a report starts with, from the settings.
void ApplyPageDefaults(TWrenReport& report, const TReportDefaults& defaults) {
  // Sets the page measures and margins but not pagesize, which Reset sets itself and
  // ApplyNewReportDefaults leaves as it is.
  report.pagewidth = defaults.pageWidth;
  report.pageheight = defaults.pageHeight;
  report.marginleft = defaults.marginLeft;
  report.marginright = defaults.marginRight;
  report.margintop = defaults.marginTop;
  report.marginbottom = defaults.marginBottom;
}

}  // namespace

TWrenReport::TWrenReport() {
  // Reset does not touch the units, so they are set here once and survive when the report is
  // emptied for another definition.
  reportunits = CurrentSettings().reportDefaults.units;
  Reset();
}

// Reset reads the settings, so CurrentSettings must still be usable when a report is destroyed.
TWrenReport::~TWrenReport() { Reset(); }

// Brings the report back to an empty definition with the page defaults of the current settings.
// The units and the output format are not among the fields reset, so they keep their values.
void TWrenReport::Reset() {
  const TReportDefaults defaults = CurrentSettings().reportDefaults;
  author.clear();
  creator.clear();
  name.clear();
  createdate.clear();
  lasteditdate.clear();
  database.clear();
  gridsize.clear();
  comments.clear();
  RecordCriteria.clear();
  SortField.clear();
  landscape = split = published = readonly = group = false;
  showpageheader = showpagefooter = showformulaerrors = false;
  SortReverse = Loaded = Connected = false;
  ApplyPageDefaults(*this, defaults);
  pagesize = kDefaultPaperSize;
  status_.Clear();
  MissingFields.clear();
  tables.DestroyAll();
  formulas.Clear();
  parameters.Clear();
  graphs.Clear();
  header.Clear();
  footer.Clear();
  pageheader.Clear();
  pagefooter.Clear();
  body.Clear();
  groups.DestroyAll();
}

// Lays the settings' defaults over the report without clearing its tables, sections or items; for
// an empty start, Reset has to come first.
void TWrenReport::ApplyNewReportDefaults() {
  const TReportDefaults defaults = CurrentSettings().reportDefaults;
  ApplyPageDefaults(*this, defaults);
  createdate = DateToStr(Date());
  gridsize = defaults.gridName;
  output = defaults.outputPdf ? TOutputFormat::kPdf : TOutputFormat::kHtml;
}

void TWrenReport::SetError(int code, std::string text) { status_ = {code, std::move(text)}; }

// Gives the paper width less both margins plus extra, in the paper's unit. A 210mm paper with
// margins of "10mm" and "0.5in" gives 210 - (10 + 12.7), so "187.3mm" when extra is 0. A margin
// without a unit counts as being in the paper's unit, and so does extra. If one of the three texts
// cannot be read as a number, the result is empty.
std::string TWrenReport::PrintableWidth(double extra) const {
  const TPaperSize& size = PaperSize(pagesize);
  // In landscape the sheet lies on its side, so its height is the width to print on.
  const std::string_view paper = landscape ? size.height : size.width;
  double width = 0, left = 0, right = 0;
  if (!NumberFromText(paper, width) || !NumberFromText(marginleft, left) ||
      !NumberFromText(marginright, right))
    return {};
  std::string unit = "mm";
  if (paper.find("in") != std::string_view::npos) {
    unit = "in";
    if (UpperCase(marginleft).find("MM") != std::string::npos) left *= 0.0393700787;
    if (UpperCase(marginright).find("MM") != std::string::npos) right *= 0.0393700787;
  }
  if (paper.find("mm") != std::string_view::npos) {
    unit = "mm";
    if (UpperCase(marginleft).find("IN") != std::string::npos) left *= 25.4;
    if (UpperCase(marginright).find("IN") != std::string::npos) right *= 25.4;
  }
  return ShortNumber(width - (left + right) + extra) + unit;
}

TWRReportSection* TWrenReport::FindSection(std::string_view sectionName) {
  for (TWRReportSection* section : AllSections())
    if (SameText(section->SectionName, sectionName)) return section;
  return nullptr;
}

// The section is recognised by its address, not its name, so it must be one of this report's own
// sections and not a copy. For a section outside the groups, table and field keep what they held.
bool TWrenReport::GroupOfSection(const TWRReportSection* section, std::string& table,
                                 std::string& field) const {
  for (const auto& g : groups) {
    if (&g->header == section || &g->footer == section) {
      table = g->table;
      field = g->field;
      return true;
    }
  }
  return false;
}

// The five fixed sections come first, then header and footer of each group in group order, so
// FindSection meets a fixed section before a group's. The pointers are borrowed from the report,
// and those of a group end with that group.
std::vector<const TWRReportSection*> TWrenReport::AllSections() const {
  std::vector<const TWRReportSection*> sections = {&header, &footer, &pageheader, &pagefooter,
                                                   &body};
  for (const auto& g : groups) {
    sections.push_back(&g->header);
    sections.push_back(&g->footer);
  }
  return sections;
}

std::vector<TWRReportSection*> TWrenReport::AllSections() {
  // The same sections as the const overload; this report is not const.
  std::vector<TWRReportSection*> sections;
  // as_const selects the const overload; without it this function would call itself without end.
  // Casting const away is sound because the sections are members of this non-const report or of
  // its groups.
  for (const TWRReportSection* section : std::as_const(*this).AllSections())
    sections.push_back(const_cast<TWRReportSection*>(section));
  return sections;
}

void TWrenReport::SetPageSizeByName(std::string_view paperName) {
  // The index is stored as PaperSizeIndex gives it; should it lie outside the table, PaperSize
  // still answers with the default paper.
  pagesize = PaperSizeIndex(paperName);
}

std::string TWrenReport::PageSizeName() const { return std::string(PaperSize(pagesize).name); }

}  // namespace orv
