// Bounded reading of BIFF records on the host side, for the sheet list and for explaining a
// refusal. Private to the reference host.
#pragma once

#include <cstdint>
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

// Walks the records of a stream from a position; stops at the end of the data or at a record
// that runs past it (the filter ends the data there too).
class RecordWalker {
 public:
  explicit RecordWalker(const std::vector<uint8_t>& stream, uint32_t from = 0)
      : stream_(stream), position_(from) {}
  bool next(BiffRecord& out) {
    const size_t size = stream_.size();
    if (position_ > size || size - position_ < 4) return false;
    const uint8_t* h = stream_.data() + position_;
    const uint32_t length = uint32_t{h[2]} | uint32_t{h[3]} << 8;
    if (size - position_ - 4 < length) return false;
    out.id = static_cast<uint16_t>(h[0] | h[1] << 8);
    out.offset = static_cast<uint32_t>(position_);
    out.data = RecordData(h + 4, length);
    position_ += 4 + size_t{length};
    return true;
  }
  // Where the next record would start; after next() returned false, a position short of the
  // stream's size means the data ends inside a record (its header or its data).
  size_t position() const { return position_; }

 private:
  const std::vector<uint8_t>& stream_;
  size_t position_;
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
