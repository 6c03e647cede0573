// The PDF output: the one place a report becomes a PDF, drawn by the
// built-in writer (engine/PdfPageWriter) or, when the settings name a
// renderer program, by the external renderer (PdfRenderer).
#pragma once

#include "run/RunService.h"

namespace orv {

class TPrintEngine;

// Runs the report on engine (set up for the run: its folder, cancel flag,
// progress) and makes the PDF in order.folder. On success result.file is the
// PDF and the counts are set; otherwise result.status says why (818 when
// cancelled, 900 when the renderer program may not run or made no PDF). A
// failed or cancelled PDF leaves no file.
void MakePdf(TPrintEngine& engine, TWrenReport& report, const TRunOrder& order, TRunResult& result);

}  // namespace orv
