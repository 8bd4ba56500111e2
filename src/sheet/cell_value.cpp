// xlsCellValue: the value behind the last cell record, from what its handler kept.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "entry/context.h"
#include "format/format.h"
#include "numfmt/numfmt.h"
#include "sheet/emission.h"

namespace {

enum : int32_t { kFilled = 0, kNoCell = 1, kBadArgument = -1 };

// Up to and including `type`: the least a caller's struct must hold.
constexpr size_t kLeastValueSize = offsetof(XlsCellValue, type) + sizeof(int32_t);
// Where each field after `type` ends, in order.
constexpr size_t kFieldEnds[] = {
    offsetof(XlsCellValue, flags) + sizeof(uint32_t),
    offsetof(XlsCellValue, code) + sizeof(int32_t),
    offsetof(XlsCellValue, number) + sizeof(double),
    offsetof(XlsCellValue, errorText) + sizeof(XlsCellValue::errorText),
};
static_assert(kFieldEnds[std::size(kFieldEnds) - 1] == sizeof(XlsCellValue));

}  // namespace

extern "C" int32_t xlsCellValue(XlsContext* ctx, XlsCellValue* value) {
  if (ctx == nullptr || value == nullptr || value->size < kLeastValueSize) return kBadArgument;
  if (ctx->lastRecordKind != kindCell) return kNoCell;
  XlsCellValue got{};
  const uint32_t kept = ctx->cellValue;
  const auto code = static_cast<uint8_t>(kept >> 8);
  got.type = static_cast<int32_t>(kept & 0xFF);
  if (kept & kXlsKeptFormula) got.flags |= xlsValueFormula;
  if (ctx->date1904) got.flags |= xlsValueDate1904;
  switch (got.type) {
    case xlsValueNumber: {
      got.number = ctx->cellNumber;
      const uint32_t parts = xlsDateTimeParts(ctx, ctx->cellFormatCode, ctx->cellNumber);
      if (parts & kXlsDatePart) got.flags |= xlsValueDate;
      if (parts & kXlsTimePart) got.flags |= xlsValueTime;
      break;
    }
    case xlsValueBoolean:
      got.code = code;
      break;
    case xlsValueError: {
      got.code = code;
      const char* word = xlsErrorWord(code);
      std::memcpy(got.errorText, word, std::strlen(word) + 1);  // at most "#DIV/0!" and a NUL
      break;
    }
    default:
      break;
  }
  // The fields that lie wholly within the caller's struct, `size` left as it is.
  size_t end = kLeastValueSize;
  for (const size_t fieldEnd : kFieldEnds) {
    if (fieldEnd <= value->size) end = fieldEnd;
  }
  const size_t first = offsetof(XlsCellValue, type);
  std::memcpy(reinterpret_cast<unsigned char*>(value) + first,
              reinterpret_cast<const unsigned char*>(&got) + first, end - first);
  return kFilled;
}
