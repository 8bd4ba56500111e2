// Opening a workbook file on the host side: the sheet list from the library, the workbook stream
// through the compound-file module for a reader of its own, and the run of one sheet.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host.h"

namespace xls::host {

namespace {

constexpr uint8_t kCompoundSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
// The largest workbook stream we read out of a compound document (the format cannot address
// more than 2^32 bytes; real workbooks are far smaller).
constexpr size_t kMaxStreamBytes = size_t{1} << 30;

std::string fileStem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? std::string("Sheet1") : name;
}

SheetType sheetTypeOf(int32_t type) {
  switch (type) {
    case xlsSheetWorksheet:
      return SheetType::worksheet;
    case xlsSheetMacroSheet:
      return SheetType::macroSheet;
    case xlsSheetChart:
      return SheetType::chart;
    case xlsSheetModule:
      return SheetType::module;
    case xlsSheetDialog:
      return SheetType::dialog;
    default:
      return SheetType::other;
  }
}

Visibility visibilityOf(int32_t visibility) {
  switch (visibility) {
    case xlsSheetVisible:
      return Visibility::visible;
    case xlsSheetHidden:
      return Visibility::hidden;
    default:
      return Visibility::veryHidden;
  }
}

}  // namespace

const char* sheetTypeName(SheetType type) {
  switch (type) {
    case SheetType::worksheet:
      return "worksheet";
    case SheetType::macroSheet:
      return "macro sheet";
    case SheetType::chart:
      return "chart";
    case SheetType::module:
      return "module";
    case SheetType::dialog:
      return "dialog";
    case SheetType::other:
      break;
  }
  return "other";
}

const char* visibilityName(Visibility v) {
  switch (v) {
    case Visibility::visible:
      return "visible";
    case Visibility::hidden:
      return "hidden";
    case Visibility::veryHidden:
      return "very hidden";
  }
  return "visible";
}

Problem problemOf(int32_t code) {
  if (code >= xlsStatusEncrypted && code <= xlsStatusEncryptedPackage) return Problem::encrypted;
  // The host's own failures (a stream, the module, memory, the call itself) leave the file
  // unread; everything else is about what the file holds.
  if (code >= xlsStatusBadArgument && code <= xlsStatusUnsupportedPlatform) {
    return Problem::cannotRead;
  }
  return code == xlsStatusOk ? Problem::none : Problem::notWorkbook;
}

std::string refusalMessage(const XlsStatus& status, const std::string& moduleError) {
  std::string message = xlsStatusText(status.code);
  if (status.code == xlsStatusModuleNotLoaded && !moduleError.empty()) {
    message += ": " + moduleError + " (set " + kCompoundModuleSetting + " to its path)";
  }
  // Where a damaged record or a missing sheet lies in the workbook stream.
  if (status.offset != 0 && status.code >= xlsStatusNoSheetAtOffset &&
      status.code <= xlsStatusUnsupportedGeneration) {
    message += " (at offset " + std::to_string(status.offset) + ")";
  }
  return message;
}

namespace {

// The workbook stream of a bare file: the file itself, read through the workbook's descriptor.
class FileSource : public StreamSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    return readFileAt(fd_, offset, buffer, count, known_);
  }

 private:
  int fd_;
  DataExtent known_;
};

