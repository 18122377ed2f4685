// What the benchmarks on the documents data set share: one working copy per program, and a
// command call that marks the benchmark failed when the command fails.
#pragma once

#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "documents_data.hpp"
#include "tally/app/dispatch.hpp"

namespace tally::bench {

// One working copy for the whole program, opened on first use; null (and the benchmark marked
// failed) when it cannot be opened.
inline BenchApp* shared_bench_app(benchmark::State& state, app::Host& host) {
  static auto opened = open_bench_app(host);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return nullptr;
  }
  return opened->get();
}

// Runs a synchronous command; false (and the benchmark marked failed) when it fails.
inline bool call_command(benchmark::State& state, app::App& app, std::string_view name, nlohmann::json args,
                         nlohmann::json* out = nullptr) {
  bool ok = false;
  app::dispatch_command(app, name, std::move(args), [&](bool success, app::ReplyValue value) {
    ok = success;
    if (!success) state.SkipWithError(value.dump().c_str());
    else if (out) *out = std::move(value).to_json();
  });
  return ok;
}

}  // namespace tally::bench
