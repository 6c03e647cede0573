#include "engine/PrintEngine.h"

#include <exception>

#include "engine/ReportRun.h"

namespace orv {

struct TPrintEngine::Impl {
  Impl(TTableStore& store, std::string sessionFolder, TWrenReport& report)
      : run(store, std::move(sessionFolder), report) {}
  TReportRun run;
};

TPrintEngine::TPrintEngine(TTableStore& store, std::string sessionFolder, TWrenReport& report)
    : impl_(std::make_unique<Impl>(store, std::move(sessionFolder), report)) {}

TPrintEngine::~TPrintEngine() = default;

bool TPrintEngine::Run(std::string& html, std::string& stylesheet) {
  try {
    return impl_->run.Run(html, stylesheet);
  } catch (const std::exception& e) {
    // Nothing escapes the engine: a fault (out of memory, most likely)
    // ends the run without result.
    html.clear();
    stylesheet.clear();
    impl_->run.SetError(0, e.what());
    return false;
  } catch (...) {
    html.clear();
    stylesheet.clear();
    return false;
  }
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

}  // namespace orv
