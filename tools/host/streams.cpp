// Host streams over a file and over a memory buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "host.h"

namespace xls::host {

namespace {
// The position a seek asks for, or -1 when it lies outside [0, size].
long long seekTarget(uint32_t offset, int32_t origin, long long position, long long size) {
  long long base = 0;
  if (origin == 1) {
    base = position;
  } else if (origin == 2) {
    base = size;
  } else if (origin != 0) {
    return -1;
  }
  const long long target = base + offset;
  return target <= size ? target : -1;
}
}  // namespace

// ---- FileStream ----

FileStream::FileStream() {
  table_.self = this;
  table_.table.prepare = &FileStream::prepare;
  table_.table.read = &FileStream::read;
  table_.table.seek = &FileStream::seek;
  table_.table.finish = &FileStream::finish;
}

FileStream::~FileStream() { close(); }

void FileStream::close() {
  if (file_ != nullptr) {
    if (owned_) std::fclose(file_);
  } else if (fd_ >= 0 && owned_) {
    ::close(fd_);
  }
  file_ = nullptr;
  fd_ = -1;
  owned_ = false;
  position_ = 0;
  buffered_ = 0;
  known_ = {};
}

bool FileStream::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return false;
  }
  attach(fd);
  owned_ = true;
  return true;
}

void FileStream::adopt(std::FILE* file, bool owned) {
  close();
  file_ = file;
  owned_ = owned;
  fd_ = file != nullptr ? fileno(file) : -1;
  // Reads go to the descriptor from the file's logical position on.
  const off_t at = file != nullptr ? ftello(file) : 0;
  position_ = at > 0 ? static_cast<unsigned long long>(at) : 0;
}

void FileStream::attach(int fd) {
  close();
  fd_ = fd;
}

int32_t FileStream::prepare(HostStream* s) {
  FileStream& self = of(s);
  if (self.fd_ < 0) return 0;
  // The library expects the stream at the start of the document. A file that cannot seek, such
  // as a pipe, cannot be read at positions; asking where it stands moves nothing.
  if (lseek(self.fd_, 0, SEEK_CUR) < 0) return 0;
  self.position_ = 0;
  return 1;
}

namespace {

// Reads from here on are large enough to be worth asking first whether they fall in a hole.
constexpr size_t kHoleCheckFrom = 4096;

// The bytes of a hole of a sparse file from `at`, at most `count`, or 0 when data (or the end of
// the file) is at `at` or the file cannot tell.
size_t holeAt(int fd, off_t at, size_t count) {
  const off_t data = lseek(fd, at, SEEK_DATA);
  if (data > at) return std::min<size_t>(count, static_cast<size_t>(data - at));
  if (data >= 0 || errno != ENXIO) return 0;
  // No data from here on: a hole up to the end of the file.
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size <= at) return 0;
  return std::min<size_t>(count, static_cast<size_t>(st.st_size - at));
}

}  // namespace

size_t readFileAt(int fd, unsigned long long offset, uint8_t* buffer, size_t count,
                  DataExtent& known) {
  size_t done = 0;
  while (done < count) {
    const auto at = static_cast<off_t>(offset + done);
    // A hole reads as zeros: they are written here rather than read, which spares the system
    // filling its cache with them (a workbook padded with gigabytes of zeros was read at a few
    // hundred megabytes a second). Where the data found at a position goes on to is remembered,
    // so that the many reads of a file without holes ask once, not each time.
    const auto from = static_cast<unsigned long long>(at);
    if (count - done >= kHoleCheckFrom && (from < known.from || from >= known.to)) {
      if (const size_t hole = holeAt(fd, at, count - done); hole > 0) {
        std::memset(buffer + done, 0, hole);
        done += hole;
        continue;
      }
      const off_t end = lseek(fd, at, SEEK_HOLE);
      if (end > at) known = {from, static_cast<unsigned long long>(end)};
    }
    const ssize_t n = pread(fd, buffer + done, count - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

uint32_t FileStream::read(HostStream* s, void* buffer, uint32_t count) {
  FileStream& self = of(s);
  if (self.fd_ < 0 || buffer == nullptr || count == 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  // What the buffer holds from the position on.
  if (self.position_ >= self.bufferAt_ && self.position_ - self.bufferAt_ < self.buffered_) {
    const auto from = static_cast<size_t>(self.position_ - self.bufferAt_);
    done = std::min<size_t>(count, self.buffered_ - from);
    std::memcpy(out, self.buffer_.get() + from, done);
  }
  if (done < count) {
    const size_t rest = count - done;
    const unsigned long long at = self.position_ + done;
    if (rest >= kBufferSize) {
      done += readFileAt(self.fd_, at, out + done, rest, self.known_);
    } else {
      if (self.buffer_ == nullptr) self.buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
      self.bufferAt_ = at;
      self.buffered_ = readFileAt(self.fd_, at, self.buffer_.get(), kBufferSize, self.known_);
      const size_t n = std::min(rest, self.buffered_);
      std::memcpy(out + done, self.buffer_.get(), n);
      done += n;
    }
  }
  self.position_ += done;
  return static_cast<uint32_t>(done);
}

int32_t FileStream::seek(HostStream* s, uint32_t offset, int32_t origin) {
  FileStream& self = of(s);
  if (self.fd_ < 0) return 0;
  struct stat st {};
  if (fstat(self.fd_, &st) != 0) return 0;
  const long long target = seekTarget(offset, origin, static_cast<long long>(self.position_),
                                      static_cast<long long>(st.st_size));
  if (target < 0) return 0;
  self.position_ = static_cast<unsigned long long>(target);
  return 1;
}

int32_t FileStream::finish(HostStream* s) {
  // Only counted: the file stays readable for a compound-file module and is closed by the
  // destructor.
  ++of(s).finishCalls_;
  return 0;
}

// ---- MemoryStream ----

MemoryStream::MemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size) {
  table_.self = this;
  table_.table.prepare = &MemoryStream::prepare;
  table_.table.read = &MemoryStream::read;
  table_.table.seek = &MemoryStream::seek;
  table_.table.finish = &MemoryStream::finish;
}

int32_t MemoryStream::prepare(HostStream* s) {
  MemoryStream& self = of(s);
  self.position_ = 0;
  return self.data_ != nullptr || self.size_ == 0 ? 1 : 0;
}

uint32_t MemoryStream::read(HostStream* s, void* buffer, uint32_t count) {
  MemoryStream& self = of(s);
  if (buffer == nullptr || self.position_ >= self.size_) return 0;
  const size_t n = std::min<size_t>(count, self.size_ - self.position_);
  std::memcpy(buffer, self.data_ + self.position_, n);
  self.position_ += n;
  return static_cast<uint32_t>(n);
}

int32_t MemoryStream::seek(HostStream* s, uint32_t offset, int32_t origin) {
  MemoryStream& self = of(s);
  const long long target = seekTarget(offset, origin, static_cast<long long>(self.position_),
                                      static_cast<long long>(self.size_));
  if (target < 0) return 0;
  self.position_ = static_cast<size_t>(target);
  return 1;
}

int32_t MemoryStream::finish(HostStream*) { return 0; }

}  // namespace xls::host
