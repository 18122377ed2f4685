// The dashboard (target 30 ms) and each of the seven reports over a whole year (target 50 ms
// each) on the generated business of bench/documents_data.hpp: 100,000 invoices over four years
// and 20,000 expenses. Beside each, its floor: SQLite's own time for the statements the command
// runs, captured from one run of the command with their values in place and stepped through
// every row without building anything from it.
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

// Each report runs on a working copy of its own, named `copy`; its floor shares it.
void run_command(benchmark::State& state, const std::string& copy, std::string_view name, const json& args) {
  auto* b = tally::bench::own_bench_app(state, host, copy);
  if (!b) return;
  std::size_t size = 0;
  // One untimed run first: the timed ones read from a warm page cache, as a user's second look does.
  if (!call_command(state, *b->app, name, args)) return;
  for (auto _ : state) {
    json out;
    if (!call_command(state, *b->app, name, args, &out)) break;
    size = out.contains("rows") ? out["rows"].size() : out.size();
  }
  state.counters["rows"] = static_cast<double>(size);
}

void run_floor(benchmark::State& state, const std::string& copy, std::string_view name, const json& args) {
  if (auto* b = tally::bench::own_bench_app(state, host, copy)) tally::bench::run_statement_floor(state, *b->app, name, args);
}

const json dashboard_args{{"business_id", 1}};

const bool registered = [] {
  benchmark::RegisterBenchmark("Dashboard", [](benchmark::State& s) { run_command(s, "dashboard", "dashboard", dashboard_args); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dashboard/sqlite_floor",
                               [](benchmark::State& s) { run_floor(s, "dashboard", "dashboard", dashboard_args); })
      ->Unit(benchmark::kMillisecond);
  for (const char* kind : {"tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item",
                           "expenses_by_category", "payments"}) {
    const json args{{"business_id", 1}, {"kind", kind}, {"from", "2025-01-01"}, {"to", "2025-12-31"}};
    benchmark::RegisterBenchmark((std::string("Report/") + kind).c_str(),
                                 [args, kind](benchmark::State& s) { run_command(s, kind, "report", args); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Report/") + kind + "/sqlite_floor").c_str(),
                                 [args, kind](benchmark::State& s) { run_floor(s, kind, "report", args); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
