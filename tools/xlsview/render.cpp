// Running one sheet and writing it in a format.
#include "render.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define XLSVIEW_SSE2 1
#else
#define XLSVIEW_SSE2 0
#endif

#include "check.h"
#include "json.h"
#include "model.h"
#include "output.h"
#include "values.h"

namespace xlsview {

namespace {

struct FormatName {
  const char* name;
  Format format;
  const char* extension;
};
constexpr FormatName kFormats[] = {
    {"text", Format::text, "txt"},
    {"csv", Format::csv, "csv"},
    {"tsv", Format::tsv, "tsv"},
    {"json", Format::json, "json"},
    {"jsonl", Format::jsonl, "jsonl"},
    {"html", Format::html, "html"},
    {"records", Format::records, "records.txt"},
};

}  // namespace

bool parseFormat(const std::string& name, Format& format) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

const char* formatExtension(Format format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.extension;
  }
  return "txt";
}

namespace {

// A growable byte buffer written through raw pointers: room(n) makes space for n more bytes
// and returns where they go, commit(end) keeps what was written up to end.
class ByteBuffer {
 public:
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  char* room(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // Keeps n bytes, written through data() within the room made.
  void resize(size_t n) { size_ = n; }
  void commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(const char* bytes, size_t n) {
    if (n == 0) return;
    std::memcpy(room(n), bytes, n);
    size_ += n;
  }
  void clear() { size_ = 0; }
  void truncate(size_t n) { size_ = n; }
  // Gives the memory back.
  void reset() {
    data_.reset();
    size_ = capacity_ = 0;
  }

 private:
  [[gnu::noinline]] void grow(size_t n) {
    size_t capacity = std::max<size_t>(capacity_ * 2, 256);
    while (capacity - size_ < n) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Copies n bytes (the short texts of cells, mostly) and returns the end of the copy.
inline char* copyBytes(char* to, const char* from, size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

// n bytes (1 to 8) from p as the low bytes of a word, the rest zero; reads no byte past p + n.
[[maybe_unused]] inline uint64_t loadUpTo8(const char* p, size_t n) {
  uint64_t w = 0;
  if (n == 8) {
    std::memcpy(&w, p, 8);
  } else if (n >= 4) {
    // Two overlapping halves: a byte read twice lands at its own place both times.
    uint32_t low, high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    w = uint64_t{low} | uint64_t{high} << (8 * (n - 4));
  } else {
    const auto at = [p](size_t k) { return uint64_t{static_cast<unsigned char>(p[k])}; };
    w = at(0) | at(n / 2) << (8 * (n / 2)) | at(n - 1) << (8 * (n - 1));
  }
  return w;
}

// Output bytes that a text copy may write past its end (they are overwritten or left unused).
constexpr size_t kSlack = 16;

// A cell's text, measured, and what it holds that matters for writing it as a field.
struct TextTraits {
  size_t length = 0;
  bool care = false;       // a quote or a control character: written byte by byte
  bool separator = false;  // the separator: the field goes within quotes
#if XLSVIEW_SSE2
  bool inVector = false;  // the whole text is the low bytes of head
  __m128i head;
#endif
};

// Measures and looks at texts many bytes at a time.
//
// measure() takes the texts of the sheet run, which come from the run's BlockArena: every
// block starts 16-byte aligned and spans whole 16-byte units, so that it reads 16 aligned
// bytes at a time up to the piece that holds the terminating zero, which never leaves the
// block (the bytes after the zero are looked at, never used). Without 16-byte vectors it
// reads no byte past the zero.
class TextScanner {
 public:
  explicit TextScanner(char separator)
      : separator_(static_cast<unsigned char>(separator))
#if XLSVIEW_SSE2
        ,
        separators_(_mm_set1_epi8(separator))
#endif
  {
  }

  TextTraits measure(const char* text) const {
    TextTraits t;
#if XLSVIEW_SSE2
    const auto skip = static_cast<unsigned>(reinterpret_cast<uintptr_t>(text) & 15);
    const char* piece = text - skip;
    unsigned valid = 0xFFFFu << skip & 0xFFFFu;  // the bytes of the text in this piece
    unsigned care = 0, separator = 0;
    for (;;) {
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(piece));
      const unsigned zero = zeroPart(x) & valid;
      if (zero != 0) {
        valid &= (zero & (0u - zero)) - 1;  // the bytes before the zero
        t.length = static_cast<size_t>(piece + std::countr_zero(zero) - text);
        t.care = care != 0 || (carePart(x) & valid) != 0;
        t.separator = separator != 0 || (separatorPart(x) & valid) != 0;
        if (piece == text) {
          t.inVector = true;
          t.head = x;
        }
        return t;
      }
      care |= carePart(x) & valid;
      separator |= separatorPart(x) & valid;
      piece += 16;
      valid = 0xFFFFu;
    }
#else
    t.length = std::strlen(text);
    scan(text, t.length, t);
    return t;
#endif
  }

#if !XLSVIEW_SSE2
 private:
  // Eight bytes at a time: a byte test marks the top bit of each byte that passes, and
  // possibly of bytes after one that does, never one when none does: enough for "any".
  void scan(const char* p, size_t n, TextTraits& t) const {
    if (std::endian::native != std::endian::little) {
      t.care = true;  // byte by byte
      return;
    }
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kTops = 0x8080808080808080u;
    const auto below = [](uint64_t w, uint64_t limits) { return (w - limits) & ~w & kTops; };
    const auto equal = [](uint64_t w, uint64_t values) {
      const uint64_t x = w ^ values;
      return (x - kOnes) & ~x & kTops;
    };
    uint64_t care = 0, separator = 0;
    for (size_t i = 0; i < n; i += 8) {
      const size_t m = n - i < 8 ? n - i : 8;
      const uint64_t w = loadUpTo8(p + i, m);
      const uint64_t used = m == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * m)) - 1;
      // below() marks no byte from 0x80 on (the bytes of UTF-8 sequences) on its own.
      care |= (below(w, kOnes * 0x20) | equal(w, kOnes * '"')) & used;
      separator |= equal(w, kOnes * separator_) & used;
    }
    t.care = care != 0;
    t.separator = separator != 0;
  }
#else
  // Byte masks of a 16-byte piece (bit k for byte k), for the writer's fast path too.
  static unsigned zeroPart(__m128i x) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())));
  }
  // Bytes below 0x20 (unsigned: the bytes of UTF-8 sequences are not among them), and quotes.
  static unsigned carePart(__m128i x) {
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i odd = _mm_or_si128(control, _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
    return static_cast<unsigned>(_mm_movemask_epi8(odd));
  }
  unsigned separatorPart(__m128i x) const {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, separators_)));
  }

 private:
