// A per-context cache of parsed format codes, so that a column of cells sharing one code parses
// it once.
#include <cstring>

#include "numfmt/engine.h"
#include "numfmt/numfmt.h"
#include "support/memory.h"

namespace {
// A sheet rarely uses more custom codes than this at once; beyond it, slots are reused in turn.
inline constexpr size_t kCacheSlots = 16;
}  // namespace

struct XlsNumfmtCache {
  struct Slot {
    bool used;
    // The key: the entry's text, its length and its code, so that an entry that changed is
    // parsed afresh.
    const char* formatText;
    uint16_t formatLength;
    uint16_t formatCode;
    XlsSectionSet sections;
  };
  Slot slots[kCacheSlots];
  size_t nextVictim;
};

const XlsSectionSet* xlsSectionsFor(XlsContext* ctx, const XlsCustomFormat* entry,
                                    XlsSectionSet* scratch) noexcept {
  if (ctx->numfmtCache == nullptr) {
    ctx->numfmtCache = static_cast<XlsNumfmtCache*>(xlsMemAllocZeroed(ctx, sizeof(XlsNumfmtCache)));
  }
  XlsNumfmtCache* cache = ctx->numfmtCache;
  if (cache == nullptr) {
    // No memory for the cache: parse for this call only.
    xlsParseSections(ctx, entry, scratch);
    return scratch;
  }
  for (XlsNumfmtCache::Slot& slot : cache->slots) {
    if (slot.used && slot.formatCode == entry->formatCode && slot.formatText == entry->formatText &&
        slot.formatLength == entry->formatLength) {
      return &slot.sections;
    }
  }
  XlsNumfmtCache::Slot& slot = cache->slots[cache->nextVictim];
  cache->nextVictim = (cache->nextVictim + 1) % kCacheSlots;
  xlsParseSections(ctx, entry, &slot.sections);
  slot.used = true;
  slot.formatText = entry->formatText;
  slot.formatLength = entry->formatLength;
  slot.formatCode = entry->formatCode;
  return &slot.sections;
}

void xlsFreeNumfmtCache(XlsContext* ctx) noexcept {
  if (ctx == nullptr || ctx->numfmtCache == nullptr) return;
  xlsMemFree(ctx, ctx->numfmtCache);
  ctx->numfmtCache = nullptr;
}
