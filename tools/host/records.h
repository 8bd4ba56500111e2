// Bounded reading of BIFF records on the host side, for the sheet list and for explaining a
// refusal. Private to the reference host.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xls::host {

// A view of one record's data; reads past its end yield 0 or an empty/shortened view.
class RecordData {
 public:
  RecordData() = default;
  RecordData(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  uint32_t size() const { return size_; }
  uint8_t u8(uint32_t at) const { return at < size_ ? data_[at] : 0; }
  uint16_t u16(uint32_t at) const {
    return at <= size_ && size_ - at >= 2 ? static_cast<uint16_t>(data_[at] | data_[at + 1] << 8)
                                          : 0;
  }
  uint32_t u32(uint32_t at) const {
    return at <= size_ && size_ - at >= 4
               ? uint32_t{data_[at]} | uint32_t{data_[at + 1]} << 8 |
                     uint32_t{data_[at + 2]} << 16 | uint32_t{data_[at + 3]} << 24
               : 0;
  }
  // Up to n bytes from at; fewer when the record ends first.
  std::string_view bytes(uint32_t at, uint32_t n) const {
    if (at >= size_) return {};
    const uint32_t take = n < size_ - at ? n : size_ - at;
    return {reinterpret_cast<const char*>(data_ + at), take};
  }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

struct BiffRecord {
  uint16_t id = 0;
  uint32_t offset = 0;  // position of the header in the stream
  RecordData data;
};

// Reads from offset into buffer, at explicit positions (the descriptor's own offset stays),
// until count bytes are there, the file ends or a read fails.
size_t readFileAt(int fd, unsigned long long offset, uint8_t* buffer, size_t count);

// Random access to a workbook stream, read in pieces so that no copy of the whole stream is
// needed.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Up to count bytes from offset into buffer; fewer at the end of the stream, 0 past it.
  virtual size_t readAt(size_t offset, uint8_t* buffer, size_t count) = 0;
};

// A StreamSource over bytes the caller keeps alive.
class MemorySource : public StreamSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t readAt(size_t offset, uint8_t* buffer, size_t count) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = count < bytes_.size() - offset ? count : bytes_.size() - offset;
    std::memcpy(buffer, bytes_.data() + offset, n);
    return n;
  }

 private:
  const std::vector<uint8_t>& bytes_;
};

// Walks the records of a stream from a position; stops at the end of the data or at a record
// that runs past it (the filter ends the data there too). The stream is read in chunks; a
// record's data stays valid until the next call to next(). A null source is an empty stream.
class RecordWalker {
 public:
  explicit RecordWalker(StreamSource* source, size_t from = 0)
      : source_(source), position_(from), start_(from) {}
  bool next(BiffRecord& out) {
    // The buffer always holds the bytes from position_ to start_ + have_.
    if (start_ + have_ - position_ < 4 && !fill(4)) return false;
    const uint8_t* h = buffer_.data() + (position_ - start_);
    const uint32_t length = uint32_t{h[2]} | uint32_t{h[3]} << 8;
    if (start_ + have_ - position_ < 4 + size_t{length}) {
      if (!fill(4 + size_t{length})) return false;
      h = buffer_.data() + (position_ - start_);
    }
    out.id = static_cast<uint16_t>(h[0] | h[1] << 8);
    out.offset = static_cast<uint32_t>(position_);
    out.data = RecordData(h + 4, length);
    position_ += 4 + size_t{length};
    return true;
  }
  // Where the next record would start.
  size_t position() const { return position_; }
  // After next() returned false: whether the stream holds bytes from position() on, that is,
  // the data ends inside a record (its header or its data).
  bool bytesLeft() const { return start_ + have_ > position_; }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  // Makes the buffer hold n bytes from position_; false when the stream ends first.
  bool fill(size_t n) {
    if (start_ + have_ >= position_ && start_ + have_ - position_ >= n) return true;
    if (source_ == nullptr || exhausted_) return false;
    if (position_ < start_ + have_) {
      const size_t keep = start_ + have_ - position_;
      std::memmove(buffer_.data(), buffer_.data() + (position_ - start_), keep);
      have_ = keep;
    } else {
      have_ = 0;
    }
    start_ = position_;
    const size_t want = n > kChunk ? n : kChunk;
    if (buffer_.size() < want) buffer_.resize(want);
    while (have_ < n) {
      const size_t got =
          source_->readAt(start_ + have_, buffer_.data() + have_, buffer_.size() - have_);
      if (got == 0) {
        exhausted_ = true;
        break;
      }
      have_ += got;
    }
    return have_ >= n;
  }

  StreamSource* source_;
  size_t position_;
  size_t start_;     // stream position of buffer_[0]
  size_t have_ = 0;  // bytes held from start_
  bool exhausted_ = false;
  std::vector<uint8_t> buffer_;
};

// Record types (low byte of the id) at which the filter's sheet prologue stops: cells, rows and
// drawing records.
inline bool isContentRecord(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x5D:
    case 0x7E:
    case 0xBD:
    case 0xBE:
    case 0xD6:
    case 0xEC:
    case 0xFD:
      return true;
    default:
      return false;
  }
}

}  // namespace xls::host
