/*
 * Runs a report: prepares it, opens its query and turns the records into HTML pieces and a
 * stylesheet. RecordLoop renders one body line per accepted record; without groups the line is
 * placed at once, with groups GroupPass later places the stored lines and puts headers and footers
 * around them. PlaceBand tracks the position on the page and hands out page breaks. The current
 * record is the query's row or the copy that kept_ points to. failed_ stops the loops and status_
 * holds the reason. RunInto can send the page out while it is still being made.
 */
#include "engine/ReportRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/RegionalFormats.h"
#include "base/Settings.h"
#include "base/WebFuncs.h"
#include "db/DBAccess.h"
#include "db/TableStore.h"
#include "engine/ChartGenerator.h"
#include "engine/ReportHTMLWriter.h"
#include "model/ReportReferences.h"
#include "model/ReportSummaries.h"
#include "model/WrenReport.h"

namespace orv {
namespace {

constexpr std::string_view kMissingImage = "red_close.png";
constexpr std::string_view kCriteriaName = "Criteria";
// "total" where the report gives it no meaning.
constexpr int kBodyTotal = 99;
constexpr int kPageBandTotal = 101;

// The file-system form of a folder for the PDF renderer: everything up to
// and including the first ":" removed, "\" as "/".
std::string FileSystemBase(std::string_view folder) {
  // With "C:\out\img" the drive goes and "/out/img" is passed to TrailingBackslash. A folder
  // without a colon keeps its full path.
  const size_t colon = folder.find(':');
  if (colon != std::string_view::npos) folder.remove_prefix(colon + 1);
  return TrailingBackslash(ReplaceAll(folder, "\\", "/"));
}

bool FolderExists(const std::string& folder) {
  // The error_code overloads report a path that cannot be examined as absent instead of throwing,
  // so a bad folder setting does not end the run.
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec);
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

}  // namespace

// ---- TCachedCatalog ------------------------------------------------------------

bool TCachedCatalog::FieldTypeOf(std::string_view table, std::string_view field,
                                 int& typeCode) const {
  // Searches the pairs already asked for, one after the other. Misses are stored too, with found
  // false, so an unknown field goes to the dictionary once. typeCode is written only when the
  // field is found; on a miss the caller's value stays.
  for (const TEntry& entry : entries_) {
    // As the dictionary compares: tables without regard to case, fields exactly.
    if (entry.field == field && SameText(entry.table, table)) {
      if (entry.found) typeCode = entry.typeCode;
      return entry.found;
    }
  }
  int code = 0;
  const bool found = dictionary_.FieldTypeOf(table, field, code);
  entries_.push_back({std::string(table), std::string(field), found, code});
  if (found) typeCode = code;
  return found;
}

void TValueColumn::DropFront(size_t count) {
  // ends_ holds, for each value, the offset just past it in data_. With ends 3, 5, 9 and count 2,
  // five bytes go and the remaining end becomes 4. Without the final subtraction later values
  // would be read at shifted places. A count beyond the list empties it.
  count = std::min(count, ends_.size());
  if (count == 0) return;
  const size_t bytes = ends_[count - 1];
  data_.erase(0, bytes);
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(count));
  for (size_t& end : ends_) end -= bytes;
}

// ---- TReportRun: set-up ------------------------------------------------------

TReportRun::TReportRun(TTableStore& store, std::string sessionFolder, TWrenReport& report)
    : store_(store),
      sessionFolder_(std::move(sessionFolder)),
      report_(report),
      catalog_(&store.Dictionary()),
      formulaEngine_(report, catalog_, this) {
  // The engine was given this run as its source of field values and now shares the run's formula
  // cache and summary results by pointer, so those members have to live as long as the engine is
  // used.
  formulaEngine_.SetCache(&formulas_);
  formulaEngine_.SetSummaryResults(&summaryResults_);
}

TReportRun::~TReportRun() = default;

void TReportRun::SetError(int code, std::string detail) { status_ = {code, std::move(detail)}; }

// Lets a check end in one statement: the error is stored and false is returned for the caller to
// pass on. failed_ is not touched.
bool TReportRun::Fail(int code, std::string detail) {
  SetError(code, std::move(detail));
  return false;
}

bool TReportRun::Cancelled(long long count) {
  // Sets both the flag that ends the loops and the status, so a caller just has to break out.
  // ReleaseQuery later looks for this code to decide whether the unread rows are still wanted.
  if (!CancelRequested(cancel_, count)) return false;
  failed_ = true;
  SetError(kErrRunCancelled, {});
  return true;
}

bool TReportRun::Run(std::string& html, std::string& stylesheet) {
  // html is emptied before the run starts, so a failed run leaves it empty instead of holding an
  // earlier report.
  html.clear();
  if (!RunKeepingHtml(stylesheet)) return false;
  AppendHtml(html);
  return true;
}

bool TReportRun::RunInto(TPageSink& sink) {
  // Setting sink_ is what allows MainRun to choose streaming_. The local stylesheet is not used
  // further, because BeginSink hands the text of css_ to the sink itself. sink_ is reset on the
  // way out, so a later Run does not write to a sink that may be gone.
  sink_ = &sink;
  begun_ = false;
  std::string stylesheet;
  bool ok = RunKeepingHtml(stylesheet);
  // What was held: all of a page that could not go as it was made, or what
  // waited for the run's counts.
  if (ok && !BeginSink(pageNumber_)) ok = false;
  if (ok) {
    // When part of the page was already sent, pagePrefix_ is empty and just the remaining pieces
    // and the suffix go out. The counts can be filled in here, since the page and record totals
    // are final once RunKeepingHtml has returned. A sink that refuses a write is reported as a
    // cancelled run.
    ok = sink.Write(pagePrefix_) &&
         page_.WriteTo(
             sink, [this](std::string& to, std::string_view piece) { FillCounts(to, piece); }) &&
         sink.Write(pageSuffix_);
    if (!ok) SetError(kErrRunCancelled, {});
  }
  DiscardHtml();
  sink_ = nullptr;
  streaming_ = false;
  return ok;
}

bool TReportRun::BeginSink(int pages) {
  // WritePageSoFar and RunInto both come through here, and begun_ makes later calls do nothing.
  // pages is 0 while records are still being read, as the count is not known, and the real number
  // when nothing was sent before the end. The stylesheet must be complete by now.
  if (begun_) return true;
  begun_ = true;
  if (sink_->Begin(css_.Text(), pages)) return true;
  failed_ = true;
  SetError(kErrRunCancelled, {});
  return false;
}

bool TReportRun::WritePageSoFar() {
  // Without streaming this just tells whether the run is still good, so RecordLoop can call it
  // after each accepted record. first has to be read before BeginSink, which sets begun_. On that
  // first call the prefix goes out ahead of the pieces and its memory is released.
  if (!streaming_ || failed_) return !failed_;
  const bool first = !begun_;
  if (!BeginSink(0)) return false;
  if ((first && !sink_->Write(pagePrefix_)) || !page_.WriteReady(*sink_)) {
    failed_ = true;
    SetError(kErrRunCancelled, {});
    return false;
  }
  if (first) {
    pagePrefix_.clear();
    pagePrefix_.shrink_to_fit();
  }
  return true;
}

bool TReportRun::CanStartWithHeader() const {
  // Decides whether the report header can be rendered before the records are read. Data, formula,
  // summary and graph items rule it out even when suppressed, because Count does not look at
  // suppress. The three special types need counts the run has not reached yet; "pageno" is
  // allowed, since the header stands on page 1.
  const TWRReportSection& header = report_.header;
  if (header.suppressgroup) return true;
  if (header.datafields.Count() > 0 || header.formulafields.Count() > 0 ||
      header.summaryfields.Count() > 0 || header.graphfields.Count() > 0)
    return false;
  for (const auto& item : header.specialfields) {
    if (item->suppress) continue;
    for (const char* counted : {"totalrecords", "runningtotal", "pageof"})
      if (SameText(item->type, counted)) return false;
  }
  return true;
}

bool TReportRun::RunKeepingHtml(std::string& stylesheet) {
  // Clears the results of an earlier run first, so a failed check leaves no stale stylesheet or
  // HTML. The checks go from the report to the dictionary to the tables, and the first failure
  // gives the code.
  stylesheet.clear();
  status_.Clear();
  DiscardHtml();
  if (!report_.Loaded) return Fail(kErrReportNotLoaded);
  if (!store_.Dictionary().Loaded) return Fail(kErrDictionaryNotLoaded);
  if (report_.tables.Count() == 0) return Fail(kErrNoTables);
  // Before anything walks the tables: a report beyond the bounds is not run.
  if (TStatus bounds = report_.tables.CheckBounds(); !bounds.ok())
    return Fail(bounds.code(), std::move(bounds.detail()));
  if (!report_.tables.RootTable()) return Fail(kErrTablesNotLinked);
  css_.Clear();

  const TProgramSettings settings = CurrentSettings();
  maxPageBytes_ = settings.maxPageBytes;
  pdf_ = report_.output == TOutputFormat::kPdf;
  // A PDF shows every page: it has no pages hidden for the preview to turn.
  split_ = report_.split && !pdf_;
  imagesFolder_ = TrailingBackslash(settings.imagesFolder);
  imageUrlPrefix_ = settings.imageUrlPrefix;
  pdfImageBase_.clear();
  pdfPictureBase_.clear();
  if (pdf_) {
    // A base stays empty when its folder does not exist. Both are for PDF alone; for other output
    // ImageBase and PictureFolder return URLs.
    if (FolderExists(settings.imagesFolder)) pdfImageBase_ = FileSystemBase(settings.imagesFolder);
    if (FolderExists(sessionFolder_)) pdfPictureBase_ = FileSystemBase(sessionFolder_);
  }

  // A good run has at least the closing div in pageSuffix_, even when no record was accepted or
  // the pages before it were already sent.
  if (!MainRun() || HtmlSize() == 0) {
    DiscardHtml();
    return false;
  }
  stylesheet = css_.Text();
  return true;
}

