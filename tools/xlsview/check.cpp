// The "nothing lost" warnings and the CSV writer's bounds.
#include "check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace xlsview {

namespace {

// The filter keeps one record at a time in a 20480-byte buffer with its 4-byte header.
constexpr uint32_t kLongestRecord = 20476;

}  // namespace

namespace {

// A stream read in 64 KiB pieces from a position on, for a walk over its records that looks at
// little more than each record's header: the bytes held from the walk's position are
// [cursor(), end()), and fill() makes them reach further.
class StreamWindow {
 public:
  StreamWindow(xls::host::StreamSource* source, uint64_t from)
      : source_(source), buffer_(kChunk), start_(from) {}

  const uint8_t* cursor() const { return buffer_.data() + static_cast<size_t>(position_ - start_); }
  const uint8_t* end() const { return buffer_.data() + have_; }
  // The stream position of a byte held.
  uint64_t offsetOf(const uint8_t* at) const {
    return start_ + static_cast<size_t>(at - buffer_.data());
  }
  // Moves the walk's position to a byte held (or to end()).
  void moveTo(const uint8_t* at) { position_ = offsetOf(at); }
  uint64_t position() const { return position_; }
  // Whether the stream has ended: no fill() brings more.
  bool exhausted() const { return exhausted_ || source_ == nullptr; }
  // Makes the bytes held from the position reach n bytes; false when the stream ends first.
  bool fill(size_t n) {
    const auto keep = static_cast<size_t>(start_ + have_ - position_);
    std::memmove(buffer_.data(), cursor(), keep);
    start_ = position_;
    have_ = keep;
    if (buffer_.size() < n) buffer_.resize(n);
    while (have_ < n && source_ != nullptr && !exhausted_) {
      const size_t got =
          source_->readAt(start_ + have_, buffer_.data() + have_, buffer_.size() - have_);
      if (got == 0) exhausted_ = true;
      have_ += got;
    }
    return have_ >= n;
  }

 private:
  static constexpr size_t kChunk = 256 * 1024;

  xls::host::StreamSource* source_;
  std::vector<uint8_t> buffer_;
  uint64_t start_;   // stream position of buffer_[0]
  size_t have_ = 0;  // bytes held from start_
  uint64_t position_ = start_;
  bool exhausted_ = false;
};

// What the walk does with a record, by the low byte of its id, as the filter's driver
// dispatches it: where a cell record places its cells, and where the sheet and an embedded
// substream (BOF) end.
enum Action : uint8_t { kSkip, kCell, kMulRk, kMulBlank, kEnd, kNested };
constexpr std::array<uint8_t, 256> kActions = [] {
  std::array<uint8_t, 256> a{};
  // BLANK, INTEGER, NUMBER, LABEL, BOOLERR, FORMULA, RK, RSTRING, LABELSST
  for (const int type : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x7E, 0xD6, 0xFD}) a[type] = kCell;
  a[0xBD] = kMulRk;
  a[0xBE] = kMulBlank;
  a[0x0A] = kEnd;
  a[0x09] = kNested;
  return a;
}();

// The largest column of the cell records of one row not yet merged into the bounds, by the row
// (0-based, as the record holds it), and whether a row went back.
struct RowRun {
  uint32_t row = 0;
  uint32_t max = 0;
  bool wentBack = false;

  // A cell record's last column in row `at`.
  [[gnu::always_inline]] void placeAt(uint16_t* bounds, uint32_t at, uint32_t column) {
    if (at != row) [[unlikely]] {
      flush(bounds);
      wentBack |= at < row;
      row = at;
      max = 0;
    }
    max = std::max(max, column);
  }
  // A cell record of any length (missing bytes count as 0), or a multi-cell one: row, first
  // column, 6- or 2-byte entries, last column; never past column 256.
  void placeRecord(uint16_t* bounds, uint8_t action, const uint8_t* data, uint32_t length) {
    uint32_t entries = 0;
    if (action != kCell && length >= 6) entries = (length - 6) / (action == kMulRk ? 6 : 2);
    const uint32_t at = length >= 2 ? uint32_t{data[0]} | uint32_t{data[1]} << 8 : 0;
    const uint32_t first = (length >= 3 ? uint32_t{data[2]} : 0) + 1;
    uint32_t last = entries == 0 ? first : first + entries - 1;
    if (last > 256) last = 256;
    placeAt(bounds, at, last);
  }
  // Merges the row's largest column into the bounds.
  void flush(uint16_t* bounds) const {
    if (max > bounds[row + 1]) bounds[row + 1] = static_cast<uint16_t>(max);
  }
};

