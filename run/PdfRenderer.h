// The external HTML-to-PDF renderer (the setting PrincePath, which must be a
// renderer allowed at start), and the document it is given.
#pragma once

#include <string>
#include <string_view>

#include "base/CancelFlag.h"
#include "base/Status.h"

namespace orv {

// The renderer's input made of a report's HTML: a document of its own, whose
// title the PDF takes as its Title. Start and end apart, for a caller that
// puts the HTML between them itself.
[[nodiscard]] std::string PdfDocument(std::string_view title, std::string_view html);
[[nodiscard]] std::string PdfDocumentStart(std::string_view title);
[[nodiscard]] std::string_view PdfDocumentEnd();

// Writes the HTML and stylesheet into fileName's folder under a name of this
// run's own (the base name, "-" and eight random characters, with ".HTML" and
// ".CSS"), runs the renderer on them without a shell, with the time limit of
// the settings, and deletes them again. The renderer writes the run's ".PDF",
// whose path pdfPath gets (the caller removes it once sent), and its log,
// which becomes "tempreport.log" in the same folder. A set cancel flag stops
// the renderer and removes its PDF (818). Errors: 900 when the renderer is
// not allowed, cannot be started (the input files then stay) or overran the
// time limit and was stopped; 910 when the input files cannot be written. A
// renderer that ran and failed still gives ok; the PDF is then missing and
// the log says why.
[[nodiscard]] TStatus RenderPdf(const std::string& fileName, const std::string& html,
                                const std::string& stylesheet, const TCancelFlag* cancel,
                                std::string& pdfPath);

}  // namespace orv
