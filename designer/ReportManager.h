// TReportManager: the designer controller of one request. It owns the report
// model of the working copy (or of the report being run), applies the posted
// designer fields to it, runs the report engine on it and hands a finished
// report to the PDF renderer. Its member definitions are spread over files
// named for what they hold: ReportManager.cpp (loading, applying, running,
// parameter values) and PdfRenderer.cpp (RenderPdf).
//
// Contract: created by the page controller for one request and destroyed at
// its end; used by the request's thread only. The page controller must
// outlive the manager: the manager reads request fields and writes the error
// slot through it. Failures are values: operations return false and leave the
// reason in the page controller's error slot unless stated otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/WrenReport.h"

namespace orv {

class TReportProcessor;

class TReportManager {
 public:
  // Create: an empty report, the database list copied from the page
  // controller's store and the form URL of the request. sessionFolder ends in "/".
  TReportManager(TReportProcessor& processor, std::string sessionFolder);
  TReportManager(const TReportManager&) = delete;
  TReportManager& operator=(const TReportManager&) = delete;

  [[nodiscard]] TWrenReport& Report() { return report_; }
  [[nodiscard]] const std::string& SessionFolder() const { return sessionFolder_; }
  [[nodiscard]] const std::string& FormUrl() const { return formUrl_; }
  [[nodiscard]] const std::vector<std::string>& Databases() const { return databases_; }

  // Loads a report file into the model; on failure the reader's error code
  // and text become the page's error.
  [[nodiscard]] bool LoadWorkingCopy(const std::string& fileName);

  // Applies the posted designer fields to the model and saves the working
  // copy in sessionFolder when something changed or when forced. Creates the
  // session folder first; when it cannot be made nothing is applied or saved.
  void ApplyRequest(bool forceSave, const std::string& sessionFolder);

  // Runs the report engine on the model with the session folder as output
  // folder. On success keeps the record count, page count and elapsed ticks;
  // on failure gives the engine's error code (never 0) and text.
  [[nodiscard]] bool RunReport(std::string& html, std::string& stylesheet, std::string& errorText,
                               int& errorCode);
  [[nodiscard]] int RecordCount() const { return recordCount_; }
  [[nodiscard]] int PageCount() const { return pageCount_; }
  [[nodiscard]] std::int64_t ElapsedTicks() const { return elapsedTicks_; }
  [[nodiscard]] static std::int64_t TicksPerSecond();

  // Takes the parameter values posted by the parameters page ("parametersloaded",
  // "Param" + n). False when the page was not posted, or with error 811 to 815
  // (the entered text as detail) for a value of the wrong form; the values
  // taken before the wrong one stay taken.
  [[nodiscard]] bool LoadParameterValues();

  // Writes fileName's folder + base name + ".HTML" and ".CSS", runs the PDF
  // renderer (setting PrincePath) on them without a shell, with the time
  // limit of the settings, and deletes them again. The renderer writes the
  // base name + ".PDF" and "tempreport.log" in the same folder. False, with
  // the reason in the error slot, when the input files cannot be written, the
  // renderer cannot be started (the input files then stay) or it overran the
  // time limit and was stopped. A renderer that ran and failed still gives
  // true; the PDF is then missing and the log says why.
  [[nodiscard]] bool RenderPdf(const std::string& fileName, const std::string& html,
                               const std::string& stylesheet);

 private:
  TReportProcessor& processor_;
  TWrenReport report_;
  std::string formUrl_;
  std::string sessionFolder_;
  std::vector<std::string> databases_;
  int recordCount_ = 0;
  int pageCount_ = 0;
  std::int64_t elapsedTicks_ = 0;
};

}  // namespace orv