// The workbook stream of a compound document, read through the compound-file module: the stream
// the library reads, "Workbook" before "Book".
class CompoundSource : public StreamSource {
 public:
  ~CompoundSource() override {
    if (storage_ != nullptr) {
      if (api_.closeStream != nullptr && name_ != nullptr) api_.closeStream(storage_, name_);
      api_.closeStorage(storage_);
    }
    if (module_ != nullptr) {
      HostServices* t = services_.table();
      t->unloadModule(t, module_);
    }
  }
  // Opens the workbook stream of the document behind input (which must outlive this); false
  // when it cannot (the library, reading the same document, says why).
  bool open(HostStream* input) {
    HostServices* t = services_.table();
    if (t->loadModule(t, kCompoundModuleName, &module_) == 0) {
      module_ = nullptr;
      return false;
    }
    auto getInterface =
        reinterpret_cast<GetOLEInterfaceFn>(t->findModuleEntry(t, module_, "GetOLEInterface"));
    if (getInterface == nullptr) return false;
    getInterface(&api_);
    if (api_.openStorage == nullptr || api_.openStream == nullptr || api_.readStream == nullptr ||
        api_.closeStorage == nullptr) {
      return false;
    }
    storage_ = api_.openStorage(input, services_.memoryContext());
    if (storage_ == nullptr) return false;
    for (const char* candidate : {"Workbook", "Book"}) {
      if (api_.openStream(storage_, candidate) != 0) {
        name_ = candidate;
        break;
      }
    }
    if (name_ == nullptr) return false;
    if (api_.seekStream != nullptr) api_.seekStream(storage_, 0, 0);
    return true;
  }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= kMaxStreamBytes) return 0;
    if (count > kMaxStreamBytes - offset) count = static_cast<size_t>(kMaxStreamBytes - offset);
    if (offset != position_) {
      if (api_.seekStream == nullptr) return 0;
      if (api_.seekStream(storage_, static_cast<uint32_t>(offset), 0) < 0) return 0;
      position_ = offset;
    }
    size_t done = 0;
    while (done < count) {
      const uint32_t want = static_cast<uint32_t>(std::min<size_t>(count - done, 64 * 1024));
      const uint32_t n = api_.readStream(storage_, buffer + done, want);
      if (n == 0 || n > want) break;
      done += n;
    }
    position_ += done;
    return done;
  }

 private:
  Services services_;
  void* module_ = nullptr;
  CompoundFileApi api_{};
  void* storage_ = nullptr;
  const char* name_ = nullptr;
  uint64_t position_ = 0;
};

// A compound source together with the stream it reads the document from (over the workbook's
// descriptor, or over its bytes in memory).
class OwningCompoundSource : public StreamSource {
 public:
  explicit OwningCompoundSource(int fd) { file_.attach(fd); }
  explicit OwningCompoundSource(const std::vector<uint8_t>& bytes) : memory_(bytes) {}
  bool open() { return compound_.open(memory_ ? memory_->stream() : file_.stream()); }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override {
    return compound_.readAt(offset, buffer, count);
  }

 private:
  // Declared first: they outlive the storage reading through them.
  FileStream file_;
  std::optional<MemoryStream> memory_;
  CompoundSource compound_;
};

}  // namespace

// The workbook's open file: every read of a workbook opened from a regular file goes through
// this one descriptor, at explicit positions.
struct Workbook::OpenFile {
  OpenFile(int descriptor, bool isOwned) : fd(descriptor), owned(isOwned) {}
  ~OpenFile() {
    if (owned) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
  bool owned;
};

namespace {

// Reads a descriptor to its end into bytes, at most limit bytes and one more to tell that there
// are more. False (errno set) when a read fails.
bool readWhole(int fd, size_t limit, std::vector<uint8_t>& bytes) {
  size_t have = 0;
  for (;;) {
    if (bytes.size() - have < 64 * 1024) {
      const size_t grown = std::max<size_t>(bytes.size() * 2, 256 * 1024);
      bytes.resize(std::min(grown, limit + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    have += static_cast<size_t>(n);
    if (n == 0 || have > limit) break;
  }
  bytes.resize(have);
  return true;
}

}  // namespace

Workbook Workbook::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Workbook book;
    book.path_ = path;
    book.problem_ = Problem::cannotRead;
    book.message_ = std::string("cannot open the file: ") + std::strerror(errno);
    return book;
  }
  return fromDescriptor(fd, true, path, fileStem(path));
}

Workbook Workbook::openStandardInput() {
  return fromDescriptor(STDIN_FILENO, false, "stdin", "Sheet1");
}

Workbook Workbook::fromDescriptor(int fd, bool owned, std::string path, std::string stem) {
  auto file = std::make_shared<const OpenFile>(fd, owned);
  Workbook book;
  book.path_ = std::move(path);
  book.stem_ = std::move(stem);
  auto refuse = [&](const std::string& what, int err) {
    book.problem_ = Problem::cannotRead;
    book.message_ = what + std::strerror(err);
    return std::move(book);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    return refuse("cannot read the file: ", S_ISDIR(st.st_mode) ? EISDIR : errno);
  }
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    // A pipe, a FIFO or a device cannot be read at positions (and a FIFO not opened again),
    // nor can a file that gives no size: it is read whole, once, within a bound.
    std::vector<uint8_t> bytes;
    if (!readWhole(fd, kMaxUnseekableBytes, bytes)) return refuse("cannot read the file: ", errno);
    if (bytes.size() > kMaxUnseekableBytes) {
      book.problem_ = Problem::cannotRead;
      static_assert(kMaxUnseekableBytes % (size_t{1} << 30) == 0, "said in GiB");
      book.message_ = "cannot read: the input is larger than " +
                      std::to_string(kMaxUnseekableBytes >> 30) +
                      " GiB, the most read from a pipe or device (save it to a file first)";
      return book;
    }
    file.reset();  // closed now: everything is in memory
    book.takeBytes(std::move(bytes));
    return book;
  }
  // Only the first bytes are read here: the sheet list and the sheets are read from the file
  // in pieces, so memory stays bounded whatever the file's size.
  errno = 0;
  const size_t n = readFileAt(fd, 0, book.head_, sizeof book.head_);
  if (n < std::min<size_t>(sizeof book.head_, static_cast<size_t>(st.st_size)) && errno != 0) {
    return refuse("cannot read the file: ", errno);
  }
  book.file_ = std::move(file);
  book.listSheets();
  return book;
}

Workbook Workbook::fromBytes(std::vector<uint8_t> bytes, std::string displayName) {
  Workbook book;
  book.stem_ = fileStem(displayName);
  book.path_ = std::move(displayName);
  book.takeBytes(std::move(bytes));
  return book;
}

void Workbook::takeBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  if (!bytes_.empty()) std::memcpy(head_, bytes_.data(), std::min(bytes_.size(), sizeof head_));
  listSheets();
}

