// The compound-file module's only ways out: the host's allocator and the host stream.
#include <cstring>

#include "cfb/storage.h"

namespace xls::cfb {

// openStorage receives only `mem`, the address of the memoryContext entry of the host's
// HostServices table (that address is what every memory operation expects as its first
// argument). HostServices is a C struct with a fixed, standard layout, so the table itself starts
// offsetof(HostServices, memoryContext) bytes before that address; the module recovers it there
// and calls its memAlloc/memFree with the same `mem`. memoryContext itself is never read.
Memory memoryFromContext(void* mem) noexcept {
  Memory m;
  if (mem == nullptr) return m;
  unsigned char* entry = static_cast<unsigned char*>(mem);
  m.services = reinterpret_cast<HostServices*>(entry - offsetof(HostServices, memoryContext));
  m.mem = mem;
  return m;
}

void* allocate(const Memory& memory, size_t size) noexcept {
  return memory.services->memAlloc(memory.mem, size == 0 ? 1 : size);
}

void release(const Memory& memory, void* block) noexcept {
  if (block != nullptr) memory.services->memFree(memory.mem, block);
}

void* allocateArray(const Memory& memory, uint64_t count, size_t elementSize) noexcept {
  if (count > UINT32_MAX || elementSize > UINT32_MAX) return nullptr;
  const uint64_t bytes = count * elementSize;  // both below 2^32: the product cannot wrap
  if (bytes > SIZE_MAX) return nullptr;        // a 32-bit build
  return allocate(memory, static_cast<size_t>(bytes));
}

uint32_t readAt(Storage& st, uint32_t offset, void* buffer, uint32_t n) noexcept {
  if (!st.hostPositionKnown || st.hostPosition != offset) {
    if (st.host->seek(st.host, offset, 0) == 0) {
      st.hostPositionKnown = false;
      return 0;
    }
    st.hostPosition = offset;
    st.hostPositionKnown = true;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t got = 0;
  // A host may hand over fewer bytes than asked before its end (a pipe, a network stream):
  // keep asking until the request is met or a read brings nothing.
  while (got < n) {
    const uint32_t r = st.host->read(st.host, out + got, n - got);
    if (r == 0) break;
    if (r > n - got) {  // more than asked: the host broke its contract
      st.hostPositionKnown = false;
      return got;
    }
    got += r;
    st.hostPosition += r;
  }
  return got;
}

namespace {

bool bytePresent(Storage& st, uint32_t offset) noexcept {
  uint8_t b = 0;
  return readAt(st, offset, &b, 1) == 1;
}

}  // namespace

// The stream has no size operation, so the size is found by probing: doubling from what is known
// to be there until a byte is missing, then halving the gap. About 2 * log2(size) probes, and
// every later bound (sector ids, table sizes) comes from the result rather than from the header.
uint32_t measureFile(Storage& st, uint32_t known) noexcept {
  if (known == 0) {
    if (!bytePresent(st, 0)) return 0;
    known = 1;
  }
  uint32_t present = known - 1;  // an offset known to hold a byte
  uint32_t absent = UINT32_MAX;  // an offset known (or taken) to hold none
  while (present < UINT32_MAX / 2) {
    const uint32_t probe = present * 2 + 1;
    if (!bytePresent(st, probe)) {
      absent = probe;
      break;
    }
    present = probe;
  }
  while (absent - present > 1) {
    const uint32_t mid = present + (absent - present) / 2;
    if (bytePresent(st, mid)) {
      present = mid;
    } else {
      absent = mid;
    }
  }
  return present + 1;
}

}  // namespace xls::cfb
