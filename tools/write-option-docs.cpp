// Writes the documents that the package makes from the program's option
// table (web/ProgramOptions), as this build's program would read them:
//
//   write-option-docs conffile                the configuration file
//   write-option-docs manual TEMPLATE DATE    the manual page from its template
//
// to standard output. Exit status 0, or 2 with the usage.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "web/ProgramOptions.h"

int main(int argc, char** argv) {
  using namespace orv;
  const std::string command = argc > 1 ? argv[1] : "";
  const std::string programFolder = ProgramFolder();
  if (command == "conffile" && argc == 2) {
    std::cout << ConfigurationFileText(ProgramOptionValues(kServerCommand, programFolder));
    return std::cout ? 0 : 1;
  }
  if (command == "manual" && argc == 4) {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream pageTemplate;
    if (!in || !(pageTemplate << in.rdbuf())) {
      std::cerr << "write-option-docs: cannot read " << argv[2] << "\n";
      return 1;
    }
    std::cout << ManualPageText(pageTemplate.str(), argv[3], programFolder);
    return std::cout ? 0 : 1;
  }
  std::cerr << "Usage: write-option-docs conffile\n"
               "       write-option-docs manual TEMPLATE DATE\n";
  return 2;
}