template <class Call>
auto Workbook::withStream(Call call) const {
  if (file_ != nullptr) {
    FileStream file;
    file.attach(file_->fd);
    return call(file.stream());
  }
  MemoryStream memory(bytes_);
  return call(memory.stream());
}

namespace {

struct ListedSheets {
  std::vector<SheetInfo> sheets;
  std::vector<uint32_t> flags;
};

int32_t takeSheet(void* context, const XlsSheetInfo* s) {
  auto& list = *static_cast<ListedSheets*>(context);
  SheetInfo info;
  info.index = static_cast<int>(s->index);
  info.name.assign(s->name, s->nameLength);
  info.type = sheetTypeOf(s->type);
  info.biff = s->generation;
  info.offset = s->offset;
  info.visibility = visibilityOf(s->visibility);
  info.repaired = (s->flags & xlsSheetRepaired) != 0;
  list.sheets.push_back(std::move(info));
  list.flags.push_back(s->flags);
  return 0;
}

}  // namespace

void Workbook::listSheets() {
  container_ = std::memcmp(head_, kCompoundSignature, sizeof kCompoundSignature) == 0
                   ? Container::compound
                   : Container::bare;
  Services services;
  CodePageConverter converter;
  const XlsOptions options = hostOptions(&converter);
  ListedSheets list;
  XlsStatus status{};
  const int32_t count = withStream([&](HostStream* stream) {
    return xlsListSheets(stream, services.table(), &options, &takeSheet, &list, &status);
  });
  if (count < 0) {
    problem_ = problemOf(status.code);
    message_ = refusalMessage(status, services.moduleError());
    return;
  }
  // A single-sheet file names no sheet: it is shown under the file's name.
  if (list.sheets.size() == 1 && list.sheets[0].offset == 0 &&
      (list.flags[0] & xlsSheetNameMadeUp) != 0) {
    list.sheets[0].name = stem_;
  }
  sheets_ = std::move(list.sheets);
}

bool Workbook::repaired() const {
  return std::any_of(sheets_.begin(), sheets_.end(), [](const SheetInfo& s) { return s.repaired; });
}

std::unique_ptr<StreamSource> Workbook::openStream() const {
  if (container_ == Container::bare) {
    if (file_ != nullptr) return std::make_unique<FileSource>(file_->fd);
    return std::make_unique<MemorySource>(bytes_);
  }
  auto source = file_ != nullptr ? std::make_unique<OwningCompoundSource>(file_->fd)
                                 : std::make_unique<OwningCompoundSource>(bytes_);
  if (!source->open()) return nullptr;
  return source;
}

