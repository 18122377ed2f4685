// Document output on the 100,000-invoice business, from the command's dispatch to its reply:
//   preview_document of a 20-line invoice, warm (target under 60 ms);
//   save_document_pdf of the same invoice (target under 40 ms);
//   statement_data of the customer with the most documents, over one year (target under 20 ms);
//   the main thread's longest stall while previews render: a synchronous command is dispatched
//   again and again on this thread while eight previews compile beside it; the counter
//   max_stall_ms is the slowest of those calls (no command on the main thread may wait on a
//   compile, so it must stay near the command's own time).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "tally/store/query.hpp"

namespace {

using nlohmann::json;
using namespace tally;
using Clock = std::chrono::steady_clock;

// Every path counts as chosen in a save dialog: the benchmark writes into its own folder.
class ChoosingHost : public bench::NullHost {
public:
  bool is_user_chosen_path(const std::string&) const override { return true; }
};

ChoosingHost host;

// Dispatches a command and waits for its reply (task and preview commands reply from the runtime).
std::pair<bool, std::string> call(app::App& a, std::string_view name, json args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::pair<bool, std::string>> reply;
  app::dispatch_command(a, name, std::move(args), [&](bool ok, app::ReplyValue value) {
    std::lock_guard lock(m);
    reply.emplace(ok, ok ? std::string() : value.dump());
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return reply.has_value(); });
  return *reply;
}

std::int64_t first_id(app::App& a, const char* sql) {
  auto conn = a.state().db->lock();
  auto rows = store::query_json_rows_no_params(*conn, sql);
  return rows && !rows->empty() ? (*rows)[0]["id"].get<std::int64_t>() : 0;
}

std::int64_t twenty_line_invoice(app::App& a) {
  return first_id(a, "SELECT document_id AS id FROM document_lines GROUP BY document_id HAVING count(*) = 20 LIMIT 1");
}

void BM_PreviewDocumentWarm(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const json args{{"business_id", 1}, {"id", twenty_line_invoice(*b->app)}};
  if (auto r = call(*b->app, "preview_document", args); !r.first) return state.SkipWithError(r.second.c_str());
  for (auto _ : state)
    if (auto r = call(*b->app, "preview_document", args); !r.first) return state.SkipWithError(r.second.c_str());
}
BENCHMARK(BM_PreviewDocumentWarm)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SaveDocumentPdf(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const json args{{"business_id", 1}, {"id", twenty_line_invoice(*b->app)}, {"path", (b->dir / "saved.pdf").string()}};
  if (auto r = call(*b->app, "save_document_pdf", args); !r.first) return state.SkipWithError(r.second.c_str());
  for (auto _ : state)
    if (auto r = call(*b->app, "save_document_pdf", args); !r.first) return state.SkipWithError(r.second.c_str());
}
BENCHMARK(BM_SaveDocumentPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StatementDataBusiestCustomerOneYear(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const std::int64_t customer = first_id(*b->app,
                                         "SELECT customer_id AS id FROM documents WHERE business_id=1 "
                                         "GROUP BY customer_id ORDER BY count(*) DESC LIMIT 1");
  const json args{{"business_id", 1}, {"args", {{"customer_id", customer}, {"from", "2024-01-01"}, {"to", "2024-12-31"}}}};
  json reply;
  for (auto _ : state)
    if (!bench::call_command(state, *b->app, "statement_data", args, &reply)) return;
  state.counters["lines"] = static_cast<double>(reply["statement"]["lines"].size());
}
BENCHMARK(BM_StatementDataBusiestCustomerOneYear)->Unit(benchmark::kMillisecond);

void BM_MainThreadStallDuringPreviews(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  app::App& a = *b->app;
  const std::int64_t id = twenty_line_invoice(a);
  const json preview{{"business_id", 1}, {"id", id}};
  const json main_thread{{"business_id", 1}, {"id", id}};
  // The same calls with nothing rendering beside them, for comparison: what remains of the stall
  // beyond this is the previews' cost to the main thread (CPU shared with the compiles).
  double idle_worst_ms = 0;
  for (auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
    const auto start = Clock::now();
    if (!bench::call_command(state, a, "suggested_pdf_name", main_thread)) return;
    idle_worst_ms = std::max(idle_worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  double worst_ms = 0;
  for (auto _ : state) {
    constexpr int previews = 8;
    std::atomic<int> pending = previews;
    for (int i = 0; i < previews; ++i)
      app::dispatch_command(a, "preview_document", preview, [&](bool, app::ReplyValue) { --pending; });
    // suggested_pdf_name reads the document, the business and the design and builds the
    // template data, but compiles nothing: it must not queue behind the previews' compiles.
    while (pending > 0) {
      const auto start = Clock::now();
      if (!bench::call_command(state, a, "suggested_pdf_name", main_thread)) return;
      worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  state.counters["max_stall_ms"] = worst_ms;
  state.counters["max_idle_ms"] = idle_worst_ms;
}
BENCHMARK(BM_MainThreadStallDuringPreviews)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
