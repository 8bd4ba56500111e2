// Every block the library uses comes from the host's services; these wrappers pass the address of
// the services' memoryContext entry, as the host expects, and note a failure in the context's
// allocationFailed. While the document opens, that refuses it: every block made then belongs to
// a workbook table or the locale texts, none of which may go missing. After the opening, blocks
// are optional (an object's text, a custom format's work block, the custom format plan cache,
// whose failure parses the code for the call alone): the flag then changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/context.h"

inline void* xlsMemAlloc(const XlsContext* ctx, size_t size) noexcept {
  HostServices* s = ctx->services;
  void* block = s->memAlloc(&s->memoryContext, size);
  if (block == nullptr) ctx->allocationFailed = true;
  return block;
}

inline void xlsMemFree(const XlsContext* ctx, void* block) noexcept {
  if (block == nullptr) return;
  HostServices* s = ctx->services;
  s->memFree(&s->memoryContext, block);
}

inline void* xlsMemRealloc(const XlsContext* ctx, void* block, size_t newSize) noexcept {
  HostServices* s = ctx->services;
  void* grown = s->memRealloc(&s->memoryContext, block, newSize);
  if (grown == nullptr) ctx->allocationFailed = true;
  return grown;
}

// The library always asks for one element and relies on every byte being zero.
inline void* xlsMemAllocZeroed(const XlsContext* ctx, size_t size) noexcept {
  HostServices* s = ctx->services;
  void* block = s->memAllocZeroed(&s->memoryContext, 1, size);
  if (block == nullptr) ctx->allocationFailed = true;
  return block;
}

// count * size, or false when the product does not fit size_t (on 32-bit builds too).
inline bool xlsCheckedMul(size_t count, size_t size, size_t& out) noexcept {
  return !__builtin_mul_overflow(count, size, &out);
}
