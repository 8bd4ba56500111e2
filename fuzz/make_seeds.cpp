// Writes seed inputs for every fuzz target, built with the test builders: the robustness
// fixtures (every generation, both containers) behind each target's knob bytes, damaged variants,
// and format codes for the format engine. Usage: fuzz_make_seeds OUTDIR (writes
// OUTDIR/corpus-<target>/).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "robust_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The eight knob bytes: no failure, reads as asked, second offset = first BOUNDSHEET entry.
Bytes knobs(uint16_t failAt = 0, uint8_t flags = 0, uint8_t chunk = 0,
            uint32_t pick = 0x80000000u) {
  return {
      uint8_t(failAt),     uint8_t(failAt >> 8), flags, chunk, uint8_t(pick), uint8_t(pick >> 8),
      uint8_t(pick >> 16), uint8_t(pick >> 24)};
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool isCompound(const Bytes& b) { return b.size() >= 4 && b[0] == 0xD0 && b[1] == 0xCF; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  int count = 0;
  for (const xlstest::robust::Document& d : xlstest::robust::fixtures()) {
    if (isCompound(d.bytes)) {
      write(out / "corpus-filter_compound", d.name, cat(knobs(), d.bytes));
      write(out / "corpus-filter_compound", d.name + "-fail7", cat(knobs(7), d.bytes));
      write(out / "corpus-filter_compound", d.name + "-utf8", cat(knobs(0, 12), d.bytes));
      // Extended, with UTF-8, full values, merged ranges and hyperlinks.
      write(out / "corpus-filter_compound", d.name + "-data", cat(knobs(0, 124), d.bytes));
      const Bytes seeks = {0, 0, 0, 0, 0x10, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF};
      write(out / "corpus-cfb", d.name, cat(cat(knobs(0, 0, 0, 0x0600), seeks), d.bytes));
      count += 5;
    } else {
      write(out / "corpus-filter_bare", d.name, cat(knobs(), d.bytes));
      write(out / "corpus-filter_bare", d.name + "-chunk1", cat(knobs(0, 0, 1), d.bytes));
      write(out / "corpus-filter_bare", d.name + "-text3", cat(knobs(3, 2), d.bytes));
      write(out / "corpus-filter_bare", d.name + "-utf8", cat(knobs(0, 12), d.bytes));
      write(out / "corpus-filter_bare", d.name + "-data", cat(knobs(0, 124), d.bytes));
      write(out / "corpus-filter_bare", d.name + "-data-text2", cat(knobs(2, 126), d.bytes));
      count += 6;
    }
  }
  // A compound document with both workbook streams, 4096-byte sectors, fragmented.
  {
    xlstest::robust::Document biff8 = xlstest::robust::fixtures()[5];
    const Bytes doc = xlstest::CfbBuilder{}
                          .sectorSize(4096)
                          .scatter(7)
                          .stream("Book", biff8.bytes)
                          .stream("Workbook", biff8.bytes)
                          .bytes();
    write(out / "corpus-filter_compound", "dual-4096", cat(knobs(), doc));
    write(out / "corpus-cfb", "dual-4096", cat(cat(knobs(), Bytes(12, 0)), doc));
    count += 2;
  }

  // The format engine: value, flags, code. The last codes hold characters above 0x7F in UTF-8.
  const char* codes[] = {"0.00",
                         "#,##0.00;[Red]-#,##0.00",
                         "0%",
                         "0.00E+00",
                         "##0.0E+0",
                         "# ?/?",
                         "# ?\?/?\?",
                         "yyyy-mm-dd hh:mm:ss",
                         "[h]:mm:ss",
                         "mmm d, yyyy AM/PM",
                         "dddd, mmmm dd",
                         "[>=100][Blue]#,##0;[<0][Red]0.0;0.000",
                         "\"Total: \"@",
                         "@\" units\"",
                         "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)",
                         "[$-409]h:mm AM/PM",
                         "0.0,,\"M\"",
                         "\\$#,##0",
                         "General;-General;\"zero\"",
                         "mm:ss.000",
                         "#,##0.00 [$\u20AC-407];[Red]-#,##0.00 [$\u20AC-407]",
                         "\\\u20AC0_\u20AC",
                         "yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"",
                         "0;0;0;\"\u2116 \"@"};
  const double values[] = {0.0, 1234.5678, -0.5, 45123.75, 1e15, 0.000123};
  int i = 0;
  for (const char* code : codes) {
    // Flags: none; 1904 dates and a text; UTF-8 codes with a text.
    for (uint8_t flags : {uint8_t(0), uint8_t(3), uint8_t(6)}) {
      const double v = values[i % 6];
      Bytes b = knobs(0, 0, 0, 0);
      uint8_t raw[8];
      std::memcpy(raw, &v, 8);
      b.insert(b.end(), raw, raw + 8);
      b.push_back(flags);
      b.insert(b.end(), code, code + std::strlen(code));
      write(out / "corpus-numfmt", "code" + std::to_string(i) + "-" + std::to_string(flags), b);
      ++count;
    }
    ++i;
  }
  std::printf("%d seeds written to %s\n", count, out.c_str());
  return 0;
}
