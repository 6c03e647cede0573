/*
 * Writes a report's records to a CSV file or a workbook: ExportReport picks the writer and one
 * TExportRun feeds it rows of typed cells. Run opens the query, plans what the columns, groups and
 * summaries read from it, then passes each record to Process, which tests the criteria, closes
 * ended groups, fills the cells and adds to the tallies. Formulas reach back into the run through
 * FieldValue, so they read the record the query stands on. Their failures surface in status_,
 * which the steps check as they go. The text of a cell lives in a string beside it that must stay
 * untouched until the row is written.
 */
#include "engine/ReportExport.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "engine/ExportWriters.h"
#include "engine/RecordSource.h"
#include "engine/ReportRun.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaParser.h"
#include "model/ReportSummaries.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

constexpr std::string_view kCriteriaName = "Criteria";
// "total" in the body, as the report shows it there.
constexpr int kBodyTotal = 99;

bool IsNumberType(int type) { return type == ftSmallint || type == ftInteger || type == ftFloat; }

// Layout positions are kept as text. Unreadable and non-finite ones count as 0, so the column sort
// and the nearest-column search never compare a NaN, which would break their ordering.
double Coordinate(const std::string& text) {
  double value = 0;
  return NumberFromText(text, value) && std::isfinite(value) ? value : 0;
}

// Anything that is neither a date nor a time counts as date-time, so this is asked only after
// IsDateType has agreed.
TExportCell::TKind DateKind(int type) {
  return type == ftDate   ? TExportCell::kDate
         : type == ftTime ? TExportCell::kTime
                          : TExportCell::kDateTime;
}

