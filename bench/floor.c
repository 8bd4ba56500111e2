/* The floor: the least work any reader of a workbook must do. Finds the workbook stream (a
 * compound document's "Workbook" or "Book" stream, or the file itself for a bare BIFF stream),
 * reads it in order and walks every record header, decoding nothing. Prints the record count.
 *
 *   xls_floor FILE [READ_SIZE]
 *
 * The stream is read as the filter reads it: at explicit positions (pread), runs of adjacent
 * sectors at a time, at most READ_SIZE bytes a read (default 20480, the filter's read buffer),
 * into one buffer that is used again for every read. READ_SIZE 0 reads the whole file into one
 * block first and walks it there, as the first version of this program did: a block of the
 * file's size costs the kernel a page fault and a cleared page for every 4 KiB of it, which is
 * most of that floor's time and does not slow down as CPU-bound work does on a busy machine.
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fd = -1;
static uint64_t fileSize;
static uint8_t* whole; /* READ_SIZE 0: the whole file */
static uint8_t* chunk; /* otherwise: the buffer every read goes into */
static size_t readSize;

/* n bytes of the file at `at` (fewer at its end): a pointer into the whole file, or the bytes
 * read into the chunk buffer (n at most readSize). */
static const uint8_t* piece(uint64_t at, size_t n, size_t* got) {
  if (at >= fileSize) {
    *got = 0;
    return NULL;
  }
  if (n > fileSize - at) n = (size_t)(fileSize - at);
  if (whole != NULL) {
    *got = n;
    return whole + at;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, chunk + done, n - done, (off_t)(at + done));
    if (r <= 0) break;
    done += (size_t)r;
  }
  *got = done;
  return chunk;
}

/* Small reads of the compound file's own tables (header, FAT, directory); bytes past the file's
 * end read as zeros. */
static int readSmall(uint64_t at, void* out, size_t n) {
  memset(out, 0, n);
  size_t got;
  const size_t step = readSize != 0 && readSize < n ? readSize : n;
  for (size_t done = 0; done < n; done += got) {
    const size_t want = n - done < step ? n - done : step;
    const uint8_t* p = piece(at + done, want, &got);
    if (got == 0) break;
    memcpy((uint8_t*)out + done, p, got);
  }
  return 1;
}

static uint32_t le16(const uint8_t* p) { return (uint32_t)(p[0] | p[1] << 8); }
static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The record walk, fed the stream's bytes in order, in pieces of any size. */
static uint64_t records;
static uint32_t skip; /* bytes of the current record's body still to pass */
static uint8_t header[4];
static unsigned have; /* header bytes collected */

static void walk(const uint8_t* p, size_t n) {
  while (n > 0) {
    if (skip > 0) {
      const size_t take = n < skip ? n : skip;
      p += take;
      n -= take;
      skip -= (uint32_t)take;
      continue;
    }
    if (have == 0) {
      /* Whole headers and bodies inside the piece, without copying. */
      while (n >= 4) {
        const size_t body = le16(p + 2);
        ++records;
        if (body > n - 4) {
          skip = (uint32_t)(body - (n - 4));
          n = 0;
          break;
        }
        p += 4 + body;
        n -= 4 + body;
      }
      if (n == 0) break;
    }
    header[have++] = *p++;
    --n;
    if (have == 4) {
      ++records;
      skip = le16(header + 2);
      have = 0;
    }
  }
}

/* Reads `length` bytes of the file from `at` in pieces of at most readSize and walks them. */
static int walkRun(uint64_t at, uint64_t length) {
  const uint64_t step = readSize != 0 ? readSize : length;
  while (length > 0) {
    const size_t want = (size_t)(length < step ? length : step);
    size_t got;
    const uint8_t* p = piece(at, want, &got);
    walk(p, got);
    if (got < want) {
      /* Past the file's end (a damaged chain): zeros, as a reader of the whole file sees. */
      static const uint8_t zeros[64];
      for (size_t z = want - got; z > 0;) {
        const size_t take = z < sizeof zeros ? z : sizeof zeros;
        walk(zeros, take);
        z -= take;
      }
    }
    at += want;
    length -= want;
  }
  return 1;
}

static int nameIs(const uint8_t* entry, const char* name) {
  const size_t n = strlen(name);
  if (le16(entry + 64) != 2 * (n + 1)) return 0;
  for (size_t i = 0; i < n; ++i) {
    if (le16(entry + 2 * i) != (uint8_t)name[i]) return 0;
  }
  return 1;
}

