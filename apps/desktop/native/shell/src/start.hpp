// The application's start-up: the desktop shell around the back end.
#pragma once

namespace tally::shell {

// Runs the application and ends the process with its exit code.
[[noreturn]] void start();

}  // namespace tally::shell
