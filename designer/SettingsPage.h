// TSettingsPage: the report settings page (the program toolbar's Report
// Settings): the report's own properties (database, author, grid, comments,
// flags, paper and output), and what its save applies.
//
// Contract: made by the designer controller for one request, on the
// request's page context, the report model and the user's databases, which
// outlive it.
#pragma once

#include <string>
#include <vector>

namespace orv {

class TPageContext;
class TWrenReport;

class TSettingsPage {
 public:
  TSettingsPage(TPageContext& context, TWrenReport& report,
                const std::vector<std::string>& databases);

  // The page: the designer stylesheet and the page body.
  void Build(std::string& stylesheet, std::string& body);

  // The posted settings fields applied to the report. Who is not the author
  // may neither rename the author nor publish; a value that would not fit the
  // report file is left out.
  void ApplySettings();

 private:
  TPageContext& context_;
  TWrenReport& report_;
  const std::vector<std::string>& databases_;
};

}  // namespace orv