// A number as the server or the formula language writes it.
bool ReadNumber(std::string_view text, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // from_chars takes no leading plus, so one is stepped over, and the whole text must be used up.
  // "+12.50" reads as 12.5; "12 kg" and the out-of-range "1e999" are refused and their cells stay
  // text.
  const auto [ptr, ec] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Decimals of a summary's result in a footer: counts are whole numbers, sums
// and extremes keep their column's decimals, the rest are general numbers.
int SummaryDecimals(int type) {
  switch (type) {
    case kSummaryNone:
    case kSummaryCount:
    case kSummaryCountDistinct:
      return 0;
    case kSummarySum:
    case kSummaryMax:
    case kSummaryMin:
      return TExportCell::kColumnDecimals;
    default:
      return TExportCell::kGeneral;
  }
}

// The body items an export shows, with their place for the column order.
struct TPlacedColumn {
  TExportColumn column;
  double y = 0;
  int order = 0;  // kind, then the item's place in its collection
};

// The items of one collection that are shown, as columns: fill describes
// the column (false: the item makes none).
template <class TList, class TFill>
void PlaceItems(const TList& items, int kindOrder, std::vector<TPlacedColumn>& placed, TFill fill) {
  int index = 0;
  for (const auto& item : items) {
    // Counted before the suppress test, so index is the item's place in the collection whether or
    // not its neighbours are shown.
    ++index;
    if (item->suppress) continue;
    TExportColumn column;
    if (!fill(*item, column)) continue;
    column.widthPixels = Coordinate(item->width);
    column.xPixels = Coordinate(item->xpos);
    // The order number keeps the kinds apart while a collection holds no more than a million
    // items: the third item of kind 1 gets 1000003, after every item of kind 0.
    placed.push_back({std::move(column), Coordinate(item->ypos), kindOrder * 1000000 + index});
  }
}

// ---- The run -----------------------------------------------------------------------

class TExportRun final : public TFieldValueSource {
 public:
  // The run keeps references, so the report, the store and the options must outlive it. One object
  // serves one Run: plans_, groups_ and feeds_ are appended to and never emptied.
  TExportRun(TWrenReport& report, TTableStore& store, const TExportOptions& options)
      : report_(report), store_(store), options_(options), catalog_(&store.Dictionary()) {}

  TStatus Run(TExportWriter& writer, bool footers, TExportStats& stats);

  bool FieldValue(std::string_view table, std::string_view field, std::string& value) override;

 private:
  // What one column reads.
  struct TColumnPlan {
    TExportColumn::TKind kind = TExportColumn::kData;
    // Here and in formula, -1 means there is nothing to read, either because the column is of
    // another kind or because the name was not found.
    int column = -1;  // result column (group and data columns)
    int type = 0;     // its field type
    int formula = -1;
    const TParameterMasterItem* parameter = nullptr;
    std::string missing;  // a field missing from the result: the report's not-found text
    std::string special;
  };
  // A summary of a group footer, with what it adds up for the current run.
  struct TFooterSummary {
    const TWRSummaryField* item;
    TSummaryTally tally;
    int column = -1;   // source field's result column
    int formula = -1;  // or source formula
    int target = -1;   // the export column it is shown in; -1 none
  };
  struct TGroupState {
    int column = -1;
    std::string text;  // the current run's group text
    TExportCell cell;  // the run's group value as its column shows it
    std::string cellText;
    std::vector<TFooterSummary> summaries;
  };
  // A report-wide summary that aggregate formulas read, fed record by record.
  struct TReportFeed {
    // Not const, unlike a footer summary's item: the run appends each value to the report's own
    // summary object.
    TWRSummaryField* item;
    int column = -1;
    int formula = -1;
  };

  TStatus Prepare();
  int Column(std::string_view table, std::string_view field);
  void PlanColumns();
  void PlanGroups();
  void PlanReportFeeds();

  // One record: false when it failed (status_ set).
  bool Process(TExportWriter& writer, bool footers);
  bool Accepted(bool& accepted);
  // Points engine at this run's formulas and summaries, evaluating name in the body.
  void SetUpEngine(TFormulaEngine& engine, std::string_view name);
  const std::string& FormulaValue(int index, TValueKind& kind);
  void FillCell(size_t index);
  // The cell's text as its column's format shows it (what CSV writes); the
  // value stays for Excel.
  void ShowFormatted(size_t index);
  void DataCell(int column, int type, TExportCell& cell, std::string& text);
  bool EmitFooters(TExportWriter& writer, size_t fromLevel);
  void ValueText(int column, std::string& text) const;

  TWrenReport& report_;
  TTableStore& store_;
  const TExportOptions& options_;
  TCachedCatalog catalog_;
  TFormulaCache formulas_;
  TSummaryResults summaryResults_;
  TRecordSource records_;
  TDBQuery* query_ = nullptr;  // records_'s, while open

  std::vector<TExportColumn> columns_;
  std::vector<TColumnPlan> plans_;
  std::vector<TExportCell> cells_;
  // Sized once in PlanColumns and not resized during the run, since the cells refer to these
  // strings.
  std::vector<std::string> texts_;  // the cells' texts
  std::vector<TGroupState> groups_;
  std::vector<TReportFeed> feeds_;
  std::vector<TExportCell> footer_;
  std::vector<std::string> footerTexts_;

  // The formulas' values for the current record.
  std::vector<std::optional<std::string>> formulaValues_;
  // Meaningful only where formulaValues_ holds a value at the same index; it is not reset between
  // records.
  std::vector<TValueKind> formulaKinds_;

  bool suppressEmpty_ = false;
  // Counts every record taken from the query, rejected ones included, while accepted_ counts those
  // that passed the criteria, even when they leave no row.
  long long read_ = 0;
  long long accepted_ = 0;
  std::string today_;
  TDateTime todayValue_ = 0;
  std::string scratch_;
  // A formula's failure is noted here from inside an evaluation, so code that evaluates one must
  // look at it afterwards.
  TStatus status_;
};

TStatus TExportRun::Prepare() {
  if (!report_.Loaded) return {kErrReportNotLoaded, {}};
  if (!store_.Dictionary().Loaded) return {kErrDictionaryNotLoaded, {}};
  if (report_.tables.Count() == 0) return {kErrNoTables, {}};
  // As for the run: a report beyond the bounds is refused before anything
  // walks its tables.
  if (TStatus bounds = report_.tables.CheckBounds(); !bounds.ok()) return bounds;
  if (!report_.tables.RootTable()) return {kErrTablesNotLinked, {}};
  return {};
}

int TExportRun::Column(std::string_view table, std::string_view field) {
  // Without an open query no field has a column, so the answer is -1 rather than one remembered
  // from the result.
  return query_ ? records_.Column(table, field) : -1;
}

void TExportRun::PlanColumns() {
  columns_ = ExportColumns(report_);
  // plans_ gets exactly one entry for each column, in the same order, so one index serves
  // columns_, plans_, cells_, texts_ and the footer vectors alike.
  for (const TExportColumn& column : columns_) {
    TColumnPlan plan;
    plan.kind = column.kind;
    switch (column.kind) {
      case TExportColumn::kGroupField:
      case TExportColumn::kData:
        plan.column = Column(column.table, column.field);
        if (plan.column >= 0) {
          plan.type = records_.ColumnType(plan.column);
        } else {
          // This text becomes the value of the column in every row; a missing field in a plain
          // column does not end the export, while one asked for by a formula does.
          plan.missing = "<" + column.table + "." + column.field + " not found >";
        }
        break;
      case TExportColumn::kFormula:
        // An unknown formula gives -1 and gets no not-found text: FillCell then leaves its cell as
        // constructed.
        plan.formula = report_.formulas.IndexOfName(column.name);
        break;
      case TExportColumn::kParameter:
        // An unknown name is looked up as item -1, and the test below relies on ItemAt answering
        // null for that.
        plan.parameter = report_.parameters.ItemAt(report_.parameters.IndexOfName(column.name));
        if (!plan.parameter) plan.missing = "Parameter " + column.name + " not found";
        break;
      case TExportColumn::kSpecial:
        plan.special = column.name;
        break;
    }
    plans_.push_back(std::move(plan));
  }
  cells_.resize(columns_.size());
  texts_.resize(columns_.size());
  footer_.resize(columns_.size());
  footerTexts_.resize(columns_.size());
}

void TExportRun::PlanGroups() {
  // Levels run from the outermost group inwards, in the report's order. Process and EmitFooters
  // depend on this when they treat a higher level as lying inside a lower one.
  for (const auto& group : report_.groups) {
    TGroupState state;
    state.column = Column(group->table, group->field);
    groups_.push_back(std::move(state));
  }
  for (size_t level = 0; level < groups_.size(); ++level) {
    const TWRGroup& group = *report_.groups.ItemAt(static_cast<int>(level));
    // Marks the columns already used in this level's footer row. The group's own column is
    // reserved first, because EmitFooters puts the group value there and a summary would overwrite
    // it.
    std::vector<bool> taken(columns_.size(), false);
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].kind == TExportColumn::kGroupField &&
          columns_[i].group == static_cast<int>(level))
        taken[i] = true;
    for (const auto& summary : group.footer.summaryfields) {
      if (summary->suppress) continue;
      TFooterSummary footer{summary.get(), TSummaryTally(summary->type)};
      // An empty name marks a summary over a formula, whose name then stands in table.
      const bool ofFormula = summary->name.empty();
      if (ofFormula) {
        footer.formula = report_.formulas.IndexOfName(summary->table);
      } else {
        footer.column = Column(summary->table, summary->name);
      }
      // Under the item it summarises, else in the free column nearest to it.
      for (size_t i = 0; i < columns_.size() && footer.target < 0; ++i) {
        const TExportColumn& column = columns_[i];
        const bool same = ofFormula ? column.kind == TExportColumn::kFormula &&
                                          SameText(column.name, summary->table)
                                    : (column.kind == TExportColumn::kData ||
                                       column.kind == TExportColumn::kGroupField) &&
                                          SameText(column.table, summary->table) &&
                                          SameText(column.field, summary->name);
        // The first free match wins, so a second summary of the same item does not replace the
        // first but goes on to the search by position.
        if (same && !taken[i]) footer.target = static_cast<int>(i);
      }
      if (footer.target < 0) {
        const double x = Coordinate(summary->xpos);
        // With a summary at 200 and free columns at 120 and 260 the distances are 80 and 60, so it
        // goes under the column at 260. The comparison is strict, so at equal distances the
        // earlier column is kept.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < columns_.size(); ++i) {
          const double distance = std::abs(columns_[i].xPixels - x);
          if (!taken[i] && distance < best) {
            best = distance;
            footer.target = static_cast<int>(i);
          }
        }
      }
      // When all columns are taken the target stays -1: the summary still gathers its values but
      // is not shown.
      if (footer.target >= 0) taken[static_cast<size_t>(footer.target)] = true;
      groups_[level].summaries.push_back(std::move(footer));
    }
  }
}

