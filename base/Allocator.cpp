#include "base/Allocator.h"

#include <malloc.h>

namespace orv {
namespace {

// Blocks from this size on are mapped on their own. Fixing the value also
// keeps glibc from raising it after each large block it frees, which would
// send the next large texts into the arenas.
constexpr int kMappedBlockBytes = 1 << 20;

}  // namespace

void LimitAllocatorRetention() { mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes); }

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace orv