#endif
  [[maybe_unused]] uint8_t separator_;  // for the scan without vectors
#if XLSVIEW_SSE2
  __m128i separators_;
#endif
};

// Copies a measured text to d, which has room for kSlack bytes more; returns its end.
inline char* copyText(char* d, const char* text, const TextTraits& t) {
#if XLSVIEW_SSE2
  if (t.inVector) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), t.head);
    return d + t.length;
  }
#endif
  return copyBytes(d, text, t.length);
}

// The place (column, row) of a cell as one word.
struct Place {
  int32_t column, row;
};
constexpr uint64_t placeOf(int32_t column, int32_t row) {
  return std::bit_cast<uint64_t>(Place{column, row});
}
int32_t columnOf(uint64_t place) { return std::bit_cast<Place>(place).column; }

// CSV and TSV written as the sheet streams: each row as soon as it is complete, once the
// width of the used range is certain. The used range ends at the last row and column holding a
// text; every row is padded to its width. The width is certain when the columns seen so far
// reach the largest column any later cell record could fill (from the census of the sheet's
// records); until then completed rows are held back, and rows without text only counted.
// Output is byte for byte what writeDelimited writes from the whole sheet.
//
// Once the width is certain, a row whose cells come in column order, each at its own column
// within the width, is written straight to the output as its cells arrive, each text decoded
// and quoted in one pass. A row that breaks that order is taken back into its own buffer and
// sorted when complete, as are the rows held back.
class DelimitedStream final : public xls::host::RecordVisitor {
 public:
  DelimitedStream(char separator, const std::vector<uint16_t>& bound, const Emit& emit)
      : separator_(separator), bound_(bound), emit_(emit), scanner_(separator) {
    clearedRecords = false;  // only a cell's place and text are read
    for (const char c : {'"', '\r', '\n', separator}) {
      byteClass_[static_cast<unsigned char>(c)] = kQuote;
    }
  }

  long cells = 0;
  bool disordered = false;  // a cell went back to an earlier row after rows were written

  // Inlined into the record loop, which calls it directly (see visitStreamWith).
  [[gnu::always_inline]] bool visit(const XlsOutRecord& record) override {
    if (record.kind != kindCell) return true;
    const XlsCellRecord& cell = record.payload.cell;
#if XLSVIEW_SSE2
    // Nearly every cell is the next one of a row being written straight out, with a short text
    // in an aligned block (the arena's): it is measured, checked and copied from one vector.
    // Its column and row are compared with the next place of that row in one step.
    const char* const text = cell.text;
    const uint64_t place = cellPlace(cell);
    if (place == nextPlace_ && text != nullptr && (reinterpret_cast<uintptr_t>(text) & 15) == 0) {
      ShortText t;
      if (takeShort(text, t)) {
        ++cells;
        // No text: as if the cell were not there.
        if (t.length == 0) return true;
        // Room is reserved (see reserveDirect); every load comes before the first store.
        const size_t at = out_.size();
        char* const d = out_.data() + at;
        d[0] = separator_;
        out_.resize(at + 1 + putShort(d + 1, t));
        nextPlace_ = place == lastPlace_ ? kNoPlace : place + kColumnStep;
        return true;
      }
    }
#endif
    visitCell(cell);
    return true;
  }

  // After the run: the rows still held, then the rest of the output.
  void finish() {
    finishRow();
    if (!settled_) settle();
    flush();
  }

 private:
  struct Field {
    int column;
    size_t offset;  // of the text, quoted as written, in the buffer the row is in
    uint32_t length;
  };
  struct HeldRow {
    int row;
    size_t fieldsFrom, fieldsTo;  // in heldFields_
    size_t textBytes;
  };
  enum class Mode {
    none,      // no cell with text yet
    direct,    // written straight to out_ from rowStart_ on
    gathered,  // gathered in text_, sorted when complete
  };
  enum : uint8_t { kPlain = 0, kQuote };
  static constexpr size_t kFlushAt = 65536;  // output bytes held before they are emitted