void TExportRun::PlanReportFeeds() {
  // Aggregate calls read the report header's and footer's summaries, which
  // grow record by record as in the report's body; only then are they fed.
  bool aggregates = !FindAggregateCalls(report_.RecordCriteria).empty();
  for (const auto& formula : report_.formulas)
    aggregates = aggregates || !FindAggregateCalls(formula->formulatext).empty();
  // Without aggregate calls no values are collected, which spares keeping one text per record for
  // each summary.
  if (!aggregates) return;
  for (TWRReportSection* section : {&report_.header, &report_.footer}) {
    for (const auto& summary : section->summaryfields) {
      TReportFeed feed{summary.get()};
      if (summary->name.empty()) {
        feed.formula = report_.formulas.IndexOfName(summary->table);
      } else {
        feed.column = Column(summary->table, summary->name);
      }
      // Suppressed summaries are fed like the others, since a formula may read one that the report
      // does not show.
      feeds_.push_back(feed);
    }
  }
}

TStatus TExportRun::Run(TExportWriter& writer, bool footers, TExportStats& stats) {
  if (TStatus ready = Prepare(); !ready.ok()) return ready;
  if (options_.cancel && options_.cancel->Cancelled()) return {kErrRunCancelled, {}};
  // A target that cannot be written fails before the query is run.
  if (TStatus created = writer.Open(); !created.ok()) return created;
  if (TStatus opened = records_.Open(store_, report_); !opened.ok()) return opened;
  // Planning looks fields up in the open result, so it can start only here; before this point each
  // lookup would give -1.
  query_ = records_.Query();
  PlanColumns();
  PlanGroups();
  PlanReportFeeds();
  // Indexed by a formula's place in the report, the same number that IndexOfName gives the plans,
  // summaries and feeds.
  formulaValues_.resize(static_cast<size_t>(report_.formulas.Count()));
  formulaKinds_.resize(formulaValues_.size());
  suppressEmpty_ = report_.body.suppressempty;
  todayValue_ = Date();
  // Taken once, so all rows carry the same date even when the export runs past midnight.
  today_ = DateToStr(todayValue_);

  std::vector<TExportColumnFormat> formats;
  for (size_t i = 0; i < columns_.size(); ++i) {
    TExportColumnFormat format;
    format.caption = columns_[i].caption;
    format.widthPixels = columns_[i].widthPixels;
    const TColumnPlan& plan = plans_[i];
    // Only a numeric result column has decimals to pass on; other columns keep the initial setting
    // of the format.
    if (plan.column >= 0 && IsNumberType(plan.type))
      format.decimals = records_.ColumnDecimals(plan.column);
    if (plan.kind == TExportColumn::kSpecial &&
        (SameText(plan.special, "totalrecords") || SameText(plan.special, "total") ||
         SameText(plan.special, "runningtotal")))
      format.decimals = 0;
    // A format travels as the spreadsheet's own number or date format, so
    // the cells stay numbers and dates.
    const TDisplayFormat& shown = columns_[i].format;
    // Uses the decimals worked out above, so it has to come after them.
    if (shown.HasNumberPart())
      format.numberFormat = SpreadsheetNumberFormat(shown, format.decimals);
    if (!shown.dateTime.empty()) format.dateFormat = SpreadsheetDateFormat(shown.dateTime);
    formats.push_back(std::move(format));
  }
  status_ = writer.Begin(formats);

  while (status_.ok() && !query_->Eof()) {
    // Reported at whole multiples of the interval, before the next record is counted; the first
    // record brings no report.
    if (read_ > 0 && read_ % kCancelCheckInterval == 0 && options_.progress)
      options_.progress(read_);
    if (CancelRequested(options_.cancel, read_)) {
      status_ = {kErrRunCancelled, {}};
      break;
    }
    // Counted before Process because a running total shows this number: the first record shows 1.
    // It also moves on for records the criteria reject.
    ++read_;
    // False always comes with the reason in status_, so leaving the loop is enough. A record that
    // is merely rejected gives true and the reading goes on.
    if (!Process(writer, footers)) break;
    query_->Next();
  }
  // Reaching the end does not prove that all rows arrived, so the query is asked before the last
  // footers are written; totals over a broken-off result would look complete.
  if (status_.ok() && query_->Failed()) status_ = query_->Status();
  // The last runs end with the records.
  if (status_.ok() && footers && accepted_ > 0) EmitFooters(writer, 0);
  // Set before the failure exit, so a cancelled or failed run also tells how far it came.
  stats.recordsRead = read_;
  stats.records = accepted_;
  if (!status_.ok()) {
    query_->Abandon();
    return status_;
  }
  // Close destroys the query, so the borrowed pointer is cleared first.
  query_ = nullptr;
  records_.Close();
  // Finish is reached only when all rows and footers went through; a run that failed earlier
  // leaves the writer unfinished.
  return writer.Finish();
}

