// TPrintEngine: runs one report. It checks that the report can run, adds the
// hidden items that summaries, aggregate formulas and graphs need, builds and
// opens the query, walks the records with the record criteria, groups them,
// computes summaries, breaks pages, renders every section as report HTML and
// generates the report's stylesheet.
//
// Contract: one engine per run, used by one thread. The table store must be
// open on the report's database (TTableStore::OpenDatabase) and hold its
// dictionary (LoadDictionary). The report must outlive the engine; the run
// adds hidden items to it. Failures are values: Run returns false and leaves
// the engine error (code and detail; both may be empty when the query could
// not be opened) readable.
//
// The designer's structure view (StructureView, LayoutView) needs neither the
// connection nor the dictionary: it only reads the report and adds its rules
// to the engine's stylesheet (Stylesheet), which the layout page may preload
// with the designer stylesheet. Pictures are looked for in the images folder
// of the settings and linked under their image URL unless SetImageFolders
// names others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/CancelFlag.h"
#include "base/Status.h"

namespace orv {

class TCSSFile;
class TPageSink;
class TTableStore;
class TWrenReport;
class TWRReportSection;

class TPrintEngine {
 public:
  TPrintEngine(TTableStore& store, std::string sessionFolder, TWrenReport& report);
  ~TPrintEngine();
  TPrintEngine(const TPrintEngine&) = delete;
  TPrintEngine& operator=(const TPrintEngine&) = delete;

  // Runs the report. True with a non-empty HTML text; then PageCount,
  // ElapsedTicks and RecordCount are readable. A page beyond the setting
  // MaxPageBytes stops the run with error 821, a report beyond the bounds of
  // tables and links is not run (820).
  [[nodiscard]] bool Run(std::string& html, std::string& stylesheet);
  // The same run keeping the HTML in the engine: the caller writes what
  // stands before it in its page, then AppendHtml adds it there, so a large
  // report's text is copied once and never held twice.
  [[nodiscard]] bool RunKeepingHtml(std::string& stylesheet);
  // The same run written to sink: the stylesheet, then the HTML, as it is
  // made where the page allows it (see TReportRun::RunInto), else at the end.
  // Streamed tells whether part of it went out before a failure.
  [[nodiscard]] bool RunInto(TPageSink& sink);
  [[nodiscard]] bool Streamed() const;
  // The size of the kept HTML; 0 after AppendHtml or a failed run.
  [[nodiscard]] size_t HtmlSize() const;
  void AppendHtml(std::string& out);
  // Stops a run in progress when set (error 818); see TReportRun.
  void SetCancelFlag(const TCancelFlag* flag);
  // Told the records read every kCancelCheckInterval records; see TReportRun.
  void SetProgress(std::function<void(long long records)> progress);

  [[nodiscard]] int PageCount() const;
  // Ticks of the high-resolution counter between start and end of the main run.
  [[nodiscard]] std::int64_t ElapsedTicks() const;
  [[nodiscard]] static std::int64_t TicksPerSecond() { return 1000000000; }
  [[nodiscard]] int RecordCount() const;

  [[nodiscard]] const TStatus& Status() const;
  [[nodiscard]] int ErrorCode() const;
  [[nodiscard]] const std::string& ErrorDetail() const;
  void SetError(int code, std::string detail);

  // The structure view of one section of the engine's report (see
  // engine/StructureView.h); its rules go to Stylesheet().
  [[nodiscard]] std::string StructureView(const TWRReportSection& section,
                                          std::string_view printableWidth);
  // Every section of the report in the layout page's order, at the report's
  // band width.
  [[nodiscard]] std::string LayoutView();
  // The stylesheet the structure view adds to; starts empty.
  [[nodiscard]] TCSSFile& Stylesheet();
  // imagesFolder is where pictures are looked for, imageUrl their URL folder.
  void SetImageFolders(std::string imagesFolder, std::string imageUrl);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv
