// The reference filter host: streams over files and memory, heap services, the compound-file
// module loader, a text allocator, a converter for the double-byte code pages, and a small C++
// API on top (open a workbook, list its sheets, run one sheet through the filter collecting its
// records). Programs and tests use this; the filter is reached only through its exported calls:
// the sheet list, the extended opening call with UTF-8 texts, the driver and the sheet summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xlsfilter.h"

namespace xls::host {

// ---- Host tables -------------------------------------------------------------------------------

// Where a file is known to hold data (no hole of a sparse file starts inside): [from, to).
struct DataExtent {
  unsigned long long from = 0;
  unsigned long long to = 0;
};

// A HostStream over an open file. A read of many bytes goes straight from the file into the
// caller's buffer in one system call; small ones (a compound-file module's sectors and probes)
// are served from a small buffer. Either way a read returns fewer bytes than asked only at the
// end of the file. Reads are made at explicit positions, never moving the descriptor's own
// offset, so several streams may read through one descriptor. finish() leaves the file open,
// because a compound-file module keeps reading through the same stream afterwards.
class FileStream {
 public:
  FileStream();
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // Opens path for reading; false (errno set) when it cannot be opened.
  bool open(const std::string& path);
  // Takes an already open file; closes it on destruction when owned.
  void adopt(std::FILE* file, bool owned);
  // Reads through a descriptor the caller keeps open for as long as the stream is used.
  void attach(int fd);
  HostStream* stream() { return &table_.table; }
  int finishCalls() const { return finishCalls_; }

 private:
  struct Table {
    HostStream table;  // first member: the library sees this
    FileStream* self;
  };
  static int32_t prepare(HostStream* s);
  static uint32_t read(HostStream* s, void* buffer, uint32_t count);
  static int32_t seek(HostStream* s, uint32_t offset, int32_t origin);
  static int32_t finish(HostStream* s);
  static FileStream& of(HostStream* s) { return *reinterpret_cast<Table*>(s)->self; }

  // Reads of this many bytes or more skip the buffer, which holds as many.
  static constexpr size_t kBufferSize = 16 * 1024;

  void close();

  Table table_{};
  std::FILE* file_ = nullptr;  // when adopted
  bool owned_ = false;         // file_ is closed on destruction, or else fd_ when opened here
  int finishCalls_ = 0;
  int fd_ = -1;                        // the descriptor read at explicit positions
  unsigned long long position_ = 0;    // the stream's position
  std::unique_ptr<uint8_t[]> buffer_;  // kBufferSize bytes once needed
  unsigned long long bufferAt_ = 0;    // the file position of buffer_[0]
  size_t buffered_ = 0;                // bytes held from there
  DataExtent known_;                   // where the file is known to hold data
};

// A HostStream over bytes the caller keeps alive.
class MemoryStream {
 public:
  MemoryStream(const uint8_t* data, size_t size);
  explicit MemoryStream(const std::vector<uint8_t>& bytes)
      : MemoryStream(bytes.data(), bytes.size()) {}
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  HostStream* stream() { return &table_.table; }

 private:
  struct Table {
    HostStream table;  // first member: the library sees this
    MemoryStream* self;
  };
  static int32_t prepare(HostStream* s);
  static uint32_t read(HostStream* s, void* buffer, uint32_t count);
  static int32_t seek(HostStream* s, uint32_t offset, int32_t origin);
  static int32_t finish(HostStream* s);
  static MemoryStream& of(HostStream* s) { return *reinterpret_cast<Table*>(s)->self; }

  Table table_{};
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// The module name the filter asks for when it meets a compound document.
inline constexpr const char* kCompoundModuleName = "marlstor.dll";
// The environment setting that names our compound-file module explicitly.
inline constexpr const char* kCompoundModuleSetting = "XLS_CFB_MODULE";

// Where the compound-file module is: $XLS_CFB_MODULE, else libxlscfb.so in the directory of the
// running program, else (an installed program) in the library folder beside its bin folder.
std::string compoundModulePath();

// HostServices over the C heap, with a module loader that maps "marlstor.dll" to our
// compound-file module (dlopen/dlsym; loaded once per process and kept). One Services may serve
// several documents.
class Services {
 public:
  Services();
  HostServices* table() { return &table_.table; }
  // The value the library passes to every memory operation.
  void* memoryContext() { return &table_.table.memoryContext; }
  // The last module-loading failure, for messages ("" when none).
  const std::string& moduleError() const { return moduleError_; }

