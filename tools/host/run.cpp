// Running one sheet through the filter's four entry points.
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace xls::host {

StreamRun runStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                    const RecordSink& sink, long maxRecords) {
  StreamRun result;
  TextArena arena;
  XlsContext* ctx = xlsInit(stream, sheetOffset, &arena, services.table(), &textAlloc);
  if (ctx == nullptr) {
    result.orphanedTexts = arena.releaseAll();
    return result;
  }

  RunEnd end = RunEnd::endless;
  XlsOutRecord out;
  for (long n = 0; n < maxRecords; ++n) {
    // Cleared before each call: the library writes only the fields of the kind it produces, and
    // a pointer it leaves alone must not look like a block of the previous record.
    std::memset(&out, 0, sizeof out);
    if (xlsProcess(ctx, &out) != 0) {
      end = RunEnd::finished;
      break;
    }
    ++result.records;
    Record r;
    r.kind = out.kind;
    r.payload = out.payload;
    if (out.kind == kindCell) {
      XlsCellRecord& cell = out.payload.cell;
      if (cell.text != nullptr) {
        r.text = std::string(cell.text);
        arena.release(cell.text);
      }
      if (cell.shadingHandle != nullptr) {
        r.shading = *static_cast<const XlsShading*>(cell.shadingHandle);
        arena.release(cell.shadingHandle);
      }
      r.payload.cell.text = nullptr;
      r.payload.cell.shadingHandle = nullptr;
    } else if (out.kind == kindObject) {
      XlsObjectRecord& object = out.payload.object;
      if (object.text != nullptr) {
        r.text = std::string(object.text);
        std::free(object.text);  // from the services' memAlloc, which is malloc
      }
      r.payload.object.text = nullptr;
    }
    if (!sink(r)) {
      end = RunEnd::stopped;
      break;
    }
  }
  xlsTheEnd(ctx);
  result.end = end;
  result.orphanedTexts = arena.releaseAll();
  return result;
}

}  // namespace xls::host
