// TReportRun: the work behind TPrintEngine. One run of one report: the
// preconditions, the hidden items that summaries, aggregate formulas and
// graphs need, the query, the record loop with the record criteria, the group
// pass with its summaries and graph data, page accounting, every section's
// markup and the stylesheet.
//
// Contract:
// - One object per run, used by one thread; Run is called once. The table
//   store (its connection open on the report's database, its dictionary
//   loaded) and the report outlive the object; the run adds hidden items to
//   the report and fills the run lists of its summary and graph items.
// - The query's result is read once from start to end during the record
//   loop, as the server sends it (TDBQuery::streaming, the rendering
//   overlapping the transfer). The group pass stands on kept copies of the
//   records that start its runs. Every record is
//   rendered to markup once; the group pass only arranges the stored lines,
//   and the page is copied once, in order, when it is written out
//   (TPagePieces). A page beyond the setting MaxPageBytes stops the run with
//   error 821; a report beyond the bounds of tables and links is not run
//   (820). A cancel flag stops the record loop and the group pass (818).
// - RunInto writes the page to a sink as it is made, when it can be: the
//   report header shows nothing of the run (CanStartWithHeader), the first
//   page header has no page count, and the report is not shown page by page
//   (that page names its page count before the report). Its stylesheet and
//   first page go out with the first record; each accepted line follows in
//   an ungrouped run, and in a grouped run the runs of the outermost group
//   as each ends: the group pass walks them while the records come (a group
//   header fills its place when its run has ended), and what it no longer
//   needs of them is let go. A piece with a page count or the report's
//   record count waits for the end with everything after it. MaxPageBytes
//   then bounds only what is held; a page that cannot be streamed is held
//   whole and written at the end, as RunKeepingHtml keeps it.
// - The run decides the pages of every output (the preview's and the PDF's
//   alike): each page is one page element holding its page header, the
//   bands placed on it and its page footer, as tall as the paper's
//   printable box (TPageGeometry). Bands are placed in page order and a
//   band that would not fit starts the next page, so no page holds more
//   than its box and the renderer breaks exactly between page elements.
//   Numbers known only at the end (the page count of "Page N of M") are
//   written as marks and filled in when the page is written.
// - The query is released before the report header and footer are rendered;
//   their data items and field references then read the values of the last
//   accepted record, kept as it was accepted (none without records).
// - Failures are values: Run returns false; ErrorCode/ErrorDetail hold the
//   engine error (both empty when the connection is closed or the statement
//   could not be opened). A fault raised while a group run is walked is
//   caught and the walk goes on with the next record.
// - EvaluateFormula and FieldValue are the formula language's view of the
//   current record (TFieldValueSource), its fields also as cells, so a
//   formula reads each value once per record. Each formula text is prepared
//   and compiled once per run (TFormulaCache) and summary results are kept
//   up to date value by value (TSummaryResults), so a record costs the same
//   at the end of a long run as at its start, running totals included.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/CancelFlag.h"
#include "base/ErrorCodes.h"
#include "base/Status.h"
#include "engine/PagePieces.h"
#include "engine/QueryBuilder.h"
#include "engine/RecordSource.h"
#include "engine/ReportStylesheet.h"
#include "formula/FormulaCache.h"
#include "formula/FormulaDictionary.h"
#include "formula/FormulaParser.h"
#include "model/ReportSummaries.h"

namespace orv {

class TDBQuery;
class TTableStore;
class TWrenReport;
class TWRReportSection;
class TWRSummaryField;
class TWRGraphField;
class TGraphMasterItem;

// One value per accepted record of a summary source, shared by every group
// summary of that source: the group pass copies the run's entries from here
// into the summaries' group values.
class TValueColumn {
 public:
  void Append(std::string_view value) {
    data_ += value;
    ends_.push_back(data_.size());
  }
  // Forgets the first count entries; the others keep their order.
  void DropFront(size_t count);
  [[nodiscard]] size_t Count() const { return ends_.size(); }
  [[nodiscard]] std::string_view At(size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(data_).substr(begin, ends_[index] - begin);
  }
  void Reserve(size_t count) { ends_.reserve(count); }

 private:
  std::string data_;
  std::vector<size_t> ends_;
};

// The formula engine's field types, remembered for the run: the same few
// fields are asked for in every record.
class TCachedCatalog final : public TFieldCatalog {
 public:
  explicit TCachedCatalog(const TDictionary* dictionary) : dictionary_(dictionary) {}
  [[nodiscard]] bool FieldTypeOf(std::string_view table, std::string_view field,
                                 int& typeCode) const override;

