// bootstrap and reference_data on a warm process: what the page waits for before it can show
// anything. Target: under 1 ms each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "bench_host.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"

namespace {

using nlohmann::json;

// One back end for the whole run, with three businesses and a few settings, as after onboarding.
struct Backend {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tallyvane-bench-" + std::to_string(::getpid()));
  tally::bench::NullHost host;
  std::unique_ptr<tally::app::App> app;

  Backend() {
    std::filesystem::remove_all(dir);
    setenv("TALLYVANE_DATA_DIR", dir.c_str(), 1);
    auto made = tally::app::setup_app(host, {.scheduler = false});
    if (!made) throw std::runtime_error(made.error());
    app = std::move(*made);
    for (const char* name : {"North Ltd", "South GmbH", "East SARL"})
      call("create_business", {{"input", {{"name", name}, {"country", "GB"}, {"currency", "GBP"}, {"locale", "en-GB"}}},
                               {"apply_preset", true}});
    call("set_app_setting", {{"key", "ui_language"}, {"value", "en"}});
    call("set_app_setting", {{"key", "appearance"}, {"value", "dark"}});
  }
  ~Backend() {
    app.reset();
    std::filesystem::remove_all(dir);
  }
  json call(std::string_view name, json args = json::object()) {
    json out;
    bool ok = false;
    tally::app::dispatch_command(*app, name, std::move(args), [&](bool r, tally::app::ReplyValue v) {
      ok = r;
      out = std::move(v).to_json();
    });
    if (!ok) throw std::runtime_error(std::string(name) + ": " + out.dump());
    return out;
  }
};

Backend& backend() {
  static Backend b;
  return b;
}

void BM_bootstrap(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) benchmark::DoNotOptimize(b.call("bootstrap"));
}
BENCHMARK(BM_bootstrap)->Unit(benchmark::kMicrosecond);

void BM_reference_data(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) benchmark::DoNotOptimize(b.call("reference_data"));
}
BENCHMARK(BM_reference_data)->Unit(benchmark::kMicrosecond);

// What travels over the bridge: the reply serialised as the host does.
void BM_reference_data_serialised(benchmark::State& state) {
  Backend& b = backend();
  for (auto _ : state) benchmark::DoNotOptimize(b.call("reference_data").dump());
}
BENCHMARK(BM_reference_data_serialised)->Unit(benchmark::kMicrosecond);

}  // namespace
