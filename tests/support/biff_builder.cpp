// BOF records for every generation.
#include "biff_builder.h"

namespace xlstest {

// Appends the BOF record that opens a substream. The body is 4 bytes for v2 to v4, 8 for v5 and 16
// for v8; v5 and v8 share an id, so only the version word separates them.
BiffBuilder& BiffBuilder::bof(Biff version, Substream kind) {
  const auto type = uint16_t(kind);
  switch (version) {
    case Biff::v2:
      return record(0x0009, Bytes{}.u16(0x0002).u16(type));
    case Biff::v3:
      return record(0x0209, Bytes{}.u16(0x0003).u16(type));
    case Biff::v4:
      return record(0x0409, Bytes{}.u16(0x0004).u16(type));
    case Biff::v5:
      return record(0x0809, Bytes{}.u16(0x0500).u16(type).u16(0x0DBB).u16(1996));
    case Biff::v8:
      return record(0x0809,
                    Bytes{}.u16(0x0600).u16(type).u16(0x0DBB).u16(1996).u32(0).u32(0x0006));
  }
  return *this;
}

}  // namespace xlstest
