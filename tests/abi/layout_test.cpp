// The binary layout of the public header: fixed offsets with 4-byte pointers, fixed table slots
// and sizes on every build, and the C and C++ compilers agreeing on all of it.
#include "layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#define XLS_CHECK_FIELD(type, member, offset32)                           \
  static_assert(sizeof(void*) != 4 || offsetof(type, member) == offset32, \
                #type "." #member " must stay at byte " #offset32);
#define XLS_CHECK_SLOT(type, member, slot) \
  static_assert(offsetof(type, member) == slot * sizeof(void*), #type "." #member " slot");
#define XLS_CHECK_SIZE(type, bytes) static_assert(sizeof(type) == bytes, #type " size");
#define XLS_CHECK_SIZE32(type, bytes) \
  static_assert(sizeof(void*) != 4 || sizeof(type) == bytes, #type " size, 4-byte pointers");

XLS_ABI_FIELDS(XLS_CHECK_FIELD)
XLS_ABI_SLOTS(XLS_CHECK_SLOT)
XLS_ABI_SIZES(XLS_CHECK_SIZE)
XLS_ABI_SIZES32(XLS_CHECK_SIZE32)

static_assert(offsetof(XlsFontAttr, family) + 1 == 46, "XlsFontAttr uses 46 bytes");
// The object kind writes up to byte 141: the documented 142-byte minimum holds it.
static_assert(sizeof(void*) != 4 || offsetof(XlsOutRecord, payload.object.attr) +
                                            offsetof(XlsCellAttr, font) +
                                            offsetof(XlsFontAttr, family) + 1 ==
                                        142);

namespace {

struct Entry {
  const char* name;
  size_t value;
};

std::vector<Entry> layoutFromCxx() {
  std::vector<Entry> out;
#define XLS_PUT_OFFSET(type, member, unused) \
  out.push_back({#type "." #member, offsetof(type, member)});
#define XLS_PUT_SIZE(type, unused) out.push_back({"sizeof " #type, sizeof(type)});
  XLS_ABI_FIELDS(XLS_PUT_OFFSET)
  XLS_ABI_SLOTS(XLS_PUT_OFFSET)
  XLS_ABI_SIZES(XLS_PUT_SIZE)
  XLS_ABI_SIZES32(XLS_PUT_SIZE)
  return out;
}

}  // namespace

TEST(Abi, CAndCxxAgreeOnEveryOffsetAndSize) {
  const std::vector<Entry> cxx = layoutFromCxx();
  std::vector<size_t> c(cxx.size() + 1);
  ASSERT_EQ(xlsAbiLayoutFromC(c.data(), c.size()), cxx.size());
  for (size_t i = 0; i < cxx.size(); ++i) EXPECT_EQ(c[i], cxx[i].value) << cxx[i].name;
}

TEST(Abi, FourBytePointerLayoutIsPinned) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "pinned by static_assert in 32-bit builds only";
  EXPECT_EQ(offsetof(XlsOutRecord, payload.document.isBiff8), 124u);
  EXPECT_EQ(offsetof(XlsOutRecord, payload.cell.shadingHandle), 116u);
  EXPECT_EQ(offsetof(XlsOutRecord, payload.object.text), 44u);
}
