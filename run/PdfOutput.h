// The PDF output: the one place a report becomes a PDF. Today the engine's
// HTML goes to the external renderer (PdfRenderer); a writer of our own
// takes its place here and nowhere else.
#pragma once

#include "run/RunService.h"

namespace orv {

class TPrintEngine;

// Runs the report on engine (set up for the run: its folder, cancel flag,
// progress) and makes the PDF in order.folder. On success result.file is the
// PDF and the counts are set; otherwise result.status says why (818 when
// cancelled, 900 when no renderer may run or none made a PDF).
void MakePdf(TPrintEngine& engine, TWrenReport& report, const TRunOrder& order, TRunResult& result);

}  // namespace orv
