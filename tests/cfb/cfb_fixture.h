// Shared helpers for the compound-file module tests: a storage opened over a TestHost.
#pragma once

#include <cstdint>
#include <vector>

#include "cfb/cfb.h"
#include "cfb_builder.h"
#include "test_host.h"

namespace xlstest {

// Deterministic bytes that differ from sector to sector, so a misplaced sector shows.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

// A storage opened through the module with the host's tracked heap as its memory context.
struct OpenedStorage {
  explicit OpenedStorage(std::vector<uint8_t> file, TestHostOptions options = {})
      : host(std::move(file), options) {
    GetOLEInterface(&api);
    storage = api.openStorage(host.stream(), &host.services().memoryContext);
  }
  ~OpenedStorage() { close(); }
  void close() {
    if (storage != nullptr) api.closeStorage(storage);
    storage = nullptr;
  }
  bool open(const char* name) { return storage != nullptr && api.openStream(storage, name) != 0; }
  // Reads the open stream to its end in chunks of the given size. Stops at a generous cap so a
  // reader that never ends fails the test instead of hanging it.
  std::vector<uint8_t> readAll(uint32_t chunk = 20480) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    const size_t cap = 4 * host.data().size() + 65536;
    while (out.size() <= cap) {
      const uint32_t got = api.readStream(storage, buffer.data(), chunk);
      if (got == 0) break;
      if (got > chunk) {
        ADD_FAILURE() << "read returned more than asked";
        break;
      }
      out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
  }

  TestHost host;
  CompoundFileApi api{};
  void* storage = nullptr;
};

}  // namespace xlstest
