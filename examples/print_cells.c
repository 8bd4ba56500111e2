/* print_cells: prints every cell of the first worksheet of a workbook, one "A1<TAB>text" line
 * per cell, through the installed filter library.
 *
 * usage: print_cells FILE [SHEET_OFFSET]
 *
 * It is a complete filter host in plain C: a file stream, heap services, a loader for the
 * compound-file module (so that workbooks inside OLE2 compound documents are read too) and a
 * text allocator. Without SHEET_OFFSET it finds the first worksheet itself from the workbook's
 * sheet list (BOUNDSHEET records); `xlsview --sheets FILE` shows every sheet's offset.
 *
 * Build against the installed package with CMake (CMakeLists.txt beside this file) or with
 * pkg-config:
 *   cc print_cells.c $(pkg-config --cflags --libs xlsfilter) -ldl \
 *      -DXLS_CFB_PATH="\"$(pkg-config --variable=compoundmodule xlsfilter)\""
 */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <xlsfilter.h>

#ifndef XLS_CFB_PATH
#define XLS_CFB_PATH "libxlscfb.so"
#endif

/* ---- the input stream: the table first, then our own fields ---- */
typedef struct {
  HostStream table;
  FILE* file;
} FileStream;

static FILE* fileOf(HostStream* s) { return ((FileStream*)s)->file; }
static int32_t streamPrepare(HostStream* s) { return fseek(fileOf(s), 0, SEEK_SET) == 0; }
static uint32_t streamRead(HostStream* s, void* buffer, uint32_t count) {
  return (uint32_t)fread(buffer, 1, count, fileOf(s));
}
static int32_t streamSeek(HostStream* s, uint32_t offset, int32_t origin) {
  (void)origin; /* always from the start */
  return fseek(fileOf(s), (long)offset, SEEK_SET) == 0;
}

/* ---- services: the C heap and the compound-file module ---- */
static void* memAlloc(void* mem, size_t n) {
  (void)mem;
  return malloc(n ? n : 1);
}
static void memFree(void* mem, void* p) {
  (void)mem;
  free(p);
}
static void* memRealloc(void* mem, void* p, size_t n) {
  (void)mem;
  return realloc(p, n ? n : 1);
}
static void* memAllocZeroed(void* mem, size_t count, size_t size) {
  (void)mem;
  return calloc(count ? count : 1, size ? size : 1);
}
static const char* mapKeyword(HostServices* s, const char* text) {
  (void)s;
  return text;
}

static const char* modulePath(void) {
  const char* set = getenv("XLS_CFB_MODULE");
  return set && *set ? set : XLS_CFB_PATH;
}
static int32_t loadModule(HostServices* s, const char* name, void** handle) {
  (void)s;
  *handle = NULL;
  /* The library asks for its compound-file module by this name. */
  if (name == NULL || strcasecmp(name, "marlstor.dll") != 0) return 0;
  *handle = dlopen(modulePath(), RTLD_NOW | RTLD_LOCAL);
  return *handle != NULL;
}
static void* findEntry(HostServices* s, void* handle, const char* entry) {
  (void)s;
  return dlsym(handle, entry);
}
static int32_t unloadModule(HostServices* s, void* handle) {
  (void)s;
  return dlclose(handle) == 0;
}

/* ---- texts: kind 0 is a display text; kind 3 a cell's shading, which we do not keep ---- */
static void* textAlloc(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved) {
  (void)context;
  (void)reserved;
  return kind == 0 ? malloc(sizeOrData ? sizeOrData : 1) : NULL;
}

/* ---- the first worksheet's offset, from the workbook stream's sheet list ---- */
typedef uint32_t (*ReadFn)(void* source, void* buffer, uint32_t count);

static uint32_t readFile(void* source, void* buffer, uint32_t count) {
  return (uint32_t)fread(buffer, 1, count, (FILE*)source);
}

typedef struct {
  CompoundFileApi api;
  void* storage;
} Storage;

static uint32_t readStorage(void* source, void* buffer, uint32_t count) {
  Storage* s = (Storage*)source;
  return s->api.readStream(s->storage, buffer, count);
}

/* BIFF5/BIFF8 workbooks list their sheets in BOUNDSHEET records (id 0x0085: the offset of the
 * sheet's BOF, visibility, type 0 for a worksheet, name); every other workbook is one sheet at
 * offset 0. */
