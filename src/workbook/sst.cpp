// The shared string table: the SST record and its CONTINUE records, read into the texts the host
// gets (8-bit, or UTF-8).
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "support/memory.h"
#include "support/text.h"
#include "workbook/workbook.h"

namespace {

constexpr uint32_t kStringHeaderSize = 3;  // character count and option byte
// The 8-bit texts keep at most this many bytes; a UTF-8 text holds at most 65535 characters of
// up to 3 bytes, or 4 bytes for a surrogate pair of two characters.
constexpr uint32_t kMaxTextLength = 0xFFFF;

constexpr uint8_t kOptionWide = 0x01;
constexpr uint8_t kOptionPhonetic = 0x04;
constexpr uint8_t kOptionRuns = 0x08;
constexpr uint8_t kOptionReserved = 0x02;

enum class Step { ok, tableEnds, failed };

// The table's data as one run of bytes over the SST record and its CONTINUE records. Only the
// cursor over the current record is kept: fetching the next record may move the buffer.
class SstSource {
 public:
  explicit SstSource(XlsContext* ctx) noexcept : ctx_(ctx), in_(xlsRecordData(ctx)) {}

  Cursor& in() noexcept { return in_; }

  // Consumes the current record and moves to the next, which must be a CONTINUE record. EXTSST
  // ends the table where it stands and is left unconsumed; any other record is a table that
  // cannot be read.
  Step advance() noexcept {
    ownRecord_ = xlsNextContinue(ctx_);
    if (!ownRecord_) {
      // At the end of the data the synthetic EOF is current.
      return ctx_->recordType == xls::rec::EXTSST ? Step::tableEnds : Step::failed;
    }
    in_ = xlsRecordData(ctx_);
    return Step::ok;
  }

  // Consumes the current record when it belongs to the table (the SST or a CONTINUE record).
  void finish() noexcept {
    if (ownRecord_) xlsConsumeRecord(ctx_);
    ownRecord_ = false;
  }

  // Skips n bytes, following CONTINUE records as plain data (formatting runs, phonetic data).
  Step skip(uint32_t n) noexcept {
    while (n > 0) {
      if (in_.remaining() == 0) {
        const Step step = advance();
        if (step != Step::ok) return step;
        continue;
      }
      const uint32_t here = n < in_.remaining() ? n : in_.remaining();
      in_.skip(here);
      n -= here;
    }
    return Step::ok;
  }

  // Reads a little-endian field of `size` bytes, following CONTINUE records as plain data.
  Step field(uint32_t size, uint32_t& value) noexcept {
    value = 0;
    uint32_t got = 0;
    while (got < size) {
      if (in_.remaining() == 0) {
        const Step step = advance();
        if (step != Step::ok) return step;
        continue;
      }
      value |= uint32_t{in_.u8()} << (8 * got);
      ++got;
    }
    return Step::ok;
  }

 private:
  XlsContext* ctx_;
  Cursor in_;
  bool ownRecord_ = true;
};

// A growing text block from the host's allocator, always NUL-terminated once it exists.
class TextBlock {
 public:
  explicit TextBlock(const XlsContext* ctx) noexcept : ctx_(ctx) {}
  ~TextBlock() { xlsMemFree(ctx_, data_); }

  // Room for `more` further bytes and the NUL.
  bool reserve(uint32_t more) noexcept {
    const uint32_t needed = length_ + more + 1;  // at most 3 * 65535 + 4: cannot wrap
    if (data_ != nullptr && needed <= capacity_) return true;
    void* block = data_ == nullptr ? xlsMemAlloc(ctx_, needed) : xlsMemRealloc(ctx_, data_, needed);
    if (block == nullptr) return false;
    data_ = static_cast<char*>(block);
    capacity_ = needed;
    data_[length_] = '\0';
    return true;
  }
  void append(uint8_t c) noexcept {
    if (length_ >= kMaxTextLength) return;  // the 8-bit texts keep what 16 bits count
    data_[length_++] = static_cast<char>(c);
    data_[length_] = '\0';
  }
  // The free room after the text, for a conversion that reserved what it writes.
  char* end() noexcept { return data_ + length_; }
  void grow(size_t written) noexcept {
    length_ += static_cast<uint32_t>(written);
    data_[length_] = '\0';
  }
  uint32_t length() const noexcept { return length_; }
  char* release() noexcept {
    char* text = data_;
    data_ = nullptr;
    return text;
  }

