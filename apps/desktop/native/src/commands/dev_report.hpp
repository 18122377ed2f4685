// The pending report table behind dev_report: a development hook through which the page hands a
// text to native code that waits for it under an id. Nothing in the program waits by default.
#pragma once

#include <cstdint>
#include <future>
#include <string>

namespace tally::app {

// Registers a waiter for `id` (replacing an earlier one); the future holds the next value that
// dev_report delivers under that id.
std::future<std::string> await_dev_report(std::uint64_t id);

// Hands `value` to the waiter of `id` and forgets it; without a waiter the value is dropped.
void deliver_dev_report(std::uint64_t id, std::string value);

}  // namespace tally::app
