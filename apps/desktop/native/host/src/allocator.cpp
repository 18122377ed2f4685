// The hosts' allocator settings.
#include "tally/host/allocator.hpp"

#include <malloc.h>

namespace tally::host {

void keep_large_blocks() {
  // Blocks up to 32 MiB (the most glibc allows) come from the heap rather than from a mapping of
  // their own, and up to 256 MiB of freed heap stays with the process. Setting either turns off
  // glibc's own sliding threshold, which settles on far smaller figures.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace tally::host
