// Constant-time lookup of table nodes by index: an array beside the newest-first list, where slot
// i holds the newest node whose index is i. Private to the workbook tables.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/memory.h"

// Makes room for slot `index` and stores `node` there. False when the array cannot grow; the
// array and its contents are then unchanged.
template <class Node>
bool xlsPlaceInSlots(const XlsContext* ctx, Node**& slots, uint32_t& capacity, int32_t index,
                     Node* node) noexcept {
  if (index < 0) return false;
  const auto wanted = static_cast<uint32_t>(index);
  if (wanted >= capacity) {
    uint32_t grown = capacity < 32 ? 32 : capacity;
    while (grown <= wanted) {
      if (grown > UINT32_MAX / 2) return false;
      grown *= 2;
    }
    size_t bytes = 0;
    if (!xlsCheckedMul(grown, sizeof(Node*), bytes)) return false;
    void* block = slots == nullptr ? xlsMemAlloc(ctx, bytes) : xlsMemRealloc(ctx, slots, bytes);
    if (block == nullptr) return false;
    slots = static_cast<Node**>(block);
    std::memset(slots + capacity, 0, (grown - capacity) * sizeof(Node*));
    capacity = grown;
  }
  slots[wanted] = node;
  return true;
}

// The node in slot `index`, or null for an index outside the array or never used.
template <class Node>
const Node* xlsSlotAt(Node* const* slots, uint32_t capacity, int32_t index) noexcept {
  if (index < 0 || static_cast<uint32_t>(index) >= capacity) return nullptr;
  return slots[index];
}