 private:
  struct Table {
    HostServices table;  // first member: the library sees this
    Services* self;
  };
  static int32_t loadModule(HostServices* s, const char* fileName, void** handle);
  static void* findModuleEntry(HostServices* s, void* handle, const char* entryName);
  static int32_t unloadModule(HostServices* s, void* handle);
  static void* memAlloc(void* mem, size_t size);
  static void memFree(void* mem, void* block);
  static void* memRealloc(void* mem, void* block, size_t newSize);
  static void* memAllocZeroed(void* mem, size_t count, size_t size);
  static const char* mapFormatKeyword(HostServices* s, const char* text);
  static Services& of(HostServices* s) { return *reinterpret_cast<Table*>(s)->self; }

  Table table_{};
  std::string moduleError_;
};

// The text allocator: kind 0 is malloc of the size, kind 3 a heap copy of the XlsShading; any
// other kind gets null. The context (third argument of xlsInit) may be null, or a TextArena
// that remembers every block handed out, so that the host frees each block once it has used it
// and, after xlsTheEnd, also the blocks the library obtained but never handed over.
struct TextArena {
  std::unordered_set<void*> live;
  long texts = 0;     // kind 0 blocks handed out
  long shadings = 0;  // kind 3 blocks handed out
  // Frees a block of this arena (a pointer it never handed out is left alone).
  void release(void* block);
  // Frees what is left; returns how many blocks that was.
  long releaseAll();
  ~TextArena() { releaseAll(); }
};
void* textAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved);

// A text allocator for hosts that stream: blocks are bumped out of 64 KiB chunks and given back
// with release() once the host has used them; a chunk whose blocks are all given back is reused,
// so memory stays flat however long the sheet. No malloc per text. A block the library obtained
// and never handed over pins only its own chunk. Pass it as the xlsInit context with
// arenaTextAlloc (kind 0 a text of the size, kind 3 a copy of the XlsShading; others null).
// Every block starts on a kAlign boundary and spans whole kAlign units.
class BlockArena {
 public:
  BlockArena() = default;
  ~BlockArena();
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  void* allocate(size_t size) {
    // The common case, inline: a block that fits in the current chunk, whose room is whole
    // kAlign units, so that the size rounded up fits too (a size of 0 takes the slow path).
    if (size - 1 < end_ - next_) {
      void* block = reinterpret_cast<void*>(next_);
      next_ += (size + kAlign - 1) & ~(kAlign - 1);
      ++live_;
      return block;
    }
    return allocateSlow(size);
  }
  // Gives back a block of this arena (a pointer it never handed out is left alone).
  void release(void* block) {
    const auto p = reinterpret_cast<uintptr_t>(block);
    if (p - base_ < span_) {
      // The current chunk's: emptied, it is bumped from its start again.
      if (live_ != 0 && --live_ == 0) next_ = base_;
      return;
    }
    if (block != nullptr) releaseElsewhere(block);
  }
  // Blocks handed out and not given back.
  long outstanding() const;

  static constexpr size_t kChunkSize = 64 * 1024;
  static constexpr size_t kAlign = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

 private:
  struct Chunk {
    char* raw = nullptr;  // as allocated
    uintptr_t base = 0;   // raw aligned up to kAlign
    size_t size = 0;
    size_t used = 0;         // bumped so far (the current chunk's is next_)
    long live = 0;           // blocks out (the current chunk's is live_)
    bool dedicated = false;  // one large block; freed when given back
  };
  static constexpr size_t kNone = ~size_t{0};
  bool newChunk(size_t size, bool dedicated);
  void* allocateSlow(size_t size);
  void releaseElsewhere(void* block);
  void park();
  void makeCurrent(size_t index);
  std::vector<Chunk> chunks_;
  // The chunk blocks are bumped from (never a dedicated one), kNone when there is none; while
  // it is current its state lives in the members below, looked at before anything else.
  size_t current_ = kNone;
  uintptr_t base_ = 0;  // its first byte
  uintptr_t next_ = 0;  // its first free byte
  uintptr_t end_ = 0;   // one past its last byte
  uintptr_t span_ = 0;  // end_ - base_
  long live_ = 0;       // its blocks out
};
void* arenaTextAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved);

