// The streaming text allocator, and running a sheet through a record visitor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void* arenaTextAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t /*reserved*/) {
  auto* arena = static_cast<BlockArena*>(context);
  if (arena == nullptr) return nullptr;
  if (kind == 0) return arena->allocate(static_cast<size_t>(sizeOrData));
  if (kind == 3 && sizeOrData != 0) {
    void* block = arena->allocate(sizeof(XlsShading));
    if (block != nullptr) {
      std::memcpy(block, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
    }
    return block;
  }
  return nullptr;
}

namespace {

#if defined(__SSE2__)
template <size_t... K>
inline void storeZeros(char* bytes, std::index_sequence<K...>) {
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * K), zero), ...);
}
#endif

// Zeroes a whole output record. A memset of this size becomes a string store, slow to start;
// written out as sixteen-byte stores (the last one overlapping) it is a handful of them.
inline void clearRecord(XlsOutRecord& out) {
#if defined(__SSE2__)
  constexpr size_t kSize = sizeof(XlsOutRecord);
  static_assert(kSize >= 16);
  auto* bytes = reinterpret_cast<char*>(&out);
  storeZeros(bytes, std::make_index_sequence<kSize / 16>{});
  if constexpr (kSize % 16 != 0) storeZeros(bytes + kSize - 16, std::make_index_sequence<1>{});
#else
  std::memset(&out, 0, sizeof out);
#endif
}

// Clears the pointers of the blocks that a run gives back after each visit, and nothing else:
// a pointer the library leaves alone must not look like a block of the previous record.
inline void clearBlockPointers(XlsOutRecord& out) {
  out.payload.cell.text = nullptr;
  out.payload.cell.shadingHandle = nullptr;
  out.payload.object.text = nullptr;
  out.payload.hyperlink.target = nullptr;
  out.payload.hyperlink.location = nullptr;
  out.payload.hyperlink.description = nullptr;
}

// The records of a run, each handed to the visitor and its blocks given back; the output record
// cleared whole before each call (kWhole) or only its block pointers.
template <bool kWhole>
RunEnd runRecords(XlsContext* ctx, BlockArena& arena, RecordVisitor& visitor, long maxRecords,
                  long& records) {
  XlsOutRecord out;
  if constexpr (!kWhole) clearRecord(out);
  for (long n = 0; n < maxRecords; ++n) {
    if constexpr (kWhole) {
      clearRecord(out);
    } else {
      clearBlockPointers(out);
    }
    if (xlsProcess(ctx, &out) != 0) return RunEnd::finished;
    ++records;
    visitor.context = ctx;
    const bool more = visitor.visit(out);
    visitor.context = nullptr;
    if (out.kind == kindCell) {
      arena.release(out.payload.cell.text);
      arena.release(out.payload.cell.shadingHandle);
    } else if (out.kind == kindObject && out.payload.object.text != nullptr) {
      std::free(out.payload.object.text);  // from the services' memAlloc, which is malloc
    } else if (out.kind == kindHyperlink) {
      arena.release(out.payload.hyperlink.target);
      arena.release(out.payload.hyperlink.location);
      arena.release(out.payload.hyperlink.description);
    }
    if (!more) return RunEnd::stopped;
  }
  return RunEnd::endless;
}

}  // namespace

StreamRun visitStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                      RecordVisitor& visitor, long maxRecords) {
  StreamRun result;
  BlockArena arena;
  CodePageConverter converter;
  XlsOptions options = hostOptions(&converter);
  options.flags |= visitor.extraFlags;
  XlsContext* ctx = xlsOpen(stream, sheetOffset, &arena, services.table(), &arenaTextAlloc,
                            &options, &result.status);
  if (ctx == nullptr) {
    result.orphanedTexts = arena.outstanding();
    return result;
  }
  const RunEnd end = visitor.clearedRecords
                         ? runRecords<true>(ctx, arena, visitor, maxRecords, result.records)
                         : runRecords<false>(ctx, arena, visitor, maxRecords, result.records);
  if (end == RunEnd::finished) {
    result.summary.size = sizeof result.summary;
    result.summarized = xlsSheetSummary(ctx, &result.summary) == 0;
  }
  xlsTheEnd(ctx);
  result.end = end;
  result.orphanedTexts = arena.outstanding();
  return result;
}

}  // namespace xls::host
