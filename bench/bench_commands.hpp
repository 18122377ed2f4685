// What the benchmarks on the documents data set share: a working copy of their own for each
// benchmark, and a command call that marks the benchmark failed when the command fails.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "documents_data.hpp"
#include "tally/app/dispatch.hpp"

namespace tally::bench {

// A fresh working copy for each benchmark, named by `benchmark`, so that what one benchmark
// writes (the save benchmark's drafts) never reaches the next. Google Benchmark calls one
// benchmark's function several times in a row; those calls share its copy, which is dropped when
// the next benchmark asks for its own. Null (and the benchmark marked failed) when it cannot be
// opened.
inline BenchApp* own_bench_app(benchmark::State& state, app::Host& host, std::string_view benchmark) {
  static std::string current;
  static std::unique_ptr<BenchApp> opened;
  if (!opened || current != benchmark) {
    opened.reset();
    auto made = open_bench_app(host);
    if (!made) {
      state.SkipWithError(made.error().c_str());
      return nullptr;
    }
    opened = std::move(*made);
    current = benchmark;
  }
  return opened.get();
}

// Runs a command and waits for its reply (the restore replies from the blocking pool); false (and
// the benchmark marked failed) when it fails.
inline bool call_command(benchmark::State& state, app::App& app, std::string_view name, nlohmann::json args,
                         nlohmann::json* out = nullptr) {
  std::mutex mutex;
  std::condition_variable replied;
  std::optional<std::pair<bool, app::ReplyValue>> reply;
  app::dispatch_command(app, name, std::move(args), [&](bool success, app::ReplyValue value) {
    std::lock_guard lock(mutex);
    reply.emplace(success, std::move(value));
    replied.notify_all();
  });
  std::unique_lock lock(mutex);
  replied.wait(lock, [&] { return reply.has_value(); });
  if (!reply->first) state.SkipWithError(reply->second.dump().c_str());
  else if (out) *out = std::move(reply->second).to_json();
  return reply->first;
}

// Runs a synchronous command up to the reply's bytes, as a host sends them; the reply's length,
// or -1 (and the benchmark marked failed) when it fails.
inline std::int64_t call_command_bytes(benchmark::State& state, app::App& app, std::string_view name,
                                       nlohmann::json args, std::string* text = nullptr) {
  std::int64_t size = -1;
  app::dispatch_command(app, name, std::move(args), [&](bool success, app::ReplyValue value) {
    std::string bytes = value.dump();
    if (!success) return state.SkipWithError(bytes.c_str());
    size = static_cast<std::int64_t>(bytes.size());
    if (text) *text = std::move(bytes);
  });
  return size;
}

}  // namespace tally::bench