// Converts texts of the double-byte code pages (932, 936, 949, 950) to UTF-8 for the library:
// pass &convert as XlsOptions.decodeCodePage and the converter as its decodeContext. It keeps an
// iconv converter open per code page met, so use one per document and thread. A byte that does
// not start a character of the code page (or a lead byte without its trail byte) becomes U+FFFD;
// the rest of the text converts as it is.
class CodePageConverter {
 public:
  CodePageConverter() = default;
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;
  static int32_t convert(void* self, uint32_t codePage, const uint8_t* text, uint32_t length,
                         char* out, uint32_t capacity);

 private:
  void* converterFor(uint32_t codePage);
  struct Open {
    uint32_t codePage = 0;
    void* converter = nullptr;  // an iconv descriptor; null when the code page has none
  };
  Open open_[4];
};

// The options every call of the reference host passes: UTF-8 texts, the double-byte code pages
// through `converter` (may be null: their characters then show as U+FFFD).
XlsOptions hostOptions(CodePageConverter* converter);

// ---- Workbooks and sheets ----------------------------------------------------------------------

// Why a workbook or a sheet cannot be shown. The values are xlsview's exit codes.
enum class Problem : int {
  none = 0,
  usage = 2,
  cannotRead = 3,   // the file cannot be opened or read
  notWorkbook = 4,  // not a workbook, a damaged one, or a generation or sheet we do not read
  encrypted = 5,
  noSuchSheet = 6,
};

enum class Container { bare, compound };

enum class SheetType { worksheet, macroSheet, chart, module, dialog, other };
const char* sheetTypeName(SheetType type);

enum class Visibility { visible, hidden, veryHidden };
const char* visibilityName(Visibility v);

struct SheetInfo {
  int index = 0;     // 1-based position in the workbook's sheet list
  std::string name;  // UTF-8; may hold any character the file holds (print it escaped)
  SheetType type = SheetType::worksheet;
  int biff = 0;         // 2, 3, 4, 5 or 8; 0 when the sheet's BOF cannot be found
  uint32_t offset = 0;  // position in the workbook stream handed to xlsOpen
  Visibility visibility = Visibility::visible;
  // The sheet list's offset missed the sheet's BOF; the library found the sheet in the stream.
  bool repaired = false;
  // Worksheets and macro sheets are what the filter converts.
  bool convertible() const {
    return biff != 0 && (type == SheetType::worksheet || type == SheetType::macroSheet);
  }
};

// A collected output record: the payload as the library wrote it (pointer fields are those of
// blocks already freed; use text and shading instead).
struct Record {
  int32_t kind = 0;
  XlsOutPayload payload{};
  std::optional<std::string> text;    // cell or object text, UTF-8
  std::optional<XlsShading> shading;  // what a cell's shading handle held
};
// Called once per record; return false to stop early.
using RecordSink = std::function<bool(const Record&)>;

// The lean way to take records: the output record as the filter wrote it, its texts (cell text,
// shading handle, object text) valid until visit returns. No copies, no allocation per record.
class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  // Return false to stop early.
  virtual bool visit(const XlsOutRecord& record) = 0;
  // Option flags the run adds to the host's own (xlsOptionFullValues, xlsOptionMergedCells, ...).
  uint32_t extraFlags = 0;
  // The document, while visit runs: for xlsCellValue on the cell just handed over.
  XlsContext* context = nullptr;
  // Whether the output record is cleared whole before each xlsProcess call, so that a field a
  // kind does not write reads as 0. A visitor that reads only what the library writes for each
  // kind (a cell's place and text, say) may turn it off: then only the block pointers that the
  // run gives back after each visit are cleared.
  bool clearedRecords = true;
};

