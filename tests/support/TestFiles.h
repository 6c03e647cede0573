// Test helpers for files: whole-file reads, executable scripts standing in
// for the PDF renderer, and the pages of a PDF as text.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orv::test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteExecutable(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  ::chmod(path.c_str(), 0755);
}

// The text of a PDF, one entry per page; empty when pdftotext cannot read it.
inline std::vector<std::string> PdfPages(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  const std::string command = "pdftotext -layout '" + pdf + "' '" + txt + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::string> pages;
  std::stringstream all(ReadFile(txt));
  for (std::string page; std::getline(all, page, '\f');) pages.push_back(page);
  if (!pages.empty() && pages.back().find_first_not_of(" \r\n") == std::string::npos)
    pages.pop_back();
  std::filesystem::remove(txt);
  return pages;
}

inline bool WeasyPrintInstalled() {
  return std::system("weasyprint --version >/dev/null 2>&1") == 0;
}

}  // namespace orv::test