  // Any cell: the rows it completes, then its text written straight out, kept in its row's
  // buffer or dropped.
  [[gnu::noinline]] void visitCell(const XlsCellRecord& cell) {
#if XLSVIEW_SSE2
    // Most cells that come here start the row after a direct row written to its last column:
    // that row ends, and this one is written straight out from here on.
    if (cellPlace(cell) == rowAfterDirect() && cell.text != nullptr &&
        (reinterpret_cast<uintptr_t>(cell.text) & 15) == 0) {
      ShortText t;
      if (takeShort(cell.text, t) && t.length != 0 && out_.size() + 2 < kFlushAt) {
        startNextRow(cell.row, t);
        return;
      }
    }
#endif
    ++cells;
    if (cell.row != row_) {
      if (cell.row < row_ && written_ > 0) disordered = true;
      finishRow();
      row_ = cell.row;
    }
    ++rowCells_;
    const int column = cell.column;
    const char* text = cell.text;
    const TextTraits traits = text != nullptr ? scanner_.measure(text) : TextTraits{};
    const size_t length = traits.length;
    if (mode_ == Mode::direct && column > outColumn() && column <= columns_) {
      // No text: as if the cell were not there.
      if (length == 0) return;
      const auto gap = static_cast<size_t>(column - outColumn());
      char* d = out_.room(gap + length + 2 + kSlack);
      if (gap == 1) {
        *d++ = separator_;
      } else {
        std::memset(d, separator_, gap);
        d += gap;
      }
      if (traits.care) {
        out_.commit(d);
        appendQuotable(out_, text, length);
      } else {
        if (traits.separator) *d++ = '"';
        d = copyText(d, text, traits);
        if (traits.separator) *d++ = '"';
        out_.commit(d);
      }
      moveOn(column);
      reserveDirect();
      return;
    }
    // The largest column the row has so far (in a direct row its output's column).
    const int last = mode_ == Mode::direct ? outColumn() : lastColumn_;
    // No text past the row's other cells: nothing to write, and nothing of the row at its
    // place to hide (a later cell at the same place wins anyway).
    if (length == 0 && column > last) return;
    if (mode_ == Mode::none && length > 0 && settled_ && column >= 1 && column <= columns_) {
      startDirectRow(column, text, traits);
      return;
    }
    if (mode_ == Mode::direct) takeRowBack();
    mode_ = Mode::gathered;
    const size_t from = text_.size();
    appendField(text_, text, traits);
    noteField(column, from, text_.size() - from);
  }

  // Writes a text (UTF-8) into `to`, within quotes (inner quotes doubled) when it holds the
  // separator, a quote or a line break. Most texts hold no quote or control character: they
  // are copied whole.
  void appendField(ByteBuffer& to, const char* text, const TextTraits& traits) {
    if (traits.care) {
      appendQuotable(to, text, traits.length);
      return;
    }
    char* d = to.room(traits.length + 2 + kSlack);
    if (traits.separator) *d++ = '"';
    d = copyText(d, text, traits);
    if (traits.separator) *d++ = '"';
    to.commit(d);
  }

  // The same for a text that may hold a quote or a line break, byte by byte.
  void appendQuotable(ByteBuffer& to, const char* text, size_t length) {
    const size_t from = to.size();
    // At most two bytes for each byte read (a doubled quote), and two quotes.
    char* d = to.room(2 * length + 2);
    bool quoted = false;
    for (size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (byteClass_[c] == kPlain) {
        *d++ = static_cast<char>(c);
        continue;
      }
      if (!quoted) {
        char* start = to.data() + from;
        std::memmove(start + 1, start, static_cast<size_t>(d - start));
        *start = '"';
        ++d;
        quoted = true;
      }
      if (c == '"') *d++ = '"';
      *d++ = static_cast<char>(c);
    }
    if (quoted) *d++ = '"';
    to.commit(d);
  }

  void writeSeparators(int count) {
    if (count <= 0) return;
    char* d = out_.room(static_cast<size_t>(count));
    if (count == 1) {
      *d = separator_;
    } else {
      std::memset(d, separator_, static_cast<size_t>(count));
    }
    out_.commit(d + count);
  }

  // The first text of a row, at a column within the width: the rows without text before it,
  // then the row so far.
  void startDirectRow(int column, const char* text, const TextTraits& traits) {
    for (; next_ < row_; ++next_) {
      out_.append(emptyRow_.data(), emptyRow_.size());
      if (out_.size() >= kFlushAt) flush();
    }
    mode_ = Mode::direct;
    directRow_ = row_;
    lastPlace_ = placeOf(columns_, directRow_);
    rowHasText_ = true;
    rowStart_ = out_.size();
    writeSeparators(column - 1);
    appendField(out_, text, traits);
    moveOn(column);
    reserveDirect();
  }

#if XLSVIEW_SSE2
  // A short text without quote or control character, as the fast paths take it: up to 31
  // bytes in two 16-byte pieces (the second one only read for a text of 16 bytes or more).
  struct ShortText {
    unsigned length;
    bool quoted;  // it holds the separator
    __m128i x, y;
  };
  // Whether the text in the aligned block at text is one; t then says what it is.
  [[gnu::always_inline]] bool takeShort(const char* text, ShortText& t) const {
    t.x = _mm_load_si128(reinterpret_cast<const __m128i*>(text));
    // A zero byte is below 0x20 too: the text is plain when the first byte to care about is
    // its end. A text of 16 to 31 bytes is taken in two pieces: without a zero in its first
    // 16 bytes its block spans 16 more.
    unsigned care = TextScanner::carePart(t.x);
    unsigned separators = scanner_.separatorPart(t.x);
    t.y = t.x;
    if (care == 0) {
      t.y = _mm_load_si128(reinterpret_cast<const __m128i*>(text + 16));
      care = TextScanner::carePart(t.y) << 16;
      separators |= scanner_.separatorPart(t.y) << 16;
    }
    t.length = static_cast<unsigned>(std::countr_zero(care));
    if (care == 0 || text[t.length] != 0) return false;
    t.quoted = (separators & ((1u << t.length) - 1)) != 0;
    return true;
  }
  // Writes a short text at d, which has room for 34 bytes; returns the bytes written.
  static size_t putShort(char* d, const ShortText& t) {
    char* const field = d + (t.quoted ? 1 : 0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(field), t.x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(field + 16), t.y);
    if (!t.quoted) return t.length;
    d[0] = '"';
    d[t.length + 1] = '"';
    return t.length + 2;
  }
  // The place of column 1 in the row after a direct row whose output has reached the width,
  // else kNoPlace.
  uint64_t rowAfterDirect() const {
    return mode_ == Mode::direct && nextPlace_ == kNoPlace ? placeOf(1, directRow_ + 1) : kNoPlace;
  }
  // The first cell of that row, a short text that is not empty: what finishRow and
  // startDirectRow do for it, in short (the row ends with no flush due; the rows hold no
  // gathered fields).
  void startNextRow(int32_t row, const ShortText& t) {
    ++cells;
    char* const d = out_.room(2 + kFastCellBytes);
    d[0] = '\r';
    d[1] = '\n';
    ++written_;
    row_ = row;
    next_ = row;
    rowCells_ = 1;
    directRow_ = row;
    lastPlace_ = placeOf(columns_, row);
    rowStart_ = out_.size() + 2;
    out_.resize(rowStart_ + putShort(d + 2, t));
    moveOn(1);
    reserveDirect();
  }
#endif

