/*
 * Wraps one report run so that faults inside it come back as engine errors instead of exceptions.
 * The work is done by the TReportRun held in Impl; the three run methods add the catch blocks, and
 * the accessors pass straight through to it, so result, counts and error are read from one place.
 * Run is RunKeepingHtml followed by AppendHtml, while RunInto hands the sink to the run. Beside
 * this, Impl keeps a stylesheet and picture folders that only the structure view uses, and these
 * work without any run having taken place.
 */
#include "engine/PrintEngine.h"

#include <exception>
#include <string>

#include "base/ErrorCodes.h"
#include "base/Settings.h"
#include "engine/ReportRun.h"
#include "engine/ReportStylesheet.h"
#include "engine/StructureView.h"

namespace orv {

struct TPrintEngine::Impl {
  Impl(TTableStore& store, std::string sessionFolder, TWrenReport& report)
      : run(store, std::move(sessionFolder), report), report(report) {
    // The settings are read once, here; later changes to them do not reach this engine, only
    // SetImageFolders does.
    const TProgramSettings settings = CurrentSettings();
    imagesFolder = settings.imagesFolder;
    imageUrl = settings.imageUrlPrefix;
  }
  // Made anew for each call, so it picks up folders that SetImageFolders changed since the last
  // one.
  [[nodiscard]] TStructureView View() { return {report, viewCss, imagesFolder, imageUrl}; }

  TReportRun run;
  TWrenReport& report;
  // The structure view's stylesheet and picture folders.
  TCSSFile viewCss;
  std::string imagesFolder;
  std::string imageUrl;
};

namespace {

// What a fault that ended a run says; an exception without text still names
// itself.
std::string FaultDetail(const char* what) {
  // Null and empty text both give "the run stopped on a fault: an unknown exception".
  return std::string("the run stopped on a fault: ") +
         (what && *what ? what : "an unknown exception");
}

}  // namespace

TPrintEngine::TPrintEngine(TTableStore& store, std::string sessionFolder, TWrenReport& report)
    : impl_(std::make_unique<Impl>(store, std::move(sessionFolder), report)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
TPrintEngine::~TPrintEngine() = default;

bool TPrintEngine::Run(std::string& html, std::string& stylesheet) {
  // Cleared before the run, so a run that fails leaves no text of an earlier one.
  html.clear();
  if (!RunKeepingHtml(stylesheet)) return false;
  try {
    AppendHtml(html);
    return true;
  } catch (const std::exception& e) {
    // The append may have stopped halfway, and a stylesheet without its HTML is no result, so both
    // go.
    html.clear();
    stylesheet.clear();
    impl_->run.DiscardHtml();
    impl_->run.SetError(kErrUnknownEngine, FaultDetail(e.what()));
    return false;
  }
}

bool TPrintEngine::RunKeepingHtml(std::string& stylesheet) {
  try {
    return impl_->run.RunKeepingHtml(stylesheet);
  } catch (const std::exception& e) {
    // Nothing escapes the engine: a fault (out of memory, most likely)
    // ends the run without result, and says so with the engine's code.
    stylesheet.clear();
    impl_->run.DiscardHtml();
    impl_->run.SetError(kErrUnknownEngine, FaultDetail(e.what()));
    return false;
  } catch (...) {
    stylesheet.clear();
    impl_->run.DiscardHtml();
    impl_->run.SetError(kErrUnknownEngine, FaultDetail(nullptr));
    return false;
  }
}

bool TPrintEngine::RunInto(TPageSink& sink) {
  try {
    return impl_->run.RunInto(sink);
  } catch (const std::exception& e) {
    // Only HTML still kept in the run can be dropped; what the sink already received stays there,
    // which is what Streamed tells the caller.
    impl_->run.DiscardHtml();
    impl_->run.SetError(kErrUnknownEngine, FaultDetail(e.what()));
    return false;
  } catch (...) {
    impl_->run.DiscardHtml();
    impl_->run.SetError(kErrUnknownEngine, FaultDetail(nullptr));
    return false;
  }
}

bool TPrintEngine::Streamed() const { return impl_->run.Streamed(); }

size_t TPrintEngine::HtmlSize() const { return impl_->run.HtmlSize(); }

void TPrintEngine::AppendHtml(std::string& out) { impl_->run.AppendHtml(out); }

void TPrintEngine::SetCancelFlag(const TCancelFlag* flag) { impl_->run.SetCancelFlag(flag); }

void TPrintEngine::SetProgress(std::function<void(long long records)> progress) {
  impl_->run.SetProgress(std::move(progress));
}

int TPrintEngine::PageCount() const { return impl_->run.PageCount(); }

std::int64_t TPrintEngine::ElapsedTicks() const { return impl_->run.ElapsedTicks(); }

int TPrintEngine::RecordCount() const { return impl_->run.RecordCount(); }

const TStatus& TPrintEngine::Status() const { return impl_->run.Status(); }

int TPrintEngine::ErrorCode() const { return impl_->run.ErrorCode(); }

const std::string& TPrintEngine::ErrorDetail() const { return impl_->run.ErrorDetail(); }

void TPrintEngine::SetError(int code, std::string detail) {
  impl_->run.SetError(code, std::move(detail));
}

std::string TPrintEngine::StructureView(const TWRReportSection& section,
                                        std::string_view printableWidth) {
  return impl_->View().Section(section, printableWidth);
}

std::string TPrintEngine::LayoutView() { return impl_->View().Layout(); }

TCSSFile& TPrintEngine::Stylesheet() { return impl_->viewCss; }

// Both values are replaced together, and an empty one does not fall back to the settings.
void TPrintEngine::SetImageFolders(std::string imagesFolder, std::string imageUrl) {
  impl_->imagesFolder = std::move(imagesFolder);
  impl_->imageUrl = std::move(imageUrl);
}

}  // namespace orv