// The records from p, each held whole with the bytes after it (a record starting at last or
// before it lies within the bytes held): cells add their columns to the bounds; other records
// are skipped. Stops past last, or at a record for the careful step of takeBounds (an oversized
// one, an EOF, an embedded substream's BOF), which it returns.
const uint8_t* walkHeld(const uint8_t* p, const uint8_t* last, uint16_t* bounds, RowRun& run) {
  RowRun r = run;  // kept in registers while the records go by
  while (p <= last) {
    // Each byte read where it lies: the id's low byte, the length, a cell's row and column.
    const uint8_t action = kActions[p[0]];
    const size_t length = size_t{p[2]} | size_t{p[3]} << 8;
    // Most records of a sheet's body are cells of 3 bytes or more: they come first.
    if (action == kCell && length - 3 <= kLongestRecord - 3) [[likely]] {
      r.placeAt(bounds, uint32_t{p[4]} | uint32_t{p[5]} << 8, uint32_t{p[6]} + 1);
      p += 4 + length;
      continue;
    }
    if (length > kLongestRecord) break;
    const uint8_t* const data = p + 4;
    if (action == kSkip) {
      // A run of zero bytes is a run of empty records: eight bytes, two records, at a time
      // (a damaged file may hold gigabytes of them).
      if ((p[0] | p[1] | length) == 0) {
        const auto zeros = [](const uint8_t* at) {
          uint64_t word;
          std::memcpy(&word, at, 8);
          return word == 0;
        };
        while (p + 8 <= last && zeros(p)) p += 8;
        if (p != data - 4) continue;
      }
      p = data + length;
      continue;
    }
    if (action == kEnd || action == kNested) break;
    // A short cell record, or a multi-cell one.
    r.placeRecord(bounds, action, data, static_cast<uint32_t>(length));
    p = data + length;
  }
  run = r;
  return p;
}

}  // namespace

SheetBounds takeBounds(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet) {
  SheetBounds result;
  // Cells are placed as the filter places them: row from the u16 at 0, column from the byte at
  // 2, both plus one; a multi-cell record runs over its entries, never past column 256.
  constexpr size_t kRows = 65536;
  std::vector<uint16_t> columnBound(kRows + 2, 0);
  uint16_t* const bounds = columnBound.data();
  RowRun run;
  auto finish = [&]() {
    run.flush(bounds);
    result.rowsInOrder = !run.wentBack;
    for (size_t r = kRows; r >= 1; --r) bounds[r] = std::max(bounds[r], bounds[r + 1]);
    result.columnBound = std::move(columnBound);
    return std::move(result);
  };
  // The stream is read in pieces, never held whole.
  const std::unique_ptr<xls::host::StreamSource> source = book.openStream();
  if (source == nullptr) {
    result.rowsInOrder = false;  // unknown: the sheet is gathered whole
    return result;
  }
  StreamWindow window(source.get(), sheet.offset);
  const uint8_t* p = window.cursor();
  const uint8_t* end = window.end();
  bool started = false;
  bool nested = false;  // inside an embedded substream, up to its first EOF
  // From this many bytes on, a record no longer than the filter reads is held whole.
  constexpr size_t kWhole = 4 + kLongestRecord;
  for (;;) {
    if (static_cast<size_t>(end - p) < kWhole && !window.exhausted()) {
      window.moveTo(p);
      window.fill(kWhole);
      p = window.cursor();
      end = window.end();
    }
    if (started && !nested && static_cast<size_t>(end - p) >= kWhole) {
      // The records held whole, with no check of the window: the sheet's body, nearly all of
      // it cells. Anything unusual (an oversized record, an embedded substream) is left to the
      // careful step below.
      const uint8_t* const last = end - kWhole;
      p = walkHeld(p, last, bounds, run);
      if (p > last) continue;  // to the next piece of the stream
      // Otherwise stopped at a record the careful step below takes.
    }
    // The next record, whole: its header and its data. The filter ends the data at a record
    // that runs past the end of the stream too.
    const auto avail = static_cast<size_t>(end - p);
    if (avail < 4 || avail - 4 < (uint32_t{p[2]} | uint32_t{p[3]} << 8)) {
      window.moveTo(p);
      const bool header = window.fill(4);
      p = window.cursor();
      if (!header || !window.fill(4 + (size_t{p[2]} | size_t{p[3]} << 8))) break;
      p = window.cursor();
      end = window.end();
    }
    const uint16_t id = static_cast<uint16_t>(p[0] | p[1] << 8);
    const uint32_t length = uint32_t{p[2]} | uint32_t{p[3]} << 8;
    const uint8_t* const data = p + 4;
    if (length > kLongestRecord) break;  // the filter's data ends there too
    p = data + length;
    if (!started) {
      if (id == 0x008F) continue;  // the bundle header before a BIFF4 sheet
      if ((id & 0xFF) != 0x09) break;
      started = true;
      continue;
    }
    if (nested) {
      // Only the EOF id itself ends an embedded substream: chart records such as 0x100A
      // share its low byte.
      if (id == 0x000A) nested = false;
      continue;
    }
    const uint8_t action = kActions[id & 0xFF];
    switch (action) {
      case kSkip:
        break;
      case kEnd:
        return finish();
      case kNested:
        nested = true;
        break;
      case kCell:
      case kMulRk:
      case kMulBlank:
        run.placeRecord(bounds, action, data, length);
        break;
    }
  }
  return finish();
}

std::vector<std::string> lossWarnings(const XlsSheetSummary& summary) {
  std::vector<std::string> out;
  const std::string at = std::to_string(summary.endOffset);
  if (summary.end == xlsSheetEndCutShort) {
    out.push_back("the data ends inside a record at offset " + at +
                  " of the workbook stream; the sheet is cut short");
  } else if (summary.end == xlsSheetEndOversized) {
    out.push_back("the record at offset " + at + " is " + std::to_string(summary.endLength) +
                  " bytes long, more than the filter reads; the sheet ends there");
  } else if (summary.end == xlsSheetEndReadFailed) {
    out.push_back("the input failed at offset " + at + " of the workbook stream; the sheet is " +
                  "cut short");
  }
  if (summary.cellsShown < summary.cellsHeld) {
    out.push_back(std::to_string(summary.cellsHeld - summary.cellsShown) + " of the sheet's " +
                  std::to_string(summary.cellsHeld) + " cells were dropped");
  }
  return out;
}

}  // namespace xlsview
