// The built-in PDF writer: draws laid-out pages (TLaidOutPage) straight into
// a PDF file with cairo's PDF surface, text laid out by Pango (shaped,
// kerned, faces found through fontconfig and embedded as subsets).
//
// Contract:
// - TPdfPageWriter: Open, then DrawPage once per page in order, then Close.
//   Each page goes to the file as it is drawn; only the pictures in use and
//   the fonts' subsets are kept until Close. One object per document, used
//   by one thread.
// - A report font is drawn in the face the preview's stylesheet shows it in
//   where the machine lacks it (kReportFontFaces).
// - Pictures: JPEG files are passed into the PDF as they are, PNG files
//   drawn from their pixels; a picture that cannot be read is left out.
// - Failures are values (TStatus); WriteReportPdf removes its file on any
//   failure and when cancelled (error 818), so no half-made PDF is left.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/CancelFlag.h"
#include "base/Status.h"
#include "engine/LaidOutPage.h"

namespace orv {

struct TPdfDocumentInfo {
  std::string title;
  std::string author;
};

class TPdfPageWriter {
 public:
  TPdfPageWriter();
  ~TPdfPageWriter();
  TPdfPageWriter(const TPdfPageWriter&) = delete;
  TPdfPageWriter& operator=(const TPdfPageWriter&) = delete;

  [[nodiscard]] TStatus Open(const std::string& path, const TPaperBox& paper,
                             const TPdfDocumentInfo& info);
  [[nodiscard]] TStatus DrawPage(const TLaidOutPage& page);
  // Writes the file's end; the file is complete only after this.
  [[nodiscard]] TStatus Close();
  [[nodiscard]] int PagesWritten() const { return pages_; }

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  int pages_ = 0;
};

struct TReportPdfOptions {
  std::string path;
  TPdfDocumentInfo info;
  std::string imagesFolder;   // the report's pictures, ends in "/"
  std::string pictureFolder;  // the run's chart pictures, ends in "/"
  const TCancelFlag* cancel = nullptr;
  // Called after each page written with the number of pages so far.
  std::function<void(int)> progress;
};

// The run's HTML (made with the report's output set to PDF) as a PDF file,
// page element by page element.
[[nodiscard]] TStatus WriteReportPdf(const TWrenReport& report, std::string_view html,
                                     const TReportPdfOptions& options);

}  // namespace orv