void TExportRun::SetUpEngine(TFormulaEngine& engine, std::string_view name) {
  // An engine lives for one evaluation. The cache and the summary results belong to the run and
  // are lent to each engine in turn, so they last from record to record.
  engine.SetCache(&formulas_);
  engine.SetSummaryResults(&summaryResults_);
  engine.SetCurrentSection(&report_.body);
  engine.SetCurrentFormulaName(name);
}

// Gives two answers: the return value is false when the run must end, while accepted is false when
// only this record is to be skipped.
bool TExportRun::Accepted(bool& accepted) {
  accepted = true;
  if (report_.RecordCriteria.empty()) return true;
  TFormulaEngine engine(report_, catalog_, this);
  SetUpEngine(engine, kCriteriaName);
  const std::string value = engine.Evaluate(report_.RecordCriteria);
  // When the report shows formula errors, failing criteria do not end the run; the record is
  // turned down below instead.
  if (engine.ErrorCode() != 0 && !report_.showformulaerrors) {
    status_ = {engine.ErrorCode(), "{" + std::string(kCriteriaName) + "} " + engine.ErrorDetail()};
    return false;
  }
  // A field the result lacks is noted in status_ by FieldValue during the evaluation and ends the
  // run even when formula errors are shown.
  if (!status_.ok()) return false;
  // Only the text "t", in either case, accepts a record; an empty or other result rejects it.
  accepted = engine.ErrorCode() == 0 && SameText(value, "t");
  return true;
}