  // The bytes a cell of a direct row may write on the fast path: its separator, a quote and
  // two 16-byte stores.
  static constexpr size_t kFastCellBytes = 34;
  // Makes room, in a direct row, for every column left to be written on the fast path, which
  // then needs no check: each of its cells moves the row one column on.
  void reserveDirect() { out_.room(kFastCellBytes * static_cast<size_t>(columns_ - outColumn())); }

  // The place of a cell as one word, compared with nextPlace_ in one step.
  static uint64_t cellPlace(const XlsCellRecord& cell) {
    static_assert(offsetof(XlsCellRecord, row) == offsetof(XlsCellRecord, column) + 4);
    uint64_t word;
    std::memcpy(&word, &cell.column, sizeof word);
    return word;
  }
#if XLSVIEW_SSE2
  // One column further on, the row the same.
  static constexpr uint64_t kColumnStep = placeOf(1, 0);
#endif
  // The direct row's output has reached column: the next cell of the fast path is the one
  // after it, while that lies within the width (lastPlace_ the row's last place within it).
  // Column 0, which no cell has (columns are 1-based), stands for none.
  void moveOn(int column) {
    nextPlace_ = column < columns_ ? placeOf(column + 1, directRow_) : kNoPlace;
  }
  // The column a direct row's output has reached.
  int outColumn() const { return nextPlace_ == kNoPlace ? columns_ : columnOf(nextPlace_) - 1; }

  // A row being written straight out breaks the order: its texts go back to text_ and the
  // row is gathered from here on. Its fields are read back from what was written: columns 1
  // to the column reached, each empty, a text without separator, quote or line break, or a quoted
  // one (inner quotes doubled); only texts were written, so every field that is not empty is one.
  void takeRowBack() {
    const char* const row = out_.data();
    const size_t end = out_.size();
    size_t at = rowStart_;
    const int reached = outColumn();
    for (int column = 1; column <= reached; ++column) {
      size_t to = at;
      if (to < end && row[to] == '"') {
        for (++to; to < end; ++to) {
          if (row[to] != '"') continue;
          if (to + 1 < end && row[to + 1] == '"') {
            ++to;
            continue;
          }
          ++to;  // past the closing quote
          break;
        }
      } else {
        while (to < end && row[to] != separator_) ++to;
      }
      if (to > at) {
        fields_.push_back(Field{column, text_.size(), static_cast<uint32_t>(to - at)});
        text_.append(row + at, to - at);
      }
      at = to + 1;  // past the separator
    }
    out_.truncate(rowStart_);
    leaveDirect();
    lastColumn_ = reached;
    mode_ = Mode::gathered;
  }

  void leaveDirect() {
    directRow_ = 0;
    nextPlace_ = kNoPlace;
  }

  // A field of a gathered row, its text at from in text_.
  void noteField(int column, size_t from, size_t length) {
    if (length > 0) {
      rowHasText_ = true;
      if (column > columns_) columns_ = column;
    }
    // lastColumn_ is the largest column gathered in the row (0 before the first).
    if (column <= lastColumn_) {
      irregular_ = true;
    } else {
      lastColumn_ = column;
    }
    fields_.push_back(Field{column, from, static_cast<uint32_t>(length)});
  }