size_t TReportRun::HtmlSize() const {
  return pagePrefix_.size() + page_.Bytes() + pageSuffix_.size();
}

void TReportRun::AppendHtml(std::string& out) {
  // HtmlSize counts the marks at their own length, so the reserve is an estimate and the string
  // may still grow. The held pieces are discarded at the end, so the HTML can be fetched once per
  // run.
  out.reserve(out.size() + HtmlSize());
  out += pagePrefix_;
  page_.WriteTo(out, [this](std::string& to, std::string_view piece) { FillCounts(to, piece); });
  out += pageSuffix_;
  DiscardHtml();
}

void TReportRun::FillCounts(std::string& out, std::string_view text) const {
  // Page number marks are not in this list and would pass through; RecordLoop and PlaceBodyLine
  // replace those when a line is placed. pageNumber_ serves as the page total, which holds once
  // the last band is placed. The to_string results live until the call ends, so the views to them
  // stay valid.
  FillMarks(out, text,
            {{kPageCountMarkLetter, std::to_string(pageNumber_)},
             {kRecordCountMarkLetter, std::to_string(acceptedCount_)}});
}

void TReportRun::DiscardHtml() {
  // Clearing alone may keep a string's buffer; shrink_to_fit asks for the memory back, which
  // matters after a large page.
  page_.Clear();
  pagePrefix_.clear();
  pagePrefix_.shrink_to_fit();
  pageSuffix_.clear();
  pageSuffix_.shrink_to_fit();
}

bool TReportRun::PageWithinLimit() {
  // The first error wins: when the run has already failed, its status is not replaced. HTML that
  // fits gives true even in a failed run, so callers look at failed_ separately.
  if (HtmlSize() <= maxPageBytes_) return true;
  if (!failed_)
    SetError(kErrPageTooLarge,
             "the page passed " + std::to_string(maxPageBytes_) + " bytes (setting MaxPageBytes)");
  failed_ = true;
  return false;
}

void TReportRun::Reset() {
  // Returns the run's counters, lists and lookups to their start values. kept_ has to be cleared
  // along with runStarts_, which it may point into. The groups' Values belong to the report object
  // and would otherwise carry a former run's entries, shifting the positions GroupValue uses.
  failed_ = false;
  streaming_ = false;
  linePieces_.clear();
  passStart_ = windowStart_ = placedLines_ = 0;
  runningCounter_ = 0;
  acceptedCount_ = 0;
  elapsed_ = 0;
  position_ = 0;
  pageHeaderHeight_ = 0;
  pageFooterHeight_ = 0;
  pageHasBands_ = false;
  breakPending_ = false;
  pageNumber_ = 1;
  pictureCounter_ = 0;
  DiscardHtml();
  runStartIndex_.clear();
  runStarts_.clear();
  kept_ = nullptr;
  RecordMoved();
  groupColumns_.clear();
  lastAccepted_ = TRowCopy();
  plans_.clear();
  valueColumns_.clear();
  summaryColumns_.clear();
  graphFeeds_.clear();
  graphFeedsReady_ = false;
  formulas_.Clear();
  for (const auto& group : report_.groups) group->Values.clear();
}

bool TReportRun::MainRun() {
  const auto start = std::chrono::steady_clock::now();
  // The order matters. PrepareReport adds hidden items, so it has to come before the first PlanFor
  // call, which fixes what each item feeds. PageMetrics sets the position from which the first
  // PlaceBand call starts. Plans resolve column numbers, so they need the opened query.
  Reset();
  PrepareReport();
  PageMetrics();
  if (!OpenQuery()) return false;

  // Value lists get one entry per accepted record; room for all of them is
  // reserved once (untouched until written).
  const size_t records = static_cast<size_t>(records_.Query()->RecordCount());
  for (const auto& group : report_.groups) group->Values.reserve(records);
  // This call already builds the body plan that RenderDataItems uses for each record. The value
  // columns of group summaries reserve their own room in GroupColumnFor.
  for (const TDataPlan& plan : PlanFor(report_.body, TSectionKind::Body).data)
    for (TWRSummaryField* summary : plan.targets) summary->AllValues.reserve(records);

  // The stylesheet is the report's alone: known before the records, so a
  // page sent as it is made can begin with it.
  GenerateReportStylesheet(css_, report_, ImageBase());

  // The first page's header is rendered on the first record.
  const std::string firstPageHeader = PageSectionMarkup(report_.pageheader, 1);
  // A page sent as it is made begins with the report header, so that one
  // must show nothing of the run; a page count is known only at the end.
  streaming_ = sink_ != nullptr && !split_ && CanStartWithHeader() &&
               firstPageHeader.find(kMarkByte) == std::string::npos;
  std::string header;
  if (streaming_ && !failed_) {
    // Page header and report header go into pagePrefix_ now, because WritePageSoFar sends them
    // before the first piece.
    if (!RenderReportBand(report_.header, "reportheader", 1, header)) failed_ = true;
    pagePrefix_ = std::string(kFirstPageStart) + firstPageHeader + header;
  }

  RecordLoop();

  // In RecordLoop this counter held the records read; from here on it counts lines placed. If 10
  // records were accepted and the runs covering 0 to 3 were already passed, placedLines_ and
  // passStart_ are both 4 and the last pass covers 4 to 9. Without accepted records the range is 0
  // to -1, which GroupPass turns into kNoGroupContent.
  runningCounter_ = 0;
  if (report_.groups.Count() > 0 && !failed_) {
    runningCounter_ = placedLines_;
    GroupPass(passStart_, acceptedCount_ - 1);
  }
  // Called before the failure check, so the query is closed after a failure too. It also makes the
  // last accepted record current for the bands rendered below.
  ReleaseQuery();
  if (failed_) return false;

  // The report bands come last, as they show the whole run; they stand
  // around the pieces, so nothing is moved to make room for them. The
  // report footer ends the last page, or starts one when it does not fit.
  std::string footer, footerBreak;
  // The footer is placed before it is rendered, since PlaceBand may raise pageNumber_, and both
  // the report footer and the last page footer have to show the new number.
  if (!report_.footer.suppressgroup)
    footerBreak = PlaceBand(report_.footer, SectionHeight(report_.footer));
  if (failed_ || (!streaming_ && !RenderReportBand(report_.header, "reportheader", 1, header)) ||
      !RenderReportBand(report_.footer, "reportfooter", pageNumber_, footer))
    return false;
  const std::string lastPageFooter = PageSectionMarkup(report_.pagefooter, pageNumber_);
  if (failed_) return false;
  // Each page element holds its own page header and footer; the first page
  // starts with its header, the report header below it.
  if (!begun_) {
    // Streaming can have been chosen without a single write, when no record was accepted; the
    // prefix then still waits in pagePrefix_. It is moved out first because FillCounts appends to
    // its target.
    const std::string prefix = streaming_ ? std::move(pagePrefix_)
                                          : std::string(kFirstPageStart) + firstPageHeader + header;
    pagePrefix_.clear();
    FillCounts(pagePrefix_, prefix);
  }
  std::string suffix = footerBreak + footer + lastPageFooter + std::string(kFirstPageEnd);
  FillCounts(pageSuffix_, suffix);
  if (!PageWithinLimit()) return false;

  elapsed_ =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return true;
}

// ---- Preparation -------------------------------------------------------------

void TReportRun::AddHiddenSummary(TWRReportSection& section, const std::string& source,
                                  const std::string& groupTable, const std::string& groupField,
                                  const std::string& owner, int type) {
  // source is split at its first dot into table and name. A formula's source is its bare name: the
  // lookups further down take an empty name with a filled table as a formula. The count is taken
  // after Add, so the first summary of a section gets the number 1.
  TWRSummaryField& summary = section.summaryfields.Add();
  SplitFirstDot(source, summary.table, summary.name);
  summary.grouptable = groupTable;
  summary.groupfield = groupField;
  summary.OwnerName = owner;
  summary.type = type;
  summary.suppress = true;
  summary.ItemName = section.SectionName + std::string(TWRSummaryField::kKindWord) +
                     std::to_string(section.summaryfields.Count());
}

