// The streaming text allocator, and running a sheet through a record visitor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace xls::host {

BlockArena::~BlockArena() {
  for (Chunk& c : chunks_) std::free(c.base);
}

void BlockArena::setCurrent(size_t index) {
  current_ = index;
  cur_ = current_ < chunks_.size() ? &chunks_[current_] : nullptr;
}

BlockArena::Chunk* BlockArena::find(const void* block) {
  const auto* p = static_cast<const char*>(block);
  for (Chunk& c : chunks_) {
    if (p >= c.base && p < c.base + c.size) return &c;
  }
  return nullptr;
}

long BlockArena::outstanding() const {
  long n = 0;
  for (const Chunk& c : chunks_) n += c.live;
  return n;
}

void* BlockArena::allocateSlow(size_t size) {
  if (size == 0) size = 1;
  if (size > SIZE_MAX - kAlign) return nullptr;
  const size_t need = (size + kAlign - 1) / kAlign * kAlign;
  if (cur_ != nullptr && cur_->size - cur_->used >= need) {
    void* block = cur_->base + cur_->used;
    cur_->used += need;
    ++cur_->live;
    return block;
  }
  if (need > kChunkSize / 4) {
    Chunk big;
    big.base = static_cast<char*>(std::malloc(need));
    if (big.base == nullptr) return nullptr;
    big.size = need;
    big.used = need;
    big.live = 1;
    big.dedicated = true;
    chunks_.push_back(big);
    setCurrent(current_);  // the vector may have moved
    return big.base;
  }
  // An emptied chunk is used again before a new one is made.
  size_t next = chunks_.size();
  for (size_t k = 0; k < chunks_.size(); ++k) {
    if (!chunks_[k].dedicated && chunks_[k].live == 0) {
      next = k;
      break;
    }
  }
  if (next == chunks_.size()) {
    Chunk fresh;
    fresh.base = static_cast<char*>(std::malloc(kChunkSize));
    if (fresh.base == nullptr) return nullptr;
    fresh.size = kChunkSize;
    chunks_.push_back(fresh);
  }
  setCurrent(next);
  cur_->used = need;
  cur_->live = 1;
  return cur_->base;
}

// The last block of chunk c is back.
void BlockArena::releaseFrom(Chunk* c) {
  if (!c->dedicated) {
    c->used = 0;  // bump from its start again
    return;
  }
  std::free(c->base);
  const size_t at = static_cast<size_t>(c - chunks_.data());
  const bool wasCurrent = at == current_;
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(at));
  if (current_ > at) --current_;
  setCurrent(wasCurrent ? chunks_.size() : current_);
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

StreamRun visitStream(HostStream* stream, Services& services, uint32_t sheetOffset,
                      RecordVisitor& visitor, long maxRecords) {
  StreamRun result;
  BlockArena arena;
  XlsContext* ctx = xlsInit(stream, sheetOffset, &arena, services.table(), &arenaTextAlloc);
  if (ctx == nullptr) {
    result.orphanedTexts = arena.outstanding();
    return result;
  }
  RunEnd end = RunEnd::endless;
  XlsOutRecord out;
  for (long n = 0; n < maxRecords; ++n) {
    // Cleared before each call: the library writes only the fields of the kind it produces, and
    // a pointer it leaves alone must not look like a block of the previous record.
    std::memset(&out, 0, sizeof out);
    if (xlsProcess(ctx, &out) != 0) {
      end = RunEnd::finished;
      break;
    }
    ++result.records;
    const bool more = visitor.visit(out);
    if (out.kind == kindCell) {
      arena.release(out.payload.cell.text);
      arena.release(out.payload.cell.shadingHandle);
    } else if (out.kind == kindObject && out.payload.object.text != nullptr) {
      std::free(out.payload.object.text);  // from the services' memAlloc, which is malloc
    }
    if (!more) {
      end = RunEnd::stopped;
      break;
    }
  }
  xlsTheEnd(ctx);
  result.end = end;
  result.orphanedTexts = arena.outstanding();
  return result;
}

}  // namespace xls::host
