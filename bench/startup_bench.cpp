// Start-up of the back end on an existing database: the set-up step (data folder, open, PRAGMAs,
// migration check, AppState) as the host runs it at every launch. Target: under 50 ms.
#include <cstdlib>
#include <filesystem>
#include <random>

#include <benchmark/benchmark.h>

#include "bench_host.hpp"
#include "tally/app/app.hpp"

namespace {

void BM_SetupExistingDatabase(benchmark::State& state) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tallyvane-bench-" + std::to_string(rd()) + std::to_string(rd()));
  setenv("TALLYVANE_DATA_DIR", dir.c_str(), 1);
  tally::bench::NullHost host;
  {
    // The first launch creates the database; the measured launches find it in place.
    auto first = tally::app::setup_app(host);
    if (!first) {
      state.SkipWithError(first.error().c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto app = tally::app::setup_app(host);
    if (!app) {
      state.SkipWithError(app.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(app->get());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SetupExistingDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
