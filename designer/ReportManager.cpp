#include "designer/ReportManager.h"

#include <filesystem>
#include <system_error>

#include "model/ReportReader.h"
#include "model/ReportReferences.h"
#include "pages/ReportProcessor.h"
#include "web/FastStringFuncs.h"
#include "web/FileNames.h"
#include "web/SystemVars.h"

#include "engine/PrintEngine.h"

namespace fs = std::filesystem;

namespace orv {

namespace {

// Error codes of the parameter checks.
constexpr int kErrDateTimeParameter = 811;
constexpr int kErrTimeParameter = 812;
constexpr int kErrDateParameter = 813;
constexpr int kErrNumericParameter = 814;
constexpr int kErrBooleanParameter = 815;
constexpr int kErrUnknownEngine = 800;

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

TReportManager::TReportManager(TReportProcessor& processor, std::string sessionFolder)
    : processor_(processor),
      formUrl_(processor.formUrl),
      sessionFolder_(std::move(sessionFolder)),
      databases_(processor.DatabaseStore().databases) {}

std::int64_t TReportManager::TicksPerSecond() { return 1000000000; }

bool TReportManager::LoadWorkingCopy(const std::string& fileName) {
  if (report_.ReadFile(fileName)) return true;
  processor_.SetError(report_.LastErrorCode, report_.LastErrorText);
  return false;
}

void TReportManager::ApplyRequest(bool forceSave, const std::string& sessionFolder) {
  if (sessionFolder.empty()) return;
  std::error_code ec;
  if (!fs::is_directory(sessionFolder, ec)) {
    // The session's own folder gets its owner file, so a later sign-in of the
    // same user finds it again.
    const TTableStore& store = processor_.DatabaseStore();
    const std::string own = processor_.homeFolder + "sessions/" + store.sessionId + "/";
    if (sessionFolder == own) {
      if (!CreateSessionFolder(processor_.homeFolder, store.sessionId, store.user)) return;
    } else {
      fs::create_directories(sessionFolder, ec);
      if (!fs::is_directory(sessionFolder, ec)) return;
    }
  }
  // The designer's commands and layout edits join here with the designer
  // pages; a run or preview request carries none of them.
  const bool changed = false;
  if (changed || forceSave) {
    if (!report_.WriteWorkingCopy(sessionFolder))
      processor_.SetError(report_.LastErrorCode, report_.LastErrorText);
  }
}

bool TReportManager::RunReport(std::string& html, std::string& stylesheet, std::string& errorText,
                               int& errorCode) {
  html.clear();
  stylesheet.clear();
  TPrintEngine engine(processor_.DatabaseStore(), sessionFolder_, report_);
  if (!engine.Run(html, stylesheet) || html.empty()) {
    errorCode = engine.ErrorCode();
    errorText = engine.ErrorDetail();
    // A query the server refused leaves the engine without a code of its own.
    if (errorCode == 0) {
      errorCode = kErrUnknownEngine;
      if (errorText.empty()) errorText = "the report query could not be run";
    }
    return false;
  }
  recordCount_ = engine.RecordCount();
  pageCount_ = engine.PageCount();
  elapsedTicks_ = engine.ElapsedTicks();
  return true;
}

bool TReportManager::LoadParameterValues() {
  if (processor_.FieldValue("parametersloaded").empty()) return false;
  int n = 0;
  for (const auto& parameter : report_.parameters) {
    const int index = n++;
    if (!IsParameterUsed(report_, parameter->parametername)) continue;
    std::string entered = processor_.FieldValue("Param" + std::to_string(index));
    if (entered.empty()) continue;
    if (int error = ParameterValueError(parameter->parametertype, entered); error != 0) {
      processor_.SetError(error, entered);
      return false;
    }
    parameter->parametervalue = entered;
  }
  return true;
}

}  // namespace orv
