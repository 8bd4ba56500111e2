// Batch conversion: every sheet of every workbook found in files and folders, written to an
// output folder on several threads.
#pragma once

#include <string>
#include <vector>

#include "render.h"

namespace xlsview {

struct BatchOptions {
  std::vector<std::string> inputs;  // files and folders (searched recursively)
  std::string outDir;
  Format format = Format::csv;
  bool force = false;        // overwrite existing outputs
  unsigned jobs = 0;         // threads; 0: one per core
  bool progress = false;     // draw a progress bar on stderr (the caller checks for a terminal)
  bool asDisplayed = false;  // as RenderOptions
  bool isoDates = false;
  bool blanks = false;
};

// Exit code: 0 when every workbook and sheet was converted, 3 when the output folder cannot
// be made, 7 when some inputs or sheets were refused (each is named on stderr, the summary on
// standard output counts them by reason).
int runBatch(const BatchOptions& options);

}  // namespace xlsview