 private:
  const XlsContext* ctx_;
  char* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
};

// Appends `here` characters to a UTF-8 text. A high surrogate that ends the part waits in carry
// for the part that follows, which may lie in the next record.
bool appendUtf8(TextBlock& text, const uint8_t* chars, uint32_t here, bool wide,
                XlsUtf16Carry& carry) noexcept {
  if (!wide) {
    // 8-bit characters after a high surrogate: it stood alone.
    if (!text.reserve(3 + static_cast<uint32_t>(xlsUtf8LengthOfLatin1(chars, here)))) return false;
    text.grow(xlsUtf8EndUtf16(text.end(), carry));
    text.grow(xlsUtf8FromLatin1(chars, here, text.end()));
    return true;
  }
  XlsUtf16Carry after = carry;
  if (!text.reserve(static_cast<uint32_t>(xlsUtf8LengthOfUtf16(chars, here, after)))) return false;
  text.grow(xlsUtf8FromUtf16(chars, here, text.end(), carry));
  return true;
}

// Reads `count` characters into `text`. Character data that continues in a CONTINUE record
// starts there with an option byte of its own, which may switch between 8-bit and 16-bit
// characters. Without UTF-8, 16-bit characters keep their non-zero bytes (below 256: the low
// byte).
Step readCharacters(const XlsContext* ctx, SstSource& source, uint32_t count, bool wide,
                    TextBlock& text) noexcept {
  const bool utf8 = xlsWantsUtf8(ctx);
  XlsUtf16Carry carry = 0;
  // UTF-8: the first byte of a 16-bit character that a record boundary split, or -1.
  int32_t split = -1;
  uint32_t done = 0;
  while (done < count) {
    Cursor& in = source.in();
    if (in.remaining() == 0 || (wide && in.remaining() < 2)) {
      // A lone byte cannot hold a 16-bit character. The single-byte texts pass it over with the
      // record; the UTF-8 texts join it with the first byte of the continued characters.
      if (utf8 && wide && in.remaining() == 1) split = in.u8();
      const Step step = source.advance();
      if (step != Step::ok) {
        // The text keeps the part that was present.
        if (utf8 && text.reserve(3)) text.grow(xlsUtf8EndUtf16(text.end(), carry));
        return step;
      }
      wide = (source.in().u8() & kOptionWide) != 0;
      if (split >= 0 && (!wide || source.in().remaining() > 0)) {
        // Continued as 8-bit characters, the split character cannot be completed: U+FFFD.
        const uint8_t unit[2] = {static_cast<uint8_t>(wide ? split : 0xFD),
                                 static_cast<uint8_t>(wide ? source.in().u8() : 0xFF)};
        split = -1;
        if (!appendUtf8(text, unit, 1, true, carry)) return Step::failed;
        ++done;
      }
      continue;
    }
    const uint32_t size = wide ? 2 : 1;
    uint32_t here = in.remaining() / size;
    if (here > count - done) here = count - done;
    if (utf8) {
      if (!appendUtf8(text, in.bytes(here * size), here, wide, carry)) return Step::failed;
      done += here;
      continue;
    }
    if (!text.reserve(here * size)) return Step::failed;
    for (uint32_t i = 0; i < here; ++i) {
      const uint8_t low = in.u8();
      if (!wide) {
        text.append(low);
        continue;
      }
      const uint8_t high = in.u8();
      if (low != 0) text.append(low);
      if (high != 0) text.append(high);
    }
    done += here;
  }
  if (utf8 && carry != 0) {
    if (!text.reserve(3)) return Step::failed;
    text.grow(xlsUtf8EndUtf16(text.end(), carry));
  }
  return Step::ok;
}

// Stores the text read so far as entry `index`, growing the entry array when needed. The array
// grows with the strings actually read, never with the count the record claims.
bool storeEntry(XlsContext* ctx, uint32_t& capacity, uint32_t index, TextBlock& text) noexcept {
  if (index >= capacity) {
    uint32_t grown = capacity < 16 ? 16 : capacity * 2;
    if (grown < capacity) return false;
    size_t bytes = 0;
    if (!xlsCheckedMul(grown, sizeof(XlsSstEntry), bytes)) return false;
    void* block = ctx->sstEntries == nullptr ? xlsMemAlloc(ctx, bytes)
                                             : xlsMemRealloc(ctx, ctx->sstEntries, bytes);
    if (block == nullptr) return false;
    ctx->sstEntries = static_cast<XlsSstEntry*>(block);
    capacity = grown;
  }
  if (!text.reserve(0)) return false;  // an empty string still gets its NUL
  ctx->sstEntries[index].length = text.length();
  ctx->sstEntries[index].text = text.release();
  ctx->sstCount = index + 1;
  return true;
}

// Reads the declared strings into sstEntries.
Step readTable(XlsContext* ctx, SstSource& source) noexcept {
  const uint32_t declared = source.in().u32At(4);
  source.in().seek(8);
  uint32_t capacity = 0;
  for (uint32_t i = 0; i < declared; ++i) {
    while (source.in().remaining() < kStringHeaderSize) {
      // The bytes left cannot hold a string header: the next string starts in the next record.
      const Step step = source.advance();
      if (step != Step::ok) return step;
    }
    Cursor& in = source.in();
    const uint32_t count = in.u16();
    const uint8_t options = in.u8();
    if ((options & kOptionReserved) != 0) return Step::failed;  // not a layout this table knows
    uint32_t runs = 0;
    uint32_t phonetic = 0;
    Step step = Step::ok;
    if (options & kOptionRuns) step = source.field(2, runs);
    if (step == Step::ok && (options & kOptionPhonetic)) step = source.field(4, phonetic);
    if (step != Step::ok) return step;

    TextBlock text(ctx);
    step = readCharacters(ctx, source, count, (options & kOptionWide) != 0, text);
    if (step == Step::failed) return step;
    if (!storeEntry(ctx, capacity, i, text)) return Step::failed;
    if (step == Step::tableEnds) return step;  // the string keeps the part that was present
    // Formatting runs and phonetic data are passed over; both may continue in the next record.
    step = source.skip(runs * 4);  // at most 4 * 65535: cannot wrap
    if (step == Step::ok) step = source.skip(phonetic);
    if (step != Step::ok) return step;
  }
  return Step::ok;
}

}  // namespace

