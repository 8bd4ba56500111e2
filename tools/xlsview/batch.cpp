// Batch conversion.
#include "batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "check.h"
#include "host/host.h"
#include "names.h"
#include "output.h"

namespace xlsview {

namespace fs = std::filesystem;
using xls::host::Problem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::string lowerAscii(std::string s) {
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return s;
}

// In a folder, a workbook is a file with a workbook extension, or one that starts like a
// compound document or a BOF record of any generation.
bool looksLikeWorkbook(const fs::path& path) {
  const std::string ext = lowerAscii(path.extension().string());
  for (const char* e : {".xls", ".xlt", ".xlw", ".xla", ".xlm", ".xlc", ".biff5", ".biff8"}) {
    if (ext == e) return true;
  }
  uint8_t head[8] = {};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n == 8 && std::memcmp(head, kCompoundSignature, 8) == 0) return true;
  if (n < 4 || head[0] != 0x09) return false;
  return head[1] == 0x00 || head[1] == 0x02 || head[1] == 0x04 || head[1] == 0x08;
}

std::string reasonOf(Problem p) {
  switch (p) {
    case Problem::cannotRead:
      return "cannot read";
    case Problem::notWorkbook:
      return "not a workbook or not readable";
    case Problem::encrypted:
      return "encrypted";
    case Problem::noSuchSheet:
      return "no worksheet";
    default:
      return "other";
  }
}