const std::string& TExportRun::FormulaValue(int index, TValueKind& kind) {
  std::optional<std::string>& value = formulaValues_[static_cast<size_t>(index)];
  TValueKind& valueKind = formulaKinds_[static_cast<size_t>(index)];
  // Evaluated at the first request in a record and kept until Process resets it, so a column, a
  // footer summary and a feed that share a formula cost one evaluation. The returned reference is
  // good for this record only.
  if (!value) {
    const TFormulaMasterItem& definition = *report_.formulas.ItemAt(index);
    // An empty formula counts as evaluated too, with an empty value of no kind.
    value.emplace();
    valueKind = vkNone;
    if (!definition.formulatext.empty()) {
      TFormulaEngine engine(report_, catalog_, this);
      SetUpEngine(engine, definition.formulaname);
      *value = engine.Evaluate(definition.formulatext);
      valueKind = engine.ResultKind();
      if (engine.ErrorCode() != 0) {
        const std::string detail = "{" + definition.formulaname + "} " + engine.ErrorDetail();
        // An error is text whatever the formula would have returned, so the message is not read as
        // a number or a date.
        valueKind = vkString;
        if (report_.showformulaerrors) {
          *value = "Error #" + std::to_string(engine.ErrorCode()) + " " + detail;
        } else {
          value->clear();
          // An earlier failure is kept: if FieldValue has just noted a missing field, that is the
          // cause to report, not the formula error that followed from it.
          if (status_.ok()) status_ = {engine.ErrorCode(), detail};
        }
      }
    }
  }
  kind = valueKind;
  return *value;
}

void TExportRun::ValueText(int column, std::string& text) const {
  // As the report's data items show a field.
  text.clear();
  // A column of -1 gives an empty text. A group on a missing field therefore compares equal in
  // every record and forms a single run.
  if (column >= 0) query_->DisplayText(column, text);
}

void TExportRun::DataCell(int column, int type, TExportCell& cell, std::string& text) {
  cell = TExportCell();
  if (query_->IsNull(column)) return;
  if (IsDateType(type)) {
    // The display text is written into the caller's string, which the cell then refers to, so that
    // string must last as long as the cell is used.
    ValueText(column, text);
    cell.text = text;
    // A date that cannot be converted stays in the export as its text.
    cell.kind = query_->AsDateTime(column, cell.value) ? DateKind(type) : TExportCell::kText;
    if (text.empty()) cell.kind = TExportCell::kEmpty;
    return;
  }
  // Here the text comes straight from the query and the caller's string is left alone. Such a cell
  // holds for the current record only, which is why Process copies a group's value.
  cell.text = query_->AsText(column);
  if (cell.text.empty()) return;
  // A numeric column's text that does not read as a number is kept as text, not turned into 0.
  cell.kind = IsNumberType(type) && ReadNumber(cell.text, cell.value) ? TExportCell::kNumber
                                                                      : TExportCell::kText;
}

void TExportRun::ShowFormatted(size_t index) {
  const TDisplayFormat& format = columns_[index].format;
  TExportCell& cell = cells_[index];
  if (!format.IsSet() || cell.kind == TExportCell::kEmpty) return;
  // Built in a separate string first: cell.text may refer to texts_[index], which the next line
  // overwrites. Kind and value are not touched, so a formatted number is still a number to the
  // writer.
  std::string shown = FormatDisplayValue(format, cell.text);
  texts_[index] = std::move(shown);
  cell.text = texts_[index];
}

