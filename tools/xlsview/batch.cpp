// Batch conversion.
#include "batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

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
  void work();
  void convert(const Input& input);
  // Creates the output file; null and a reason when it cannot (or must not) be written.
  std::FILE* create(const fs::path& path, std::string& why);
  void report(const std::string& line);  // one line on stderr, clear of the progress bar
  void drawProgress(bool final);

  const BatchOptions& o_;
  std::vector<Input> inputs_;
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

std::FILE* Batch::create(const fs::path& path, std::string& why) {
  // O_EXCL refuses an existing file atomically; O_NOFOLLOW never writes through a planted link.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (o_.force ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    why = errno == EEXIST ? std::string("exists (use --force to overwrite)")
                          : std::string("cannot write: ") + std::strerror(errno);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    why = std::string("cannot write: ") + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

void Batch::report(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (progressShown_) std::fputs("\r\x1b[K", stderr);
  std::fprintf(stderr, "xlsview: %s\n", line.c_str());
  progressShown_ = false;
}

void Batch::convert(const Input& input) {
  const std::string shown = xls::host::escapeForTerminal(input.path);
  auto refuseFile = [&](const std::string& reason, const std::string& message) {
    report(shown + ": " + message);
    std::lock_guard<std::mutex> lock(mutex_);
    ++refusedFiles_[reason];
  };
  if (!input.missing.empty()) return refuseFile("cannot read", input.missing);
  const xls::host::Workbook book = xls::host::Workbook::open(input.path);
  if (book.problem() != Problem::none) return refuseFile(reasonOf(book.problem()), book.message());

  const fs::path folder = fs::path(o_.outDir) / input.stem;
  UniqueNames names;
  long written = 0, refused = 0, skipped = 0, lossy = 0;
  std::string firstReason, firstMessage;
  for (const xls::host::SheetInfo& sheet : book.sheets()) {
    if (!sheet.convertible() && sheet.biff != 0) {
      ++skipped;  // charts, modules and dialogs are not converted
      continue;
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
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) {
      refuseSheet("cannot write", "cannot make the folder " +
                                      xls::host::escapeForTerminal(folder.string()) + ": " +
                                      ec.message());
      continue;
    }
    const fs::path target = folder / (base + "." + formatExtension(o_.format));
    std::string why;
    std::FILE* f = create(target, why);
    if (f == nullptr) {
      refuseSheet(why.rfind("exists", 0) == 0 ? "output exists" : "cannot write",
                  xls::host::escapeForTerminal(target.string()) + " " + why);
      continue;
    }
    RenderOptions ro;
    ro.format = o_.format;
    std::string css, body;
    ro.htmlCss = &css;
    const bool html = o_.format == Format::html;
    const SheetOutcome outcome = renderSheet(book, sheet, ro, [&](std::string_view chunk) {
      if (html) {
        body += chunk;
      } else {
        std::fwrite(chunk.data(), 1, chunk.size(), f);
      }
    });
    if (html && outcome.run.problem == Problem::none) {
      std::string page;
      writeHtmlPage(page, fs::path(input.path).filename().string() + ": " + sheet.name, css, body);
      std::fwrite(page.data(), 1, page.size(), f);
    }
    const bool writeFailed = std::ferror(f) != 0;
    const int err = errno;
    const bool closeFailed = std::fclose(f) != 0;
    cells_ += outcome.cells;
    if (outcome.run.problem != Problem::none || writeFailed || closeFailed) {
      fs::remove(target, ec);
      if (outcome.run.problem != Problem::none) {
        refuseSheet(reasonOf(outcome.run.problem), outcome.run.message);
      } else {
        refuseSheet("cannot write", xls::host::escapeForTerminal(target.string()) +
                                        " cannot be written: " + std::strerror(err));
      }
      continue;
    }
    ++written;
    if (!outcome.warnings.empty()) ++lossy;
    for (const std::string& w : outcome.warnings) report(label + ": warning: " + w);
  }
  if (written == 0) {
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

void Batch::work() {
  for (;;) {
    const size_t k = next_++;
    if (k >= inputs_.size()) break;
    convert(inputs_[k]);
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
  if (ec || !fs::is_directory(o_.outDir, ec)) {
    std::fprintf(stderr, "xlsview: %s: cannot make the output folder: %s\n",
                 xls::host::escapeForTerminal(o_.outDir).c_str(),
                 ec ? ec.message().c_str() : "not a folder");
    return static_cast<int>(Problem::cannotRead);
  }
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
      workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: those running share the work (or this one does it all).
      std::lock_guard<std::mutex> lock(mutex_);
      workersLeft_ -= threads - k - (workers.empty() ? 1 : 0);
      break;
    }
  }
  if (threads > 0 && workers.empty()) work();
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
  std::snprintf(line, sizeof line, "batch: %zu files in %.1f s: %ld converted, %ld refused\n",
                inputs_.size(), elapsed, filesConverted_, refused);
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
    s += "  warnings: " + std::to_string(sheetsWithLoss_) + " sheets lost data (see above)\n";
  }
  std::fputs(s.c_str(), stdout);
  return refused > 0 || sheetsRefused_ > 0 ? 7 : 0;
}

}  // namespace

int runBatch(const BatchOptions& options) { return Batch(options).run(); }

}  // namespace xlsview