 private:
  struct TEntry {
    std::string table, field;
    bool found;
    int typeCode;
  };
  TDictionaryCatalog dictionary_;
  mutable std::vector<TEntry> entries_;
};

class TReportRun final : public TFieldValueSource {
 public:
  TReportRun(TTableStore& store, std::string sessionFolder, TWrenReport& report);
  ~TReportRun() override;
  TReportRun(const TReportRun&) = delete;
  TReportRun& operator=(const TReportRun&) = delete;

  // The whole run; true with a non-empty html.
  [[nodiscard]] bool Run(std::string& html, std::string& stylesheet);
  // The whole run, its stylesheet and HTML written to sink (see the
  // contract): as they are made when the page allows it, else at the end.
  // False with the engine error set; Streamed tells whether part of the
  // page had gone out by then.
  [[nodiscard]] bool RunInto(TPageSink& sink);
  [[nodiscard]] bool Streamed() const { return begun_; }
  // At most this many records are read (0, the default: all), for a quick
  // look at the first rows such as the designer's chart preview.
  void SetRecordLimit(int limit) { recordLimit_ = limit > 0 ? limit : 0; }
  // A flag that stops the run when set (error 818): the record loop and the
  // group pass look at it every kCancelCheckInterval records. It must
  // outlive the run; null (the default) runs to the end.
  void SetCancelFlag(const TCancelFlag* flag) { cancel_ = flag; }
  // Called every kCancelCheckInterval records of the record loop, with the
  // count read so far (a progress display); none when empty.
  void SetProgress(std::function<void(long long records)> progress) {
    progress_ = std::move(progress);
  }
  // The whole run, keeping its HTML until AppendHtml: so the caller can put
  // what stands before the report's HTML in its page first and the page is
  // assembled once. True with a non-empty HTML of HtmlSize() bytes.
  [[nodiscard]] bool RunKeepingHtml(std::string& stylesheet);
  [[nodiscard]] size_t HtmlSize() const;
  // Appends the kept HTML to out and lets it go; nothing after the first call.
  void AppendHtml(std::string& out);
  void DiscardHtml();

  [[nodiscard]] int PageCount() const { return pageNumber_; }
  [[nodiscard]] std::int64_t ElapsedTicks() const { return elapsed_; }
  [[nodiscard]] int RecordCount() const { return acceptedCount_; }

  [[nodiscard]] const TStatus& Status() const { return status_; }
  [[nodiscard]] int ErrorCode() const { return status_.code(); }
  [[nodiscard]] const std::string& ErrorDetail() const { return status_.detail(); }
  void SetError(int code, std::string detail);

  // The statement of the report, or "" with the engine error set.
  [[nodiscard]] std::string BuildQuery();
  // The result-set column of table.field after BuildQuery.
  [[nodiscard]] std::string ColumnName(std::string_view table, std::string_view field) const;
  // Builds and opens the statement on the store's connection (TRecordSource);
  // the query then stands on its first record. False with the engine error
  // set when the connection is closed or the statement cannot be built or
  // opened.
  [[nodiscard]] bool OpenQuery();

  // One formula for the current record; see the report's showformulaerrors.
  [[nodiscard]] std::string EvaluateFormula(std::string_view name, std::string_view text,
                                            const TWRReportSection* section);
  // table.field of the current record as formula text; as a cell of the
  // column the slot names (FieldSlot: its column, -1 when the query has
  // none).
  [[nodiscard]] bool FieldValue(std::string_view table, std::string_view field,
                                std::string& value) override;
  [[nodiscard]] int FieldSlot(std::string_view table, std::string_view field) override;
  [[nodiscard]] bool FieldCell(int slot, TFieldCell& cell) override;
  [[nodiscard]] std::uint64_t RecordSerial() const override { return recordSerial_; }

  [[nodiscard]] TCSSFile& Stylesheet() { return css_; }
  // The run's formula texts, prepared and compiled once.
  [[nodiscard]] TFormulaCache& Formulas() { return formulas_; }