void TExportRun::FillCell(size_t index) {
  const TColumnPlan& plan = plans_[index];
  TExportCell& cell = cells_[index];
  std::string& text = texts_[index];
  cell = TExportCell();
  auto setText = [&](std::string value) {
    // The string is moved into its lasting place before the cell refers to it; value itself ends
    // with the call.
    text = std::move(value);
    cell.text = text;
    cell.kind = text.empty() ? TExportCell::kEmpty : TExportCell::kText;
  };
  // A text of a value kind: typed when it reads as one.
  auto typed = [&](std::string_view kindName) {
    TDateTime value = 0;
    cell.text = text;
    if (text.empty()) return;
    // Text is the fallback, and a branch below changes it only when the conversion succeeds: "abc"
    // of kind numeric stays text, as does anything with a kind name not listed here.
    cell.kind = TExportCell::kText;
    if (kindName == "numeric" && TextToFloat(text, cell.value)) {
      cell.kind = TExportCell::kNumber;
    } else if (kindName == "date" && StrToDate(text, value)) {
      cell.kind = TExportCell::kDate;
      cell.value = value;
    } else if (kindName == "time" && StrToTime(text, value)) {
      cell.kind = TExportCell::kTime;
      cell.value = value;
    } else if (kindName == "datetime" && StrToDateTime(text, value)) {
      cell.kind = TExportCell::kDateTime;
      cell.value = value;
    }
  };
  switch (plan.kind) {
    case TExportColumn::kGroupField:
    case TExportColumn::kData:
      if (plan.column < 0) {
        setText(plan.missing);
      } else {
        DataCell(plan.column, plan.type, cell, text);
      }
      return;
    case TExportColumn::kFormula: {
      if (plan.formula < 0) return;
      TValueKind kind = vkNone;
      // Copied, because ShowFormatted may rewrite this text while the remembered value is still
      // needed by summaries and other columns.
      text = FormulaValue(plan.formula, kind);
      typed(kind == vkNumeric    ? "numeric"
            : kind == vkDate     ? "date"
            : kind == vkTime     ? "time"
            : kind == vkDateTime ? "datetime"
                                 : "");
      return;
    }
    case TExportColumn::kParameter:
      if (!plan.parameter) {
        setText(plan.missing);
        return;
      }
      text = plan.parameter->parametervalue;
      // typed compares with lower-case names, so the type's spelling is levelled first.
      typed(LowerCase(plan.parameter->parametertype));
      return;
    case TExportColumn::kSpecial: {
      const std::string& type = plan.special;
      // Rows of an export have no page, so page numbers leave the cell empty.
      if (SameText(type, "pageof") || SameText(type, "pageno")) return;
      if (SameText(type, "date")) {
        setText(today_);
        cell.kind = TExportCell::kDate;
        cell.value = todayValue_;
      } else if (SameText(type, "time")) {
        // Read anew for each record, unlike the date, so the rows of a long export can show
        // different times.
        const TDateTime now = Now();
        setText(TimeToStr(now));
        cell.kind = TExportCell::kTime;
        // Keeps only the part of the day: 45000.75 becomes 0.75.
        cell.value = now - std::floor(now);
      } else if (SameText(type, "totalrecords") || SameText(type, "total") ||
                 SameText(type, "runningtotal")) {
        // What the body shows: no final count yet, the body's fixed total,
        // the records read so far.
        const long long number = SameText(type, "totalrecords") ? 0
                                 : SameText(type, "total")      ? kBodyTotal
                                                                : read_;
        setText(std::to_string(number));
        cell.kind = TExportCell::kNumber;
        cell.value = static_cast<double>(number);
      } else if (SameText(type, "criteria")) {
        setText(report_.RecordCriteria);
      } else {
        // A special field of an unknown type shows the type's own text.
        setText(type);
      }
      return;
    }
  }
}