struct SheetRun {
  Problem problem = Problem::none;
  std::string message;  // one line when problem != none
  bool empty = false;   // a worksheet without content: refused by xlsOpen, shown as empty
  long records = 0;
  long orphanedTexts = 0;  // text blocks the library obtained but never handed over
  // What the library counted of the sheet, when it ran to its end.
  bool summarized = false;
  XlsSheetSummary summary{};
};

// The most bytes read into memory from an input that cannot be read at explicit positions
// (standard input, a pipe, a FIFO, a character device): such an input is read whole.
inline constexpr size_t kMaxUnseekableBytes = size_t{1} << 30;

// Reads from offset into buffer, at explicit positions (the descriptor's own offset stays),
// until count bytes are there, the file ends or a read fails. `known` carries what an earlier
// read of the same file learnt about where its data lies, so that reads inside it skip asking.
size_t readFileAt(int fd, unsigned long long offset, uint8_t* buffer, size_t count,
                  DataExtent& known);
inline size_t readFileAt(int fd, unsigned long long offset, uint8_t* buffer, size_t count) {
  DataExtent known;
  return readFileAt(fd, offset, buffer, count, known);
}

// Random access to a workbook stream, read in pieces so that no copy of the whole stream is
// needed.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Up to count bytes from offset into buffer; fewer at the end of the stream, 0 past it.
  virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

// A StreamSource over bytes the caller keeps alive.
class MemorySource : public StreamSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= bytes_.size()) return 0;
    const auto at = static_cast<size_t>(offset);
    const size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
    std::memcpy(buffer, bytes_.data() + at, n);
    return n;
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

// Why the library refused a document or a sheet, as xlsview's exit code, and in words: the
// library's text for the status code, with where it was found and what the host knows more
// (the compound-file module's loading error).
Problem problemOf(int32_t statusCode);
std::string refusalMessage(const XlsStatus& status, const std::string& moduleError = {});

struct StreamRun;

// One workbook file: its sheets, listed by the library, and the way to run each.
class Workbook {
 public:
  // Opens a file once and lists its sheets. Every later read of the workbook (the sheet list,
  // each sheet's run, the streams handed out) goes through that one open file, so a FIFO is
  // opened once and what was looked at is what is converted, whatever becomes of the path
  // meanwhile. A regular file is read in pieces where it lies; anything else is read whole into
  // memory (at most kMaxUnseekableBytes). On failure problem() says why and message() says it in
  // words.
  static Workbook open(const std::string& path);
  // The same for standard input (path() "stdin"; a single sheet is named "Sheet1").
  static Workbook openStandardInput();
  // The same for bytes already in memory; the sheets then run over a memory stream.
  static Workbook fromBytes(std::vector<uint8_t> bytes, std::string displayName = "<memory>");

  Problem problem() const { return problem_; }
  const std::string& message() const { return message_; }
  Container container() const { return container_; }
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  // The path given, "stdin", or the display name of a workbook made from bytes.
  const std::string& path() const { return path_; }
  // Whether the library repaired a sheet list whose offsets missed the sheets' BOF records.
  bool repaired() const;

  // The sheet a viewer shows by default: the first convertible visible sheet, else the first
  // convertible one; null when there is none.
  const SheetInfo* defaultSheet() const;
  // A sheet by 1-based position ("2") or by exact name; null when there is none.
  const SheetInfo* findSheet(const std::string& key) const;

  // Runs the filter over one sheet, handing every record to sink. Streams the file from disk
  // when the workbook was opened from a regular file. Thread-safe across Workbook objects.
  SheetRun run(const SheetInfo& sheet, const RecordSink& sink) const;
  // The same, handing the records to a visitor as they come.
  SheetRun visit(const SheetInfo& sheet, RecordVisitor& visitor) const;
  // The same with the record loop compiled for the visitor's own type (see visitStreamWith).
  template <class Visitor>
  SheetRun visitWith(const SheetInfo& sheet, Visitor& visitor) const;

