// Every benchmark program runs with the allocator settings of the hosts (the window and the dev
// bridge), set before main and before any thread as the hosts set them: figures made under the
// allocator's defaults would not be the ones a user gets.
#include "tally/host/allocator.hpp"

namespace {

const bool host_allocator = (tally::host::keep_large_blocks(), true);

}  // namespace
