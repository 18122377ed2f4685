// The dashboard (target 30 ms) and each of the seven reports over a whole year (target 50 ms
// each) on the generated business of bench/documents_data.hpp: 100,000 invoices over four years
// and 20,000 expenses. Beside each, its floor: SQLite's own time for the statements the command
// runs, captured from one run of the command with their values in place and stepped through
// every row without building anything from it.
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "sql_floor.hpp"
#include "tally/books/today.hpp"

namespace {

using nlohmann::json;
using tally::bench::BenchApp;

tally::bench::NullHost host;
const tally::books::ScopedToday fixed_today(*tally::core::CivilDate::parse("2025-12-31"));

using tally::bench::call_command;

const json dashboard_args{{"business_id", 1}};

// Each report runs on a working copy of its own, named `copy`; its floor shares it. A call is
// timed until the reply's bytes are ready for the host, as a host sends them.
void run_command(benchmark::State& state, const std::string& copy, std::string_view name, const json& args) {
  auto* b = tally::bench::own_bench_app(state, host, copy);
  if (!b) return;
  // One untimed run first: the timed ones read from a warm page cache, as a user's second look does.
  json out;
  if (!call_command(state, *b->app, name, args, &out)) return;
  for (auto _ : state)
    if (tally::bench::call_command_bytes(state, *b->app, name, args) < 0) break;
  state.counters["rows"] = static_cast<double>(out.contains("rows") ? out["rows"].size() : out.size());
  // What the report cache holds after the runs: this report's reply, as text. Only for a kept
  // report: a counter that is 0 in every run has no variation, which the JSON output writes as NaN.
  if (const auto kept = b->app->state().report_cache->kept_bytes(); kept > 0)
    state.counters["kept_bytes"] = static_cast<double>(kept);
}

// A command after each write: what it keeps is dropped, and it is computed again over a warm
// page cache, as after every change the page makes. The write (untimed) changes nothing it shows.
// With a pause (untimed too), as a user saves and then opens the screen a second later: in
// between, the back end may have computed it again in the background.
void run_after_write(benchmark::State& state, const std::string& copy, std::string_view name, const json& args,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  auto* b = tally::bench::own_bench_app(state, host, copy);
  if (!b) return;
  if (!call_command(state, *b->app, name, args)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = tally::store::execute(*b->app->state().db->lock(), "UPDATE documents SET notes=notes WHERE id=1", {})
                             .has_value();
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("the write failed");
      break;
    }
    if (tally::bench::call_command_bytes(state, *b->app, name, args) < 0) break;
  }
}

// How long after a write the background has the reply kept again (a call after that finds it),
// from the write's return, by wall time: the pause after the last commit and the computation on
// the reading connection.
void run_kept_again(benchmark::State& state, const std::string& copy, std::string_view name, const json& args) {
  auto* b = tally::bench::own_bench_app(state, host, copy);
  if (!b) return;
  if (!call_command(state, *b->app, name, args)) return;
  auto& app_state = b->app->state();
  // The key the command keeps its reply under: the only one in its cache.
  const bool dashboard = name == "dashboard";
  for (auto _ : state) {
    const bool written = tally::store::execute(*app_state.db->lock(), "UPDATE documents SET notes=notes WHERE id=1", {})
                             .has_value();
    const auto start = std::chrono::steady_clock::now();
    if (!written) {
      state.SkipWithError("the write failed");
      break;
    }
    auto version = app_state.db->lock()->content_version();
    if (!version) {
      state.SkipWithError("no content version");
      break;
    }
    const auto kept = [&] {
      if (dashboard) {
        const auto keys = app_state.dashboard_cache->keys();
        return !keys.empty() && app_state.dashboard_cache->holds(keys.front().first, *version);
      }
      const auto keys = app_state.report_cache->keys();
      return !keys.empty() && app_state.report_cache->holds(keys.front().first, *version);
    };
    bool done = false;
    while (!(done = kept()) && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!done) {
      state.SkipWithError("nothing kept again within 30 s");
      break;
    }
  }
}

// The dashboard as the first call of a back end just started on the data set: each iteration
// opens a new working copy, untimed, and times the first call on it (one iteration a run: the
// repetitions give the median). `warm`: with the page
// cache's warm-up after start-up, the call made `after` it started (the real window asks about a
// second after its start); without it, the page cache is empty.
void run_first_call(benchmark::State& state, bool warm, std::chrono::milliseconds after) {
  for (auto _ : state) {
    state.PauseTiming();
    auto made = tally::bench::open_bench_app(host, warm);
    if (made) std::this_thread::sleep_for(after);
    state.ResumeTiming();
    if (!made) {
      state.SkipWithError(made.error().c_str());
      break;
    }
    if (tally::bench::call_command_bytes(state, *(*made)->app, "dashboard", dashboard_args) < 0) break;
    state.PauseTiming();
    made->reset();
    state.ResumeTiming();
  }
}