  void finishRow() {
    if (row_ == 0 && rowCells_ == 0) return;
    if (mode_ == Mode::direct) {
      writeSeparators(columns_ - outColumn());
      leaveDirect();
      char* d = out_.room(2);
      d[0] = '\r';
      d[1] = '\n';
      out_.commit(d + 2);
      next_ = row_ + 1;
      ++written_;
      if (out_.size() >= kFlushAt) flush();
    } else if (rowHasText_) {
      if (irregular_) {
        // A later cell at the same position wins.
        std::stable_sort(fields_.begin(), fields_.end(),
                         [](const Field& a, const Field& b) { return a.column < b.column; });
        size_t kept = 0;
        for (size_t k = 0; k < fields_.size(); ++k) {
          if (k + 1 < fields_.size() && fields_[k + 1].column == fields_[k].column) continue;
          if (fields_[k].length > 0 && fields_[k].column >= 1) fields_[kept++] = fields_[k];
        }
        fields_.resize(kept);
      }
      if (settled_) {
        writeRow(row_, fields_.data(), fields_.size(), text_.data(), text_.size());
      } else {
        HeldRow held{row_, heldFields_.size(), 0, text_.size()};
        const size_t base = heldText_.size();
        for (Field f : fields_) {
          f.offset += base;
          heldFields_.push_back(f);
        }
        heldText_.append(text_.data(), text_.size());
        held.fieldsTo = heldFields_.size();
        held_.push_back(held);
      }
    }
    fields_.clear();
    text_.clear();
    mode_ = Mode::none;
    rowHasText_ = false;
    irregular_ = false;
    lastColumn_ = 0;
    rowCells_ = 0;
    // Every later cell lies in a later row: the width is certain once no later record can
    // reach past the columns already seen.
    if (!settled_ && row_ >= 0 && static_cast<size_t>(row_) + 1 < bound_.size() &&
        bound_[static_cast<size_t>(row_) + 1] <= columns_) {
      settle();
    }
  }

  void settle() {
    settled_ = true;
    emptyRow_.assign(static_cast<size_t>(std::max(0, columns_ - 1)), separator_);
    emptyRow_ += "\r\n";
    for (const HeldRow& h : held_) {
      writeRow(h.row, heldFields_.data() + h.fieldsFrom, h.fieldsTo - h.fieldsFrom,
               heldText_.data(), h.textBytes);
    }
    held_.clear();
    heldFields_.clear();
    heldText_.reset();
  }

  // Writes a row of fields in column order whose texts (textBytes in all) lie in text.
  void writeRow(int row, const Field* fields, size_t count, const char* text, size_t textBytes) {
    if (columns_ == 0) return;
    for (; next_ < row; ++next_) {
      out_.append(emptyRow_.data(), emptyRow_.size());
      if (out_.size() >= kFlushAt) flush();
    }
    next_ = row + 1;
    ++written_;
    char* d = out_.room(textBytes + static_cast<size_t>(columns_) + 2);
    int column = 1;
    for (size_t k = 0; k < count; ++k) {
      const Field& f = fields[k];
      if (f.column > columns_) break;
      if (f.column > column) {
        const auto gap = static_cast<size_t>(f.column - column);
        std::memset(d, separator_, gap);
        d += gap;
        column = f.column;
      }
      d = copyBytes(d, text + f.offset, f.length);
    }
    if (column < columns_) {
      const auto gap = static_cast<size_t>(columns_ - column);
      std::memset(d, separator_, gap);
      d += gap;
    }
    *d++ = '\r';
    *d++ = '\n';
    out_.commit(d);
    if (out_.size() >= kFlushAt) flush();
  }

  void flush() {
    if (out_.size() == 0) return;
    emit_(std::string_view(out_.data(), out_.size()));
    out_.clear();
  }

  const char separator_;
  const std::vector<uint16_t>& bound_;
  const Emit& emit_;
  const TextScanner scanner_;
  uint8_t byteClass_[256] = {};
  int row_ = 0;        // the row being gathered
  long rowCells_ = 0;  // cells of the row seen (the direct path past the first not counted)
  Mode mode_ = Mode::none;
  std::vector<Field> fields_;  // of a gathered row
  // Of a direct row: its row number, and the place of the cell that would come next on the
  // fast path (kNoPlace, column 0, which no cell has, outside a direct row).
  static constexpr uint64_t kNoPlace = 0;
  int32_t directRow_ = 0;
  uint64_t nextPlace_ = kNoPlace;
  uint64_t lastPlace_ = kNoPlace;
  ByteBuffer text_;  // the texts of a gathered row, as written
  bool rowHasText_ = false;
  int lastColumn_ = 0;      // the largest column in fields_ (0 when none)
  bool irregular_ = false;  // the gathered fields need sorting, merging or dropping
  size_t rowStart_ = 0;     // where a row written straight out starts in out_
  int columns_ = 0;         // the last column with text so far
  bool settled_ = false;
  std::vector<HeldRow> held_;
  std::vector<Field> heldFields_;
  ByteBuffer heldText_;
  std::string emptyRow_;
  int next_ = 1;  // the next row to write
  long written_ = 0;
  ByteBuffer out_;
};

// Hands the records on to another visitor, a date or time cell with its ISO 8601 text in place
// of its own. The text lies in a 16-byte aligned block of whole 16-byte units, as the arena's
// texts do, so that the writers may read it as they read those.
class IsoDates : public xls::host::RecordVisitor {
 public:
  explicit IsoDates(xls::host::RecordVisitor& next) : next_(next) {
    extraFlags = next.extraFlags;
    clearedRecords = next.clearedRecords;
  }
  bool visit(const XlsOutRecord& record) override {
    next_.context = context;
    if (record.kind != kindCell || context == nullptr) return next_.visit(record);
    XlsCellValue v{};
    v.size = sizeof v;
    if (xlsCellValue(context, &v) != 0 || isoText(v, iso_) == 0) return next_.visit(record);
    XlsOutRecord shown = record;
    shown.payload.cell.text = iso_;
    return next_.visit(shown);
  }

 private:
  xls::host::RecordVisitor& next_;
  alignas(16) char iso_[32] = {};
};
static_assert(kIsoCapacity <= 32);

