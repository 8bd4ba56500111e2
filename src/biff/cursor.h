// A bounded little-endian reader over one record's data. Every read of file data goes through it.
#pragma once

#include <cstdint>
#include <cstring>

// A read past the end returns 0 and marks the cursor failed; later reads also return 0, so a
// handler reads its fields and then checks ok() once. Reads at a fixed offset (the *At forms)
// do not move the cursor but fail it the same way.
class Cursor {
 public:
  constexpr Cursor() noexcept = default;
  constexpr Cursor(const uint8_t* data, uint32_t size) noexcept : data_(data), size_(size) {}

  constexpr uint8_t u8() noexcept {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
  }
  constexpr uint16_t u16() noexcept {
    const uint8_t* p = take(2);
    return p ? le16(p) : 0;
  }
  constexpr uint32_t u32() noexcept {
    const uint8_t* p = take(4);
    return p ? le32(p) : 0;
  }
  constexpr void skip(uint32_t n) noexcept { take(n); }
  // The next n bytes, or null (and failed) when fewer remain.
  constexpr const uint8_t* bytes(uint32_t n) noexcept { return take(n); }
  // The next n bytes as a cursor of their own; this one moves past them.
  constexpr Cursor sub(uint32_t n) noexcept {
    const uint8_t* p = take(n);
    Cursor c = p ? Cursor(p, n) : Cursor();
    if (!p) c.failed_ = true;
    return c;
  }

  constexpr uint8_t u8At(uint32_t offset) noexcept {
    const uint8_t* p = at(offset, 1);
    return p ? p[0] : 0;
  }
  constexpr uint16_t u16At(uint32_t offset) noexcept {
    const uint8_t* p = at(offset, 2);
    return p ? le16(p) : 0;
  }
  constexpr uint32_t u32At(uint32_t offset) noexcept {
    const uint8_t* p = at(offset, 4);
    return p ? le32(p) : 0;
  }
  // n bytes at offset, or null (and failed) when they do not all lie inside the data.
  constexpr const uint8_t* bytesAt(uint32_t offset, uint32_t n) noexcept { return at(offset, n); }
  // True when the n bytes at offset lie inside the data; never fails the cursor.
  constexpr bool has(uint32_t offset, uint32_t n) const noexcept {
    return offset <= size_ && n <= size_ - offset;
  }

  constexpr void seek(uint32_t offset) noexcept {
    if (offset > size_) {
      failed_ = true;
    } else {
      pos_ = offset;
    }
  }
  constexpr bool ok() const noexcept { return !failed_; }
  constexpr uint32_t size() const noexcept { return size_; }
  constexpr uint32_t position() const noexcept { return pos_; }
  constexpr uint32_t remaining() const noexcept { return failed_ ? 0 : size_ - pos_; }
  constexpr const uint8_t* data() const noexcept { return data_; }

  static constexpr uint16_t le16(const uint8_t* p) noexcept {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  static constexpr uint32_t le32(const uint8_t* p) noexcept {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }

 private:
  // Written as n > size_ - pos_ so that a huge n from the file cannot wrap the sum.
  constexpr const uint8_t* take(uint32_t n) noexcept {
    if (failed_ || n > size_ - pos_) {
      failed_ = true;
      return nullptr;
    }
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  constexpr const uint8_t* at(uint32_t offset, uint32_t n) noexcept {
    if (!has(offset, n)) {
      failed_ = true;
      return nullptr;
    }
    return data_ + offset;
  }

  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
  bool failed_ = false;
};