void TReportRun::EnsureBodyItem(const std::string& table, const std::string& field) {
  // table and field name a column; with an empty field, table is a formula's name. An existing
  // item is enough even when suppressed, because suppressed items still feed summaries. A new one
  // is suppressed, so its value is collected for each record without showing on the page.
  if (table.empty() && field.empty()) return;
  TWRReportSection& body = report_.body;
  if (!field.empty()) {
    if (body.datafields.Contains(table, field)) return;
    TWRDataField& item = body.datafields.Add();
    item.table = table;
    item.name = field;
    item.suppress = true;
    item.ItemName = body.SectionName + std::string(TWRDataField::kKindWord) +
                    std::to_string(body.datafields.Count());
    return;
  }
  if (body.formulafields.FindByName(table)) return;
  TWRFormulaField& item = body.formulafields.Add();
  item.name = table;
  item.suppress = true;
  item.ItemName = body.SectionName + std::string(TWRFormulaField::kKindWord) +
                  std::to_string(body.formulafields.Count());
}

void TReportRun::PrepareReport() {
  // Pictures that are missing (or whose names could leave the images folder)
  // show the missing-picture sign.
  for (TWRReportSection* section : report_.AllSections()) {
    for (const auto& item : section->imagefields) {
      if (!IsSafeFileName(item->image) || !FileExists(imagesFolder_ + item->image))
        item->image = kMissingImage;
    }
  }

  // Aggregate calls of used formulas that name a group read hidden summaries
  // of that group's footer: one for every call the formula engine resolves
  // (an argument holding an earlier call names no source).
  for (const auto& formula : report_.formulas) {
    if (!IsFormulaUsed(report_, formula->formulaname)) continue;
    const std::string_view text = formula->formulatext;
    for (const TAggregateCall& call : FindAggregateCalls(text)) {
      if (call.nested) continue;
      TAggregateSource source;
      std::string detail;
      // A non-zero result means the call does not resolve, and nothing is added for it here. A
      // call that resolves without a group is left out as well, since it has no group footer to
      // read from.
      if (ResolveAggregateCall(report_, catalog_, call.aggregate->name,
                               text.substr(call.argBegin, call.argEnd - call.argBegin), source,
                               detail) != 0 ||
          !source.group)
        continue;
      TWRGroup& group = *source.group;
      const std::string table(source.table), field(source.field);
      // The formula's name goes in as the owner; Shadowed looks for it, so that a summary a
      // formula reads is not taken for a duplicate.
      AddHiddenSummary(group.footer, source.formula ? table : table + "." + field, group.table,
                       group.field, formula->formulaname, call.aggregate->type);
      EnsureBodyItem(table, field);
    }
  }

  // Graphs of the report and group bands collect their data through hidden
  // summaries.
  std::vector<TWRReportSection*> graphSections = {&report_.header, &report_.footer};
  for (const auto& group : report_.groups) {
    graphSections.push_back(&group->header);
    graphSections.push_back(&group->footer);
  }
  for (TWRReportSection* section : graphSections) {
    for (const auto& item : section->graphfields) {
      const TGraphMasterItem* definition = Definition(*item);
      if (!definition) continue;
      std::string groupTable, groupField;
      SplitFirstDot(definition->graphgroup, groupTable, groupField);
      TWRGroup* group =
          definition->graphgroup.empty() ? nullptr : report_.groups.Find(groupTable, groupField);
      // A graph with a group gets two hidden summaries: one in the group's footer, which
      // CollectRunGraphData reads at the end of a run, and one in the graph's own section. Both
      // carry the graph's name as owner, which tells them from other summaries of the same field.
      if (group)
        AddHiddenSummary(group->footer, definition->graphdata, group->table, group->field,
                         definition->graphname, definition->graphsummary);
      AddHiddenSummary(*section, definition->graphdata, group ? group->table : std::string(),
                       group ? group->field : std::string(), definition->graphname,
                       definition->graphsummary);
      std::string table, field;
      SplitFirstDot(definition->graphdata, table, field);
      EnsureBodyItem(table, field);
    }
  }

  // Every summary's source is rendered in the body, so each accepted record
  // gives each summary one value.
  std::vector<TWRReportSection*> summarySections;
  for (const auto& group : report_.groups) {
    summarySections.push_back(&group->header);
    summarySections.push_back(&group->footer);
  }
  summarySections.push_back(&report_.header);
  summarySections.push_back(&report_.footer);
  for (TWRReportSection* section : summarySections)
    for (const auto& summary : section->summaryfields)
      EnsureBodyItem(summary->table, summary->name);
}

double TReportRun::SectionHeight(const TWRReportSection& section) const {
  double height = 0;
  // Text that is not a finite number counts as height 0. Such a band takes no room, and
  // RenderGroupSections skips group headers and footers of height 0 or less.
  if (!NumberFromText(section.EffectiveHeight(), height) || !std::isfinite(height)) return 0;
  // Exactly the height the band's rule gives it, so the page holds what the
  // run counted.
  return std::clamp(height, -1e6, 1e6);
}

bool TReportRun::HasShownItems(const TWRReportSection& section) {
  // Summaries and graphs are not looked at, because PageSectionMarkup, for whose bands this is
  // used, renders neither.
  auto any = [](const auto& items) {
    for (const auto& item : items)
      if (!item->suppress) return true;
    return false;
  };
  return any(section.datafields) || any(section.labelfields) || any(section.boxfields) ||
         any(section.imagefields) || any(section.specialfields) || any(section.formulafields) ||
         any(section.parameterfields);
}

void TReportRun::PageMetrics() {
  // Every page is the paper's printable box, in the units of the bands.
  pageBodyHeight_ = PageGeometry(report_).PrintableHeight();
  // Bands that never appear take no room on the page.
  auto pageBandHeight = [&](const TWRReportSection& section, bool shown) {
    return shown && !section.suppressgroup && HasShownItems(section) ? SectionHeight(section) : 0;
  };
  pageHeaderHeight_ = pageBandHeight(report_.pageheader, report_.showpageheader);
  pageFooterHeight_ = pageBandHeight(report_.pagefooter, report_.showpagefooter);
  bodyHeight_ = SectionHeight(report_.body);
  const double headerHeight = report_.header.suppressgroup ? 0 : SectionHeight(report_.header);
  // The page footer's room is taken from the start, so bands stop before it. With a printable
  // height of 1000, a report header of 110, a page header of 50 and a page footer of 40, the first
  // page starts at 200 and holds 40 body lines of height 20.
  position_ = headerHeight + pageFooterHeight_ + pageHeaderHeight_;
  // The report header is the first band of the first page.
  pageHasBands_ = headerHeight > 0;
  breakPending_ = pageHasBands_ && report_.header.newpageafter;
  ungrouped_ = report_.groups.Count() == 0 && !report_.body.suppressgroup;
  // Worked out once, so that lines of a body without page numbers are not searched for marks.
  bodyShowsPage_ = false;
  for (const auto& item : report_.body.specialfields)
    bodyShowsPage_ =
        bodyShowsPage_ ||
        (!item->suppress && (SameText(item->type, "pageno") || SameText(item->type, "pageof")));
}

// ---- Query -------------------------------------------------------------------

std::string TReportRun::BuildQuery() { return records_.Statement(report_, status_); }

std::string TReportRun::ColumnName(std::string_view table, std::string_view field) const {
  return records_.ColumnName(table, field);
}

bool TReportRun::OpenQuery() {
  // Plans hold column numbers of the former query and pointers into valueColumns_, so these lists
  // are dropped together before a new query is opened. PlanFor builds them again on first use.
  plans_.clear();
  valueColumns_.clear();
  summaryColumns_.clear();
  kept_ = nullptr;
  RecordMoved();
  if (TStatus opened = records_.Open(store_, report_, recordLimit_); !opened.ok()) {
    status_ = std::move(opened);
    return false;
  }
  return true;
}

void TReportRun::TRowCopy::Take(const TDBQuery& query, size_t columns) {
  // The values are joined into one string, with ends giving where each stops. The texts "ab", ""
  // and "c" give bytes "abc" and ends 2, 2, 3; nulls then tells an empty text from a NULL.
  bytes.clear();
  ends.resize(columns);
  nulls.resize(columns);
  for (size_t i = 0; i < columns; ++i) {
    const int column = static_cast<int>(i);
    nulls[i] = query.IsNull(column);
    bytes += query.AsText(column);
    ends[i] = bytes.size();
  }
}

std::string_view TReportRun::TRowCopy::Text(size_t column) const {
  // A value starts where the one before it ends, and column 0 starts at 0. With the ends 2, 2, 3,
  // column 1 begins at 2 and has length 0. A column beyond the copy gives an empty view.
  if (column >= ends.size()) return {};
  const size_t begin = column == 0 ? 0 : ends[column - 1];
  return std::string_view(bytes).substr(begin, ends[column] - begin);
}