// With nothing kept: each repetition would otherwise find the reply the one before it computed.
// How long after start-up the warm-up has the dashboard computed and kept (a first call after
// that finds it), from the moment setup_app returned, by wall time.
void run_warm_up(benchmark::State& state) {
  const tally::books::DashboardCache::Key key{1, "USD", tally::books::today().to_string()};
  for (auto _ : state) {
    auto made = tally::bench::open_bench_app(host, true);
    const auto start = std::chrono::steady_clock::now();
    if (!made) {
      state.SkipWithError(made.error().c_str());
      break;
    }
    auto& app_state = (*made)->app->state();
    bool kept = false;
    while (!kept && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      auto version = app_state.db->lock()->content_version();
      kept = version && app_state.dashboard_cache->find(key, *version).has_value();
      if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!kept) {
      state.SkipWithError("the warm-up kept no dashboard within 30 s");
      break;
    }
    made->reset();
  }
}

void run_floor(benchmark::State& state, const std::string& copy, std::string_view name, const json& args) {
  if (auto* b = tally::bench::own_bench_app(state, host, copy)) {
    b->app->state().report_cache = std::make_shared<tally::books::ReportCache>();
    tally::bench::run_statement_floor(state, *b->app, name, args);
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("Dashboard", [](benchmark::State& s) { run_command(s, "dashboard", "dashboard", dashboard_args); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dashboard/after_a_write", [](benchmark::State& s) {
    run_after_write(s, "dashboard_write", "dashboard", dashboard_args);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dashboard/1s_after_a_write", [](benchmark::State& s) {
    run_after_write(s, "dashboard_pause", "dashboard", dashboard_args, std::chrono::seconds(1));
  })->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("Dashboard/kept_again", [](benchmark::State& s) {
    run_kept_again(s, "dashboard_kept_again", "dashboard", dashboard_args);
  })->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  using std::chrono::milliseconds;
  benchmark::RegisterBenchmark("Dashboard/first_call/cold", [](benchmark::State& s) { run_first_call(s, false, milliseconds(0)); })
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("Dashboard/first_call/at_start", [](benchmark::State& s) { run_first_call(s, true, milliseconds(0)); })
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("Dashboard/warm_up_kept", run_warm_up)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("Dashboard/first_call/after_1s", [](benchmark::State& s) { run_first_call(s, true, milliseconds(1000)); })
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  // The statements of a computed dashboard: on a copy of its own, with nothing kept (each
  // repetition finds the dashboard the one before it computed).
  benchmark::RegisterBenchmark("Dashboard/sqlite_floor", [](benchmark::State& s) {
    if (auto* b = tally::bench::own_bench_app(s, host, "dashboard_floor")) {
      b->app->state().dashboard_cache = std::make_shared<tally::books::DashboardCache>();
      tally::bench::run_statement_floor(s, *b->app, "dashboard", dashboard_args);
    }
  })
      ->Unit(benchmark::kMillisecond);
  for (const char* kind : {"tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item",
                           "expenses_by_category", "payments"}) {
    const json args{{"business_id", 1}, {"kind", kind}, {"from", "2025-01-01"}, {"to", "2025-12-31"}};
    benchmark::RegisterBenchmark((std::string("Report/") + kind).c_str(),
                                 [args, kind](benchmark::State& s) { run_command(s, kind, "report", args); })
        ->Unit(benchmark::kMillisecond);
    if (std::string_view(kind) == "aging" || std::string_view(kind) == "sales_by_customer" ||
        std::string_view(kind) == "sales_by_item")
      benchmark::RegisterBenchmark((std::string("Report/") + kind + "/after_a_write").c_str(),
                                   [args, kind](benchmark::State& s) { run_after_write(s, std::string(kind) + "_write", "report", args); })
          ->Unit(benchmark::kMillisecond);
    if (std::string_view(kind) == "aging" || std::string_view(kind) == "sales_by_customer" ||
        std::string_view(kind) == "sales_by_item")
      benchmark::RegisterBenchmark((std::string("Report/") + kind + "/1s_after_a_write").c_str(),
                                   [args, kind](benchmark::State& s) {
                                     run_after_write(s, std::string(kind) + "_pause", "report", args, std::chrono::seconds(1));
                                   })
          ->Unit(benchmark::kMillisecond)->Iterations(1);
    if (std::string_view(kind) == "sales_by_item")
      benchmark::RegisterBenchmark((std::string("Report/") + kind + "/kept_again").c_str(),
                                   [args, kind](benchmark::State& s) {
                                     run_kept_again(s, std::string(kind) + "_kept_again", "report", args);
                                   })
          ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark((std::string("Report/") + kind + "/sqlite_floor").c_str(),
                                 [args, kind](benchmark::State& s) { run_floor(s, kind, "report", args); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
