// Test helpers for files: whole-file reads, executable scripts standing in
// for the PDF renderer, and a PDF's pages as text, its words with their
// places and its document information.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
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

// A word of a PDF page and its box, in points from the page's top left corner.
struct TPdfWord {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// The words of a PDF with their boxes, one entry per page (pdftotext -bbox).
inline std::vector<std::vector<TPdfWord>> PdfWords(const std::string& pdf) {
  const std::string out = pdf + ".bbox";
  const std::string command = "pdftotext -bbox '" + pdf + "' '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::vector<std::vector<TPdfWord>> pages;
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
      "([^<]*)</word>");
  std::stringstream all(ReadFile(out));
  for (std::string line; std::getline(all, line);) {
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    std::smatch m;
    if (pages.empty() || !std::regex_search(line, m, word)) continue;
    pages.back().push_back(
        {m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  std::filesystem::remove(out);
  return pages;
}

// One line of pdfinfo's answer ("Title", "Pages", ...), its value trimmed;
// empty when there is none.
inline std::string PdfInfo(const std::string& pdf, const std::string& key) {
  const std::string out = pdf + ".info";
  const std::string command = "pdfinfo '" + pdf + "' > '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::stringstream all(ReadFile(out));
  std::filesystem::remove(out);
  for (std::string line; std::getline(all, line);) {
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    const size_t start = line.find_first_not_of(' ', key.size() + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return {};
}

inline bool WeasyPrintInstalled() {
  return std::system("weasyprint --version >/dev/null 2>&1") == 0;
}

}  // namespace orv::test
