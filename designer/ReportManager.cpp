#include "designer/ReportManager.h"

#include <filesystem>
#include <system_error>

#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "base/SessionKeys.h"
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

// What a parameter type asks for: the error of a value of another form, and
// the form itself as the parameters page tells it. A type without an entry
// takes any text, the empty one too.
struct TParameterForm {
  const char* type;
  int error;
  const char* form;
  bool (*reads)(std::string_view text);
};

// Whether a text reads as a value of the kind that read takes it to.
template <class Value, bool (*Read)(std::string_view, Value&)>
bool ReadsAs(std::string_view text) {
  Value value{};
  return Read(text, value);
}

const TParameterForm kParameterForms[] = {
    {"datetime", kErrDateTimeParameter, "Enter a date and time as dd/mm/yyyy hh:mm",
     ReadsAs<TDateTime, StrToDateTime>},
    {"time", kErrTimeParameter, "Enter a time as hh:mm", ReadsAs<TDateTime, StrToTime>},
    {"date", kErrDateParameter, "Enter a date as dd/mm/yyyy", ReadsAs<TDateTime, StrToDate>},
    {"numeric", kErrNumericParameter, "Enter a number", ReadsAs<double, TextToFloat>},
    {"boolean", kErrBooleanParameter, "Choose true or false", ReadsAsBoolean},
};

const TParameterForm* ParameterFormOf(std::string_view type) {
  for (const TParameterForm& form : kParameterForms)
    if (SameText(type, form.type)) return &form;
  return nullptr;
}

// The parameter as the parameters page names it: its prompt without a
// closing colon, or its name when it has no prompt.
std::string ParameterCaption(const TParameterMasterItem& parameter) {
  std::string caption(Trim(parameter.parametertext));
  while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
  return caption.empty() ? parameter.parametername : caption;
}

}  // namespace

TReportManager::TReportManager(TPageContext& context, std::string sessionFolder)
    : context_(context),
      formUrl_(context.formUrl),
      sessionFolder_(std::move(sessionFolder)),
      databases_(context.DatabaseStore().databases) {}

bool TReportManager::LoadWorkingCopy(const std::string& fileName) {
  if (report_.ReadFile(fileName)) return true;
  context_.SetError(report_.LastError);
  return false;
}

bool TReportManager::EnsureFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  // The session's own folder gets its owner file, so a later sign-in of the
  // same user finds it again.
  const TTableStore& store = context_.DatabaseStore();
  if (folder == SessionFolderOf(context_.homeFolder, store.sessionId))
    return CreateSessionFolder(context_.homeFolder, store.sessionId, store.user);
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

void TReportManager::ApplyRequest(bool forceSave, const std::string& sessionFolder) {
  if (sessionFolder.empty() || !EnsureFolder(sessionFolder)) return;
  // A request without the session's change token (a reload, a typed address,
  // a page of another site) shows the designer as it is.
  if (context_.Request().changesRefused) return;
  bool changed = false;
  // The layout page's Save carries layout fields only: the tables page's
  // commands and boxes are not looked at.
  if (context_.FieldValue("savechanges") != "true") {
    const std::string command = context_.FieldValue("newfieldtype");
    for (const TTableCommand& entry : TableCommands()) {
      if (command == entry.name) {
        changed = (this->*entry.apply)();
        break;
      }
    }
    // The boxes posted with "loadlink" belong to the tables it just replaced.
    if (command != "loadlink" && ApplyTableBoxes()) changed = true;
  }
  if (!changed) changed = ApplyDesignerActions();
  // Only a change is written, so a request that changes nothing leaves the
  // file (and its time) as it was.
  if (changed || forceSave) {
    if (!report_.WriteWorkingCopy(sessionFolder)) context_.SetError(report_.LastError);
  }
}

bool TReportManager::RunReport(std::string& html, std::string& stylesheet, TStatus& error) {
  html.clear();
  stylesheet.clear();
  TPrintEngine engine(context_.DatabaseStore(), sessionFolder_, report_);
  engine.SetCancelFlag(cancel_);
  if (!engine.Run(html, stylesheet) || html.empty()) {
    error = engine.Status();
    // A query the server refused leaves the engine without a code of its own.
    if (error.code == 0) {
      error.code = kErrUnknownEngine;
      if (error.detail.empty()) error.detail = "the report query could not be run";
    }
    return false;
  }
  recordCount_ = engine.RecordCount();
  pageCount_ = engine.PageCount();
  elapsedTicks_ = engine.ElapsedTicks();
  return true;
}

bool TReportManager::LoadParameterValues() {
  if (context_.FieldValue("parametersloaded").empty()) return false;
  int n = 0;
  for (const auto& parameter : report_.parameters) {
    const int index = n++;
    if (!IsParameterUsed(report_, parameter->parametername)) continue;
    std::string entered = context_.FieldValue("Param" + std::to_string(index));
    const TParameterForm* form = ParameterFormOf(parameter->parametertype);
    if (Trim(entered).empty()) {
      // Nothing entered keeps the stored value. Without one, a value of a
      // kind would only break the formulas that use it: ask again.
      if (form && Trim(parameter->parametervalue).empty()) {
        context_.SetError(form->error, ParameterCaption(*parameter) + ": " + form->form);
        return false;
      }
      continue;
    }
    if (form && !form->reads(entered)) {
      context_.SetError(form->error, entered);
      return false;
    }
    parameter->parametervalue = entered;
  }
  return true;
}

}  // namespace orv
