// Documents on a business with 100,000 invoices (bench/documents_data.hpp): saving a 20-line
// invoice, reading one document, the list of one month and the default list, and the recurring
// job issuing 1,000 invoices. Targets: 2 ms, 2 ms, 50 ms, 50 ms, 2 s. Each benchmark runs on a
// fresh copy of the data set of its own (the saves and the recurring run write), and reports how
// many rows it read or wrote beside its time.
#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/app/recurring_job.hpp"
#include "tally/books/today.hpp"

namespace {

using nlohmann::json;
using tally::bench::BenchApp;

// Times the document commands and the recurring job on the generated data. Each benchmark opens
// its app through bench_app and returns if that gives null. The document benchmarks send JSON
// through call_command and leave the loop at the first failure; the recurring one saves a profile
// that way, then calls the job function directly. Counters are set after the loop, so a run that
// breaks off still reports what it reached.
tally::bench::NullHost host;

BenchApp* bench_app(benchmark::State& state, std::string_view benchmark) {
  return tally::bench::own_bench_app(state, host, benchmark);
}
using tally::bench::call_command;

// Also the date of the newest generated invoice and of the recurring profile's last occurrence, so
// the three must move together.
const tally::books::ScopedToday fixed_today(*tally::core::CivilDate::parse("2025-12-31"));

void BM_SaveDocument20Lines(benchmark::State& state) {
  auto* b = bench_app(state, "save");
  if (!b) return;
  json lines = json::array();
  for (int i = 0; i < 20; ++i)
    lines.push_back({{"name", "Line " + std::to_string(i)}, {"quantity", "3"}, {"unit_price", "19.99"},
                     {"tax_ids", {std::to_string(1 + i % 3)}}});
  const json input{{"kind", "invoice"}, {"customer_id", 7}, {"issue_date", "2025-12-31"}, {"currency", "USD"},
                   {"lines", lines}};
  std::int64_t saved = 0;
  for (auto _ : state) {
    if (!call_command(state, *b->app, "save_document", {{"business_id", 1}, {"input", input}})) break;
    ++saved;
  }
  state.counters["saved"] = static_cast<double>(saved);
}
BENCHMARK(BM_SaveDocument20Lines)->Unit(benchmark::kMillisecond);

void BM_GetDocument(benchmark::State& state) {
  auto* b = bench_app(state, "get_document");
  if (!b) return;
  std::int64_t id = 1;
  std::size_t lines = 0;
  for (auto _ : state) {
    json doc;
    if (!call_command(state, *b->app, "get_document", {{"business_id", 1}, {"id", id}}, &doc)) break;
    lines = doc["lines"].size();
    // Jumps about the table in a repeatable order: 1 leads to 7920, then 18481. The remainder plus
    // one stays within 1 to 100,000, the ids fill() assigns.
    id = id * 7919 % tally::bench::invoice_count + 1;
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_GetDocument)->Unit(benchmark::kMillisecond);

void list(benchmark::State& state, std::string_view name, json filter) {
  auto* b = bench_app(state, name);
  if (!b) return;
  std::size_t rows = 0;
  for (auto _ : state) {
    json out;
    if (!call_command(state, *b->app, "list_documents", {{"business_id", 1}, {"filter", filter}}, &out)) break;
    rows = out.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
void BM_ListDocumentsMonth(benchmark::State& state) {
  list(state, "month", {{"kind", "invoice"}, {"from", "2024-03-01"}, {"to", "2024-03-31"}});
}
void BM_ListDocumentsDefault(benchmark::State& state) { list(state, "default", {{"kind", "invoice"}}); }
// An explicit empty object, because a default json value would be sent as null.
void BM_ListDocumentsAllKinds(benchmark::State& state) { list(state, "all kinds", json::object()); }
void BM_ListDocumentsUnpaid(benchmark::State& state) {
  list(state, "unpaid", {{"kind", "invoice"}, {"status", "unpaid"}});
}
BENCHMARK(BM_ListDocumentsMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsAllKinds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDocumentsUnpaid)->Unit(benchmark::kMillisecond);

// Each iteration: a fresh weekly profile whose 1,000 occurrences are all due, then one run.
void BM_RunRecurringNow1000(benchmark::State& state) {
  auto* b = bench_app(state, "recurring");
  if (!b) return;
  // 999 weeks back from 2025-12-31 is 2006-11-08; counting both ends, that makes 1,000 weekly
  // dates.
  const auto start = tally::core::CivilDate::parse("2025-12-31")->add_days(-7 * 999)->to_string();
  int made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // The inner block gives the connection back before save_recurring and the job need the
      // database.
      auto conn = b->app->state().db->lock();
      (void)tally::store::execute(*conn, "UPDATE recurring_profiles SET active=0", {});
    }
    const json profile{{"customer_id", 3},       {"name", "Weekly"}, {"frequency", "weekly"}, {"interval", 1},
                       {"start_date", start},    {"due_days", 14},   {"mark_sent", true},      {"active", true},
                       {"template", {{"kind", "invoice"}, {"customer_id", 3}, {"issue_date", "2025-01-01"},
                                     {"currency", "USD"},
                                     {"lines", {{{"name", "Support"}, {"quantity", "1"}, {"unit_price", "250"},
                                                 {"tax_ids", {"1"}}}}}}}};
    if (!call_command(state, *b->app, "save_recurring", {{"business_id", 1}, {"input", profile}})) break;
    state.ResumeTiming();
    auto count = tally::app::run_recurring_job(*b->app);
    // Any other count means different work was timed. A failed run holds no count, so that is
    // tested first.
    if (!count || *count != 1000) {
      state.SkipWithError(count ? "the run did not issue 1,000 invoices" : count.error().text().c_str());
      break;
    }
    made += static_cast<int>(*count);
  }
  state.counters["invoices"] = made;
}
// With three fixed iterations a complete run reports 3,000 invoices: the counter is a total, not a
// figure per run.
BENCHMARK(BM_RunRecurringNow1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
