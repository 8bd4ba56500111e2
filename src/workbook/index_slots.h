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

// A new zeroed node at the head of `list`, numbered `index` and placed in its slot. Null when a
// block cannot be had (or the index does not fit); the list and the slots are then unchanged.
template <class Node>
Node* xlsAddIndexedNode(const XlsContext* ctx, Node*& list, Node**& slots, uint32_t& capacity,
                        int64_t index) noexcept {
  auto* node = static_cast<Node*>(xlsMemAllocZeroed(ctx, sizeof(Node)));
  if (node == nullptr) return nullptr;
  const int32_t slot = index > INT32_MAX ? -1 : static_cast<int32_t>(index);
  if (!xlsPlaceInSlots(ctx, slots, capacity, slot, node)) {
    xlsMemFree(ctx, node);
    return nullptr;
  }
  node->index = slot;
  node->next = list;
  list = node;
  return node;
}

// Frees every node of `list` and the slot array beside it.
template <class Node>
void xlsFreeIndexedNodes(const XlsContext* ctx, Node*& list, Node**& slots,
                         uint32_t& capacity) noexcept {
  for (Node* node = list; node != nullptr;) {
    Node* next = node->next;
    xlsMemFree(ctx, node);
    node = next;
  }
  list = nullptr;
  xlsMemFree(ctx, slots);
  slots = nullptr;
  capacity = 0;
}

// The node in slot `index`, or null for an index outside the array or never used.
template <class Node>
const Node* xlsSlotAt(Node* const* slots, uint32_t capacity, int32_t index) noexcept {
  if (index < 0 || static_cast<uint32_t>(index) >= capacity) return nullptr;
  return slots[index];
}
