// The streaming text allocator, and running a sheet through a record visitor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace xls::host {

BlockArena::~BlockArena() {
  for (Chunk& c : chunks_) std::free(c.raw);
}

long BlockArena::outstanding() const {
  long n = live_;
  for (size_t k = 0; k < chunks_.size(); ++k) {
    if (k != current_) n += chunks_[k].live;
  }
  return n;
}

// Writes the current chunk's state back into its entry.
void BlockArena::park() {
  if (current_ == kNone) return;
  Chunk& c = chunks_[current_];
  c.used = static_cast<size_t>(next_ - base_);
  c.live = live_;
}

void BlockArena::makeCurrent(size_t index) {
  park();
  current_ = index;
  const Chunk& c = chunks_[index];
  base_ = c.base;
  next_ = c.base + c.used;
  end_ = c.base + c.size;
  span_ = c.size;
  live_ = c.live;
}

// Appends a chunk of size bytes (a multiple of kAlign) starting on a kAlign boundary.
bool BlockArena::newChunk(size_t size, bool dedicated) {
  if (size > SIZE_MAX - kAlign) return false;
  Chunk c;
  c.raw = static_cast<char*>(std::malloc(size + kAlign - 1));
  if (c.raw == nullptr) return false;
  c.base = (reinterpret_cast<uintptr_t>(c.raw) + kAlign - 1) & ~uintptr_t{kAlign - 1};
  c.size = size;
  c.dedicated = dedicated;
  chunks_.push_back(c);
  return true;
}

void* BlockArena::allocateSlow(size_t size) {
  if (size == 0) size = 1;
  if (size > SIZE_MAX - 2 * kAlign) return nullptr;
  const size_t need = (size + kAlign - 1) & ~(kAlign - 1);
  if (need > kChunkSize / 4) {
    if (!newChunk(need, true)) return nullptr;
    Chunk& big = chunks_.back();
    big.used = need;
    big.live = 1;
    return reinterpret_cast<void*>(big.base);
  }
  if (end_ - next_ < need) {
    // An emptied chunk is used again before a new one is made.
    size_t next = kNone;
    for (size_t k = 0; k < chunks_.size(); ++k) {
      if (k != current_ && !chunks_[k].dedicated && chunks_[k].live == 0) {
        next = k;
        break;
      }
    }
    if (next == kNone) {
      if (!newChunk(kChunkSize, false)) return nullptr;
      next = chunks_.size() - 1;
    }
    chunks_[next].used = 0;
    makeCurrent(next);
  }
  void* block = reinterpret_cast<void*>(next_);
  next_ += need;
  ++live_;
  return block;
}

// A block outside the current chunk.
void BlockArena::releaseElsewhere(void* block) {
  const auto p = reinterpret_cast<uintptr_t>(block);
  for (size_t k = 0; k < chunks_.size(); ++k) {
    Chunk& c = chunks_[k];
    if (k == current_ || p - c.base >= c.size) continue;
    if (c.live == 0 || --c.live != 0) return;
    if (!c.dedicated) {
      c.used = 0;  // bump from its start again
      return;
    }
    std::free(c.raw);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(k));
    if (current_ != kNone && current_ > k) --current_;
    return;
  }
}

namespace {

// The kinds other than a text: a copy of an XlsShading, else null.
[[gnu::noinline]] void* arenaOtherAlloc(BlockArena* arena, int32_t kind, uintptr_t sizeOrData) {
  if (arena == nullptr || kind != 3 || sizeOrData == 0) return nullptr;
  void* block = arena->allocate(sizeof(XlsShading));
  if (block != nullptr) {
    std::memcpy(block, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
  }
  return block;
}

}  // namespace

void* arenaTextAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t /*reserved*/) {
  auto* arena = static_cast<BlockArena*>(context);
  // A text, the call made for nearly every cell, first and alone.
  if (kind == 0 && arena != nullptr) return arena->allocate(static_cast<size_t>(sizeOrData));
  return arenaOtherAlloc(arena, kind, sizeOrData);
}

namespace detail {

XlsContext* openRun(HostStream* stream, Services& services, uint32_t sheetOffset, BlockArena& arena,
                    CodePageConverter& converter, uint32_t extraFlags, StreamRun& result) {
  XlsOptions options = hostOptions(&converter);
  options.flags |= extraFlags;
  XlsContext* ctx = xlsOpen(stream, sheetOffset, &arena, services.table(), &arenaTextAlloc,
                            &options, &result.status);
  if (ctx == nullptr) result.orphanedTexts = arena.outstanding();
  return ctx;
}

void closeRun(XlsContext* ctx, RunEnd end, const BlockArena& arena, StreamRun& result) {
  if (end == RunEnd::finished) {
    result.summary.size = sizeof result.summary;
    result.summarized = xlsSheetSummary(ctx, &result.summary) == 0;
  }
  xlsTheEnd(ctx);
  result.end = end;
  result.orphanedTexts = arena.outstanding();
}

}  // namespace detail

StreamRun visitStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                      RecordVisitor& visitor, long maxRecords) {
  return visitStreamWith(stream, services, sheetOffset, visitor, maxRecords);
}

}  // namespace xls::host