bool TExportRun::Process(TExportWriter& writer, bool footers) {
  // Forgets the previous record's results; without this each formula would repeat its first value
  // in every row.
  for (auto& value : formulaValues_) value.reset();
  bool accepted = false;
  if (!Accepted(accepted)) return false;
  if (!accepted) return true;

  // A new run of a group ends the runs of that level and every level inside.
  size_t changed = groups_.size();
  for (size_t level = 0; level < groups_.size(); ++level) {
    ValueText(groups_[level].column, scratch_);
    // The first accepted record opens all levels. Later, going from "FR", "Paris" to "DE", "Paris"
    // sets changed to 0 at the outer level, and the city below starts a new run although its text
    // is the same. Rejected records never get here, so they cannot split a run.
    if (changed == groups_.size() && (accepted_ == 0 || scratch_ != groups_[level].text))
      changed = level;
    if (changed <= level) groups_[level].text = scratch_;
  }
  // Must come before this record is added to the tallies, or the old run's totals would include
  // it. The group texts are already the new ones, but group.cell is renewed only further down, so
  // the footers still show the value of the run that ended.
  if (footers && accepted_ > 0 && changed < groups_.size() && !EmitFooters(writer, changed))
    return false;

  // Column values are fed before the cells are filled, so an aggregate in this record's formulas
  // already counts this record. The criteria were evaluated earlier and see only the accepted
  // records before it.
  for (const TReportFeed& feed : feeds_) {
    if (feed.column >= 0) {
      ValueText(feed.column, scratch_);
      feed.item->AllValues.push_back(scratch_);
    }
  }
  bool produced = false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    FillCell(i);
    ShowFormatted(i);
    // FillCell returns nothing; a formula that failed shows only in status_, and the row must not
    // be written with its cleared value.
    if (!status_.ok()) return false;
    // Only data columns count: formulas, parameters and special fields do not save an otherwise
    // empty row from being suppressed.
    if (plans_[i].kind == TExportColumn::kData && cells_[i].kind != TExportCell::kEmpty)
      produced = true;
  }
  // Fed after the cells, so formulas shown in this record see such a summary without this record's
  // value. Formulas that no column shows are evaluated here for the first time.
  for (const TReportFeed& feed : feeds_) {
    if (feed.formula < 0) continue;
    TValueKind kind = vkNone;
    feed.item->AllValues.push_back(FormulaValue(feed.formula, kind));
  }
  if (footers) {
    for (size_t level = 0; level < groups_.size(); ++level) {
      TGroupState& group = groups_[level];
      // A level that starts a new run takes its value from this record; the others keep the one
      // from the record that opened their run.
      if (changed <= level) {
        // The run's value as its column shows it.
        group.cell = TExportCell();
        if (group.column >= 0) {
          DataCell(group.column, records_.ColumnType(group.column), group.cell, scratch_);
          // Kept beyond this record.
          group.cellText.assign(group.cell.text);
          group.cell.text = group.cellText;
        }
      }
      for (TFooterSummary& summary : group.summaries) {
        if (summary.column >= 0) {
          // Nulls and dates are tallied as their display text, other values as the query's plain
          // text, so a number is not added up from a formatted form.
          if (query_->IsNull(summary.column) || IsDateType(records_.ColumnType(summary.column))) {
            ValueText(summary.column, scratch_);
            summary.tally.Add(scratch_);
          } else {
            summary.tally.Add(query_->AsText(summary.column));
          }
        } else if (summary.formula >= 0) {
          TValueKind kind = vkNone;
          summary.tally.Add(FormulaValue(summary.formula, kind));
        }
      }
    }
  }
  // The feeds and tallies may have evaluated formulas not shown in any column, so their failures
  // are caught here.
  if (!status_.ok()) return false;
  // Counted before the suppress test: a record without a row is still part of the footers and of
  // the reported count.
  ++accepted_;
  // A body that shows nothing when its fields are empty leaves no row.
  if (suppressEmpty_ && !produced) return true;
  status_ = writer.Row(cells_);
  return status_.ok();
}

bool TExportRun::EmitFooters(TExportWriter& writer, size_t fromLevel) {
  // Innermost level first. With three groups and fromLevel 1 this visits 2, then 1; testing before
  // the decrement lets the unsigned counter stop at 0 as well.
  for (size_t level = groups_.size(); level-- > fromLevel;) {
    TGroupState& group = groups_[level];
    // One row serves all levels, so what an inner level left in it has to go before the next one
    // is filled.
    std::fill(footer_.begin(), footer_.end(), TExportCell());
    for (size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].kind == TExportColumn::kGroupField &&
          columns_[i].group == static_cast<int>(level))
        footer_[i] = group.cell;
    for (TFooterSummary& summary : group.summaries) {
      if (summary.target < 0) continue;
      const size_t at = static_cast<size_t>(summary.target);
      std::string& text = footerTexts_[at];
      text = summary.tally.Result();
      // A fresh tally starts the next run. Only levels being closed are reset, so the outer groups
      // go on adding up.
      summary.tally = TSummaryTally(summary.item->type);
      TExportCell& cell = footer_[at];
      cell.text = text;
      cell.kind = text.empty() ? TExportCell::kEmpty : TExportCell::kText;
      // A result that reads as a number becomes one; others, such as the highest of a set of
      // names, stay text.
      if (TextToFloat(text, cell.value)) {
        cell.kind = TExportCell::kNumber;
        cell.decimals = SummaryDecimals(summary.item->type);
      }
    }
    // Written before the next level is filled, since that may overwrite the same strings in
    // footerTexts_.
    status_ = writer.FooterRow(footer_);
    if (!status_.ok()) return false;
  }
  return true;
}

