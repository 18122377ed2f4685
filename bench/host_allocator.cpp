// Every benchmark program allocates as the hosts do (the window and the dev bridge set this
// before anything else runs), so that a figure is what a host's back end would take. Set before
// main, before any thread.
#include "tally/host/allocator.hpp"

namespace {

[[maybe_unused]] const bool host_allocator = (tally::host::keep_large_blocks(), true);

}  // namespace