void TReportRun::KeepAcceptedRecord() {
  // Runs before acceptedCount_ is raised, so that count is still this record's index.
  // lastAccepted_ is overwritten each time, for the bands at the end. A change in any group's
  // value starts a run, and a copy is kept for those records alone, as they are what
  // MoveToAccepted asks for. With one group and the values A, A, B, records 0 and 2 are kept.
  lastAccepted_.Take(*records_.Query(), records_.ColumnCount());
  if (report_.groups.Count() == 0) return;
  // The group texts of this record were just added to the groups' lists.
  const int index = acceptedCount_;
  bool startsRun = index == 0;
  for (const auto& group : report_.groups)
    startsRun = startsRun || GroupValue(*group, index) != GroupValue(*group, index - 1);
  if (!startsRun) return;
  runStartIndex_.push_back(acceptedCount_);
  runStarts_.push_back(lastAccepted_);
}

void TReportRun::MoveToAccepted(int index) {
  // runStartIndex_ is ascending, so a binary search finds the entry, and runStarts_ has the copy
  // at the same position. The indexes count from the report's first accepted record, not from
  // windowStart_. An index that starts no run leaves the current record as it is.
  const auto found = std::lower_bound(runStartIndex_.begin(), runStartIndex_.end(), index);
  if (found != runStartIndex_.end() && *found == index) {
    kept_ = &runStarts_[static_cast<size_t>(found - runStartIndex_.begin())];
    RecordMoved();
  }
}

void TReportRun::ReleaseQuery() {
  // The report header and footer are rendered afterwards; they see the last
  // accepted record.
  kept_ = acceptedCount_ > 0 ? &lastAccepted_ : nullptr;
  // From here on column reads go to the kept copy, because HasRecord, IsNull and RawText look at
  // kept_ before the query.
  RecordMoved();
  if (records_.Query() && records_.Query()->Failed()) {
    // The rows stopped coming: the run has not seen them all.
    failed_ = true;
    // An error set earlier, such as a formula's, stays the one that is reported.
    if (status_.ok()) status_ = records_.Query()->Status();
  }
  // A run stopped on purpose (cancelled, its page too large) wants none of
  // the rows still to come: closing would read them all first. Abandoning
  // closes the store's connection, which is opened again for the rest of
  // the request.
  if (records_.Query() && !records_.Query()->Eof() &&
      (status_.code() == kErrRunCancelled || status_.code() == kErrPageTooLarge)) {
    // Close comes after Abandon, so that it does not read the remaining rows. The result of
    // Connect is ignored, as the run already reports its own error.
    records_.Query()->Abandon();
    records_.Close();
    (void)store_.Connection().Connect();
    return;
  }
  records_.Close();
}

int TReportRun::Column(std::string_view table, std::string_view field) {
  return records_.Column(table, field);
}

int TReportRun::ColumnOf(std::string_view tableField) {
  // Splits at the first dot. A name without one, such as a formula's, has no column and gives -1,
  // which the graph code turns into an empty text.
  const size_t dot = tableField.find('.');
  if (dot == std::string_view::npos) return -1;
  return Column(tableField.substr(0, dot), tableField.substr(dot + 1));
}

bool TReportRun::HasRecord() const {
  if (kept_) return true;
  return records_.Query() && records_.Query()->RecNo() > 0;
}

bool TReportRun::IsNull(int column) const {
  // A column outside the copy counts as NULL, so reading a field the query lacks needs no check of
  // its own here.
  if (kept_)
    return column < 0 || static_cast<size_t>(column) >= kept_->nulls.size() ||
           kept_->nulls[static_cast<size_t>(column)];
  return !records_.Query() || records_.Query()->IsNull(column);
}

std::string_view TReportRun::RawText(int column) const {
  // The view points into the kept copy or comes from the query's current row, so it should be used
  // before the record moves on.
  if (kept_) return column < 0 ? std::string_view() : kept_->Text(static_cast<size_t>(column));
  return records_.Query() ? records_.Query()->AsText(column) : std::string_view();
}

void TReportRun::DisplayText(int column, std::string& text) const {
  text.clear();
  // The text was cleared first, so a NULL and a missing column both leave it empty. Filling the
  // caller's buffer lets RenderDataItems reuse one string for the dates of many records.
  if (column < 0 || static_cast<size_t>(column) >= records_.ColumnCount() || IsNull(column)) return;
  DisplayTextOf(records_.ColumnType(column), RawText(column), text);
}

std::string TReportRun::DisplayText(int column) const {
  std::string text;
  DisplayText(column, text);
  return text;
}

// ---- Formula interface -------------------------------------------------------

std::string TReportRun::EvaluateFormula(std::string_view name, std::string_view text,
                                        const TWRReportSection* section) {
  // A failed formula ends in one of two ways. With showformulaerrors the result is "Error #", the
  // code and the formula's name in braces, and status_ stays as it was, so the run goes on.
  // Otherwise status_ takes the error and the result is empty, which is why callers look at
  // status_ and not at the text. Section and name are set before Evaluate, as the engine takes
  // them as its current ones.
  if (text.empty()) return {};
  TFormulaEngine& engine = formulaEngine_;
  engine.SetCurrentSection(section);
  engine.SetCurrentFormulaName(name);
  std::string value = engine.Evaluate(text);
  if (engine.ErrorCode() == 0) return value;
  std::string detail = "{" + std::string(name) + "} " + engine.ErrorDetail();
  if (report_.showformulaerrors)
    return "Error #" + std::to_string(engine.ErrorCode()) + " " + detail;
  SetError(engine.ErrorCode(), std::move(detail));
  return {};
}

bool TReportRun::FieldValue(std::string_view table, std::string_view field, std::string& value) {
  const int column = Column(table, field);
  // A column the query lacks sets an error that names it. When FieldCell refuses because no record
  // is current, false comes back and status_ is left as it is.
  if (column < 0) {
    SetError(kErrFieldNotFound, ColumnName(table, field));
    return false;
  }
  TFieldCell cell;
  if (!FieldCell(column, cell)) return false;
  CellFormulaText(cell, value);
  return true;
}

int TReportRun::FieldSlot(std::string_view table, std::string_view field) {
  // The slot is the column's number in the query, so a value can be fetched through FieldCell
  // without looking the name up again. FieldCell refuses a negative slot.
  return Column(table, field);
}

bool TReportRun::FieldCell(int slot, TFieldCell& cell) {
  if (slot < 0 || static_cast<size_t>(slot) >= records_.ColumnCount() || !HasRecord()) return false;
  cell.null = IsNull(slot);
  cell.text = cell.null ? std::string_view() : RawText(slot);
  cell.columnType = records_.ColumnType(slot);
  return true;
}

// ---- Record loop ---------------------------------------------------------------

void TReportRun::RecordLoop() {
  // runningCounter_ counts each record read, whether or not the criteria accept it. An accepted
  // record is rendered, stored or placed, kept and then counted; a rejected one just moves the
  // query on. progress_ is called at multiples of kCancelCheckInterval and is left out at 0.
  const bool grouped = report_.groups.Count() > 0;
  while (!failed_ && !records_.Query()->Eof()) {
    if (Cancelled(runningCounter_)) break;
    if (progress_ && runningCounter_ > 0 && runningCounter_ % kCancelCheckInterval == 0)
      progress_(runningCounter_);
    ++runningCounter_;
    if (ProcessRecord(bodyMarkup_)) {
      // A record of another outermost group value ends the runs before it.
      const bool runsEnded = grouped && streaming_ && acceptedCount_ > passStart_ &&
                             GroupValue(*report_.groups.ItemAt(0), acceptedCount_) !=
                                 GroupValue(*report_.groups.ItemAt(0), acceptedCount_ - 1);
      // A grouped line is stored and linePieces_ remembers where, as its page depends on the
      // headers and footers placed before it. An ungrouped line is final, so its break and page
      // number are settled at once. PlaceBand has to come before FillPageNumber, because it may
      // start a new page.
      if (grouped) {
        // The group pass places it.
        linePieces_.push_back(page_.Store({bodyMarkup_}));
      } else {
        // An empty line (a body with nothing to show) takes no room.
        const std::string pageBreak = ungrouped_ && !bodyMarkup_.empty()
                                          ? PlaceBand(report_.body, bodyHeight_)
                                          : std::string();
        if (bodyShowsPage_) FillPageNumber(bodyMarkup_, pageNumber_);
        // The line break separates accepted lines and is left out before the first. It goes ahead
        // of the page break, so it still belongs to the page that is ending.
        page_.Append({acceptedCount_ > 0 ? "\r\n" : "", pageBreak, bodyMarkup_});
      }
      KeepAcceptedRecord();
      ++acceptedCount_;
      if (runsEnded) {
        // Example: outermost values A, A, A, B. When B is accepted as record 3 the count becomes
        // 4, so records 0 to 2 are passed, passStart_ becomes 3 and the lists are cut to begin
        // with B. The new record stays, because its run is still open.
        GroupPassDuringLoop(passStart_, acceptedCount_ - 2);
        passStart_ = acceptedCount_ - 1;
        DropPassedRecords(passStart_);
      }
      if (!WritePageSoFar() || !PageWithinLimit()) break;
    }
    records_.Query()->Next();
    RecordMoved();
  }
}

void TReportRun::GroupPassDuringLoop(int first, int last) {
  // runningCounter_ has two uses: records read in the loop, and the next line to place in a group
  // pass. The loop's value is put aside here, and placedLines_ carries the line number from one
  // pass to the next.
  const int read = runningCounter_;
  runningCounter_ = placedLines_;
  GroupPass(first, last);
  placedLines_ = runningCounter_;
  runningCounter_ = read;
  // The pass left kept_ on a copy in runStarts_, from which DropPassedRecords is about to erase.
  // With nullptr the query's row is current again.
  kept_ = nullptr;
}

