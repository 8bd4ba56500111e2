// The texts of the status codes, and the recording of a refusal's reason.
#include "entry/status.h"

#include <array>
#include <string_view>

#include "biff/reader.h"

namespace {

// Keeps the reason a document is refused and turns status codes into printable text. A failing
// step calls xlsRefuse or xlsRefuseHere, which store the code and stream offset in the context,
// and xlsListSheets later copies them into the caller's status. The text table is indexed directly
// by code, so its row order is part of the lookup and is checked at compile time.
struct StatusText {
  XlsStatusCode code;
  // Must view a whole string literal: xlsStatusText hands out data() as a C string and so relies
  // on the literal's closing NUL.
  std::string_view text;
};

// One line each, in code order; the host prints them as they are.
constexpr StatusText kStatusTexts[] = {
    {xlsStatusOk, "no error"},
    {xlsStatusBadArgument, "a required argument is missing or invalid"},
    {xlsStatusUnsupportedOption, "an option this build of the library does not support"},
    {xlsStatusNoMemory, "not enough memory"},
    {xlsStatusStreamNotReady, "the input stream cannot be read (the host's prepare failed)"},
    {xlsStatusStreamReadFailed, "the input stream failed while it was read"},
    {xlsStatusStreamSeekFailed, "the input stream cannot move to the sheet"},
    {xlsStatusModuleNotLoaded, "the compound-file module cannot be loaded"},
    {xlsStatusModuleEntryMissing, "the compound-file module has no GetOLEInterface entry"},
    {xlsStatusUnsupportedPlatform,
     "unsupported platform: doubles are IEEE 754 in neither byte order"},
    {xlsStatusEmptyFile, "not a workbook: the file is empty"},
    {xlsStatusEmptyStream, "not a workbook: the workbook stream is empty"},
    {xlsStatusNotAWorkbook, "not a workbook: the file does not start with a BOF record"},
    {xlsStatusStreamNotAWorkbook,
     "not a workbook: the workbook stream does not start with a BOF record"},
    {xlsStatusZipArchive,
     "not a binary workbook: the file is a ZIP archive (an XML-based document?)"},
    {xlsStatusTextFile, "not a binary workbook: the file is text (HTML or XML?)"},
    {xlsStatusWorkspace, "not a workbook: a workspace file"},
    {xlsStatusGlobalsWithoutSheets, "not a workbook: workbook globals without sheets"},
    {xlsStatusEncrypted, "the workbook is encrypted (password-protected); it cannot be read"},
    {xlsStatusEncryptedXor,
     "the workbook is encrypted (password-protected, XOR obfuscation); it cannot be read"},
    {xlsStatusEncryptedRc4,
     "the workbook is encrypted (password-protected, RC4); it cannot be read"},
    {xlsStatusEncryptedCryptoApi,
     "the workbook is encrypted (password-protected, RC4 CryptoAPI); it cannot be read"},
    {xlsStatusEncryptedPackage,
     "the workbook is encrypted (a password-protected XML workbook package)"},
    {xlsStatusCompoundDamaged, "not a workbook: the compound document is damaged"},
    {xlsStatusNoWorkbookStream,
     "not a workbook: the compound document has no Book or Workbook stream"},
    {xlsStatusNoSheetAtOffset, "damaged workbook: no sheet starts at the offset given"},
    {xlsStatusOffsetPastEnd, "damaged workbook: the offset given lies past the end of the data"},
    {xlsStatusTruncatedRecord, "damaged workbook: the data ends inside a record"},
    {xlsStatusOversizedRecord,
     "damaged workbook: a record is longer than the reader's limit of 20476 bytes"},
    {xlsStatusBadSharedStrings, "damaged workbook: the shared string table cannot be read"},
    {xlsStatusDamagedTable, "damaged workbook: a record of the workbook tables cannot be read"},
    {xlsStatusUnsupportedGeneration,
     "unsupported workbook: the sheet's BOF names no generation from BIFF2 to BIFF8"},
    {xlsStatusNotAWorksheet,
     "the sheet is a chart, module or other sheet; only worksheets and macro sheets can be "
     "shown"},
    {xlsStatusGlobalsNotASheet, "the offset given names the workbook globals, not a sheet"},
    {xlsStatusEmptyWorksheet, "the worksheet is empty: it ends before any cell"},
    {xlsStatusNoSheets, "not a workbook: it lists no sheets"},
};

// Compares each row's code with its index, so xlsStatusBadArgument in row 1 must have the value 1.
// A swapped, skipped or repeated row makes this false and stops the build.
constexpr bool inCodeOrder() noexcept {
  for (size_t i = 0; i < std::size(kStatusTexts); ++i) {
    if (kStatusTexts[i].code != static_cast<XlsStatusCode>(i)) return false;
  }
  // The loop alone would accept a table whose last rows are absent; comparing the row count with
  // xlsStatusCount catches a new code added without a text.
  return std::size(kStatusTexts) == static_cast<size_t>(xlsStatusCount);
}
static_assert(inCodeOrder(), "one text per status code, in code order");

constexpr std::string_view kUnknownStatus = "unknown status";

}  // namespace

int32_t xlsRefuse(XlsContext* ctx, XlsStatusCode code, uint64_t offset) noexcept {
  // Code and offset are set together or not at all, so a later failure during unwinding cannot
  // pair its offset with the earlier code.
  if (ctx->statusCode == xlsStatusOk) {
    ctx->statusCode = code;
    ctx->statusOffset = offset;
  }
  // The result is 1 even when an earlier reason was kept, so callers can return this call directly
  // as their own failure.
  return 1;
}

// Call it before consuming the offending record, since the offset is the input position at the
// time of the call.
int32_t xlsRefuseHere(XlsContext* ctx, XlsStatusCode code) noexcept {
  return xlsRefuse(ctx, code, xlsInputPosition(ctx));
}

extern "C" const char* xlsStatusText(int32_t code) {
  // The negative test comes first because a negative code would index before the table. With N
  // rows, N - 1 is the last code with its own text and N gets the fallback.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kStatusTexts))) {
    return kUnknownStatus.data();
  }
  // The text has static storage, so it stays valid after the context is released and the caller
  // must not free it.
  return kStatusTexts[code].text.data();
}
