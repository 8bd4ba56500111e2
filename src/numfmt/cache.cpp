// A per-context cache of parsed format codes, so that a column of cells sharing one code parses
// it once and makes each of its sections ready for rendering once. The cache itself is small;
// each slot's plan (about 8.5 KiB) is a block of its own, made when the slot is first filled,
// so a sheet with few custom codes holds few plans.
#include <cstring>

#include "numfmt/engine.h"
#include "numfmt/numfmt.h"
#include "support/memory.h"

namespace {
inline constexpr size_t kCacheSlots = kXlsFormatCacheSlots;
// Where each code was last found, by its low bits, so that a hit needs no walk over the slots.
inline constexpr size_t kHintSlots = 64;
}  // namespace

struct XlsNumfmtCache {
  struct Slot {
    bool used;
    // The key: the entry's text, its length and its code, so that an entry that changed is
    // parsed afresh.
    const char* formatText;
    uint16_t formatLength;
    uint16_t formatCode;
    XlsFormatPlan* plan;  // null until the slot is first filled
  };
  Slot slots[kCacheSlots];
  size_t nextVictim;
  uint8_t hints[kHintSlots];  // 1 + the slot index; 0 for none
};

namespace {

bool holds(const XlsNumfmtCache::Slot& slot, const XlsCustomFormat* entry) noexcept {
  return slot.used && slot.formatCode == entry->formatCode &&
         slot.formatText == entry->formatText && slot.formatLength == entry->formatLength;
}

}  // namespace

namespace {

// A code not in the cache (or no cache yet): the cache is made, and the code parsed into the
// next slot in turn.
[[gnu::noinline]] XlsFormatPlan* planOnMiss(XlsContext* ctx, const XlsCustomFormat* entry,
                                            XlsFormatPlan* scratch) noexcept {
  if (ctx->numfmtCache == nullptr) {
    ctx->numfmtCache = static_cast<XlsNumfmtCache*>(xlsMemAllocZeroed(ctx, sizeof(XlsNumfmtCache)));
  }
  XlsNumfmtCache* cache = ctx->numfmtCache;
  if (cache == nullptr) {
    // No memory for the cache: parse for this call only.
    if (scratch == nullptr) return nullptr;
    xlsPreparePlan(ctx, entry, scratch);
    return scratch;
  }
  uint8_t& hint = cache->hints[entry->formatCode % kHintSlots];
  for (size_t i = 0; i < kCacheSlots; ++i) {
    if (holds(cache->slots[i], entry)) {
      hint = static_cast<uint8_t>(i + 1);
      return cache->slots[i].plan;
    }
  }
  const size_t victim = cache->nextVictim;
  XlsNumfmtCache::Slot& slot = cache->slots[victim];
  if (slot.plan == nullptr) {
    slot.plan = static_cast<XlsFormatPlan*>(xlsMemAllocZeroed(ctx, sizeof(XlsFormatPlan)));
    if (slot.plan == nullptr) {
      // No memory for this slot: parse for this call only.
      if (scratch == nullptr) return nullptr;
      xlsPreparePlan(ctx, entry, scratch);
      return scratch;
    }
  }
  cache->nextVictim = (victim + 1) % kCacheSlots;
  xlsPreparePlan(ctx, entry, slot.plan);
  slot.used = true;
  slot.formatText = entry->formatText;
  slot.formatLength = entry->formatLength;
  slot.formatCode = entry->formatCode;
  hint = static_cast<uint8_t>(victim + 1);
  return slot.plan;
}

}  // namespace

XlsFormatPlan* xlsPlanFor(XlsContext* ctx, const XlsCustomFormat* entry,
                          XlsFormatPlan* scratch) noexcept {
  XlsNumfmtCache* cache = ctx->numfmtCache;
  if (cache != nullptr) {
    const uint8_t hint = cache->hints[entry->formatCode % kHintSlots];
    if (hint != 0 && holds(cache->slots[hint - 1], entry)) return cache->slots[hint - 1].plan;
  }
  return planOnMiss(ctx, entry, scratch);
}

void xlsFreeNumfmtCache(XlsContext* ctx) noexcept {
  if (ctx == nullptr || ctx->numfmtCache == nullptr) return;
  for (XlsNumfmtCache::Slot& slot : ctx->numfmtCache->slots) xlsMemFree(ctx, slot.plan);
  xlsMemFree(ctx, ctx->numfmtCache);
  ctx->numfmtCache = nullptr;
}