void TReportRun::DropPassedRecords(int first) {
  // The lists are indexed by accepted record minus windowStart_. With windowStart_ 3 and first 7,
  // four entries go and record 7 is then at position 0. The lists must lose the same number of
  // entries, or values would land in the wrong run. The min covers shorter lists, such as the
  // labels of a graph that has none.
  const auto count = static_cast<size_t>(first - windowStart_);
  auto dropFront = [count](auto& list) {
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
  };
  for (const auto& group : report_.groups) {
    dropFront(group->Values);
    for (TWRReportSection* section : {&group->header, &group->footer}) {
      for (const auto& item : section->graphfields) {
        dropFront(item->AllValues);
        dropFront(item->AllLabels);
      }
    }
  }
  for (const auto& column : valueColumns_) column->DropFront(count);
  dropFront(linePieces_);
  // These indexes are not shifted. The entries before first are removed from both lists, which
  // keeps an index and its copy at the same position.
  const auto kept = std::lower_bound(runStartIndex_.begin(), runStartIndex_.end(), first);
  const auto passed = kept - runStartIndex_.begin();
  runStartIndex_.erase(runStartIndex_.begin(), kept);
  runStarts_.erase(runStarts_.begin(), runStarts_.begin() + passed);
  windowStart_ = first;
}

const std::string& TReportRun::GroupValue(const TWRGroup& group, int index) const {
  // index is the number of an accepted record and must not lie before windowStart_, as older
  // entries have been dropped. The reference holds until the list changes, which does not happen
  // during a group pass.
  return group.Values[static_cast<size_t>(index - windowStart_)];
}

bool TReportRun::ProcessRecord(std::string& markup) {
  markup.clear();
  TWRReportSection& body = report_.body;
  // False means rejected or failed, and failed_ tells which. The criteria are evaluated before
  // anything is collected, so a rejected record leaves no value in a summary, graph or group list.
  // With showformulaerrors a failing criterion returns its error text, which is not "t", so the
  // record is rejected.
  if (!report_.RecordCriteria.empty()) {
    const std::string accepted = EvaluateFormula(kCriteriaName, report_.RecordCriteria, &body);
    if (!status_.ok()) {
      failed_ = true;
      return false;
    }
    if (!SameText(accepted, "t")) return false;
  }
  CollectRecordGraphData();

  markup += kBodyStart;
  const bool produced = RenderDataItems(body, TSectionKind::Body, markup);
  // Formulas are evaluated even for a suppressed body, because group and report summaries take
  // their values here. Their markup is added later by AppendBandItems.
  if (!EvaluateFormulaItems(body, TSectionKind::Body)) {
    failed_ = true;
    return false;
  }
  if (body.suppressgroup || (!produced && body.suppressempty)) {
    // Just the markup goes. The record remains accepted, so its entries in the value lists stay,
    // and in a grouped report an empty piece holds its position in linePieces_.
    markup.clear();
  } else {
    // The page of the line is known once it is placed.
    AppendBandItems(body, TSectionKind::Body, kBodyTotal, 0, markup);
    markup += kSectionEnd;
  }

  // The columns are resolved on the first accepted record and reused for the ones after it.
  if (groupColumns_.size() != static_cast<size_t>(report_.groups.Count())) {
    groupColumns_.clear();
    for (const auto& group : report_.groups)
      groupColumns_.push_back(Column(group->table, group->field));
  }
  int g = 0;
  for (const auto& group : report_.groups) {
    const int column = groupColumns_[static_cast<size_t>(g++)];
    // A group whose field has no column still gets an empty text, so Values has one entry per
    // accepted record and its positions match the stored lines.
    group->Values.push_back(column >= 0 ? DisplayText(column) : std::string());
  }
  return true;
}

void TReportRun::CollectRecordGraphData() {
  // Definitions and columns are looked up on the first accepted record and kept in graphFeeds_.
  // hasLabel is stored apart from the column: a label that is named but has no column gives empty
  // labels, while a graph without a label gets no label list at all.
  if (!graphFeedsReady_) {
    graphFeedsReady_ = true;
    std::vector<TWRReportSection*> sections = {&report_.body};
    for (const auto& group : report_.groups) {
      sections.push_back(&group->header);
      sections.push_back(&group->footer);
    }
    const size_t records =
        records_.Query() ? static_cast<size_t>(records_.Query()->RecordCount()) : 0;
    for (TWRReportSection* section : sections) {
      for (const auto& item : section->graphfields) {
        const TGraphMasterItem* definition = Definition(*item);
        if (!definition) continue;
        const bool hasLabel = !definition->graphlabel.empty();
        graphFeeds_.push_back({item.get(), ColumnOf(definition->graphdata),
                               hasLabel ? ColumnOf(definition->graphlabel) : -1, hasLabel});
        item->AllValues.reserve(records);
        if (hasLabel) item->AllLabels.reserve(records);
      }
    }
  }
  for (const TGraphFeed& feed : graphFeeds_) {
    // Empty texts are added too, which keeps list position and record number in step. For group
    // graphs CopyRunEntries leaves them out later.
    feed.item->AllValues.push_back(feed.dataColumn >= 0 ? DisplayText(feed.dataColumn)
                                                        : std::string());
    if (feed.hasLabel)
      feed.item->AllLabels.push_back(feed.labelColumn >= 0 ? DisplayText(feed.labelColumn)
                                                           : std::string());
  }
}

// ---- Page accounting -------------------------------------------------------------

std::string TReportRun::PlaceBand(const TWRReportSection& section, double height) {
  // A band goes to the next page when it does not fit, or when it or the
  // band before it asks for a new page. The first band under a page's header
  // stays, however tall: a new page could hold it no better.
  constexpr double kTolerance = 1e-6;
  std::string markup;
  // With a printable height of 1000 and page bands of 90 together, a band of 20 at position 990
  // would reach 1010: a new page starts, position_ goes back to 90 and ends at 110. At 980 the
  // band fits exactly, and the tolerance keeps rounding in sums of fractions from causing a break
  // there.
  if (pageHasBands_ && (breakPending_ || section.newpagebefore ||
                        position_ + height > pageBodyHeight_ + kTolerance)) {
    // The footer is rendered while pageNumber_ is still the ending page, the header after the
    // number has been raised. The caller has to write the returned text before the band itself.
    const std::string footer = PageSectionMarkup(report_.pagefooter, pageNumber_);
    ++pageNumber_;
    markup = PageBoundaryMarkup(footer, pageNumber_, split_,
                                PageSectionMarkup(report_.pageheader, pageNumber_));
    position_ = pageHeaderHeight_ + pageFooterHeight_;
  }
  // The request is just noted, so the break appears when another band follows, and a last band
  // leaves no empty page behind it.
  breakPending_ = section.newpageafter;
  pageHasBands_ = true;
  position_ += height;
  return markup;
}

// ---- Group pass ------------------------------------------------------------------