// A cell of a record, its texts copied.
Cell cellOf(const XlsCellRecord& c) {
  Cell cell;
  cell.row = c.row;
  cell.column = c.column;
  if (c.text != nullptr) cell.text = std::string(c.text);
  cell.attr = c.attr;
  if (c.shadingHandle != nullptr) cell.shading = *static_cast<const XlsShading*>(c.shadingHandle);
  return cell;
}

// Any record but a cell into the model (the sheet's parts the layout needs).
void addPart(SheetModel& model, const XlsOutRecord& out) {
  if (out.kind == kindHyperlink) {
    model.addLink(out.payload.hyperlink);
    return;
  }
  xls::host::Record r;
  r.kind = out.kind;
  r.payload = out.payload;
  if (out.kind == kindObject) {
    if (out.payload.object.text != nullptr) r.text = std::string(out.payload.object.text);
    r.payload.object.text = nullptr;
  }
  model.add(r);
}

// Gathers a sheet into a model, with the options' flags.
class ModelBuilder : public xls::host::RecordVisitor {
 public:
  explicit ModelBuilder(SheetModel& model) : model_(model) {}
  long cells = 0;
  bool dropUntexted = false;
  bool visit(const XlsOutRecord& out) override {
    if (out.kind != kindCell) {
      addPart(model_, out);
      return true;
    }
    ++cells;
    if (!dropUntexted || out.payload.cell.text != nullptr) {
      model_.cells.push_back(cellOf(out.payload.cell));
    }
    return true;
  }

 private:
  SheetModel& model_;
};

// The cells of one row at a time, a later cell at the same column in place of an earlier one,
// for writers that go row by row over a sheet whose rows never go back.
class RowGatherer {
 public:
  // Cells past lastColumn are not kept (a writer that shows no more columns needs none of
  // them); with textsOnly, a cell without text only hides an earlier one at its place.
  explicit RowGatherer(int lastColumn = 256, bool textsOnly = false)
      : lastColumn_(lastColumn), textsOnly_(textsOnly) {}
  // False when the cell's row lies before the row being gathered.
  bool add(const XlsCellRecord& c) {
    if (c.row != row_) {
      if (c.row < row_) return false;
      row_ = c.row;
    }
    if (c.row < 1 || c.column < 1 || c.column > lastColumn_) return true;
    if (textsOnly_ && c.text == nullptr) {
      cells_.erase(c.column);
    } else {
      cells_[c.column] = cellOf(c);
    }
    return true;
  }
  // Whether the next cell (of row `row`) ends the row gathered.
  bool ends(int row) const { return row != row_ && !cells_.empty(); }
  int row() const { return row_; }
  const std::map<int, Cell>& cells() const { return cells_; }
  SheetModel::Row view() const {
    SheetModel::Row r;
    for (const auto& [c, cell] : cells_) r.emplace_hint(r.end(), c, &cell);
    return r;
  }
  void clear() { cells_.clear(); }

 private:
  int lastColumn_;
  bool textsOnly_;
  int row_ = 0;
  std::map<int, Cell> cells_;
};

// The grid's first pass: the sheet's parts, the used range and the widths its texts need,
// nothing per cell kept. Stops when a row goes back (the grid is then gathered whole). The
// merged ranges come after the cells: a sheet that has them is measured once more, with them.
class GridScan : public xls::host::RecordVisitor {
 public:
  GridScan(SheetModel& parts, const std::vector<XlsMergedCellsRecord>& merged,
           const GridOptions& options)
      : parts_(parts), row_(256, true), measure_(merged, options) {
    extraFlags = xlsOptionMergedCells;
  }
  long cells = 0;
  int rows = 0, columns = 0;
  bool disordered = false;

  bool visit(const XlsOutRecord& out) override {
    if (out.kind != kindCell) {
      addPart(parts_, out);
      return true;
    }
    ++cells;
    const XlsCellRecord& c = out.payload.cell;
    if (c.text != nullptr && c.text[0] != '\0') {
      rows = std::max(rows, c.row);
      columns = std::max(columns, c.column);
    }
    if (row_.ends(c.row)) finishRow();
    if (!row_.add(c)) {
      disordered = true;
      return false;
    }
    return true;
  }
  // The widths, once the run has ended.
  const GridWidths& finish() {
    finishRow();
    return measure_.widths;
  }

 private:
  void finishRow() {
    if (!row_.cells().empty()) measure_.row(row_.row(), row_.view());
    row_.clear();
  }
  SheetModel& parts_;
  RowGatherer row_;
  GridMeasure measure_;
};

// A second pass that takes the cells row by row (up to a last column): rowDone once a row is
// complete.
class RowStream : public xls::host::RecordVisitor {
 public:
  explicit RowStream(int lastColumn) : row_(lastColumn) {}
  bool visit(const XlsOutRecord& out) final {
    if (out.kind != kindCell) return true;
    const XlsCellRecord& c = out.payload.cell;
    if (row_.ends(c.row)) rowDone();
    return row_.add(c);
  }

 protected:
  virtual void rowDone() = 0;
  RowGatherer row_;
};

// The grid's second pass: each row written once complete.
class GridStream : public RowStream {
 public:
  GridStream(GridWriter& writer, const Emit& emit, int columns)
      : RowStream(columns), writer_(writer), emit_(emit) {}
  void finish() {
    rowDone();
    if (!out_.empty()) emit_(out_);
    out_.clear();
  }

