// The reference filter host: streams over files and memory, heap services, the compound-file
// module loader, a text allocator, and a small C++ API on top (open a workbook, list its sheets,
// run one sheet through the filter collecting its records). Programs and tests use this; the
// filter itself is reached only through its four entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "xlsfilter.h"

namespace xls::host {

class StreamSource;

// ---- Host tables -------------------------------------------------------------------------------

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
    // The common case, inline: a small block that fits in the current chunk.
    if (size - 1 < kChunkSize / 4) {
      const size_t need = (size + kAlign - 1) & ~(kAlign - 1);
      if (end_ - next_ >= need) {
        void* block = reinterpret_cast<void*>(next_);
        next_ += need;
        ++live_;
        return block;
      }
    }
    return allocateSlow(size);
  }
  // Gives back a block of this arena (a pointer it never handed out is left alone).
  void release(void* block) {
    const auto p = reinterpret_cast<uintptr_t>(block);
    if (p - base_ < end_ - base_) {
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
  long live_ = 0;       // its blocks out
};
void* arenaTextAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved);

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
  uint32_t offset = 0;  // position in the workbook stream handed to xlsInit
  Visibility visibility = Visibility::visible;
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
  std::optional<std::string> text;    // cell or object text, raw single-byte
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
};

struct SheetRun {
  Problem problem = Problem::none;
  std::string message;  // one line when problem != none
  bool empty = false;   // a worksheet without content: refused by xlsInit, shown as empty
  long records = 0;
  long orphanedTexts = 0;  // text blocks the library obtained but never handed over
};

// The most bytes read into memory from an input that cannot be read at explicit positions
// (standard input, a pipe, a FIFO, a character device): such an input is read whole.
inline constexpr size_t kMaxUnseekableBytes = size_t{1} << 30;

// One workbook file: its bytes, its container, its workbook stream, its sheets.
class Workbook {
 public:
  // Opens a file once and inspects it. Every later read of the workbook (the sheet list, each
  // sheet's run, the streams handed out) goes through that one open file, so a FIFO is opened
  // once and what was looked at is what is converted, whatever becomes of the path meanwhile.
  // A regular file is read in pieces where it lies; anything else is read whole into memory
  // (at most kMaxUnseekableBytes). On failure problem() says why and message() says it in words.
  static Workbook open(const std::string& path);
  // The same for standard input (path() "stdin"; a single sheet is named "Sheet1").
  static Workbook openStandardInput();
  // The same for bytes already in memory; the sheets then run over a memory stream.
  static Workbook fromBytes(std::vector<uint8_t> bytes, std::string displayName = "<memory>");

  Problem problem() const { return problem_; }
  const std::string& message() const { return message_; }
  // The path given, "stdin", or the display name of a workbook made from bytes.
  Container container() const { return container_; }
  const std::string& streamName() const { return streamName_; }  // "Book", "Workbook" or ""
  int biff() const { return biff_; }         // generation of the workbook (its first BOF)
  bool isBundle() const { return bundle_; }  // a BIFF4 workbook bundle
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  const std::string& path() const { return path_; }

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

  // The code page the workbook's CODEPAGE record names (in the globals, or in the prologue of a
  // single-sheet file); 0 when there is none.
  uint16_t codePage() const { return codePage_; }

  // The workbook stream's bytes (the file for a bare stream, the Book/Workbook stream for a
  // compound document). A workbook opened from a file reads them only when asked for, once.
  const std::vector<uint8_t>& streamBytes() const;
  // The workbook stream read in pieces: from the file (through the compound-file module for a
  // compound document) when the workbook was opened from a regular file. Null when the file
  // can no longer be read. Thread-safe across Workbook objects.
  std::unique_ptr<StreamSource> openStream() const;

 private:
  struct OpenFile;
  static Workbook fromDescriptor(int fd, bool owned, std::string path, std::string stem);
  void takeBytes(std::vector<uint8_t> bytes);
  void inspect();
  std::unique_ptr<StreamSource> inspectCompound();
  void listSheets(StreamSource& source);
  void refuseEmptyList();
  SheetRun explainRefusal(const SheetInfo& sheet) const;