void TReportRun::GroupPass(int first, int last) {
  // Each level walks its range of accepted records run by run; a run of an
  // outer level first hands its records to the next level, then renders its
  // own sections. The levels are frames of a stack of its own, however many
  // groups a report has.
  struct TFrame {
    int level, last, next;  // the range's last record; the next run's first
    int runStart, runEnd;   // the current run: [runStart, runEnd)
    size_t headerPlace;     // where the current run's header goes
    int headerPage;         // the page it stands on
    bool innerDone;         // the current run waits for its own sections
  };
  // Example with two levels and the values (A, x), (A, x), (A, y), (B, y) in records 0 to 3: level
  // 0 finds the run [0, 3) and pushes level 1 with the range 0 to 2, which yields [0, 2) and [2,
  // 3). When that frame is popped, level 0 renders its own sections with count 3 and goes on at
  // record 3.
  const int levels = report_.groups.Count();
  std::vector<TFrame> stack;
  auto enter = [&](int level, int from, int to) {
    // Without accepted records no frame is pushed, so the loop below does not start and this text
    // is the whole body.
    if (acceptedCount_ == 0) {
      page_.Append({kNoGroupContent});
      return;
    }
    stack.push_back({level, to, from, from, from, 0, 0, false});
  };
  enter(0, first, last);
  while (!stack.empty() && !failed_) {
    TFrame& frame = stack.back();
    if (frame.innerDone) {
      // The flag and next are set before rendering, so that after an exception the frame goes on
      // to the next run instead of repeating this one.
      frame.innerDone = false;
      frame.next = frame.runEnd;
      try {
        RenderGroupSections(frame.level, frame.runEnd - frame.runStart, frame.headerPlace,
                            frame.headerPage);
      } catch (...) {
        // A fault must not lose the rest of the report: the run stays
        // without its sections and the walk goes on with the next run.
      }
      if (!PageWithinLimit()) break;
      continue;
    }
    // last is inclusive, so the range is finished once next has passed it. Popping returns control
    // to the outer level, whose innerDone is still set.
    if (frame.next > frame.last) {
      stack.pop_back();
      continue;
    }
    const bool innermost = frame.level + 1 == levels;
    try {
      const TWRGroup& group = *report_.groups.ItemAt(frame.level);
      frame.runStart = frame.next;
      // Comes before PlaceBand, because a page break renders page bands, and their fields and
      // formulas read the current record.
      MoveToAccepted(frame.runStart);
      // The header stands before the run's lines: its place on the page is
      // decided now, in page order, though it is rendered once the run is
      // known. A run has records, so a header of some height always shows.
      const double headerHeight = SectionHeight(group.header);
      if (headerHeight > 0 && !group.header.suppressgroup) {
        const std::string pageBreak = PlaceBand(group.header, headerHeight);
        if (!pageBreak.empty()) page_.Append({pageBreak});
      }
      frame.headerPage = pageNumber_;
      // Reserve holds the spot in front of the run's lines, and RenderGroupSections fills it
      // later. The page is noted beside it, because by then pageNumber_ may have moved on.
      frame.headerPlace = page_.Reserve();
      const std::string& text = GroupValue(group, frame.runStart);
      int j = frame.runStart;
      // Takes records into the run while their group text equals that of the first; a different
      // text or the end of the range closes it. Each level copies values for its own summaries,
      // but the innermost alone places lines, so a line is not placed once per level.
      for (; j <= frame.last && !failed_ && GroupValue(group, j) == text; ++j) {
        // Every level walks its records, so one long run of an outer group
        // is no blind spot.
        if (Cancelled(j)) break;
        try {
          CopyRunEntries(frame.level, j);
          if (innermost) PlaceBodyLine();
        } catch (...) {
          // As above, for one record.
        }
      }
      // j is the first record outside the run. innerDone makes the next visit to this frame render
      // the sections: for the innermost level that is the next turn of the loop, for an outer one
      // it is after the pushed frame is done.
      frame.runEnd = j;
      frame.innerDone = true;
    } catch (...) {
      // A run that cannot even start ends this level's range.
      stack.pop_back();
      continue;
    }
    if (!PageWithinLimit()) break;
    if (innermost) continue;
    const TFrame outer = frame;  // frame is not valid once the inner level is pushed
    try {
      // runEnd is exclusive and a range's last record inclusive, hence the minus one.
      enter(outer.level + 1, outer.runStart, outer.runEnd - 1);
    } catch (...) {
      // The run is closed without its inner levels.
    }
  }
}

void TReportRun::CopyRunEntries(int level, int index) {
  TWRGroup& group = *report_.groups.ItemAt(level);
  const size_t at = static_cast<size_t>(index - windowStart_);
  for (TWRReportSection* section : {&group.header, &group.footer}) {
    for (const auto& summary : section->summaryfields) {
      // A summary without a value column, or whose column has no entry for this record, is passed
      // over. Empty values are not copied, so they do not enter the run's result.
      const auto column = summaryColumns_.find(summary.get());
      if (column == summaryColumns_.end() || at >= column->second->Count()) continue;
      const std::string_view value = column->second->At(at);
      if (!value.empty()) summary->GroupValues.emplace_back(value);
    }
    for (const auto& item : section->graphfields) {
      // A header graph that names a group gets one value per run from CollectRunGraphData; copying
      // the record values as well would mix the two.
      if (section == &group.header) {
        const TGraphMasterItem* definition = Definition(*item);
        if (!definition || !definition->graphgroup.empty()) continue;
      }
      if (at < item->AllValues.size() && !item->AllValues[at].empty()) {
        item->GroupValues.push_back(item->AllValues[at]);
        // Labels stay beside their values.
        if (at < item->AllLabels.size()) item->GroupLabels.push_back(item->AllLabels[at]);
      }
    }
  }
}

void TReportRun::PlaceBodyLine() {
  // runningCounter_ numbers lines over the whole report while linePieces_ starts at windowStart_:
  // with both at 4, position 0 is taken. at() throws when there is no such line, and GroupPass
  // catches that for the one record. The raised counter is also what a "runningtotal" item in the
  // group's sections shows.
  const size_t line = linePieces_.at(static_cast<size_t>(runningCounter_++ - windowStart_));
  const std::string_view text = page_.Text(line);
  // An empty line (a body with nothing to show) takes no room.
  if (!report_.body.suppressgroup && !text.empty()) {
    const std::string pageBreak = PlaceBand(report_.body, bodyHeight_);
    if (!pageBreak.empty()) page_.Append({pageBreak});
  }
  if (bodyShowsPage_ && text.find(kPageNumberMark) != std::string_view::npos) {
    // The text is copied out before Append, as the view refers to a piece held by page_. The
    // filled copy takes the line's place and the stored piece is dropped.
    std::string filled(text);
    FillPageNumber(filled, pageNumber_);
    page_.Append({filled});
    page_.Drop(line);
  } else {
    page_.Place(line);
  }
}

void TReportRun::RenderGroupSections(int level, int count, size_t headerPlace, int headerPage) {
  TWRGroup& group = *report_.groups.ItemAt(level);
  std::string footerMarkup, headerMarkup;
  // The footer is handled first, which does not change the page: the footer is appended behind the
  // lines, and the header goes into the spot reserved when the run began.
  for (TWRReportSection* section : {&group.footer, &group.header}) {
    const double height = SectionHeight(*section);
    if (height <= 0) continue;
    // Formulas come before the suppressgroup check, so they are evaluated for a suppressed section
    // as well and can still end the run.
    if (!EvaluateFormulaItems(*section, TSectionKind::Group)) {
      failed_ = true;
      return;
    }
    if (section->suppressgroup) continue;
    std::string items;
    RenderDataItems(*section, TSectionKind::Group, items);
    if (count <= 0 && section->suppressempty) continue;
    const bool footer = section == &group.footer;
    std::string& markup = footer ? footerMarkup : headerMarkup;
    // The header was placed when its run began.
    if (footer) markup = PlaceBand(*section, height);
    // PlaceBand may have rendered a page footer and header, and a formula in those can fail.
    if (failed_) return;
    const int page = footer ? pageNumber_ : headerPage;
    markup += "<div class=\"";
    markup += section->SectionName;
    markup += "\">\n";
    markup += items;
    AppendLabels(*section, markup);
    AppendBoxes(*section, markup);
    AppendImages(*section, markup);
    AppendGraphs(*section, true, markup);
    AppendSpecials(*section, TSectionKind::Group, count, page, markup);
    AppendSummaries(*section, true, markup);
    AppendFormulas(*section, TSectionKind::Group, markup);
    AppendParameters(*section, markup);
    markup += kSectionEnd;
  }
  // Has to come before the resets below, because it reads the run's results. Without the resets
  // the next run would start with this run's values.
  CollectRunGraphData(level);
  summaryResults_.ResetGroupValues(group.header.summaryfields);
  summaryResults_.ResetGroupValues(group.footer.summaryfields);
  ClearGroupValues(group.header.graphfields);
  ClearGroupValues(group.footer.graphfields);

  // The run's lines are already on the page, so the footer is appended behind them. Fill is called
  // even when the header markup is empty, so the reserved spot is dealt with in either case.
  if (!footerMarkup.empty()) page_.Append({footerMarkup});
  page_.Fill(headerPlace, headerMarkup);
}

void TReportRun::CollectRunGraphData(int level) {
  TWRGroup& group = *report_.groups.ItemAt(level);
  const std::string groupKey = group.table + "." + group.field;
  auto labelText = [&](const TGraphMasterItem& definition) {
    const int column = ColumnOf(definition.graphlabel);
    return column >= 0 && HasRecord() ? DisplayText(column) : std::string();
  };
  auto findSummary = [](const TWRReportSection& first, const TWRReportSection& second,
                        const TGraphMasterItem& definition) -> const TWRSummaryField* {
    // The owner's name is part of the search, so a graph finds the hidden summary PrepareReport
    // made for it and not another summary of the same field. The two sections are tried in the
    // order given.
    std::string table, field;
    SplitFirstDot(definition.graphdata, table, field);
    for (const TWRReportSection* section : {&first, &second}) {
      const int index = section->summaryfields.Find(table, field, definition.graphname);
      if (index >= 0) return section->summaryfields.ItemAt(index);
    }
    return nullptr;
  };

  // Report-level graphs fed per run of their group.
  for (TWRReportSection* section : {&report_.header, &report_.footer}) {
    for (const auto& item : section->graphfields) {
      const TGraphMasterItem* definition = Definition(*item);
      // Graphs of other groups wait for the end of a run of their own group. A graph of this group
      // gets one value and one label per finished run, so three runs give three points.
      if (!definition || definition->graphgroup != groupKey) continue;
      const TWRSummaryField* summary = findSummary(group.header, group.footer, *definition);
      if (!summary) continue;
      item->AllValues.push_back(summaryResults_.GroupResult(*summary));
      item->AllLabels.push_back(HtmlEscape(labelText(*definition)));
    }
  }
  // Group-header graphs fed per run of the group they name.
  for (const auto& owner : report_.groups) {
    for (const auto& item : owner->header.graphfields) {
      const TGraphMasterItem* definition = Definition(*item);
      if (!definition || definition->graphgroup.empty()) continue;
      std::string table, field;
      SplitFirstDot(definition->graphgroup, table, field);
      const TWRGroup* named = report_.groups.Find(table, field);
      if (!named) continue;
      const TWRSummaryField* summary = findSummary(named->footer, named->header, *definition);
      if (!summary) continue;
      item->GroupValues.push_back(summaryResults_.GroupResult(*summary));
      item->GroupLabels.push_back(labelText(*definition));
    }
  }
}