 private:
  void rowDone() override {
    if (!row_.cells().empty()) writer_.row(out_, row_.row(), row_.view());
    row_.clear();
    if (out_.size() >= 65536) {
      emit_(out_);
      out_.clear();
    }
  }
  GridWriter& writer_;
  const Emit& emit_;
  std::string out_;
};

// The page's first pass: the sheet's parts and the range its grid covers. Stops when a row goes
// back (the sheet is then gathered whole).
class HtmlScan : public xls::host::RecordVisitor {
 public:
  explicit HtmlScan(SheetModel& parts) : parts_(parts) {
    extraFlags = xlsOptionMergedCells | xlsOptionHyperlinks;
  }
  long cells = 0;
  bool disordered = false;
  HtmlExtent extent;
  int lastRow = 0;

  bool visit(const XlsOutRecord& out) override {
    if (out.kind != kindCell) {
      addPart(parts_, out);
      return true;
    }
    ++cells;
    const XlsCellRecord& c = out.payload.cell;
    if (c.row < lastRow) {
      disordered = true;
      return false;
    }
    lastRow = c.row;
    if (c.text != nullptr && c.text[0] != '\0') {
      extent.usedRows = std::max(extent.usedRows, c.row);
      extent.usedColumns = std::max(extent.usedColumns, c.column);
    }
    Cell cell;
    cell.row = c.row;
    cell.column = c.column;
    cell.attr = c.attr;
    if (c.shadingHandle != nullptr) {
      cell.shading = *static_cast<const XlsShading*>(c.shadingHandle);
    }
    noteHtmlCell(extent, cell);
    return true;
  }

 private:
  SheetModel& parts_;
};

// The page's second pass: each row written once the row below it is complete (their borders
// meet), rows without cells between them.
class HtmlStream : public RowStream {
 public:
  HtmlStream(HtmlSheetWriter& writer, std::string& body, const std::function<void()>& flush)
      : RowStream(writer.columns()), writer_(writer), body_(body), flush_(flush) {}
  void finish() {
    rowDone();
    writeUpTo(writer_.rows() + 1);
  }

 private:
  void rowDone() override {
    if (row_.cells().empty()) return;
    const int r = row_.row();
    held_[r] = row_.cells();
    row_.clear();
    writeUpTo(r);  // every row before it now has its neighbours
  }
  // Writes the rows before `end`.
  void writeUpTo(int end) {
    end = std::min(end, writer_.rows() + 1);
    for (; next_ < end; ++next_) {
      const SheetModel::Row above = view(next_ - 1), cells = view(next_), below = view(next_ + 1);
      writer_.row(body_, next_, held_.count(next_ - 1) ? &above : nullptr, cells,
                  held_.count(next_ + 1) ? &below : nullptr);
      held_.erase(next_ - 1);
      if (body_.size() >= 65536) flush_();
    }
  }
  SheetModel::Row view(int r) const {
    SheetModel::Row v;
    const auto it = held_.find(r);
    if (it != held_.end()) {
      for (const auto& [c, cell] : it->second) v.emplace_hint(v.end(), c, &cell);
    }
    return v;
  }
  HtmlSheetWriter& writer_;
  std::string& body_;
  const std::function<void()>& flush_;
  std::map<int, std::map<int, Cell>> held_;  // complete rows not yet left behind (two at most)
  int next_ = 1;                             // the next row to write
};

// The flags a format's run asks for beyond the host's own.
uint32_t valueFlags(const RenderOptions& o) {
  const bool data = o.format == Format::csv || o.format == Format::tsv ||
                    o.format == Format::json || o.format == Format::jsonl;
  uint32_t flags = data && !o.asDisplayed ? xlsOptionFullValues : 0;
  // The grid and the page span merged ranges; the page makes links live.
  if (o.format == Format::text || o.format == Format::html) flags |= xlsOptionMergedCells;
  if (o.format == Format::html) flags |= xlsOptionHyperlinks;
  return flags;
}

}  // namespace

