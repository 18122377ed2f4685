// tallyvane-devbridge: the back end over HTTP on loopback. Configured only by the environment
// (TALLYVANE_DATA_DIR, TALLYVANE_BRIDGE_PORT, TALLYVANE_BRIDGE_KEY).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dev_bridge.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/host/allocator.hpp"

int main() {
  tally::host::keep_large_blocks();
  auto options = tally::devbridge::options_from_environment();
  if (!options) {
    std::fprintf(stderr, "%s\n", options.error().c_str());
    return 101;
  }
  std::unique_ptr<tally::app::App> app;
  tally::host::Backend backend{
      .setup = [&app](tally::app::Host& host) -> std::expected<void, std::string> {
        auto made = tally::app::setup_app(host);
        if (!made) return std::unexpected(made.error());
        app = std::move(*made);
        return {};
      },
      .dispatch = [&app](std::string_view name, nlohmann::json args, tally::host::Reply reply) {
        return tally::app::dispatch_command(*app, name, std::move(args), std::move(reply));
      },
  };
  tally::devbridge::DevBridge bridge(backend, std::move(*options));
  auto served = bridge.run();
  if (!served) std::fprintf(stderr, "%s\n", served.error().c_str());
  std::fflush(nullptr);
  // As in the window, work in flight ends with the process.
  std::_Exit(served ? 0 : 101);
}