std::string duration(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

std::string rate(double perSecond) {
  char buf[32];
  if (perSecond >= 1e6) {
    std::snprintf(buf, sizeof buf, "%.1fM", perSecond / 1e6);
  } else if (perSecond >= 1e3) {
    std::snprintf(buf, sizeof buf, "%.1fk", perSecond / 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", perSecond);
  }
  return buf;
}

// ---- Output files ----
//
// Every output file is written under a temporary name in its folder and renamed into place once
// complete, so no reader of the folder ever sees a half-written file under its final name and
// two runs into one folder cannot splice their files. Folders are reached from the output
// folder's descriptor without following symbolic links, so nothing lands outside it.

// The temporary files being written, one slot per worker, for a signal that ends the run: the
// handler removes them (unlinkat is safe in a signal handler) before the signal takes its course.
struct TempSlot {
  std::atomic<int> folder{-1};  // the folder's descriptor while the slot is in use
  char name[160] = {};
};
constexpr size_t kTempSlots = 256;  // one per worker thread: -j is at most 256
TempSlot gTempSlots[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeTempFilesAndDie(int signal) {
  for (TempSlot& slot : gTempSlots) {
    const int folder = slot.folder.load();
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Removes the temporary files of an interrupted run, for as long as it lives: on SIGINT,
// SIGTERM and SIGHUP (unless ignored when the run started).
class TempFileGuard {
 public:
  TempFileGuard() {
    struct sigaction action {};
    action.sa_handler = removeTempFilesAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t k = 0; k < std::size(kSignals); ++k) {
      if (sigaction(kSignals[k], nullptr, &old_[k]) == 0 && old_[k].sa_handler != SIG_IGN) {
        sigaction(kSignals[k], &action, nullptr);
        installed_[k] = true;
      }
    }
  }
  ~TempFileGuard() {
    for (size_t k = 0; k < std::size(kSignals); ++k) {
      if (installed_[k]) sigaction(kSignals[k], &old_[k], nullptr);
    }
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[std::size(kSignals)]{};
  bool installed_[std::size(kSignals)] = {};
};

// An open folder descriptor, closed when it goes.
class Folder {
 public:
  Folder() = default;
  explicit Folder(int fd) : fd_(fd) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  Folder& operator=(Folder&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Makes (or takes, when it is there) the folder `name` inside `parent`: never through a
// symbolic link, never a file. Sets why when it cannot.
Folder makeFolder(int parent, const std::string& name, std::string& why) {
  if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    why = std::strerror(errno);
    return Folder();
  }
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ELOOP || errno == ENOTDIR
              ? std::string("a symbolic link or a file is in the way")
              : std::string(std::strerror(errno));
  }
  return Folder(fd);
}

// Moves a complete temporary file to its final name in the same folder; without replace, an
// existing file (or link) of that name is kept and the move fails with EEXIST.
bool installFile(int folder, const std::string& temp, const std::string& name, bool replace) {
  if (replace) return renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
  if (renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link is made only where no name is.
  if (linkat(folder, temp.c_str(), folder, name.c_str(), 0) != 0) return false;
  unlinkat(folder, temp.c_str(), 0);
  return true;
}

// "1 file", "2 files".
std::string counted(long long n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A run's duration: milliseconds below a second ("340 ms"), else seconds ("2.7 s").
std::string elapsedText(double seconds) {
  char buf[32];
  if (seconds < 0.9995) {
    std::snprintf(buf, sizeof buf, "%.0f ms", seconds * 1000);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f s", seconds);
  }
  return buf;
}

struct Input {
  std::string path;
  std::string stem;     // the output folder of its sheets, unique in this run
  std::string missing;  // why the input cannot be read, when it cannot
};

// Everything the workers share.
class Batch {
 public:
  explicit Batch(const BatchOptions& o) : o_(o) {}
  int run();

 private:
  bool collect();
  void work(size_t slot);
  void convert(const Input& input, TempSlot& slot);
  // Writes one output file through a temporary file in folder. write returns 0 when it wrote
  // everything, the error of a write that failed, or kNothingWritten. False, with a reason
  // ("output exists", "cannot write") and a message unless write said there was nothing, when
  // the file was not written.
  bool writeFile(int folder, const std::string& name, TempSlot& slot,
                 const std::function<int(std::FILE*)>& write, std::string& reason,
                 std::string& message);
  static constexpr int kNothingWritten = -1;
  void report(const std::string& line);  // one line on stderr, clear of the progress bar
  void drawProgress(bool final);

  const BatchOptions& o_;
  Folder out_;  // the output folder, where everything is made
  std::vector<Input> inputs_;
  std::atomic<unsigned long> tempSerial_{0};
  std::atomic<size_t> next_{0};
  std::atomic<size_t> filesDone_{0};
  std::atomic<long long> cells_{0};
  Clock::time_point start_;

  std::mutex mutex_;  // guards what follows and stderr
  std::condition_variable finished_;
  size_t workersLeft_ = 0;
  bool progressShown_ = false;
  long filesConverted_ = 0;
  std::map<std::string, long> refusedFiles_;  // by reason
  long sheetsWritten_ = 0, sheetsRefused_ = 0, sheetsSkipped_ = 0, sheetsWithLoss_ = 0;
};

bool Batch::collect() {
  std::error_code ec;
  const fs::path out = fs::weakly_canonical(o_.outDir, ec);
  std::vector<std::string> seen;
  auto add = [&](const fs::path& p) {
    std::error_code e;
    const std::string canonical = fs::weakly_canonical(p, e).string();
    for (const std::string& s : seen) {
      if (s == canonical) return;
    }
    seen.push_back(canonical);
    inputs_.push_back({p.string(), {}, {}});
  };
  for (const std::string& arg : o_.inputs) {
    const fs::path p(arg);
    std::error_code e;
    const fs::file_status st = fs::status(p, e);
    if (!fs::exists(st)) {
      inputs_.push_back({arg, {}, std::string("cannot open the file: ") + std::strerror(ENOENT)});
      continue;
    }
    if (!fs::is_directory(st)) {
      add(p);
      continue;
    }
    std::vector<fs::path> found;
    fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, e);
    for (; !e && it != fs::recursive_directory_iterator(); it.increment(e)) {
      std::error_code ee;
      if (it->is_directory(ee)) {
        // Never read back what this run writes.
        if (fs::weakly_canonical(it->path(), ee) == out) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ee) && looksLikeWorkbook(it->path())) found.push_back(it->path());
    }
    if (e) {
      inputs_.push_back({arg, {}, "cannot read the folder: " + e.message()});
      continue;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& f : found) add(f);
  }
  UniqueNames stems;
  for (Input& in : inputs_) {
    in.stem = stems.claim(safeComponent(fs::path(in.path).stem().string(), "workbook"));
  }
  return true;
}

bool Batch::writeFile(int folder, const std::string& name, TempSlot& slot,
                      const std::function<int(std::FILE*)>& write, std::string& reason,
                      std::string& message) {
  auto refuse = [&](const char* why, const std::string& what) {
    reason = why;
    message = what;
    return false;
  };
  struct stat st {};
  // Found before the sheet is converted; the final rename checks again.
  if (!o_.force && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return refuse("output exists", "exists (use --force to overwrite)");
  }
  // A name of its own in the folder: hidden, and never one a sheet's safe name can take.
  const std::string temp =
      "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(++tempSerial_) + ".part";
  if (temp.size() >= sizeof slot.name) {
    return refuse("cannot write", std::string("cannot be written: ") + std::strerror(ENAMETOOLONG));
  }
  std::memcpy(slot.name, temp.c_str(), temp.size() + 1);
  slot.folder.store(folder);
  const int fd =
      openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    slot.folder.store(-1);
    return refuse("cannot write", std::string("cannot be written: ") + std::strerror(errno));
  }
  std::FILE* f = ::fdopen(fd, "wb");
  int err = 0;
  if (f == nullptr) {
    err = errno;
    ::close(fd);
  } else {
    err = write(f);
    errno = 0;
    if (err == 0 && (std::fflush(f) != 0 || std::ferror(f) != 0)) err = errno != 0 ? errno : EIO;
    if (std::fclose(f) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  }
  if (err == 0 && !installFile(folder, temp, name, o_.force)) err = errno;
  if (err != 0) unlinkat(folder, temp.c_str(), 0);
  slot.folder.store(-1);
  if (err == 0) return true;
  if (err == kNothingWritten) return false;
  if (err == EEXIST) return refuse("output exists", "exists (use --force to overwrite)");
  return refuse("cannot write", std::string("cannot be written: ") + std::strerror(err));
}

void Batch::report(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progressShown_) std::fputs("\r\x1b[K", stderr);
  std::fprintf(stderr, "xlsview: %s\n", line.c_str());
  progressShown_ = false;
}

void Batch::convert(const Input& input, TempSlot& slot) {
  const std::string shown = xls::host::escapeForTerminal(input.path);
  auto refuseFile = [&](const std::string& reason, const std::string& message) {
    report(shown + ": " + message);
    std::lock_guard<std::mutex> lock(mutex_);
    ++refusedFiles_[reason];
  };
  if (!input.missing.empty()) return refuseFile("cannot read", input.missing);
  const xls::host::Workbook book = xls::host::Workbook::open(input.path);
  if (book.problem() != Problem::none) return refuseFile(reasonOf(book.problem()), book.message());
  if (book.repaired()) report(shown + ": warning: " + kRepairedListWarning);

  // The workbook's folder inside the output folder, made before its first sheet is written.
  Folder folder;
  std::string folderProblem;
  const std::string folderShown =
      xls::host::escapeForTerminal((fs::path(o_.outDir) / input.stem).string());
  UniqueNames names;
  long written = 0, refused = 0, skipped = 0, lossy = 0;
  std::string firstReason, firstMessage;
  for (const xls::host::SheetInfo& sheet : book.sheets()) {
    if (!sheet.convertible() && sheet.biff != 0) {
      ++skipped;  // charts, modules and dialogs are not converted
      continue;
    }
    if (!folder.open()) {
      std::string why;
      folder = makeFolder(out_.fd(), input.stem, why);
      if (!folder.open()) {
        folderProblem = "cannot make the folder " + folderShown + ": " + why;
        break;
      }
    }
    const std::string label = shown + ": sheet " + std::to_string(sheet.index) + " (" +
                              xls::host::escapeForTerminal(sheet.name) + ")";
    auto refuseSheet = [&](const std::string& reason, const std::string& message) {
      report(label + ": " + message);
      ++refused;
      if (firstReason.empty()) {
        firstReason = reason;
        firstMessage = message;
      }
    };
    const std::string base =
        names.claim(safeComponent(sheet.name, "Sheet" + std::to_string(sheet.index)));
    const std::string fileName = base + "." + formatExtension(o_.format);
    SheetOutcome outcome;
    auto write = [&](std::FILE* f) {
      RenderOptions ro;
      ro.format = o_.format;
      ro.asDisplayed = o_.asDisplayed;
      ro.isoDates = o_.isoDates;
      ro.blanks = o_.blanks;
      std::string css, body;
      ro.htmlCss = &css;
      const bool html = o_.format == Format::html;
      int error = 0;
      auto put = [&](std::string_view bytes) {
        // After a failed write nothing more is written.
        if (error == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
          error = errno != 0 ? errno : EIO;
        }
      };
      if (html) {
        // The page is written as it comes: its head with the style rules of a first run, then
        // the markup of a second.
        ro.htmlPart = HtmlPart::styles;
        outcome = renderSheet(book, sheet, ro, [](std::string_view) {});
        if (outcome.run.problem != Problem::none) {
          refuseSheet(reasonOf(outcome.run.problem), outcome.run.message);
          return kNothingWritten;
        }
        writeHtmlPageHead(body, fs::path(input.path).filename().string() + ": " + sheet.name, css);
        put(body);
        ro.htmlPart = HtmlPart::markup;
      }
      outcome = renderSheet(book, sheet, ro, put);
      if (outcome.run.problem != Problem::none) {
        refuseSheet(reasonOf(outcome.run.problem), outcome.run.message);
        return kNothingWritten;
      }
      if (html) {
        body.clear();
        writeHtmlPageTail(body);
        put(body);
      }
      return error;
    };
    std::string reason, message;
    const bool done = writeFile(folder.fd(), fileName, slot, write, reason, message);
    cells_ += outcome.cells;
    if (!done) {
      if (!reason.empty()) {
        refuseSheet(reason,
                    folderShown + "/" + xls::host::escapeForTerminal(fileName) + " " + message);
      }
      continue;
    }
    ++written;
    if (!outcome.warnings.empty()) ++lossy;
    for (const std::string& w : outcome.warnings) report(label + ": warning: " + w);
  }
  if (!folderProblem.empty()) {
    refuseFile("cannot write", folderProblem);
  } else if (written == 0) {
    if (firstReason.empty()) {
      refuseFile("no worksheet", "the workbook has no worksheet to convert");
    } else {
      refuseFile(firstReason, "no sheet converted (" + firstMessage + ")");
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (written > 0) ++filesConverted_;
  sheetsWritten_ += written;
  sheetsRefused_ += refused;
  sheetsSkipped_ += skipped;
  sheetsWithLoss_ += lossy;
}

void Batch::work(size_t slot) {
  for (;;) {
    const size_t k = next_++;
    if (k >= inputs_.size()) break;
    try {
      convert(inputs_[k], gTempSlots[slot]);
    } catch (const std::bad_alloc&) {
      // The file is refused; the other workers and files go on. A file being written is
      // removed from under its temporary name.
      TempSlot& used = gTempSlots[slot];
      if (const int folder = used.folder.exchange(-1); folder >= 0) unlinkat(folder, used.name, 0);
      report(xls::host::escapeForTerminal(inputs_[k].path) + ": not enough memory");
      std::lock_guard<std::mutex> lock(mutex_);
      ++refusedFiles_["not enough memory"];
    }
    ++filesDone_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (--workersLeft_ == 0) finished_.notify_all();
}

void Batch::drawProgress(bool final) {
  const size_t done = filesDone_, total = inputs_.size();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  constexpr int kBar = 24;
  const int filled = total == 0 ? kBar : static_cast<int>(kBar * done / total);
  std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                    std::string(static_cast<size_t>(kBar - filled), '-') + "]";
  std::string eta = "--:--";
  if (done > 0 && done < total) {
    eta = duration(elapsed * static_cast<double>(total - done) / static_cast<double>(done));
  } else if (done == total) {
    eta = "0:00";
  }
  const double cellRate = elapsed > 0 ? static_cast<double>(cells_.load()) / elapsed : 0;
  std::fprintf(stderr, "\r\x1b[K%s %zu/%zu files  %s cells/s  ETA %s%s", bar.c_str(), done, total,
               rate(cellRate).c_str(), eta.c_str(), final ? "\n" : "");
  std::fflush(stderr);
  progressShown_ = !final;
}

int Batch::run() {
  start_ = Clock::now();
  std::error_code ec;
  fs::create_directories(o_.outDir, ec);
  // The folder named is opened once (a link given there is the user's own); everything inside
  // is made relative to it.
  if (!ec) out_ = Folder(::open(o_.outDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (ec || !out_.open()) {
    std::fprintf(stderr, "xlsview: %s: cannot make the output folder: %s\n",
                 xls::host::escapeForTerminal(o_.outDir).c_str(),
                 ec ? ec.message().c_str() : std::strerror(errno));
    return static_cast<int>(Problem::cannotRead);
  }
  const TempFileGuard tempFiles;
  collect();
  unsigned jobs = o_.jobs != 0 ? o_.jobs : std::thread::hardware_concurrency();
  jobs = std::max(1u, std::min({jobs, 256u, static_cast<unsigned>(inputs_.size())}));
  const unsigned threads = inputs_.empty() ? 0 : jobs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workersLeft_ = threads;  // counted down by each worker as it finishes
  }
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < threads; ++k) {
    try {
      workers.emplace_back([this, k] { work(k); });
    } catch (const std::system_error&) {
      // No more threads to be had: those running share the work (or this one does it all).
      std::lock_guard<std::mutex> lock(mutex_);
      workersLeft_ -= threads - k - (workers.empty() ? 1 : 0);
      break;
    }
  }
  if (threads > 0 && workers.empty()) work(0);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (workersLeft_ > 0) {
      finished_.wait_for(lock, std::chrono::milliseconds(200));
      if (o_.progress && workersLeft_ > 0) drawProgress(false);
    }
    if (o_.progress && !inputs_.empty()) drawProgress(true);
  }
  for (std::thread& t : workers) t.join();

  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  long refused = 0;
  for (const auto& [reason, n] : refusedFiles_) refused += n;
  std::string s;
  char line[256];
  std::snprintf(line, sizeof line, "batch: %s in %s: %ld converted, %ld refused\n",
                counted(static_cast<long long>(inputs_.size()), "file").c_str(),
                elapsedText(elapsed).c_str(), filesConverted_, refused);
  s += line;
  if (refused > 0) {
    std::vector<std::pair<long, std::string>> byCount;
    for (const auto& [reason, n] : refusedFiles_) byCount.emplace_back(-n, reason);
    std::sort(byCount.begin(), byCount.end());
    s += "  refused:";
    bool first = true;
    for (const auto& [n, reason] : byCount) {
      s += (first ? " " : ", ") + std::to_string(-n) + " " + reason;
      first = false;
    }
    s += "\n";
  }
  std::snprintf(line, sizeof line,
                "  sheets: %ld written, %ld refused, %ld skipped (charts, modules, dialogs)\n",
                sheetsWritten_, sheetsRefused_, sheetsSkipped_);
  s += line;
  std::snprintf(line, sizeof line, "  cells: %lld (%s cells/s)\n", cells_.load(),
                rate(elapsed > 0 ? static_cast<double>(cells_.load()) / elapsed : 0).c_str());
  s += line;
  if (sheetsWithLoss_ > 0) {
    s += "  warnings: " + counted(sheetsWithLoss_, "sheet") + " lost data (see above)\n";
  }
  std::fputs(s.c_str(), stdout);
  return refused > 0 || sheetsRefused_ > 0 ? 7 : 0;
}

}  // namespace

int runBatch(const BatchOptions& options) { return Batch(options).run(); }

}  // namespace xlsview
