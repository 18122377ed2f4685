// How the hosts' memory allocator keeps large blocks: set once at start, before any thread.
#pragma once

namespace tally::host {

// A long list's reply is a few megabytes, built and copied in fresh blocks on every request; the
// allocator's defaults hand each such block back to the system when it is freed and ask for new
// pages the next time, so every request pays a page fault per 4 KiB (on a virtual machine, most
// of the time a long list takes). Large blocks are kept for reuse instead, up to a bound on the
// freed memory each arena keeps.
void keep_large_blocks();

}  // namespace tally::host
