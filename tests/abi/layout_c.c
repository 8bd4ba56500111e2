/* The public header compiled as C: the same layout checks as the C++ side, and the layout the C
 * compiler chose, handed to the C++ test for comparison. */
#include "layout.h"

#define XLS_CHECK_FIELD(type, member, offset32)                            \
  _Static_assert(sizeof(void*) != 4 || offsetof(type, member) == offset32, \
                 #type "." #member " must stay at byte " #offset32);
#define XLS_CHECK_SLOT(type, member, slot) \
  _Static_assert(offsetof(type, member) == slot * sizeof(void*), #type "." #member " slot");
#define XLS_CHECK_SIZE(type, bytes) _Static_assert(sizeof(type) == bytes, #type " size");
#define XLS_CHECK_SIZE32(type, bytes) \
  _Static_assert(sizeof(void*) != 4 || sizeof(type) == bytes, #type " size, 4-byte pointers");

XLS_ABI_FIELDS(XLS_CHECK_FIELD)
XLS_ABI_SLOTS(XLS_CHECK_SLOT)
XLS_ABI_SIZES(XLS_CHECK_SIZE)
XLS_ABI_SIZES32(XLS_CHECK_SIZE32)

_Static_assert(offsetof(XlsFontAttr, family) + 1 == 46, "XlsFontAttr uses 46 bytes");

size_t xlsAbiLayoutFromC(size_t* out, size_t capacity) {
  size_t n = 0;
#define XLS_PUT_OFFSET(type, member, unused)         \
  if (n < capacity) out[n] = offsetof(type, member); \
  ++n;
#define XLS_PUT_SIZE(type, unused)         \
  if (n < capacity) out[n] = sizeof(type); \
  ++n;
  XLS_ABI_FIELDS(XLS_PUT_OFFSET)
  XLS_ABI_SLOTS(XLS_PUT_OFFSET)
  XLS_ABI_SIZES(XLS_PUT_SIZE)
  XLS_ABI_SIZES32(XLS_PUT_SIZE)
  return n;
}