  // The workbook stream's bytes (the file for a bare stream, the stream the library reads of a
  // compound document: "Workbook", else "Book"). Read only when asked for, once; not
  // thread-safe.
  const std::vector<uint8_t>& streamBytes() const;
  // The same stream read in pieces: from the file (through the compound-file module for a
  // compound document) when the workbook was opened from a regular file. Null when it cannot be
  // read. Thread-safe across Workbook objects.
  std::unique_ptr<StreamSource> openStream() const;

 private:
  struct OpenFile;
  static Workbook fromDescriptor(int fd, bool owned, std::string path, std::string stem);
  void takeBytes(std::vector<uint8_t> bytes);
  void listSheets();
  // Runs `call` with a stream over the workbook's file or bytes.
  template <class Call>
  auto withStream(Call call) const;
  // A sheet's run: `stream` runs the filter over the stream it is given.
  using SheetStreamRun = std::function<StreamRun(HostStream*, Services&)>;
  SheetRun runSheet(const SheetInfo& sheet, const SheetStreamRun& stream) const;

  std::string path_;
  std::string stem_;  // the name of a single-sheet file's sheet
  // The regular file every read goes through (shared by copies); null for a workbook in memory.
  std::shared_ptr<const OpenFile> file_;
  std::vector<uint8_t> bytes_;      // a workbook in memory
  uint8_t head_[4] = {0, 0, 0, 0};  // the file's first bytes
  mutable bool streamCopied_ = false;
  mutable std::vector<uint8_t> streamCopy_;  // streamBytes()
  Problem problem_ = Problem::none;
  std::string message_;
  Container container_ = Container::bare;
  std::vector<SheetInfo> sheets_;
};

enum class RunEnd {
  finished,  // xlsProcess returned 1
  stopped,   // the sink returned false
  refused,   // xlsOpen returned null
  endless,   // maxRecords reached
};
// Runs the filter over any HostStream at sheetOffset (xlsOpen with hostOptions), handing each
// record to the visitor. Before each xlsProcess call the output record is cleared (unless the
// visitor turns clearedRecords off), so a field a kind does not write reads as 0; the texts come
// from a BlockArena and are given back after each visit. maxRecords bounds a producer that would
// not end (a sheet holds at most 65536 x 256 cells).
struct StreamRun {
  RunEnd end = RunEnd::refused;
  long records = 0;
  long orphanedTexts = 0;
  XlsStatus status{};  // why xlsOpen refused the sheet
  bool summarized = false;
  XlsSheetSummary summary{};  // finished runs
};
StreamRun visitStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                      RecordVisitor& visitor, long maxRecords = 50'000'000);

namespace detail {

#if defined(__SSE2__)
template <size_t... K>
inline void storeZeros(char* bytes, std::index_sequence<K...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * K), zero), ...);
}
#endif

// Zeroes a whole output record. A memset of this size becomes a string store, slow to start;
// written out as sixteen-byte stores (the last one overlapping) it is a handful of them.
inline void clearRecord(XlsOutRecord& out) {
#if defined(__SSE2__)
  constexpr size_t kSize = sizeof(XlsOutRecord);
  static_assert(kSize >= 16);
  auto* bytes = reinterpret_cast<char*>(&out);
  storeZeros(bytes, std::make_index_sequence<kSize / 16>{});
  if constexpr (kSize % 16 != 0) storeZeros(bytes + kSize - 16, std::make_index_sequence<1>{});
#else
  std::memset(&out, 0, sizeof out);
#endif
}

// Clears the pointers of the blocks that a run gives back after each visit, and nothing else:
// a pointer the library leaves alone must not look like a block of the previous record.
inline void clearBlockPointers(XlsOutRecord& out) {
  out.payload.cell.text = nullptr;
  out.payload.cell.shadingHandle = nullptr;
  out.payload.object.text = nullptr;
  out.payload.hyperlink.target = nullptr;
  out.payload.hyperlink.location = nullptr;
  out.payload.hyperlink.description = nullptr;
}