static uint32_t firstWorksheet(ReadFn read, void* source) {
  uint8_t head[4], data[8];
  int first = 1;
  while (read(source, head, 4) == 4) {
    const uint16_t id = (uint16_t)(head[0] | head[1] << 8);
    uint16_t left = (uint16_t)(head[2] | head[3] << 8);
    const uint16_t got = left < sizeof data ? left : (uint16_t)sizeof data;
    if (read(source, data, got) != got) break;
    left = (uint16_t)(left - got);
    if (first && !(id == 0x0809 && got >= 4 && data[2] == 0x05 && data[3] == 0x00)) return 0;
    first = 0;
    if (id == 0x0085 && got >= 6 && data[5] == 0) {
      return (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
             (uint32_t)data[3] << 24;
    }
    if (id == 0x000A) break;
    while (left > 0) { /* skip the rest of the record */
      uint8_t skip[256];
      const uint16_t n = left < sizeof skip ? left : (uint16_t)sizeof skip;
      if (read(source, skip, n) != n) return 0;
      left = (uint16_t)(left - n);
    }
  }
  return 0;
}

static uint32_t findFirstWorksheet(FileStream* in, HostServices* services) {
  static const uint8_t compound[4] = {0xD0, 0xCF, 0x11, 0xE0};
  uint8_t magic[4] = {0};
  uint32_t offset = 0;
  rewind(in->file);
  const size_t n = fread(magic, 1, 4, in->file);
  rewind(in->file);
  if (n < 4 || memcmp(magic, compound, 4) != 0) return firstWorksheet(readFile, in->file);
  /* A compound document: read its Book or Workbook stream through the module. */
  void* module = NULL;
  if (!loadModule(services, "marlstor.dll", &module)) return 0;
  GetOLEInterfaceFn getInterface = NULL;
  /* dlsym hands back a function as a data pointer; POSIX allows this copy. */
  *(void**)&getInterface = findEntry(services, module, "GetOLEInterface");
  Storage s;
  memset(&s, 0, sizeof s);
  if (getInterface != NULL) getInterface(&s.api);
  if (s.api.openStorage != NULL && s.api.openStream != NULL && s.api.readStream != NULL) {
    s.storage = s.api.openStorage(&in->table, &services->memoryContext);
    if (s.storage != NULL) {
      const char* name = s.api.openStream(s.storage, "Book")       ? "Book"
                         : s.api.openStream(s.storage, "Workbook") ? "Workbook"
                                                                   : NULL;
      if (name != NULL) {
        offset = firstWorksheet(readStorage, &s);
        s.api.closeStream(s.storage, name);
      }
      s.api.closeStorage(s.storage);
    }
  }
  unloadModule(services, module);
  return offset;
}

static void cellName(char* out, int32_t column, int32_t row) {
  char letters[8];
  int n = 0;
  for (int32_t c = column; c > 0 && n < 7; c = (c - 1) / 26)
    letters[n++] = (char)('A' + (c - 1) % 26);
  int k = 0;
  while (n > 0) out[k++] = letters[--n];
  sprintf(out + k, "%d", (int)row);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE [SHEET_OFFSET]\n", argv[0]);
    return 2;
  }
  FileStream in;
  memset(&in, 0, sizeof in);
  in.table.prepare = streamPrepare;
  in.table.read = streamRead;
  in.table.seek = streamSeek;
  in.file = fopen(argv[1], "rb");
  if (in.file == NULL) {
    perror(argv[1]);
    return 3;
  }
  HostServices services;
  memset(&services, 0, sizeof services);
  services.loadModule = loadModule;
  services.findModuleEntry = findEntry;
  services.unloadModule = unloadModule;
  services.memAlloc = memAlloc;
  services.memFree = memFree;
  services.memRealloc = memRealloc;
  services.memAllocZeroed = memAllocZeroed;
  services.mapFormatKeyword = mapKeyword;

  const uint32_t offset =
      argc == 3 ? (uint32_t)strtoul(argv[2], NULL, 0) : findFirstWorksheet(&in, &services);
  XlsContext* ctx = xlsInit(&in.table, offset, NULL, &services, textAlloc);
  if (ctx == NULL) {
    fprintf(stderr, "%s: the filter cannot read this sheet\n", argv[1]);
    fclose(in.file);
    return 4;
  }
  XlsOutRecord record;
  long cells = 0;
  while (xlsProcess(ctx, &record) == 0) {
    if (record.kind == kindCell) {
      char name[16];
      cellName(name, record.payload.cell.column, record.payload.cell.row);
      if (record.payload.cell.text != NULL) {
        printf("%s\t%s\n", name, record.payload.cell.text);
        ++cells;
      }
      free(record.payload.cell.text); /* texts are ours to free */
      record.payload.cell.text = NULL;
    } else if (record.kind == kindObject) {
      free(record.payload.object.text); /* from our memAlloc */
      record.payload.object.text = NULL;
    }
  }
  xlsTheEnd(ctx);
  fclose(in.file);
  fprintf(stderr, "%ld cells with text\n", cells);
  return 0;
}