/* The workbook stream of a compound document; 0 when it cannot be found. */
static int walkCompound(const uint8_t* head, uint64_t* streamBytes) {
  const uint32_t shift = le16(head + 30);
  if (shift < 7 || shift > 16) return 0;
  const uint64_t ss = (uint64_t)1 << shift;
  const size_t perSector = (size_t)(ss / 4);
#define SECTOR_AT(s) (((uint64_t)(s) + 1) << shift)
  /* The FAT: the sectors the header lists, then those of the DIFAT chain. */
  const uint32_t fatSectors = le32(head + 44);
  if (fatSectors > fileSize / ss + 1) return 0; /* more than the file holds */
  uint32_t* fat = malloc(((size_t)fatSectors * perSector + 1) * 4);
  uint8_t* sector = malloc(ss);
  size_t fatCount = 0;
  uint32_t difat = le32(head + 68);
  for (uint32_t i = 0; i < fatSectors; ++i) {
    uint32_t at;
    if (i < 109) {
      at = le32(head + 76 + 4 * (size_t)i);
    } else {
      const uint32_t k = (i - 109) % (uint32_t)(perSector - 1);
      uint8_t link[4];
      if (i > 109 && k == 0 && readSmall(SECTOR_AT(difat) + ss - 4, link, 4)) difat = le32(link);
      uint8_t entry[4];
      if (!readSmall(SECTOR_AT(difat) + 4 * (uint64_t)k, entry, 4)) return 0;
      at = le32(entry);
    }
    if (!readSmall(SECTOR_AT(at), sector, ss)) return 0;
    for (size_t j = 0; j < perSector; ++j) fat[fatCount++] = le32(sector + 4 * j);
  }
  /* The directory, entry by entry, for the workbook stream (and the root entry, whose chain is
   * the mini stream). */
  uint32_t start = 0, length = 0, rootStart = 0, rootLength = 0;
  int found = 0, first = 1;
  size_t guard = 0;
  for (uint32_t s = le32(head + 48); s < fatCount && !found && guard++ <= fatCount; s = fat[s]) {
    if (!readSmall(SECTOR_AT(s), sector, ss)) return 0;
    for (uint64_t e = 0; e < ss / 128 && !found; ++e) {
      const uint8_t* entry = sector + e * 128;
      if (first) {
        rootStart = le32(entry + 116);
        rootLength = le32(entry + 120);
        first = 0;
      }
      if (nameIs(entry, "Workbook") || nameIs(entry, "Book")) {
        found = 1;
        start = le32(entry + 116);
        length = le32(entry + 120);
      }
    }
  }
  if (!found) return 0;
  uint64_t left = length;
  guard = 0;
  if (length < le32(head + 56)) {
    /* A small stream lives in the mini stream (the root entry's chain) in 64-byte pieces: too
     * small to matter for speed, read piece by piece. */
    uint32_t* miniFat = NULL;
    size_t miniCount = 0;
    for (uint32_t s = le32(head + 60); s < fatCount && guard++ <= fatCount; s = fat[s]) {
      if (!readSmall(SECTOR_AT(s), sector, ss)) return 0;
      miniFat = realloc(miniFat, (miniCount + perSector) * 4);
      for (size_t j = 0; j < perSector; ++j) miniFat[miniCount++] = le32(sector + 4 * j);
    }
    for (uint32_t m = start; left > 0 && m < miniCount && guard++ <= fatCount + miniCount;
         m = miniFat[m]) {
      /* Mini sector m is at byte 64 m of the mini stream: find its sector in the root chain. */
      const uint64_t at = (uint64_t)m * 64;
      if (at >= rootLength) return 0;
      uint32_t s = rootStart;
      for (uint64_t k = at / ss; k > 0 && s < fatCount; --k) s = fat[s];
      if (s >= fatCount) return 0;
      const uint64_t run = left < 64 ? left : 64;
      if (!walkRun(SECTOR_AT(s) + at % ss, run)) return 0;
      left -= run;
    }
    free(miniFat);
  } else {
    /* The stream's chain, read in runs of adjacent sectors. */
    for (uint32_t s = start; left > 0;) {
      if (s >= fatCount) return 0;
      uint32_t end = s;
      while ((uint64_t)(end - s + 1) * ss < left && end + 1 < fatCount && fat[end] == end + 1) {
        ++end;
      }
      guard += end - s + 1;
      if (guard > fatCount) return 0; /* a loop */
      uint64_t run = (uint64_t)(end - s + 1) * ss;
      if (run > left) run = left;
      if (!walkRun(SECTOR_AT(s), run)) return 0;
      left -= run;
      s = fat[end];
    }
  }
#undef SECTOR_AT
  *streamBytes = length;
  free(fat);
  free(sector);
  return left == 0;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE [READ_SIZE]\n", argv[0]);
    return 2;
  }
  readSize = argc == 3 ? (size_t)strtoul(argv[2], NULL, 0) : 20480;
  fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[1]);
    return 3;
  }
  fileSize = (uint64_t)st.st_size;
  if (readSize == 0) {
    whole = malloc(fileSize + 1);
    size_t got = 0;
    while (got < fileSize) {
      const ssize_t r = pread(fd, whole + got, fileSize - got, (off_t)got);
      if (r <= 0) break;
      got += (size_t)r;
    }
    fileSize = got;
  } else {
    chunk = malloc(readSize);
  }
  uint64_t bytes = 0;
  static const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  uint8_t head[512];
  if (fileSize >= 512 && readSmall(0, head, 512) && memcmp(head, signature, 8) == 0) {
    if (!walkCompound(head, &bytes)) return 4;
  } else {
    if (!walkRun(0, fileSize)) return 3;
    bytes = fileSize;
  }
  printf("records=%llu stream_bytes=%llu\n", (unsigned long long)records,
         (unsigned long long)bytes);
  return 0;
}