  std::string path_;
  std::string stem_;  // the name of a single-sheet file's sheet
  // The regular file every read goes through (shared by copies); null for a workbook in memory.
  std::shared_ptr<const OpenFile> file_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> stream_;  // only for a workbook made from bytes
  size_t fileSize_ = 0;
  uint8_t head_[4] = {0, 0, 0, 0};  // the file's first bytes
  // A stream source of a workbook opened from a file, open and unused, that openStream() hands
  // out before it opens another (to one reader only, copies of the workbook included).
  struct SpareSource {
    SpareSource();
    ~SpareSource();
    std::mutex mutex;
    std::unique_ptr<StreamSource> source;
  };
  std::shared_ptr<SpareSource> spare_ = std::make_shared<SpareSource>();  // shared by copies
  mutable std::vector<uint8_t> streamCopy_;  // streamBytes() of a workbook opened from a file
  mutable bool streamCopied_ = false;
  Problem problem_ = Problem::none;
  std::string message_;
  Container container_ = Container::bare;
  std::string streamName_;
  int biff_ = 0;
  uint16_t codePage_ = 0;
  bool bundle_ = false;
  std::vector<SheetInfo> sheets_;
};

enum class RunEnd {
  finished,  // xlsProcess returned 1
  stopped,   // the sink returned false
  refused,   // xlsInit returned null
  endless,   // maxRecords reached
};
// Runs the filter over any HostStream at sheetOffset, handing each record to the visitor. Before
// each xlsProcess call the output record is cleared, so a field a kind does not write reads as 0;
// the texts come from a BlockArena and are given back after each visit. maxRecords bounds a
// producer that would not end (a sheet holds at most 65536 x 256 cells).
struct StreamRun {
  RunEnd end = RunEnd::refused;
  long records = 0;
  long orphanedTexts = 0;
};
StreamRun visitStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                      RecordVisitor& visitor, long maxRecords = 50'000'000);

// ---- Text helpers ------------------------------------------------------------------------------

// Single-byte display text (code page 1252) as UTF-8.
std::string toUtf8(std::string_view bytes);

// The filter's single-byte display texts as UTF-8 under a code page: 1252 (the default, and
// whatever cannot be decoded otherwise), or another single-byte or double-byte Windows or Mac
// code page through iconv. A byte sequence the code page does not define is read as 1252.
class TextDecoder {
 public:
  explicit TextDecoder(uint16_t codePage = 1252);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;
  void append(std::string& out, std::string_view bytes);
  std::string operator()(std::string_view bytes) {
    std::string s;
    append(s, bytes);
    return s;
  }
  // The code page in use (1252 when the one asked for is not known).
  uint16_t codePage() const { return codePage_; }
  // Whether every byte decodes on its own as in code page 1252 (see cp1252Utf8), so that a
  // caller may decode texts itself byte by byte; false when a converter does the work.
  bool bytewise1252() const { return converter_ == nullptr; }

 private:
  uint16_t codePage_ = 1252;
  void* converter_ = nullptr;  // an iconv descriptor
};
// The UTF-8 form of a code page 1252 byte from 0x80 on: its length (2 or 3) and its bytes.
struct Utf8Char {
  uint8_t length;
  char bytes[3];
};
const Utf8Char& cp1252Utf8(unsigned char byte);
// The code page of the texts the filter hands over for a workbook: BIFF8 texts are Unicode,
// which the filter gives in 1252; earlier generations keep the workbook's own code page.
uint16_t displayCodePage(const Workbook& book);
// Latin-1 bytes (BIFF8 8-bit characters) and UTF-16LE bytes as UTF-8; an unpaired surrogate
// becomes U+FFFD and an odd last byte is dropped.
std::string latin1ToUtf8(std::string_view bytes);
std::string utf16ToUtf8(std::string_view bytes);
bool isPrintableAscii(std::string_view bytes);
// Decodes the UTF-8 sequence at i and advances past it; a malformed byte yields U+FFFD and
// advances by one.
char32_t nextCodePoint(std::string_view utf8, size_t& i);
// Code points of a UTF-8 text (its width on a terminal, near enough for these texts).
size_t displayWidth(std::string_view utf8);
// UTF-8 with every control character and stray byte written as an escape (\n, \t, \xNN), safe
// to print on a terminal.
std::string escapeForTerminal(std::string_view utf8);

}  // namespace xls::host
