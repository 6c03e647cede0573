// TReportProcessor: the page controller of one request. The dispatcher tests
// the request fields in a fixed order and calls the page or step that answers.
// Its member definitions are spread over files named for what they hold:
// ReportProcessor.cpp (dispatcher), ProgramSettingsPages.cpp, DatabasePages.cpp.
#pragma once

#include <string>

#include "pages/ReportHTML.h"

namespace orv {

constexpr const char* kWorkingCopyName = "TempReport.xml";

class TReportProcessor : public THTMLWrapper {
 public:
  TReportProcessor(TWebRequest& request, TWebResponse& response);

  // The dispatcher: chooses and builds the answer of the request.
  void Dispatch();

  std::string outcomeMessage;
  std::string sessionFolder;  // home + "sessions/" + id + "/"; empty without a valid id

  // Program settings pages and log viewer.
  void ShowProgramSettings(const std::string& tab);
  [[nodiscard]] std::string ApplicationTab() const;
  [[nodiscard]] std::string AdminTab() const;
  [[nodiscard]] std::string ReportDefaultsTab() const;
  [[nodiscard]] std::string FontsTab() const;
  void ShowLogViewer();

  // Database pages.
  void ShowDatabaseSettings();
  void ShowManageDatabase();

  // A page that a later stage of the system builds: names the page and the
  // dispatch row that chose it.
  void ShowPlaceholder(const std::string& page, int row);

  [[nodiscard]] bool EditingActive() const { return editing_; }
  [[nodiscard]] const std::string& ChosenDatabase() const { return database_; }

 private:
  [[nodiscard]] std::string WorkingCopy() const { return sessionFolder + kWorkingCopyName; }
  [[nodiscard]] bool WorkingCopyExists() const;
  // Chooses the report's database; false when the request ends without a page.
  [[nodiscard]] bool ChooseDatabase(const std::string& previewType,
                                    const std::string& reportOption);

  bool editing_ = false;
  std::string database_;
};

// The page controller's entry: creates a TReportProcessor for the request,
// runs the dispatcher and destroys the controller.
void ProcessRequest(TWebRequest& request, TWebResponse& response);

}  // namespace orv