// ---- Bands -------------------------------------------------------------------------

std::string TReportRun::PageSectionMarkup(TWRReportSection& section, int page) {
  // The section's address tells header from footer, so callers have to pass the report's own
  // members and not copies. A band that is switched off is left before its formulas are evaluated,
  // a suppressed one after that.
  const bool header = &section == &report_.pageheader;
  if (header ? !report_.showpageheader : !report_.showpagefooter) return {};
  if (!EvaluateFormulaItems(section, TSectionKind::PageBand)) {
    // The result is a string and empty is a normal outcome, so failure travels through failed_,
    // which stops the loops and is tested before the page is finished.
    failed_ = true;
    return {};
  }
  if (section.suppressgroup) return {};
  std::string items;
  RenderDataItems(section, TSectionKind::PageBand, items);
  AppendBandItems(section, TSectionKind::PageBand, kPageBandTotal, page, items);
  return PageBandMarkup(section.SectionName, items);
}

bool TReportRun::RenderReportBand(TWRReportSection& section, std::string_view id, int page,
                                  std::string& markup) {
  // A suppressed band succeeds with empty markup. On failure false is returned with status_ set,
  // and MainRun ends the run. Graphs and summaries are asked for with false, which selects the
  // values of the whole report instead of one run.
  markup.clear();
  if (section.suppressgroup) return true;
  if (!EvaluateFormulaItems(section, TSectionKind::ReportBand)) return false;
  std::string items;
  RenderDataItems(section, TSectionKind::ReportBand, items);
  AppendFormulas(section, TSectionKind::ReportBand, items);
  AppendLabels(section, items);
  AppendBoxes(section, items);
  AppendImages(section, items);
  AppendGraphs(section, false, items);
  AppendSpecials(section, TSectionKind::ReportBand, 0, page, items);
  AppendParameters(section, items);
  AppendSummaries(section, false, items);
  markup = ReportBandMarkup(id, items);
  return true;
}

// ---- Items ---------------------------------------------------------------------------

TValueColumn* TReportRun::GroupColumnFor(std::string_view table, std::string_view field) {
  // Gathers the summaries in group headers and footers that read this source and gives them one
  // shared column, so a value used by several is stored once per record. With an empty field,
  // table is a formula's name. When no summary matches, the result is nullptr and nothing is
  // stored.
  std::vector<const TWRSummaryField*> matching;
  TValueColumn* column = nullptr;
  for (const auto& group : report_.groups) {
    for (const TWRReportSection* section : {&group->header, &group->footer}) {
      for (const auto& summary : section->summaryfields) {
        const bool matches = field.empty()
                                 ? summary->name.empty() && SameText(summary->table, table)
                                 : !summary->name.empty() && SameText(summary->table, table) &&
                                       SameText(summary->name, field);
        if (!matches) continue;
        matching.push_back(summary.get());
        if (auto found = summaryColumns_.find(summary.get()); found != summaryColumns_.end())
          column = found->second;
      }
    }
  }
  if (matching.empty()) return nullptr;
  if (!column) {
    // The columns are held by unique_ptr, so the raw pointers in the plans and in summaryColumns_
    // stay good when the vector grows.
    valueColumns_.push_back(std::make_unique<TValueColumn>());
    column = valueColumns_.back().get();
    if (records_.Query()) column->Reserve(static_cast<size_t>(records_.Query()->RecordCount()));
  }
  for (const TWRSummaryField* summary : matching) summaryColumns_[summary] = column;
  return column;
}

bool TReportRun::Shadowed(const TWRSummaryField& summary) const {
  // True for a hidden summary that follows one of the same type and source in the report header or
  // footer; PlanFor then leaves it out, so the same values are not collected twice. The search
  // ends when it reaches the summary itself, so the first of several equals keeps collecting.
  if (!summary.suppress || summary.OwnerName.empty()) return false;
  // Formulas read the hidden summaries they own.
  for (const auto& formula : report_.formulas)
    if (SameText(formula->formulaname, summary.OwnerName)) return false;
  for (const TWRReportSection* section : {&report_.header, &report_.footer}) {
    for (const auto& earlier : section->summaryfields) {
      if (earlier.get() == &summary) return false;
      if (earlier->type == summary.type && SameText(earlier->table, summary.table) &&
          SameText(earlier->name, summary.name))
        return true;
    }
  }
  return false;
}

TReportRun::TSectionPlan& TReportRun::PlanFor(const TWRReportSection& section, TSectionKind kind) {
  // A plan is built once and found again by the section's address, so kind counts on the first
  // call only. That call must come after the query is open and the hidden items are in place, as
  // later additions would have no entry.
  auto found = plans_.find(&section);
  if (found != plans_.end()) return found->second;

  // What the items of this section feed. Group summaries get one value per
  // accepted record, from the body, in their source's value column; what
  // group bands would add behind the last record is never read. Page bands
  // feed nothing: their renders fall between records.
  std::vector<TWRSummaryField*> bodySummaries, bandSummaries;
  for (const auto& summary : report_.body.summaryfields) bodySummaries.push_back(summary.get());
  for (const TWRReportSection* band : {&report_.header, &report_.footer})
    for (const auto& summary : band->summaryfields)
      if (!Shadowed(*summary)) bandSummaries.push_back(summary.get());
  const bool feeds = kind != TSectionKind::PageBand;
  const bool body = kind == TSectionKind::Body;

  TSectionPlan plan;
  for (int i = 0; i < section.datafields.Count(); ++i) {
    const TWRDataField& item = *section.datafields.ItemAt(i);
    TDataPlan data;
    data.column = Column(item.table, item.name);
    // Two items on one field give the field's summaries one value, not two.
    bool repeated = false;
    for (int k = 0; k < i && !repeated; ++k) {
      const TWRDataField& earlier = *section.datafields.ItemAt(k);
      repeated = SameText(earlier.table, item.table) && SameText(earlier.name, item.name);
    }
    // targets are summaries with lists of their own, values is the column shared by group
    // summaries. Report band summaries and group columns are fed from the body alone, so rendering
    // a band at the end does not add its value a second time.
    if (feeds && !repeated && !item.name.empty() && data.column >= 0) {
      auto match = [&](TWRSummaryField* summary) {
        if (!summary->name.empty() && SameText(summary->table, item.table) &&
            SameText(summary->name, item.name))
          data.targets.push_back(summary);
      };
      for (TWRSummaryField* summary : bodySummaries) match(summary);
      if (body) {
        for (TWRSummaryField* summary : bandSummaries) match(summary);
        data.values = GroupColumnFor(item.table, item.name);
      }
    }
    plan.data.push_back(std::move(data));
  }
  for (int i = 0; i < section.formulafields.Count(); ++i) {
    const TWRFormulaField& item = *section.formulafields.ItemAt(i);
    TFormulaPlan formula;
    // An item whose formula is not defined has a negative index here; EvaluateFormulaItems and
    // AppendFormulas skip it, so it shows nothing.
    formula.formula = report_.formulas.IndexOfName(item.name);
    bool repeated = false;
    for (int k = 0; k < i && !repeated; ++k)
      repeated = SameText(section.formulafields.ItemAt(k)->name, item.name);
    if (body && !repeated && formula.formula >= 0) {
      formula.values = GroupColumnFor(item.name, {});
      // Report-wide summaries of a formula collect its body values too.
      for (TWRSummaryField* summary : bandSummaries)
        if (summary->name.empty() && SameText(summary->table, item.name))
          formula.targets.push_back(summary);
    }
    plan.formulas.push_back(std::move(formula));
  }
  return plans_.emplace(&section, std::move(plan)).first->second;
}

bool TReportRun::RenderDataItems(const TWRReportSection& section, TSectionKind kind,
                                 std::string& out) {
  // i has to advance with the items, since plan.data has one entry per item in the same order,
  // including those without a column. Summaries are fed before the suppress check and before
  // formatting, so they get the plain value of hidden items too.
  const TSectionPlan& plan = PlanFor(section, kind);
  bool produced = false;
  size_t i = 0;
  for (const auto& item : section.datafields) {
    const TDataPlan& data = plan.data[i++];
    if (data.column < 0) {
      if (!item->suppress) {
        AppendSpan(out, item->ItemName, NotFoundText(item->table, item->name));
        produced = true;
      }
      continue;
    }
    // A date is turned into display text in scratch_ and value then points there, so it must be
    // used before the next date overwrites it. Other types are read straight from the record
    // without a copy.
    std::string_view value;
    if (!IsDateType(records_.ColumnType(data.column))) {
      value = RawText(data.column);
    } else {
      DisplayText(data.column, scratch_);
      value = scratch_;
    }
    for (TWRSummaryField* summary : data.targets) summary->AllValues.emplace_back(value);
    if (data.values) data.values->Append(value);
    if (!item->suppress) {
      // An empty value does not count as produced, so under suppressempty a line whose shown
      // fields are all empty is dropped. The text for a missing column does count.
      produced = produced || !value.empty();
      if (item->displayformat.IsSet()) {
        AppendFormatted(out, item->ItemName, item->displayformat, value);
      } else {
        AppendEscapedSpan(out, item->ItemName, value);
      }
    }
  }
  return produced;
}

