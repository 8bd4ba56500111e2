// Heap services, the compound-file module loader and the text allocator of the reference host.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace xls::host {

std::string compoundModulePath() {
  if (const char* setting = std::getenv(kCompoundModuleSetting); setting && *setting) {
    return setting;
  }
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "libxlscfb.so";
  exe[n] = '\0';
  std::string dir(exe);
  const size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  const std::string beside = dir + "/libxlscfb.so";
#ifdef XLS_INSTALLED_LIBDIR
  // An installed program lives in PREFIX/bin and the module in PREFIX/<libdir>.
  if (access(beside.c_str(), F_OK) != 0) {
    const std::string installed = dir + "/../" XLS_INSTALLED_LIBDIR "/libxlscfb.so";
    if (access(installed.c_str(), F_OK) == 0) return installed;
  }
#endif
  return beside;
}

Services::Services() {
  table_.self = this;
  HostServices& t = table_.table;
  t.loadModule = &Services::loadModule;
  t.findModuleEntry = &Services::findModuleEntry;
  t.unloadModule = &Services::unloadModule;
  t.memAlloc = &Services::memAlloc;
  t.memFree = &Services::memFree;
  t.memRealloc = &Services::memRealloc;
  t.memAllocZeroed = &Services::memAllocZeroed;
  t.mapFormatKeyword = &Services::mapFormatKeyword;
}

namespace {

// The compound-file modules this process has loaded, by path. A module is loaded once and kept
// until the process ends: every document (and every worker thread) opens it several times, and
// each load and unload would go through the dynamic loader under its process-wide lock. A path
// that fails to load is not remembered, so each attempt reports the failure afresh.
class LoadedModules {
 public:
  void* find(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [p, h] : loaded_) {
      if (p == path) return h;
    }
    return nullptr;
  }
  void add(const std::string& path, void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_.emplace_back(path, handle);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, void*>> loaded_;
};

LoadedModules& loadedModules() {
  static LoadedModules modules;  // never unloaded: the handles stay valid until exit
  return modules;
}

}  // namespace

int32_t Services::loadModule(HostServices* s, const char* fileName, void** handle) {
  Services& self = of(s);
  if (handle == nullptr) return 0;
  *handle = nullptr;
  // The filter names the module by its platform file name; ours is the compound-file module.
  if (fileName == nullptr || strcasecmp(fileName, kCompoundModuleName) != 0) {
    self.moduleError_ = std::string("unknown module ") + (fileName ? fileName : "(null)");
    return 0;
  }
  const std::string path = compoundModulePath();
  if (void* known = loadedModules().find(path)) {
    *handle = known;
    return 1;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    // The loader's message names the path as a rule; it follows the library's own words.
    const char* raw = dlerror();
    const std::string why = raw != nullptr ? raw : "unknown error";
    self.moduleError_ = why.find(path) != std::string::npos ? why : path + ": " + why;
    return 0;
  }
  // Two threads may both have loaded it: the loader counts both loads of one handle.
  loadedModules().add(path, h);
  *handle = h;
  return 1;
}

void* Services::findModuleEntry(HostServices*, void* handle, const char* entryName) {
  if (handle == nullptr || entryName == nullptr) return nullptr;
  return dlsym(handle, entryName);
}

// The module stays loaded for the rest of the process (see LoadedModules).
int32_t Services::unloadModule(HostServices*, void* handle) { return handle != nullptr ? 1 : 0; }

// The memory operations ignore their context: every block comes from the C heap. A zero-byte
// request still yields a distinct block, so a null result always means failure.
void* Services::memAlloc(void*, size_t size) { return std::malloc(size ? size : 1); }
void Services::memFree(void*, void* block) { std::free(block); }
void* Services::memRealloc(void*, void* block, size_t newSize) {
  return std::realloc(block, newSize ? newSize : 1);
}
void* Services::memAllocZeroed(void*, size_t count, size_t size) {
  return count == 0 || size == 0 ? std::calloc(1, 1) : std::calloc(count, size);
}

const char* Services::mapFormatKeyword(HostServices*, const char* text) { return text; }

void TextArena::release(void* block) {
  if (block != nullptr && live.erase(block) != 0) std::free(block);
}

long TextArena::releaseAll() {
  const long n = static_cast<long>(live.size());
  for (void* block : live) std::free(block);
  live.clear();
  return n;
}

void* textAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t) {
  auto* arena = static_cast<TextArena*>(context);
  void* block = nullptr;
  if (kind == 0) {
    block = std::malloc(sizeOrData ? static_cast<size_t>(sizeOrData) : 1);
    if (block != nullptr && arena != nullptr) ++arena->texts;
  } else if (kind == 3 && sizeOrData != 0) {
    block = std::malloc(sizeof(XlsShading));
    if (block == nullptr) return nullptr;
    std::memcpy(block, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
    if (arena != nullptr) ++arena->shadings;
  }
  if (block != nullptr && arena != nullptr) arena->live.insert(block);
  return block;
}

}  // namespace xls::host
