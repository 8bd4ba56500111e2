// Placeholder compound-file module.
#include "cfb/cfb.h"

extern "C" int32_t GetOLEInterface(CompoundFileApi* table) {
  *table = CompoundFileApi{};
  return 0;
}