 private:
  enum class TSectionKind { Body, Group, ReportBand, PageBand };
  // Where the value of one item goes: the all values of report and body
  // summaries, and the value column of the group summaries of its source.
  struct TDataPlan {
    int column = -1;
    std::vector<TWRSummaryField*> targets;
    TValueColumn* values = nullptr;
  };
  struct TFormulaPlan {
    int formula = -1;
    std::vector<TWRSummaryField*> targets;
    TValueColumn* values = nullptr;
  };
  struct TSectionPlan {
    std::vector<TDataPlan> data;
    std::vector<TFormulaPlan> formulas;
  };
  struct TGraphFeed {
    TWRGraphField* item;
    int dataColumn;
    int labelColumn;  // -1: none or missing
    bool hasLabel;
  };
  bool Fail(int code, std::string detail = {});
  // Whether the report header shows nothing that the run decides, so it can
  // stand before the records: no data, formula, summary or graph item, no
  // record count, running count or page count.
  [[nodiscard]] bool CanStartWithHeader() const;
  // Writes what of the page is final to the sink; false (the run failed
  // with 818) when the sink refuses it.
  bool WritePageSoFar();
  // Begins the sink once; pages: the final page count, 0 during the run.
  bool BeginSink(int pages);
  // True (run failed with 818) when the cancel flag is set; looked at once
  // every kCancelCheckInterval calls, counted by count.
  bool Cancelled(long long count);
  bool MainRun();
  // Marks the run failed with error 821 once the page passes its limit.
  bool PageWithinLimit();
  void Reset();
  void PrepareReport();
  void AddHiddenSummary(TWRReportSection& section, const std::string& source,
                        const std::string& groupTable, const std::string& groupField,
                        const std::string& owner, int type);
  void EnsureBodyItem(const std::string& table, const std::string& field);
  void PageMetrics();
  void RecordLoop();
  bool ProcessRecord(std::string& bodyMarkup);
  // Keeps the accepted current record for the bands rendered after the
  // query is gone, and for the group pass when it starts a run.
  void KeepAcceptedRecord();
  void ReleaseQuery();

  // The group pass over accepted records first to last, which are whole
  // runs of the outermost group, outermost group first.
  void GroupPass(int first, int last);
  // The same while the record loop goes on: with the group pass's line
  // count for the running count, and the query's row the current record
  // again afterwards. What the pass no longer needs of those records goes.
  void GroupPassDuringLoop(int first, int last);
  void DropPassedRecords(int first);
  [[nodiscard]] const std::string& GroupValue(const TWRGroup& group, int index) const;
  void CopyRunEntries(int level, int index);
  void PlaceBodyLine();
  // The footer after the run; the header fills the place reserved before it.
  void RenderGroupSections(int level, int count, size_t headerPlace, int headerPage);
  void CollectRunGraphData(int level);

  // Markup of one section.
  // The page header or footer as shown on page page; "" when not shown.
  std::string PageSectionMarkup(TWRReportSection& section, int page);
  bool RenderReportBand(TWRReportSection& section, std::string_view id, int page,
                        std::string& markup);
  // Places a band of the given height on the page: the markup of the page
  // boundary that must stand before it ("" when it goes on this page).
  std::string PlaceBand(const TWRReportSection& section, double height);
  // Marks and text of what is known only at the end, written into the page.
  void FillCounts(std::string& out, std::string_view text) const;

  // Items.
  bool RenderDataItems(const TWRReportSection& section, TSectionKind kind, std::string& out);
  bool EvaluateFormulaItems(TWRReportSection& section, TSectionKind kind);
  // The items after the data items of the body and of the page bands, in
  // their one order: labels, boxes, pictures, specials, formulas, parameters.
  // page: the page the band stands on, 0 while it is not known.
  void AppendBandItems(const TWRReportSection& section, TSectionKind kind, int total, int page,
                       std::string& out);
  void AppendFormulas(const TWRReportSection& section, TSectionKind kind, std::string& out);
  void AppendLabels(const TWRReportSection& section, std::string& out);
  void AppendBoxes(const TWRReportSection& section, std::string& out);
  void AppendImages(const TWRReportSection& section, std::string& out);
  void AppendSpecials(const TWRReportSection& section, TSectionKind kind, int total, int page,
                      std::string& out);
  void AppendParameters(const TWRReportSection& section, std::string& out);
  void AppendSummaries(const TWRReportSection& section, bool groupValues, std::string& out);
  // The decimals a summary shows when its format gives none.
  int SummaryDecimals(const TWRSummaryField& summary);
  // An item's value as its format shows it, escaped.
  void AppendFormatted(std::string& out, std::string_view id, const TDisplayFormat& format,
                       std::string_view value, int defaultDecimals = TDisplayFormat::kAsValue);
  void AppendGraphs(const TWRReportSection& section, bool runValues, std::string& out);
  void CollectRecordGraphData();

  TSectionPlan& PlanFor(const TWRReportSection& section, TSectionKind kind);
  // The value column of the group summaries on this source (field empty: a
  // formula); nullptr when no group summary has it.
  TValueColumn* GroupColumnFor(std::string_view table, std::string_view field);
  // A hidden report summary that an earlier one of the same kind and source
  // shadows: nothing can read it, so it is not fed.
  [[nodiscard]] bool Shadowed(const TWRSummaryField& summary) const;
  [[nodiscard]] const TGraphMasterItem* Definition(const TWRGraphField& item) const;
  // The height of a band in report units, as its stylesheet rule gives it.
  [[nodiscard]] double SectionHeight(const TWRReportSection& section) const;
  // Whether a shown page header or footer has anything to show.
  [[nodiscard]] static bool HasShownItems(const TWRReportSection& section);
  [[nodiscard]] const std::string& ImageBase() const;
  [[nodiscard]] std::string PictureFolder() const;

