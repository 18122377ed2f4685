// Document output on the 100,000-invoice business, from the command's dispatch to its reply's
// bytes as a host sends them:
//   preview_document of invoices of 1, 2 and 5 pages, warm (targets under 60 ms for 2 pages and
//   under 120 ms for 5), with the engine's compile of the same document alone (counter
//   compile_ms) and of the document under another number (changed_compile_ms); the benchmark
//   fails when a document does not have its page count;
//   preview_document of the same invoices after an edit: the whole command, with the document
//   under another number each time, as the document page asks for it after a save;
//   save_document_pdf of a one-page invoice (counter command_ms), beside the engine's own render
//   of the same document (engine_ms) and the raw engine's (floor_ms: the same compile and export
//   done directly with the addon, bench/pdf_floor.mjs), each the median of the repetition's calls,
//   and the command's ratio to the floor (target at most 1.5); the last line gives the medians of
//   the repetitions (--benchmark_repetitions);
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
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "pdf_floor.hpp"
#include "tally/app/document_pdf.hpp"
#include "tally/pdf/engine.hpp"
#include "tally/store/query.hpp"

namespace {

using nlohmann::json;
using namespace tally;
using Clock = std::chrono::steady_clock;

bench::ChoosingHost host;

// Dispatches a command and waits for its reply (task and preview commands reply from the runtime):
// whether it succeeded, and the reply's text, made on the replying thread as a host makes it.
std::pair<bool, std::string> call(app::App& a, std::string_view name, json args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::pair<bool, std::string>> reply;
  app::dispatch_command(a, name, std::move(args), [&](bool ok, app::ReplyValue value) {
    std::string text = value.dump();
    std::lock_guard lock(m);
    reply.emplace(ok, std::move(text));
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

// A new invoice of `count` lines in the working copy; 0 when it cannot be saved.
std::int64_t invoice_of_lines(benchmark::State& state, app::App& a, int count) {
  json lines = json::array();
  for (int i = 0; i < count; ++i)
    lines.push_back({{"name", "Item " + std::to_string(i)}, {"quantity", std::to_string(1 + i % 9)},
                     {"unit_price", std::to_string(10 + i * 7 % 490) + ".50"}, {"tax_ids", {std::to_string(1 + i % 3)}}});
  const json input{{"kind", "invoice"}, {"customer_id", 7}, {"issue_date", "2025-12-31"}, {"currency", "USD"},
                   {"lines", lines}};
  json saved;
  if (!bench::call_command(state, a, "save_document", {{"business_id", 1}, {"input", input}}, &saved)) return 0;
  return saved.is_number_integer() ? saved.get<std::int64_t>() : 0;  // the new document's id
}

std::size_t preview_pages(app::App& a, std::int64_t id) {
  const auto [ok, text] = call(a, "preview_document", {{"business_id", 1}, {"id", id}});
  const json urls = ok ? json::parse(text, nullptr, false) : json();
  return urls.is_array() ? urls.size() : 0;
}

// The invoice with the fewest lines (in steps of four) whose preview has `pages` pages.
std::int64_t invoice_of_pages(benchmark::State& state, app::App& a, std::size_t pages) {
  for (int lines = 4; lines <= 400; lines += 4) {
    const std::int64_t id = invoice_of_lines(state, a, lines);
    if (id == 0) return 0;
    const std::size_t got = preview_pages(a, id);
    if (got == pages) return id;
    if (got > pages) break;
  }
  state.SkipWithError(("no invoice of " + std::to_string(pages) + " pages").c_str());
  return 0;
}

void BM_PreviewDocumentWarm(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const auto pages = static_cast<std::size_t>(state.range(0));
  const std::int64_t id = invoice_of_pages(state, *b->app, pages);
  if (id == 0) return;
  const json args{{"business_id", 1}, {"id", id}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = call(*b->app, "preview_document", args);
    if (!r.first) return state.SkipWithError(r.second.c_str());
    bytes = r.second.size();
  }
  if (preview_pages(*b->app, id) != pages) return state.SkipWithError("the page count changed");
  // What the command waits on the engine for, median of 5: the same document compiled alone
  // (compile_ms), and compiled under another number each time (changed_compile_ms), as after an
  // edit: the engine keeps the last compilation's results, which the same document reuses whole.
  auto job = app::prepare_document_pdf(b->app->state(), 1, id);
  if (!job) return state.SkipWithError(job.error().text().c_str());
  const std::span<const std::uint8_t> logo = job->logo ? std::span<const std::uint8_t>(*job->logo) : std::span<const std::uint8_t>();
  for (const bool changed : {false, true}) {
    std::vector<double> compile_ms;
    for (int i = 0; i < 5; ++i) {
      if (changed) job->data.number = "BENCH-" + std::to_string(i);
      const auto start = Clock::now();
      if (auto compiled = pdf::compile_document(job->data, job->cfg, logo); !compiled)
        return state.SkipWithError(pdf::pdf_error_text(compiled.error()).c_str());
      compile_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::ranges::sort(compile_ms);
    state.counters[changed ? "changed_compile_ms" : "compile_ms"] = compile_ms[compile_ms.size() / 2];
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_PreviewDocumentWarm)->ArgName("pages")->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole preview command after an edit: before each call the document takes another number, so
// that the engine cannot answer from the last compilation's results as it can for the same
// document again.
void BM_PreviewDocumentAfterEdit(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const auto pages = static_cast<std::size_t>(state.range(0));
  const std::int64_t id = invoice_of_pages(state, *b->app, pages);
  if (id == 0) return;
  const json args{{"business_id", 1}, {"id", id}};
  static int edit = 0;  // across the calls of this function, which share the working copy
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto conn = b->app->state().db->lock();
      auto changed = store::execute(*conn, "UPDATE documents SET number=?1 WHERE id=?2", {"EDIT-" + std::to_string(++edit), id});
      if (!changed) return state.SkipWithError(changed.error().text().c_str());
    }
    state.ResumeTiming();
    auto r = call(*b->app, "preview_document", args);
    if (!r.first) return state.SkipWithError(r.second.c_str());
  }
  if (preview_pages(*b->app, id) != pages) return state.SkipWithError("the page count changed");
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_PreviewDocumentAfterEdit)->ArgName("pages")->Arg(1)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Each run's medians, for the summary main prints: the medians over the repetitions. The library
// also runs a benchmark with fewer iterations while it finds how many fill the minimum time; the
// repetitions are the runs of the last count.
struct SaveRun {
  benchmark::IterationCount iterations;
  double command_ms, floor_ms, ratio_to_floor, command_min_ms, floor_min_ms;
};
std::vector<SaveRun> save_runs;

// The command against the engine's own render of the same prepared document and the raw engine's
// floor on the same record and design (bench/pdf_floor.mjs), one of each after every call, so that
// all three see the same machine: a floor measured apart, in a quieter or a busier moment, let the
// command come out faster than its floor. Each figure is the median of the repetition's calls. On
// a busy machine even a median floor taken beside the command moves (the floor's process waits
// between compiles while the helper compiles twice), so the fastest call of each is given too
// (command_min_ms, floor_min_ms): no call of the command can be faster than the fastest compile.
void BM_SaveDocumentPdf(benchmark::State& state) {
  bench::BenchApp* b = bench::own_bench_app(state, host, __func__);
  if (!b) return;
  const std::int64_t id = invoice_of_pages(state, *b->app, 1);
  if (id == 0) return;
  const json args{{"business_id", 1}, {"id", id}, {"path", (b->dir / "saved.pdf").string()}};
  auto job = app::prepare_document_pdf(b->app->state(), 1, id);
  if (!job) return state.SkipWithError(job.error().text().c_str());
  if (job->logo) return state.SkipWithError("the floor draws no logo: the benchmark's business must have none");
  auto floor = bench::PdfFloor::start(pdf::template_data_to_json(job->data), job->cfg);
  if (!floor) return state.SkipWithError(floor.error().c_str());
  if (auto r = call(*b->app, "save_document_pdf", args); !r.first) return state.SkipWithError(r.second.c_str());
  std::vector<double> command_ms, engine_ms, floor_ms;
  for (auto _ : state) {
    auto start = Clock::now();
    if (auto r = call(*b->app, "save_document_pdf", args); !r.first) return state.SkipWithError(r.second.c_str());
    command_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    state.PauseTiming();
    start = Clock::now();
    auto pdf = pdf::render_pdf(job->data, job->cfg);
    engine_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!pdf) return state.SkipWithError(pdf::pdf_error_text(pdf.error()).c_str());
    auto raw = (*floor)->compile_ms();
    if (!raw) return state.SkipWithError(raw.error().c_str());
    floor_ms.push_back(*raw);
    state.ResumeTiming();
  }
  // median() sorts, so the fastest comes first.
  const double command = bench::median(command_ms), engine = bench::median(engine_ms), raw = bench::median(floor_ms);
  save_runs.push_back({state.iterations(), command, raw, command / raw, command_ms.front(), floor_ms.front()});
  state.counters["command_ms"] = command;
  state.counters["engine_ms"] = engine;
  state.counters["ratio"] = command / engine;
  state.counters["floor_ms"] = raw;
  state.counters["ratio_to_floor"] = command / raw;
  state.counters["command_min_ms"] = command_ms.front();
  state.counters["floor_min_ms"] = floor_ms.front();
}
BENCHMARK(BM_SaveDocumentPdf)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!save_runs.empty()) {
    std::vector<double> command, floor, ratio, command_min, floor_min;
    for (const SaveRun& run : save_runs) {
      if (run.iterations != save_runs.back().iterations) continue;
      command.push_back(run.command_ms);
      floor.push_back(run.floor_ms);
      ratio.push_back(run.ratio_to_floor);
      command_min.push_back(run.command_min_ms);
      floor_min.push_back(run.floor_min_ms);
    }
    // The ratio of the two medians, the median of each repetition's own (its command over its
    // floor, taken side by side), which the table's median row shows, and that of the fastest.
    const double command_median = bench::median(command), floor_median = bench::median(floor);
    const double command_fastest = bench::median(command_min), floor_fastest = bench::median(floor_min);
    std::printf("save_document_pdf %.2f ms, raw engine (floor) %.2f ms: medians of %zu repetitions; ratio of the "
                "medians %.2f, median of the repetitions' ratios %.2f (target <= 1.50); fastest call %.2f ms, "
                "fastest floor %.2f ms, ratio %.2f\n",
                command_median, floor_median, command.size(), command_median / floor_median, bench::median(ratio),
                command_fastest, floor_fastest, command_fastest / floor_fastest);
  }
  return 0;
}
