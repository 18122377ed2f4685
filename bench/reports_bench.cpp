// The dashboard (target 30 ms) and each of the seven reports over a whole year (target 50 ms
// each) on the generated business of bench/documents_data.hpp: 100,000 invoices over four years
// and 20,000 expenses. Beside each, its floor: SQLite's own time for the statements the command
// runs, captured from one run of the command with their values in place and stepped through
// every row without building anything from it.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_commands.hpp"
#include "tally/books/today.hpp"

namespace {

using nlohmann::json;
using tally::bench::BenchApp;

tally::bench::NullHost host;
const tally::books::ScopedToday fixed_today(*tally::core::CivilDate::parse("2025-12-31"));

BenchApp* bench_app(benchmark::State& state) { return tally::bench::shared_bench_app(state, host); }
using tally::bench::call_command;

// Every statement a command runs, with its bound values written in.
std::vector<std::string> statements_of(benchmark::State& state, BenchApp& b, std::string_view name, const json& args) {
  std::vector<std::string> seen;
  auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt))) {
      static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
      sqlite3_free(sql);
    }
    return 0;
  };
  sqlite3* handle = b.app->state().db->lock()->handle();
  sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, trace, &seen);
  call_command(state, *b.app, name, args);
  sqlite3_trace_v2(handle, 0, nullptr, nullptr);
  return seen;
}

void run_command(benchmark::State& state, std::string_view name, const json& args) {
  auto* b = bench_app(state);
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

void run_floor(benchmark::State& state, std::string_view name, const json& args) {
  auto* b = bench_app(state);
  if (!b) return;
  const auto sqls = statements_of(state, *b, name, args);
  auto conn = b->app->state().db->lock();
  std::vector<sqlite3_stmt*> stmts;
  for (const auto& sql : sqls) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn->handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(conn->handle()));
      break;
    }
    stmts.push_back(stmt);
  }
  std::int64_t rows = 0;
  for (sqlite3_stmt* stmt : stmts) {  // untimed warm-up, as for the command
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
  }
  for (auto _ : state) {
    rows = 0;
    for (sqlite3_stmt* stmt : stmts) {
      while (sqlite3_step(stmt) == SQLITE_ROW) ++rows;
      sqlite3_reset(stmt);
    }
  }
  for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  state.counters["statements"] = static_cast<double>(stmts.size());
  state.counters["sql_rows"] = static_cast<double>(rows);
}

const json dashboard_args{{"business_id", 1}};

const bool registered = [] {
  benchmark::RegisterBenchmark("Dashboard", [](benchmark::State& s) { run_command(s, "dashboard", dashboard_args); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dashboard/sqlite_floor",
                               [](benchmark::State& s) { run_floor(s, "dashboard", dashboard_args); })
      ->Unit(benchmark::kMillisecond);
  for (const char* kind : {"tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item",
                           "expenses_by_category", "payments"}) {
    const json args{{"business_id", 1}, {"kind", kind}, {"from", "2025-01-01"}, {"to", "2025-12-31"}};
    benchmark::RegisterBenchmark((std::string("Report/") + kind).c_str(),
                                 [args](benchmark::State& s) { run_command(s, "report", args); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Report/") + kind + "/sqlite_floor").c_str(),
                                 [args](benchmark::State& s) { run_floor(s, "report", args); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
