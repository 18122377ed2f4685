// The hosts' allocator settings.
#include "tally/host/allocator.hpp"

#include <malloc.h>

namespace tally::host {

void keep_large_blocks() {
  // Blocks up to 32 MiB (the most glibc allows) come from the heap rather than from a mapping of
  // their own, so that a long list's reply reuses the freed blocks of the one before it. Freed
  // heap at the top of an arena goes back to the system once it passes 32 MiB, room for the
  // largest reply and its copies: a higher limit (it was 256 MiB, in every arena) kept the memory
  // of the largest replies ever made for the life of the window, a hundred megabytes and more.
  // Setting either turns off glibc's own sliding threshold, which settles on far smaller figures.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 32 << 20);
}

}  // namespace tally::host