bool TExportRun::FieldValue(std::string_view table, std::string_view field, std::string& value) {
  const int column = Column(table, field);
  if (column < 0) {
    // Noted in status_ as well as returned, so a missing field ends the run even if the formula
    // goes on without it. The first failure is kept.
    if (status_.ok()) status_ = {kErrFieldNotFound, records_.ColumnName(table, field)};
    return false;
  }
  TFieldCell cell;
  // Also false when the query has no current record; that is not noted as a failure here.
  if (!records_.Cell(column, cell)) return false;
  CellFormulaText(cell, value);
  return true;
}

}  // namespace

std::vector<TExportColumn> ExportColumns(const TWrenReport& report) {
  std::vector<TExportColumn> columns;
  // Group columns come first, in level order and wherever the layout places them. A column's group
  // number is the level that PlanGroups and EmitFooters match it by.
  for (int level = 0; level < report.groups.Count(); ++level) {
    const TWRGroup& group = *report.groups.ItemAt(level);
    TExportColumn column;
    column.kind = TExportColumn::kGroupField;
    column.caption = group.field;
    column.table = group.table;
    column.field = group.field;
    column.group = level;
    // As wide as the group header shows the field.
    for (const auto& item : group.header.datafields) {
      if (SameText(item->table, group.table) && SameText(item->name, group.field)) {
        column.widthPixels = Coordinate(item->width);
        column.xPixels = Coordinate(item->xpos);
        break;
      }
    }
    columns.push_back(std::move(column));
  }

  std::vector<TPlacedColumn> placed;
  const TWRReportSection& body = report.body;
  PlaceItems(body.datafields, 0, placed, [&](const TWRDataField& item, TExportColumn& column) {
    // A field the report groups by already has its group column, so its body item would only
    // repeat it. Names are compared in any case.
    for (const auto& group : report.groups)
      if (SameText(group->table, item.table) && SameText(group->field, item.name)) return false;
    column.kind = TExportColumn::kData;
    column.caption = item.name;
    column.table = item.table;
    column.field = item.name;
    column.format = item.displayformat;
    return true;
  });
  PlaceItems(body.formulafields, 1, placed, [](const TWRFormulaField& item, TExportColumn& column) {
    column.kind = TExportColumn::kFormula;
    column.caption = column.name = item.name;
    column.format = item.displayformat;
    return true;
  });
  PlaceItems(body.parameterfields, 2, placed,
             [](const TWRParameterField& item, TExportColumn& column) {
               column.kind = TExportColumn::kParameter;
               column.caption = column.name = item.name;
               column.format = item.displayformat;
               return true;
             });
  PlaceItems(body.specialfields, 3, placed, [](const TWRSpecialField& item, TExportColumn& column) {
    column.kind = TExportColumn::kSpecial;
    column.caption = column.name = item.type;
    return true;
  });
  std::stable_sort(placed.begin(), placed.end(),
                   [](const TPlacedColumn& a, const TPlacedColumn& b) {
                     // Left to right, then top to bottom: of two items at x 100, the one at y 0
                     // comes before the one at y 20. Items at the very same spot follow their
                     // order number, which no two of them share.
                     if (a.column.xPixels != b.column.xPixels)
                       return a.column.xPixels < b.column.xPixels;
                     if (a.y != b.y) return a.y < b.y;
                     return a.order < b.order;
                   });
  for (TPlacedColumn& column : placed) columns.push_back(std::move(column.column));
  return columns;
}

TStatus ExportReport(TWrenReport& report, TTableStore& store, TOutputFormat format,
                     const std::string& outputPath, const TExportOptions& options,
                     TExportStats* stats) {
  const auto start = std::chrono::steady_clock::now();
  // Run fills in the record counts after its loop, so an exception while reading leaves them as
  // constructed. The elapsed time is set on every outcome.
  TExportStats counts;
  TStatus status;
  try {
    std::unique_ptr<TExportWriter> writer =
        format == TOutputFormat::kCsv ? NewCsvWriter(outputPath, CurrentSettings().csvFormulaPrefix)
                                      : NewXlsxWriter(outputPath, report.name);
    TExportRun run(report, store, options);
    // Group footers go into the workbook only; a CSV file gets plain records, and Process then
    // skips the tallies altogether.
    status = run.Run(*writer, format != TOutputFormat::kCsv, counts);
  } catch (const std::exception& e) {
    // Nothing escapes the engine; the writer took its temporary file along.
    status = {kErrUnknownEngine, e.what()};
  } catch (...) {
    status = {kErrUnknownEngine, {}};
  }
  counts.elapsedTicks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  if (stats) *stats = counts;
  return status;
}

}  // namespace orv
