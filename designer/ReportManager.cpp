#include "designer/ReportManager.h"

#include <filesystem>
#include <system_error>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SystemVars.h"
#include "engine/PrintEngine.h"
#include "model/ReportReader.h"
#include "model/ReportReferences.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// true, false (without regard to case) or any number.
bool ReadsAsBoolean(std::string_view text) {
  double number = 0;
  return SameText(Trim(text), "true") || SameText(Trim(text), "false") || TextToFloat(text, number);
}

// 0 when the text has the form the parameter type asks for, else the error.
int ParameterValueError(std::string_view type, std::string_view text) {
  TDateTime value = 0;
  double number = 0;
  if (SameText(type, "datetime")) return StrToDateTime(text, value) ? 0 : kErrDateTimeParameter;
  if (SameText(type, "time")) return StrToTime(text, value) ? 0 : kErrTimeParameter;
  if (SameText(type, "date")) return StrToDate(text, value) ? 0 : kErrDateParameter;
  if (SameText(type, "numeric")) return TextToFloat(text, number) ? 0 : kErrNumericParameter;
  if (SameText(type, "boolean")) return ReadsAsBoolean(text) ? 0 : kErrBooleanParameter;
  return 0;
}

}  // namespace

TReportManager::TReportManager(TPageContext& context, std::string sessionFolder)
    : context_(context),
      formUrl_(context.formUrl),
      sessionFolder_(std::move(sessionFolder)),
      databases_(context.DatabaseStore().databases) {}

TReportManager::~TReportManager() = default;

bool TReportManager::LoadWorkingCopy(const std::string& fileName) {
  if (report_.ReadFile(fileName)) return true;
  context_.SetError(report_.LastError);
  return false;
}

void TReportManager::ApplyRequest(bool forceSave, const std::string& sessionFolder) {
  if (sessionFolder.empty()) return;
  std::error_code ec;
  if (!fs::is_directory(sessionFolder, ec)) {
    // The session's own folder gets its owner file, so a later sign-in of the
    // same user finds it again.
    const TTableStore& store = context_.DatabaseStore();
    const std::string own = context_.homeFolder + "sessions/" + store.sessionId + "/";
    if (sessionFolder == own) {
      if (!CreateSessionFolder(context_.homeFolder, store.sessionId, store.user)) return;
    } else {
      fs::create_directories(sessionFolder, ec);
      if (!fs::is_directory(sessionFolder, ec)) return;
    }
  }
  // The tables page's commands join here with the tables page; the designer
  // actions run when nothing changed before them.
  bool changed = false;
  if (!changed) changed = ApplyDesignerActions();
  if (changed || forceSave) {
    if (!report_.WriteWorkingCopy(sessionFolder)) context_.SetError(report_.LastError);
  }
}

bool TReportManager::RunReport(std::string& html, std::string& stylesheet, TStatus& error) {
  html.clear();
  if (!RunReport(stylesheet, error)) return false;
  AppendReportHtml(html);
  return true;
}

bool TReportManager::RunReport(std::string& stylesheet, TStatus& error) {
  keptRun_.reset();
  stylesheet.clear();
  auto engine = std::make_unique<TPrintEngine>(context_.DatabaseStore(), sessionFolder_, report_);
  if (!engine->RunKeepingHtml(stylesheet) || engine->HtmlSize() == 0) {
    error = engine->Status();
    // A query the server refused leaves the engine without a code of its own.
    if (error.code == 0) {
      error.code = kErrUnknownEngine;
      if (error.detail.empty()) error.detail = "the report query could not be run";
    }
    return false;
  }
  recordCount_ = engine->RecordCount();
  pageCount_ = engine->PageCount();
  elapsedTicks_ = engine->ElapsedTicks();
  keptRun_ = std::move(engine);
  return true;
}

size_t TReportManager::ReportHtmlSize() const { return keptRun_ ? keptRun_->HtmlSize() : 0; }

void TReportManager::AppendReportHtml(std::string& out) {
  if (!keptRun_) return;
  // The engine goes with its text: whatever the run held is given back now.
  std::unique_ptr<TPrintEngine> run = std::move(keptRun_);
  run->AppendHtml(out);
}

bool TReportManager::LoadParameterValues() {
  if (context_.FieldValue("parametersloaded").empty()) return false;
  int n = 0;
  for (const auto& parameter : report_.parameters) {
    const int index = n++;
    if (!IsParameterUsed(report_, parameter->parametername)) continue;
    std::string entered = context_.FieldValue("Param" + std::to_string(index));
    if (entered.empty()) continue;
    if (int error = ParameterValueError(parameter->parametertype, entered); error != 0) {
      context_.SetError(error, entered);
      return false;
    }
    parameter->parametervalue = entered;
  }
  return true;
}

}  // namespace orv
