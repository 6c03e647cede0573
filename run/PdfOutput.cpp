/*
 * Runs a report, wraps the HTML the engine kept into one document and has RenderPdf make the PDF.
 * Each step that fails leaves its reason in result.status and ends the run; result.file is set
 * only at the very end. The counts are taken before rendering, so they stay even when that fails.
 */
#include "run/PdfOutput.h"

#include <filesystem>
#include <system_error>

#include "base/AtomicFile.h"
#include "base/ErrorCodes.h"
#include "base/FastStringFuncs.h"
#include "base/FileNames.h"
#include "engine/PrintEngine.h"
#include "model/WrenReport.h"
#include "run/PdfRenderer.h"

namespace orv {

void MakePdf(TPrintEngine& engine, TWrenReport& report, const TRunOrder& order,
             TRunResult& result) {
  if (!engine.RunKeepingHtml(result.stylesheet) || engine.HtmlSize() == 0) {
    result.status = engine.Status();
    if (result.status.ok()) result.status = {kErrUnknownEngine, "the report made no page"};
    return;
  }
  result.records = engine.RecordCount();
  result.pages = engine.PageCount();
  result.elapsedTicks = engine.ElapsedTicks();
  // A title of blanks counts as none: "  " with a report named " Sales " gives "Sales", and
  // "Report" when that is blank too.
  const std::string title = !Trim(order.title).empty()   ? order.title
                            : !Trim(report.name).empty() ? std::string(Trim(report.name))
                                                         : std::string("Report");
  // The renderer's input in one piece, the report's text copied once into it.
  std::string document = PdfDocumentStart(title);
  document.reserve(document.size() + engine.HtmlSize() + PdfDocumentEnd().size());
  engine.AppendHtml(document);
  document += PdfDocumentEnd();
  std::string pdf;
  result.status =
      RenderPdf(order.folder + "TempReport", document, result.stylesheet, order.cancel, pdf);
  if (!result.status.ok()) return;
  if (order.cancel && order.cancel->Cancelled()) {
    std::error_code ec;
    std::filesystem::remove(pdf, ec);
    result.status = {kErrRunCancelled, {}};
    return;
  }
  // RenderPdf also reports success when the renderer exits with an error status, so the file
  // itself has to prove that a PDF was made.
  if (!IsRegularFile(pdf)) {
    // The renderer ran but made nothing: its own log tells why.
    std::string log;
    static_cast<void>(ReadWholeFile(order.folder + "tempreport.log", log));
    // Its start says what went wrong; the rest stays in the file.
    if (log.size() > 1000) log.resize(1000);
    result.status = {kErrUnknownApplication,
                     "The PDF renderer made no PDF; see tempreport.log" +
                         (Trim(log).empty() ? std::string() : ": " + std::string(Trim(log)))};
    return;
  }
  result.file = pdf;
}

}  // namespace orv
