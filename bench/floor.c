/* The floor: the least work any reader of a workbook must do. Reads the whole file, finds the
 * workbook stream (a compound document's "Workbook" or "Book" stream, or the file itself for a
 * bare BIFF stream) and walks every record header, decoding nothing. Prints the record count.
 *
 *   xls_floor FILE
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint8_t* data;
static size_t size;

static uint32_t le16(size_t at) {
  return at + 2 <= size ? (uint32_t)(data[at] | data[at + 1] << 8) : 0;
}
static uint32_t le32(size_t at) {
  return at + 4 <= size ? (uint32_t)data[at] | (uint32_t)data[at + 1] << 8 |
                              (uint32_t)data[at + 2] << 16 | (uint32_t)data[at + 3] << 24
                        : 0;
}

static int readAll(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) return 0;
  /* One block of the file's size (grown only if the file grows while it is read). */
  size_t cap = 1 << 20;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long end = ftell(f);
    if (end > 0) cap = (size_t)end + 1;
    rewind(f);
  }
  data = malloc(cap);
  for (;;) {
    if (size == cap) {
      cap *= 2;
      data = realloc(data, cap);
    }
    size_t n = fread(data + size, 1, cap - size, f);
    if (n == 0) break;
    size += n;
  }
  fclose(f);
  return 1;
}

/* A stream as a list of fixed-size pieces of the file. */
typedef struct {
  size_t* pieces; /* file offset of each piece */
  size_t count;
  size_t pieceSize;
  uint64_t length;
} Chain;

static int follow(Chain* c, const uint32_t* table, size_t tableSize, uint32_t start,
                  size_t pieceSize, size_t (*offsetOf)(uint32_t, const void*), const void* arg,
                  uint64_t length) {
  size_t cap = 64;
  c->pieces = malloc(cap * sizeof *c->pieces);
  c->count = 0;
  c->pieceSize = pieceSize;
  c->length = length;
  for (uint32_t s = start; s < tableSize && (uint64_t)c->count * pieceSize < length; s = table[s]) {
    if (c->count == cap) {
      cap *= 2;
      c->pieces = realloc(c->pieces, cap * sizeof *c->pieces);
    }
    c->pieces[c->count++] = offsetOf(s, arg);
    if (c->count > tableSize) return 0; /* a loop */
  }
  return (uint64_t)c->count * pieceSize >= length;
}

static size_t sectorShift;
static size_t sectorOffset(uint32_t s, const void* arg) {
  (void)arg;
  return ((size_t)s + 1) << sectorShift;
}
static size_t miniOffset(uint32_t s, const void* arg) {
  const Chain* mini = arg;
  const uint64_t at = (uint64_t)s * 64;
  const size_t piece = (size_t)(at / mini->pieceSize);
  return piece < mini->count ? mini->pieces[piece] + (size_t)(at % mini->pieceSize) : 0;
}

static uint8_t byteAt(const Chain* c, uint64_t p) {
  const size_t at = c->pieces[p / c->pieceSize] + (size_t)(p % c->pieceSize);
  return at < size ? data[at] : 0;
}

static int nameIs(size_t entry, const char* name) {
  const uint32_t bytes = le16(entry + 64);
  const size_t n = strlen(name);
  if (bytes != 2 * (n + 1)) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (le16(entry + 2 * i) != (uint8_t)name[i]) return 0;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  if (!readAll(argv[1])) {
    perror(argv[1]);
    return 3;
  }
  uint64_t records = 0, bytes = 0;
  static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size >= 512 && memcmp(data, signature, 8) == 0) {
    sectorShift = le16(30);
    if (sectorShift < 7 || sectorShift > 16) return 4;
    const size_t ss = (size_t)1 << sectorShift;
    /* The FAT: the sectors the header lists, then those of the DIFAT chain. */
    const uint32_t fatSectors = le32(44);
    const size_t perSector = ss / 4;
    uint32_t* fat = calloc((size_t)fatSectors * perSector + 1, 4);
    size_t fatCount = 0;
    uint32_t difat = le32(68);
    for (uint32_t i = 0; i < fatSectors; ++i) {
      uint32_t sector;
      if (i < 109) {
        sector = le32(76 + 4 * (size_t)i);
      } else {
        const uint32_t k = (i - 109) % (uint32_t)(perSector - 1);
        if (i > 109 && k == 0) difat = le32(sectorOffset(difat, NULL) + ss - 4);
        sector = le32(sectorOffset(difat, NULL) + 4 * (size_t)k);
      }
      for (size_t j = 0; j < perSector; ++j)
        fat[fatCount++] = le32(sectorOffset(sector, NULL) + 4 * j);
    }
    /* The directory, then the workbook stream's entry. */
    uint64_t dirLength = 0;
    for (uint32_t s = le32(48); s < fatCount && dirLength < (uint64_t)fatCount * ss; s = fat[s]) {
      dirLength += ss;
    }
    Chain dir;
    if (dirLength == 0 || !follow(&dir, fat, fatCount, le32(48), ss, sectorOffset, NULL, dirLength))
      return 4;
    size_t found = 0, root = dir.pieces[0];
    for (uint64_t e = 0; e < dirLength / 128 && !found; ++e) {
      const size_t at = dir.pieces[e * 128 / ss] + (size_t)(e * 128 % ss);
      if (nameIs(at, "Workbook") || nameIs(at, "Book")) found = at;
    }
    if (!found) return 4;
    const uint64_t length = le32(found + 120);
    Chain stream;
    if (length < le32(56)) {
      /* A small stream lives in the mini stream, the root entry's chain of 64-byte pieces. */
      uint32_t* miniFat = calloc(1, 4);
      size_t miniCount = 0;
      for (uint32_t s = le32(60); s < fatCount && miniCount < fatCount * perSector; s = fat[s]) {
        miniFat = realloc(miniFat, (miniCount + perSector) * 4);
        for (size_t j = 0; j < perSector; ++j)
          miniFat[miniCount++] = le32(sectorOffset(s, NULL) + 4 * j);
      }
      Chain mini;
      follow(&mini, fat, fatCount, le32(root + 116), ss, sectorOffset, NULL, le32(root + 120));
      if (!follow(&stream, miniFat, miniCount, le32(found + 116), 64, miniOffset, &mini, length))
        return 4;
    } else if (!follow(&stream, fat, fatCount, le32(found + 116), ss, sectorOffset, NULL, length)) {
      return 4;
    }
    for (uint64_t p = 0; p + 4 <= length;) {
      const uint32_t n = (uint32_t)byteAt(&stream, p + 2) | (uint32_t)byteAt(&stream, p + 3) << 8;
      p += 4 + (uint64_t)n;
      ++records;
    }
    bytes = length;
  } else {
    for (size_t p = 0; p + 4 <= size;) {
      p += 4 + le16(p + 2);
      ++records;
    }
    bytes = size;
  }
  printf("records=%llu stream_bytes=%llu\n", (unsigned long long)records,
         (unsigned long long)bytes);
  return 0;
}