const std::vector<uint8_t>& Workbook::streamBytes() const {
  if (streamCopied_) return streamCopy_;
  streamCopied_ = true;
  if (std::unique_ptr<StreamSource> source = openStream()) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (;;) {
      const size_t n = source->readAt(streamCopy_.size(), chunk.data(), chunk.size());
      if (n == 0) break;
      streamCopy_.insert(streamCopy_.end(), chunk.begin(),
                         chunk.begin() + static_cast<ptrdiff_t>(n));
    }
  }
  return streamCopy_;
}

const SheetInfo* Workbook::defaultSheet() const {
  for (const SheetInfo& s : sheets_) {
    if (s.convertible() && s.visibility == Visibility::visible) return &s;
  }
  for (const SheetInfo& s : sheets_) {
    if (s.convertible()) return &s;
  }
  return nullptr;
}

const SheetInfo* Workbook::findSheet(const std::string& key) const {
  for (const SheetInfo& s : sheets_) {
    if (s.name == key) return &s;
  }
  if (!key.empty() && key.find_first_not_of("0123456789") == std::string::npos && key.size() < 9) {
    const size_t index = std::stoul(key);
    if (index >= 1 && index <= sheets_.size()) return &sheets_[index - 1];
  }
  return nullptr;
}

namespace {

// Hands each record to a RecordSink as a Record with copied texts (the old interface).
class SinkVisitor : public RecordVisitor {
 public:
  explicit SinkVisitor(const RecordSink& sink) : sink_(sink) {}
  bool visit(const XlsOutRecord& out) override {
    Record r;
    r.kind = out.kind;
    r.payload = out.payload;
    if (out.kind == kindCell) {
      const XlsCellRecord& cell = out.payload.cell;
      if (cell.text != nullptr) r.text = std::string(cell.text);
      if (cell.shadingHandle != nullptr) {
        r.shading = *static_cast<const XlsShading*>(cell.shadingHandle);
      }
      r.payload.cell.text = nullptr;
      r.payload.cell.shadingHandle = nullptr;
    } else if (out.kind == kindObject) {
      if (out.payload.object.text != nullptr) r.text = std::string(out.payload.object.text);
      r.payload.object.text = nullptr;
    }
    return sink_(r);
  }

 private:
  const RecordSink& sink_;
};

}  // namespace

SheetRun Workbook::run(const SheetInfo& sheet, const RecordSink& sink) const {
  SinkVisitor visitor(sink);
  return visit(sheet, visitor);
}

SheetRun Workbook::visit(const SheetInfo& sheet, RecordVisitor& visitor) const {
  return runSheet(sheet, [&](HostStream* stream, Services& services) {
    return visitStream(stream, services, sheet.offset, visitor);
  });
}

SheetRun Workbook::runSheet(const SheetInfo& sheet, const SheetStreamRun& run) const {
  SheetRun result;
  if (problem_ != Problem::none) {
    result.problem = problem_;
    result.message = message_;
    return result;
  }
  // The library's list has already said what these sheets are: no need to open them.
  if (sheet.biff == 0 || !sheet.convertible()) {
    XlsStatus status{};
    status.code = sheet.biff == 0 ? xlsStatusNoSheetAtOffset : xlsStatusNotAWorksheet;
    status.offset = sheet.biff == 0 ? sheet.offset : 0;
    result.problem = problemOf(status.code);
    result.message = refusalMessage(status);
    return result;
  }
  Services services;
  const StreamRun streamRun = withStream([&](HostStream* stream) { return run(stream, services); });
  result.records = streamRun.records;
  result.orphanedTexts = streamRun.orphanedTexts;
  result.summarized = streamRun.summarized;
  result.summary = streamRun.summary;
  switch (streamRun.end) {
    case RunEnd::refused:
      // A worksheet that ends before any content is an empty sheet, which a viewer shows as such.
      if (streamRun.status.code == xlsStatusEmptyWorksheet) {
        result.empty = true;
      } else {
        result.problem = problemOf(streamRun.status.code);
        result.message = refusalMessage(streamRun.status, services.moduleError());
      }
      break;
    case RunEnd::endless:
      result.problem = Problem::notWorkbook;
      result.message =
          "the sheet does not end (stopped after " + std::to_string(result.records) + " records)";
      break;
    case RunEnd::finished:
    case RunEnd::stopped:
      break;
  }
  return result;
}

}  // namespace xls::host
