// Opening a workbook file on the host side: container check, the workbook stream through the
// compound-file module, the sheet list, and the reasons behind a refusal the filter gives as null.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host.h"
#include "records.h"

namespace xls::host {

namespace {

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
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

// BOF data: u16 version, u16 substream type.
SheetType sheetTypeFromBof(uint16_t type) {
  switch (type) {
    case 0x0010:
      return SheetType::worksheet;
    case 0x0020:
      return SheetType::chart;
    case 0x0040:
      return SheetType::macroSheet;
    case 0x0006:
      return SheetType::module;
    default:
      return SheetType::other;
  }
}

// BOUNDSHEET sheet type byte.
SheetType sheetTypeFromBoundSheet(uint8_t type) {
  switch (type) {
    case 0:
      return SheetType::worksheet;
    case 1:
      return SheetType::macroSheet;
    case 2:
      return SheetType::chart;
    case 6:
      return SheetType::module;
    default:
      return SheetType::other;
  }
}

Visibility visibilityFrom(uint8_t v) {
  switch (v & 0x03) {
    case 0:
      return Visibility::visible;
    case 1:
      return Visibility::hidden;
    default:
      return Visibility::veryHidden;
  }
}

// The generation a BOF record announces, 0 when the record is not a BOF.
int bofGeneration(const BiffRecord& r) {
  switch (r.id) {
    case 0x0009:
      return 2;
    case 0x0209:
      return 3;
    case 0x0409:
      return 4;
    case 0x0809:
      return (r.data.u16(0) >> 8) == 0x06 ? 8 : 5;  // as the filter tells BIFF8 apart
    default:
      return 0;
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

namespace {

// The workbook stream of a bare file: the file itself, read through the workbook's descriptor.
class FileSource : public StreamSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t readAt(size_t offset, uint8_t* buffer, size_t count) override {
    return readFileAt(fd_, offset, buffer, count);
  }

 private:
  int fd_;
};

// The Book or Workbook stream of a compound document, read through the compound-file module.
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
  // Opens the workbook stream of the document behind input (which must outlive this). On
  // failure sets problem and message.
  bool open(HostStream* input, Problem& problem, std::string& message) {
    HostServices* t = services_.table();
    if (t->loadModule(t, kCompoundModuleName, &module_) == 0) {
      module_ = nullptr;
      problem = Problem::cannotRead;
      message = services_.moduleError() + " (set " + kCompoundModuleSetting + " to its path)";
      return false;
    }
    auto getInterface =
        reinterpret_cast<GetOLEInterfaceFn>(t->findModuleEntry(t, module_, "GetOLEInterface"));
    if (getInterface == nullptr) {
      problem = Problem::cannotRead;
      message = "the compound-file module has no GetOLEInterface entry";
      return false;
    }
    getInterface(&api_);
    if (api_.openStorage == nullptr || api_.openStream == nullptr || api_.readStream == nullptr ||
        api_.closeStorage == nullptr) {
      problem = Problem::cannotRead;
      message = "the compound-file module is incomplete";
      return false;
    }
    storage_ = api_.openStorage(input, services_.memoryContext());
    if (storage_ == nullptr) {
      problem = Problem::notWorkbook;
      message = "not a workbook: the compound document is damaged";
      return false;
    }
    // The same order as the filter: "Book" first, so a file with both streams shows the one
    // the filter reads.
    for (const char* candidate : {"Book", "Workbook"}) {
      if (api_.openStream(storage_, candidate) != 0) {
        name_ = candidate;
        break;
      }
    }
    if (name_ == nullptr) {
      const bool encryptedPackage = api_.openStream(storage_, "EncryptedPackage") != 0;
      if (encryptedPackage && api_.closeStream) api_.closeStream(storage_, "EncryptedPackage");
      if (encryptedPackage) {
        problem = Problem::encrypted;
        message = "the workbook is encrypted (a password-protected XML workbook package)";
      } else {
        problem = Problem::notWorkbook;
        message = "not a workbook: the compound document has no Book or Workbook stream";
      }
      return false;
    }
    if (api_.seekStream != nullptr) api_.seekStream(storage_, 0, 0);
    return true;
  }
  const char* name() const { return name_; }
  size_t readAt(size_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= kMaxStreamBytes) return 0;
    if (count > kMaxStreamBytes - offset) count = kMaxStreamBytes - offset;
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
  size_t position_ = 0;
};

// A compound source together with the file stream it reads, over the workbook's descriptor.
class CompoundFileSource : public StreamSource {
 public:
  bool open(int fd, Problem& problem, std::string& message) {
    file_.attach(fd);
    return compound_.open(file_.stream(), problem, message);
  }
  const char* name() const { return compound_.name(); }
  size_t readAt(size_t offset, uint8_t* buffer, size_t count) override {
    return compound_.readAt(offset, buffer, count);
  }

 private:
  FileStream file_;  // declared first: outlives the storage reading through it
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
  book.fileSize_ = static_cast<size_t>(st.st_size);
  book.inspect();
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
  fileSize_ = bytes_.size();
  if (!bytes_.empty()) std::memcpy(head_, bytes_.data(), std::min(bytes_.size(), sizeof head_));
  inspect();
}

void Workbook::inspect() {
  if (fileSize_ == 0) {
    problem_ = Problem::notWorkbook;
    message_ = "not a workbook: the file is empty";
    return;
  }
  std::unique_ptr<StreamSource> source;
  if (fileSize_ >= 4 && std::memcmp(head_, kCompoundSignature, 4) == 0) {
    container_ = Container::compound;
    source = inspectCompound();
    if (problem_ != Problem::none) return;
  } else {
    container_ = Container::bare;
    if (file_ != nullptr) {
      source = openStream();
    } else {
      stream_ = bytes_;
      source = std::make_unique<MemorySource>(stream_);
    }
  }
  if (source == nullptr) {
    problem_ = Problem::cannotRead;
    message_ = std::string("cannot open the file: ") + std::strerror(errno);
    return;
  }
  listSheets(*source);
  // The stream just read, ready for the next reader (the census before a sheet's run, most
  // often): a compound document need not be opened and its tables read again.
  if (file_ != nullptr && problem_ == Problem::none) spare_->source = std::move(source);
}

std::unique_ptr<StreamSource> Workbook::inspectCompound() {
  if (file_ != nullptr) {
    auto source = std::make_unique<CompoundFileSource>();
    if (!source->open(file_->fd, problem_, message_)) return nullptr;
    streamName_ = source->name();
    return source;
  }
  MemoryStream input(bytes_);
  CompoundSource compound;
  if (!compound.open(input.stream(), problem_, message_)) return nullptr;
  streamName_ = compound.name();
  std::vector<uint8_t> chunk(64 * 1024);
  stream_.reserve(std::min(bytes_.size(), kMaxStreamBytes) + chunk.size());  // no regrowth
  for (;;) {
    const size_t n = compound.readAt(stream_.size(), chunk.data(), chunk.size());
    if (n == 0) break;
    stream_.insert(stream_.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(n));
  }
  return std::make_unique<MemorySource>(stream_);
}

Workbook::SpareSource::SpareSource() = default;
Workbook::SpareSource::~SpareSource() = default;

std::unique_ptr<StreamSource> Workbook::openStream() const {
  if (file_ == nullptr) return std::make_unique<MemorySource>(stream_);
  {
    std::lock_guard<std::mutex> lock(spare_->mutex);
    if (spare_->source != nullptr) return std::move(spare_->source);
  }
  if (container_ == Container::bare) return std::make_unique<FileSource>(file_->fd);
  auto source = std::make_unique<CompoundFileSource>();
  Problem problem = Problem::none;
  std::string message;
  if (!source->open(file_->fd, problem, message)) return nullptr;
  return source;
}

const std::vector<uint8_t>& Workbook::streamBytes() const {
  if (file_ == nullptr) return stream_;
  if (!streamCopied_) {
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
  }
  return streamCopy_;
}

void Workbook::listSheets(StreamSource& source) {
  uint8_t head[2] = {0, 0};
  const size_t headSize = source.readAt(0, head, sizeof head);
  if (headSize == 0) {
    problem_ = Problem::notWorkbook;
    message_ = "not a workbook: the " +
               (streamName_.empty() ? std::string("file") : streamName_ + " stream") + " is empty";
    return;
  }
  RecordWalker walker(&source);
  BiffRecord first;
  if (!walker.next(first) || bofGeneration(first) == 0) {
    problem_ = Problem::notWorkbook;
    if (container_ == Container::bare && (head[0] == 'P' && headSize > 1 && head[1] == 'K')) {
      message_ = "not a binary workbook: the file is a ZIP archive (an XML-based document?)";
    } else if (container_ == Container::bare && (head[0] == '<' || head[0] == 0xEF)) {
      message_ = "not a binary workbook: the file is text (HTML or XML?)";
    } else {
      message_ = "not a workbook: the " +
                 (streamName_.empty() ? std::string("file") : streamName_ + " stream") +
                 " does not start with a BOF record";
    }
    return;
  }
  biff_ = bofGeneration(first);
  const uint16_t firstType = first.data.u16(2);

  if (biff_ >= 5 && firstType == 0x0005) {
    // Workbook globals: the sheet list comes from the BOUNDSHEET records.
    uint16_t codepage = 0;
    BiffRecord r;
    while (walker.next(r)) {
      if ((r.id & 0xFF) == 0x0A) break;
      if ((r.id & 0xFF) == 0x2F) {
        problem_ = Problem::encrypted;
        message_ = "the workbook is encrypted (password-protected); it cannot be read";
        return;
      }
      if (r.id == 0x0042) codepage = codePage_ = r.data.u16(0);
      if (r.id != 0x0085) continue;
      // BOUNDSHEET
      //   OFFSET SIZE FIELD
      //        0    4 stream position of the sheet's BOF
      //        4    1 visibility (0 visible, 1 hidden, 2 very hidden)
      //        5    1 sheet type (0 worksheet, 1 macro sheet, 2 chart, 6 module)
      //        6    - name: BIFF8 u8 length, option byte, 8- or 16-bit characters;
      //               BIFF5 u8 length and 8-bit characters
      SheetInfo s;
      s.index = static_cast<int>(sheets_.size()) + 1;
      s.offset = r.data.u32(0);
      s.visibility = visibilityFrom(r.data.u8(4));
      s.type = sheetTypeFromBoundSheet(r.data.u8(5));
      const uint8_t length = r.data.u8(6);
      if (biff_ == 8) {
        const bool wide = (r.data.u8(7) & 0x01) != 0;
        s.name = wide ? utf16ToUtf8(r.data.bytes(8, 2u * length))
                      : latin1ToUtf8(r.data.bytes(8, length));
      } else {
        const std::string_view raw = r.data.bytes(7, length);
        // Some writers declare code page 1200 in BIFF5 and then store non-ASCII names as
        // UTF-16LE with a byte count; plain ASCII names stay 8-bit.
        s.name = codepage == 1200 && length % 2 == 0 && !isPrintableAscii(raw) ? utf16ToUtf8(raw)
                                                                               : toUtf8(raw);
      }
      if (s.name.empty()) s.name = "Sheet" + std::to_string(s.index);
      // The sheet's own BOF says what the sheet is and which generation wrote it.
      RecordWalker at(&source, s.offset);
      BiffRecord bof;
      if (at.next(bof) && bofGeneration(bof) != 0) {
        s.biff = bofGeneration(bof);
        // The BOF decides, as it does for the filter; a BOF of another kind (the globals, a
        // workspace) makes the sheet one we cannot show, unless the list calls it a chart or
        // module anyway.
        const SheetType fromBof = sheetTypeFromBof(bof.data.u16(2));
        if (fromBof != SheetType::other ||
            (s.type != SheetType::chart && s.type != SheetType::module)) {
          s.type = fromBof;
        }
      }
      sheets_.push_back(std::move(s));
    }
    if (sheets_.empty()) refuseEmptyList();
    return;
  }

  if (biff_ == 4 && firstType == 0x0100) {
    // A BIFF4 workbook bundle: each sheet follows a BUNDLEHEADER record (u32 offset to the next
    // one, then the sheet name as a byte string), and the filter accepts the header's offset.
    bundle_ = true;
    BiffRecord r;
    while (walker.next(r)) {
      if ((r.id & 0xFF) == 0x2F) {
        problem_ = Problem::encrypted;
        message_ = "the workbook is encrypted (password-protected); it cannot be read";
        return;
      }
      if (r.id != 0x008F) continue;
      SheetInfo s;
      s.index = static_cast<int>(sheets_.size()) + 1;
      s.offset = r.offset;
      s.name = toUtf8(r.data.bytes(5, r.data.u8(4)));
      if (s.name.empty()) s.name = "Sheet" + std::to_string(s.index);
      BiffRecord bof;
      if (walker.next(bof) && bofGeneration(bof) != 0) {
        s.biff = bofGeneration(bof);
        s.type = sheetTypeFromBof(bof.data.u16(2));
        // Skip the sheet's substream (with any nested substreams) to its EOF.
        int depth = 1;
        while (depth > 0 && walker.next(r)) {
          if (bofGeneration(r) != 0) ++depth;
          if ((r.id & 0xFF) == 0x0A) --depth;
        }
      }
      sheets_.push_back(std::move(s));
    }
    if (sheets_.empty()) refuseEmptyList();
    return;
  }

  if (firstType == 0x0100 || firstType == 0x0005) {
    problem_ = Problem::notWorkbook;
    message_ = firstType == 0x0100
                   ? "not a workbook: a workspace file"
                   : "not a workbook: BIFF" + std::to_string(biff_) + " globals without sheets";
    return;
  }

  // A single sheet at the start of the stream (every BIFF2-4 file, and bare BIFF5/8 sheets).
  SheetInfo s;
  s.index = 1;
  s.offset = 0;
  s.biff = biff_;
  s.type = sheetTypeFromBof(firstType);
  if (biff_ <= 4 && s.type == SheetType::other) s.type = SheetType::worksheet;
  s.name = stem_;
  BiffRecord r;
  while (walker.next(r)) {
    const uint8_t type = static_cast<uint8_t>(r.id & 0xFF);
    if (type == 0x2F) {
      problem_ = Problem::encrypted;
      message_ = "the workbook is encrypted (password-protected); it cannot be read";
      return;
    }
    if (type == 0x0A || isContentRecord(type)) break;
    if (type == 0x42) codePage_ = r.data.u16(0);  // CODEPAGE in the sheet's prologue
  }
  sheets_.push_back(std::move(s));
}

void Workbook::refuseEmptyList() {
  // Nothing to list, show or convert: every way of looking at the workbook says so alike.
  problem_ = Problem::notWorkbook;
  message_ = "not a workbook: it lists no sheets";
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

SheetRun Workbook::explainRefusal(const SheetInfo& sheet) const {
  SheetRun run;
  // The filter refuses a worksheet whose prologue reaches an EOF record before any content
  // record: that is an empty sheet, which a viewer shows as such.
  std::unique_ptr<StreamSource> source = openStream();
  RecordWalker walker(source.get(), sheet.offset);
  BiffRecord r;
  bool sawBof = false;
  while (walker.next(r)) {
    const uint8_t type = static_cast<uint8_t>(r.id & 0xFF);
    if (!sawBof) {
      if (r.id == 0x008F) continue;
      if (type != 0x09) break;
      sawBof = true;
      continue;
    }
    if (type == 0x2F) {
      run.problem = Problem::encrypted;
      run.message = "the workbook is encrypted (password-protected); it cannot be read";
      return run;
    }
    if (type == 0x0A) {
      run.empty = true;
      return run;
    }
    if (isContentRecord(type)) break;
  }
  run.problem = Problem::notWorkbook;
  run.message = "the filter cannot read the sheet (a damaged or unsupported workbook)";
  return run;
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
  SheetRun result;
  if (problem_ != Problem::none) {
    result.problem = problem_;
    result.message = message_;
    return result;
  }
  if (!sheet.convertible()) {
    result.problem = Problem::notWorkbook;
    result.message = sheet.biff == 0 ? "no sheet starts at offset " + std::to_string(sheet.offset) +
                                           ", where the sheet list points"
                                     : "sheet " + std::to_string(sheet.index) + " is a " +
                                           sheetTypeName(sheet.type) +
                                           "; only worksheets and macro sheets can be shown";
    return result;
  }
  Services services;
  StreamRun streamRun;
  if (file_ != nullptr) {
    FileStream file;
    file.attach(file_->fd);
    streamRun = visitStream(file.stream(), services, sheet.offset, visitor);
  } else {
    MemoryStream memory(bytes_);
    streamRun = visitStream(memory.stream(), services, sheet.offset, visitor);
  }
  result.records = streamRun.records;
  result.orphanedTexts = streamRun.orphanedTexts;
  const RunEnd end = streamRun.end;
  if (end == RunEnd::refused) {
    if (!services.moduleError().empty()) {
      result.problem = Problem::cannotRead;
      result.message = services.moduleError();
      return result;
    }
    return explainRefusal(sheet);
  }
  if (end == RunEnd::endless) {
    result.problem = Problem::notWorkbook;
    result.message =
        "the sheet does not end (stopped after " + std::to_string(result.records) + " records)";
  }
  return result;
}

}  // namespace xls::host