// The records of a run, each handed to the visitor and its blocks given back; the output record
// cleared whole before each call (kWhole) or only its block pointers.
template <bool kWhole, class Visitor>
RunEnd runRecords(XlsContext* ctx, BlockArena& arena, Visitor& visitor, long maxRecords,
                  long& records) {
  XlsOutRecord out;
  if constexpr (!kWhole) clearRecord(out);
  RunEnd end = RunEnd::endless;
  // Counted down, so that the loop's test is the count's own.
  long left = maxRecords;
  // The document, for the visitor while it visits (set once: the loop runs only the visits).
  visitor.context = ctx;
  for (; left > 0; --left) {
    if constexpr (kWhole) {
      clearRecord(out);
    } else {
      clearBlockPointers(out);
    }
    if (xlsProcess(ctx, &out) != 0) {
      end = RunEnd::finished;
      break;
    }
    bool more;
    if (out.kind == kindCell) [[likely]] {
      // A cell's blocks are read before the visit: the visitor's stores might reach the record
      // as far as the compiler can tell, and it would load them again after it.
      char* const text = out.payload.cell.text;
      void* const shading = out.payload.cell.shadingHandle;
      more = visitor.visit(out);
      arena.release(text);
      if (shading != nullptr) arena.release(shading);
    } else {
      more = visitor.visit(out);
      if (out.kind == kindObject && out.payload.object.text != nullptr) {
        std::free(out.payload.object.text);  // from the services' memAlloc, which is malloc
      } else if (out.kind == kindHyperlink) {
        arena.release(out.payload.hyperlink.target);
        arena.release(out.payload.hyperlink.location);
        arena.release(out.payload.hyperlink.description);
      }
    }
    if (!more) {
      --left;
      end = RunEnd::stopped;
      break;
    }
  }
  visitor.context = nullptr;
  records = maxRecords - left;
  return end;
}

// The run's opening (xlsOpen with hostOptions and the visitor's flags; null when refused, the
// result then complete) and its close (the summary of a finished run, xlsTheEnd, the texts left).
XlsContext* openRun(HostStream* stream, Services& services, uint32_t sheetOffset, BlockArena& arena,
                    CodePageConverter& converter, uint32_t extraFlags, StreamRun& result);
void closeRun(XlsContext* ctx, RunEnd end, const BlockArena& arena, StreamRun& result);

}  // namespace detail

// visitStream compiled with the visitor's own type: a final visitor's visit is called directly
// and may be inlined into the record loop.
template <class Visitor>
StreamRun visitStreamWith(HostStream* stream, Services& services, uint32_t sheetOffset,
                          Visitor& visitor, long maxRecords = 50'000'000) {
  StreamRun result;
  BlockArena arena;
  CodePageConverter converter;
  XlsContext* ctx =
      detail::openRun(stream, services, sheetOffset, arena, converter, visitor.extraFlags, result);
  if (ctx == nullptr) return result;
  const RunEnd end =
      visitor.clearedRecords
          ? detail::runRecords<true>(ctx, arena, visitor, maxRecords, result.records)
          : detail::runRecords<false>(ctx, arena, visitor, maxRecords, result.records);
  detail::closeRun(ctx, end, arena, result);
  return result;
}

template <class Visitor>
SheetRun Workbook::visitWith(const SheetInfo& sheet, Visitor& visitor) const {
  return runSheet(sheet, [&](HostStream* stream, Services& services) {
    return visitStreamWith(stream, services, sheet.offset, visitor);
  });
}

// ---- Text helpers ------------------------------------------------------------------------------

// Decodes the UTF-8 sequence at i and advances past it; a malformed byte yields U+FFFD and
// advances by one.
char32_t nextCodePoint(std::string_view utf8, size_t& i);
// The columns a UTF-8 text takes on a terminal: 2 for each East Asian wide or fullwidth
// character, 0 for a combining mark or another character of no width, else 1 (a malformed
// byte counts one).
size_t displayWidth(std::string_view utf8);
// Invisible format characters (bidirectional controls, zero-width characters, the byte order
// mark, ...), which hide or reorder what a line shows.
bool isFormatCharacter(char32_t c);
// UTF-8 with every control character (C0, DEL, C1) and stray byte written as an escape (\n, \t,
// \xNN) and, unless keepFormatCharacters, every invisible format character and line or paragraph
// separator as \uNNNN: safe to print on a terminal.
std::string escapeForTerminal(std::string_view utf8, bool keepFormatCharacters = false);

}  // namespace xls::host