  // The current record: the query's current row while the loop reads, then
  // a kept copy (a run's first record in the group pass, the last accepted
  // record once the query is gone).
  int Column(std::string_view table, std::string_view field);
  int ColumnOf(std::string_view tableField);  // split at the first "."
  [[nodiscard]] bool HasRecord() const;
  [[nodiscard]] bool IsNull(int column) const;
  // The text as the server sent it ("" for null).
  [[nodiscard]] std::string_view RawText(int column) const;
  // The value as it is shown: dates and times in the regional formats.
  void DisplayText(int column, std::string& text) const;
  [[nodiscard]] std::string DisplayText(int column) const;
  // Makes the kept copy of accepted record index (the first of a run of the
  // innermost group) the current record.
  void MoveToAccepted(int index);
  // The current record is another one (RecordSerial).
  void RecordMoved() { ++recordSerial_; }

  TTableStore& store_;
  std::string sessionFolder_;
  TWrenReport& report_;
  TCachedCatalog catalog_;  // the store's dictionary, for the formula engine
  TFormulaCache formulas_;  // the formula texts of this run, prepared once
  TSummaryResults summaryResults_;
  // The run's one formula engine: each evaluation starts afresh.
  TFormulaEngine formulaEngine_;
  TCSSFile css_;
  TRecordSource records_;
  // One record's values as the server sent them.
  struct TRowCopy {
    std::string bytes;         // every column's text, one after the other
    std::vector<size_t> ends;  // where each column's text ends
    std::vector<bool> nulls;

    void Take(const TDBQuery& query, size_t columns);
    [[nodiscard]] std::string_view Text(size_t column) const;
  };
  TRowCopy lastAccepted_;
  // In grouped runs, the accepted records that start a run of the innermost
  // group (a run of every outer group starts with one of them): the only
  // records the group pass stands on.
  std::vector<int> runStartIndex_;  // accepted index, ascending
  std::vector<TRowCopy> runStarts_;
  const TRowCopy* kept_ = nullptr;  // when set, the current record
  std::uint64_t recordSerial_ = 1;

  std::unordered_map<const TWRReportSection*, TSectionPlan> plans_;
  std::vector<std::unique_ptr<TValueColumn>> valueColumns_;
  std::unordered_map<const TWRSummaryField*, TValueColumn*> summaryColumns_;
  bool graphFeedsReady_ = false;
  std::vector<TGraphFeed> graphFeeds_;

  // The page: in grouped runs the body lines are stored in record order
  // (linePieces_[n - windowStart_] is the piece of accepted record n) and
  // placed by the group pass.
  TPagePieces page_;
  std::vector<size_t> linePieces_;
  // Where the page goes as it is made (RunInto), and whether it does.
  TPageSink* sink_ = nullptr;
  bool streaming_ = false;
  bool begun_ = false;  // the sink has the stylesheet and the page's start
  // In grouped runs: the first accepted record the group pass has not yet
  // walked, and the first of which the per-record lists (group values,
  // value columns, group graph values, lines, kept run starts) still hold
  // an entry: their entry of record n is at n - windowStart_.
  int passStart_ = 0;
  int windowStart_ = 0;
  int placedLines_ = 0;                  // lines the group pass has placed
  std::string pagePrefix_, pageSuffix_;  // around the pieces
  size_t maxPageBytes_ = 0;
  std::vector<int> groupColumns_;

  int pageNumber_ = 1;
  double position_ = 0;
  double pageBodyHeight_ = 0;  // the printable box's height
  double pageHeaderHeight_ = 0;
  double pageFooterHeight_ = 0;
  double bodyHeight_ = 0;
  bool pageHasBands_ = false;   // a band stands on the page below its header
  bool breakPending_ = false;   // the last band wants the next on a new page
  bool bodyShowsPage_ = false;  // the body shows the number of its page
  int acceptedCount_ = 0;
  int runningCounter_ = 0;
  std::int64_t elapsed_ = 0;
  int pictureCounter_ = 0;
  int recordLimit_ = 0;
  const TCancelFlag* cancel_ = nullptr;
  std::function<void(long long records)> progress_;
  bool failed_ = false;
  TStatus status_;

  bool pdf_ = false;
  bool split_ = false;
  bool ungrouped_ = true;
  std::string imagesFolder_;
  std::string imageUrlPrefix_;
  std::string pdfImageBase_;
  std::string pdfPictureBase_;
  std::string bodyMarkup_;  // reused for every record
  std::string scratch_;
};

}  // namespace orv