// SST (0x00FC):
//   OFFSET SIZE FIELD
//        0    4 total number of string uses (not read)
//        4    4 number of unique strings
//        8      the strings, each:
//                 2 character count
//                 1 options: bit 0 16-bit characters, bit 2 phonetic data, bit 3 formatting runs
//                 2 run count (bit 3)
//                 4 size of the phonetic data (bit 2)
//                   the characters, then 4 bytes per run, then the phonetic data
// The strings continue over CONTINUE records. Where the bytes left in a record cannot hold a
// character count and option byte, the next string starts in the next record.
// sstCount is the number of entries read, which is the declared count unless the table ends
// early (EXTSST where more strings were declared): then the entries read so far are kept.
int32_t xlsHandleSst(XlsContext* ctx) noexcept {
  if (ctx->biffVersion != 4 && ctx->biffVersion != 8) {
    xlsConsumeRecord(ctx);
    return 0;
  }
  xlsFreeSst(ctx);  // a second table replaces the first
  SstSource source(ctx);
  const Step step = readTable(ctx, source);
  // At EXTSST the table ends there, and EXTSST stays for the scan that called us.
  source.finish();
  return step == Step::failed ? 1 : 0;
}

void xlsFreeSst(XlsContext* ctx) noexcept {
  for (uint32_t i = 0; i < ctx->sstCount; ++i) xlsMemFree(ctx, ctx->sstEntries[i].text);
  xlsMemFree(ctx, ctx->sstEntries);
  ctx->sstEntries = nullptr;
  ctx->sstCount = 0;
}
