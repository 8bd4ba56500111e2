// Every block the library uses comes from the host's services; these wrappers pass the address of
// the services' memoryContext entry, as the host expects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/context.h"

inline void* xlsMemAlloc(const XlsContext* ctx, size_t size) noexcept {
  HostServices* s = ctx->services;
  return s->memAlloc(&s->memoryContext, size);
}

inline void xlsMemFree(const XlsContext* ctx, void* block) noexcept {
  if (block == nullptr) return;
  HostServices* s = ctx->services;
  s->memFree(&s->memoryContext, block);
}

inline void* xlsMemRealloc(const XlsContext* ctx, void* block, size_t newSize) noexcept {
  HostServices* s = ctx->services;
  return s->memRealloc(&s->memoryContext, block, newSize);
}

// The library always asks for one element and relies on every byte being zero.
inline void* xlsMemAllocZeroed(const XlsContext* ctx, size_t size) noexcept {
  HostServices* s = ctx->services;
  return s->memAllocZeroed(&s->memoryContext, 1, size);
}

// count * size, or false when the product does not fit size_t (on 32-bit builds too).
inline bool xlsCheckedMul(size_t count, size_t size, size_t& out) noexcept {
  return !__builtin_mul_overflow(count, size, &out);
}