bool TReportRun::EvaluateFormulaItems(TWRReportSection& section, TSectionKind kind) {
  // Suppressed formulas are evaluated as well, because summaries may need them. The result stays
  // in item->Value until AppendFormulas writes it, so this has to run first for the same section.
  // status_ is tested and not the text, as an empty result is valid.
  const TSectionPlan& plan = PlanFor(section, kind);
  size_t i = 0;
  for (const auto& item : section.formulafields) {
    const TFormulaPlan& formula = plan.formulas[i++];
    if (formula.formula < 0) continue;
    const TFormulaMasterItem& definition = *report_.formulas.ItemAt(formula.formula);
    item->Value = EvaluateFormula(definition.formulaname, definition.formulatext, &section);
    if (!status_.ok()) return false;
    for (TWRSummaryField* summary : formula.targets) summary->AllValues.push_back(item->Value);
    if (formula.values) formula.values->Append(item->Value);
  }
  return true;
}

void TReportRun::AppendFormulas(const TWRReportSection& section, TSectionKind kind,
                                std::string& out) {
  const TSectionPlan& plan = PlanFor(section, kind);
  size_t i = 0;
  for (const auto& item : section.formulafields) {
    const TFormulaPlan& formula = plan.formulas[i++];
    if (formula.formula < 0 || item->suppress) continue;
    AppendFormatted(out, item->ItemName, item->displayformat, item->Value);
  }
}

void TReportRun::AppendBandItems(const TWRReportSection& section, TSectionKind kind, int total,
                                 int page, std::string& out) {
  AppendLabels(section, out);
  AppendBoxes(section, out);
  AppendImages(section, out);
  AppendSpecials(section, kind, total, page, out);
  AppendFormulas(section, kind, out);
  AppendParameters(section, out);
}

void TReportRun::AppendLabels(const TWRReportSection& section, std::string& out) {
  for (const auto& item : section.labelfields)
    if (!item->suppress) AppendEscapedSpan(out, item->ItemName, item->usertext);
}

void TReportRun::AppendBoxes(const TWRReportSection& section, std::string& out) {
  for (const auto& item : section.boxfields)
    if (!item->suppress) AppendBox(out, item->ItemName);
}

void TReportRun::AppendImages(const TWRReportSection& section, std::string& out) {
  if (section.imagefields.Count() == 0) return;
  const std::string& base = ImageBase();
  for (const auto& item : section.imagefields)
    if (!item->suppress) AppendImage(out, *item, base);
}

void TReportRun::AppendSpecials(const TWRReportSection& section, TSectionKind kind, int total,
                                int page, std::string& out) {
  for (const auto& item : section.specialfields) {
    if (item->suppress) continue;
    const std::string& type = item->type;
    // AppendSpecial puts the value in as markup. Text from the report file is therefore escaped
    // here, while the marks must go in as they are for FillMarks to recognise them.
    std::string value;
    if (SameText(type, "pageof") || SameText(type, "pageno")) {
      // The run decides the pages, so it writes their numbers itself.
      value = PageSpecialText(type, page);
    } else if (SameText(type, "date")) {
      value = DateToStr(Date());
    } else if (SameText(type, "time")) {
      value = TimeToStr(Now());
    } else if (SameText(type, "totalrecords")) {
      // A page band shows the report's count, filled in at the end.
      if (kind == TSectionKind::PageBand)
        value = kRecordCountMark;
      else
        value = std::to_string(kind == TSectionKind::ReportBand ? acceptedCount_ : 0);
    } else if (SameText(type, "total")) {
      // The caller decides this number: group sections pass the count of records in the run, the
      // report bands 0, and the body and page bands their constants.
      value = std::to_string(total);
    } else if (SameText(type, "runningtotal")) {
      // While records are read this is the number read so far, rejected ones included; during a
      // group pass it is the number of lines placed.
      value = std::to_string(runningCounter_);
    } else if (SameText(type, "criteria")) {
      value = HtmlEscape(report_.RecordCriteria);
    } else {
      // The word from the report file, kept from making markup of its own.
      value = HtmlEscape(type);
    }
    AppendSpecial(out, item->ItemName, {}, value);
  }
}

void TReportRun::AppendParameters(const TWRReportSection& section, std::string& out) {
  for (const auto& item : section.parameterfields) {
    if (item->suppress) continue;
    // An unknown name gives no parameter, and the item then shows a message with that name in
    // place of a value.
    const TParameterMasterItem* parameter =
        report_.parameters.ItemAt(report_.parameters.IndexOfName(item->name));
    if (parameter) {
      AppendFormatted(out, item->ItemName, item->displayformat, parameter->parametervalue);
    } else {
      AppendEscapedSpan(out, item->ItemName, "Parameter " + item->name + " not found");
    }
  }
}

void TReportRun::AppendSummaries(const TWRReportSection& section, bool groupValues,
                                 std::string& out) {
  for (const auto& item : section.summaryfields) {
    if (item->suppress) continue;
    // A group section asks for the result of the run at hand, a report band for that of the whole
    // report.
    const std::string result =
        groupValues ? summaryResults_.GroupResult(*item) : summaryResults_.ReportResult(*item);
    // Escaped like every shown value: a format's currency symbol is the
    // report author's text.
    AppendFormatted(out, item->ItemName, item->displayformat, result, SummaryDecimals(*item));
  }
}

int TReportRun::SummaryDecimals(const TWRSummaryField& summary) {
  // Under a format that gives no decimals, a sum, minimum or maximum of a
  // decimal column shows the column's scale (6,280.30, not 6,280.3).
  if (summary.name.empty() ||
      (summary.type != kSummarySum && summary.type != kSummaryMin && summary.type != kSummaryMax))
    return TDisplayFormat::kAsValue;
  // A column of scale 2 gives 2; scale 0 gives kAsValue. Summaries of a formula have no column and
  // have already returned.
  const int column = Column(summary.table, summary.name);
  const int decimals = records_.ColumnDecimals(column);
  return decimals > 0 ? decimals : TDisplayFormat::kAsValue;
}

void TReportRun::AppendFormatted(std::string& out, std::string_view id,
                                 const TDisplayFormat& format, std::string_view value,
                                 int defaultDecimals) {
  // Without a format a value shows as it always has.
  if (!format.IsSet()) {
    AppendEscapedSpan(out, id, value);
    return;
  }
  bool negative = false;
  // FormatDisplayValue reports through negative whether the value was below zero; the red class is
  // added when the format asks for it as well.
  const std::string shown = FormatDisplayValue(format, value, defaultDecimals, &negative);
  AppendEscapedSpan(out, id, shown, negative && format.negativeRed);
}

void TReportRun::AppendGraphs(const TWRReportSection& section, bool runValues, std::string& out) {
  for (const auto& item : section.graphfields) {
    if (item->suppress) continue;
    const TGraphMasterItem* definition = Definition(*item);
    if (!definition) continue;
    const std::vector<std::string>& values = runValues ? item->GroupValues : item->AllValues;
    const std::vector<std::string>& labels = runValues ? item->GroupLabels : item->AllLabels;
    if (values.empty()) continue;
    // The counter goes up with each picture drawn, so a graph repeated in several group runs gets
    // a new name each time, such as "g_0" and then "g_1". When drawing fails, the next picture
    // uses the same number.
    const std::string pictureName = item->ItemName + "_" + std::to_string(pictureCounter_);
    // A picture that cannot be drawn or written leaves the graph out; the
    // report goes on.
    if (!DrawGraph(*definition, *item, values, labels, pictureName,
                   TrailingBackslash(sessionFolder_)))
      continue;
    AppendGraph(out, item->ItemName, PictureFolder(), pictureName, definition->graphname,
                item->height, item->width, runValues);
    ++pictureCounter_;
  }
}

const TGraphMasterItem* TReportRun::Definition(const TWRGraphField& item) const {
  // An item whose name matches no definition gives nullptr, and the callers pass over such a
  // graph.
  return report_.graphs.ItemAt(report_.graphs.IndexOfName(item.name));
}

const std::string& TReportRun::ImageBase() const { return pdf_ ? pdfImageBase_ : imageUrlPrefix_; }

std::string TReportRun::PictureFolder() const {
  if (pdf_) return pdfPictureBase_;
  // The URL the server serves the session folder's pictures under names the
  // folder, never the session id.
  std::string folder = sessionFolder_;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // With the session folder "/var/tmp/s1/" the trailing slash is cut first, so ExtractFileName
  // finds "s1" and the result is "sessions/s1/".
  return "sessions/" + ExtractFileName(folder) + "/";
}

}  // namespace orv