SheetOutcome renderSheet(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                         const RenderOptions& o, const Emit& emit) {
  SheetOutcome outcome;
  // What the library counted of the sheet: the "nothing lost" warnings.
  auto warnAboutLosses = [&]() {
    if (!outcome.run.summarized) return;
    for (std::string& w : lossWarnings(outcome.run.summary)) {
      outcome.warnings.push_back(std::move(w));
    }
  };
  if (o.format == Format::csv || o.format == Format::tsv) {
    const SheetBounds bounds = takeBounds(book, sheet);
    if (bounds.rowsInOrder) {
      DelimitedStream writer(o.format == Format::csv ? ',' : '\t', bounds.columnBound, emit);
      writer.extraFlags = valueFlags(o);
      IsoDates iso(writer);
      outcome.run = o.isoDates ? book.visit(sheet, iso) : book.visitWith(sheet, writer);
      outcome.cells = writer.cells;
      if (outcome.run.problem != xls::host::Problem::none) return outcome;
      writer.finish();
      if (writer.disordered) {
        outcome.warnings.push_back(
            "the sheet's cells went back to an earlier row; the CSV rows are out of order");
      }
      warnAboutLosses();
      return outcome;
    }
    // Rows out of order: gathered whole below.
  }
  if (o.format == Format::json || o.format == Format::jsonl) {
    const JsonOptions jo{o.blanks, o.isoDates};
    JsonSheetStream document(sheet, jo, emit);
    JsonLinesStream lines(sheet.index, jo, emit);
    xls::host::RecordVisitor& writer =
        o.format == Format::json ? static_cast<xls::host::RecordVisitor&>(document) : lines;
    writer.extraFlags |= valueFlags(o);
    outcome.run = book.visit(sheet, writer);
    outcome.cells = document.cells + lines.cells;
    if (outcome.run.problem != xls::host::Problem::none) return outcome;
    warnAboutLosses();
    if (o.format == Format::json) {
      // A header without a used range (no DIMENSIONS record, or one that says 0) gets the range
      // the cell records reach, so that the document always holds one.
      const bool counted = outcome.run.summarized;
      document.finish(outcome.run.empty, counted ? outcome.run.summary.lastRow : 0,
                      counted ? outcome.run.summary.lastColumn : 0);
    } else {
      lines.finish();
    }
    return outcome;
  }
  if (o.format == Format::text) {
    // Two passes, so that memory stays flat: the layout, then the rows as they come.
    GridOptions grid;
    grid.colour = o.colour;
    grid.terminal = o.terminal;
    SheetModel parts;
    GridScan scan(parts, {}, grid);
    outcome.run = book.visit(sheet, scan);
    if (outcome.run.problem != xls::host::Problem::none) return outcome;
    if (!scan.disordered) {
      GridWidths widths = scan.finish();
      outcome.cells = scan.cells;
      warnAboutLosses();
      if (scan.rows == 0 || scan.columns == 0) return outcome;
      if (!parts.merged.empty()) {
        SheetModel ignored;
        GridScan again(ignored, parts.merged, grid);
        book.visit(sheet, again);
        widths = again.finish();
      }
      GridWriter writer(parts, scan.rows, scan.columns, widths, grid);
      GridStream stream(writer, emit, scan.columns);
      const xls::host::SheetRun second = book.visit(sheet, stream);
      if (second.problem != xls::host::Problem::none) {
        outcome.run = second;
        return outcome;
      }
      stream.finish();
      return outcome;
    }
    // Rows out of order: gathered whole below.
  }
  if (o.format == Format::html) {
    // Two passes, so that memory stays flat: the grid's range and the sheet's parts, then the
    // rows as they come.
    SheetModel parts;
    HtmlScan scan(parts);
    outcome.run = book.visit(sheet, scan);
    if (outcome.run.problem != xls::host::Problem::none) return outcome;
    if (!scan.disordered) {
      outcome.cells = scan.cells;
      warnAboutLosses();
      parts.empty = outcome.run.empty;
      std::string ignored, body;
      std::string& css =
          o.htmlCss != nullptr && o.htmlPart != HtmlPart::markup ? *o.htmlCss : ignored;
      const std::function<void()> flush = [&]() {
        if (o.htmlPart != HtmlPart::styles && !body.empty()) emit(body);
        body.clear();
      };
      HtmlSheetWriter writer(parts, scan.extent, o.htmlSheetNumber);
      writer.begin(css, body, o.heading);
      if (writer.rows() > 0 && !outcome.run.empty) {
        HtmlStream stream(writer, body, flush);
        const xls::host::SheetRun second = book.visit(sheet, stream);
        if (second.problem != xls::host::Problem::none) {
          outcome.run = second;
          return outcome;
        }
        stream.finish();
      }
      writer.end(css, body);
      flush();
      return outcome;
    }
    // Rows out of order: gathered whole below.
  }
  SheetModel model;
  if (o.format == Format::records) {
    std::string line;
    outcome.run = book.run(sheet, [&](const xls::host::Record& r) {
      if (r.kind == kindCell) ++outcome.cells;
      line = recordLine(r);
      line += '\n';
      emit(line);
      return true;
    });
  } else {
    ModelBuilder builder(model);
    builder.extraFlags = valueFlags(o);
    // Cells without text show nothing in the grid (without colours) and cost nothing.
    builder.dropUntexted = o.format == Format::text && !o.colour;
    IsoDates iso(builder);
    outcome.run = o.isoDates && o.format != Format::text && o.format != Format::html
                      ? book.visit(sheet, iso)
                      : book.visit(sheet, builder);
    outcome.cells = builder.cells;
  }
  if (outcome.run.problem != xls::host::Problem::none) return outcome;
  model.empty = outcome.run.empty;
  warnAboutLosses();
  // A header without a used range (no DIMENSIONS record, or one that says 0) gets the range
  // the cell records reach, so that the JSON document always holds one.
  if (model.document && outcome.run.summarized) {
    if (model.document->rowCount == 0) model.document->rowCount = outcome.run.summary.lastRow;
    if (model.document->columnCount == 0) {
      model.document->columnCount = outcome.run.summary.lastColumn;
    }
  }

  std::string out;
  switch (o.format) {
    case Format::text: {
      GridOptions grid;
      grid.colour = o.colour;
      grid.terminal = o.terminal;
      writeGrid(out, model, grid);
      break;
    }
    case Format::csv:
      writeDelimited(out, model, ',');
      break;
    case Format::tsv:
      writeDelimited(out, model, '\t');
      break;
    case Format::html: {
      std::string ignored;
      writeHtmlSheet(o.htmlCss != nullptr && o.htmlPart != HtmlPart::markup ? *o.htmlCss : ignored,
                     out, o.heading, o.htmlSheetNumber, model);
      if (o.htmlPart == HtmlPart::styles) out.clear();
      break;
    }
    case Format::records:
      if (outcome.run.empty) out += "(empty sheet)\n";
      break;
    case Format::json:
    case Format::jsonl:
      break;  // streamed above
  }
  if (!out.empty()) emit(out);
  return outcome;
}

}  // namespace xlsview
