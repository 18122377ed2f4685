// The reads behind the lists, on the generated business of bench/documents_data.hpp (100,000
// invoices, 80,000 payments): the customer detail of the customer with the most documents, the
// customer list, one of that customer's documents, a year of payments, the invoice list as the
// page asks for it (all, by status, while searching). Each command's time runs until the reply's
// bytes are ready for the host; beside each, its floor: SQLite's own time for the statements the
// command runs (sql_floor.hpp). Targets: get_customer 10 ms, list_customers 50 ms, get_document
// 2 ms; list_payments and list_documents are parts of screens whose target is 300 ms and 200 ms.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include "bench_commands.hpp"
#include "sql_floor.hpp"
#include "tally/books/today.hpp"

namespace {

using nlohmann::json;
using tally::bench::BenchApp;

tally::bench::NullHost host;
const tally::books::ScopedToday fixed_today(*tally::core::CivilDate::parse("2025-12-31"));

// The page asks for one row more than it shows, to tell a list cut at its limit.
constexpr int page_limit = 5001;

// The customer with the most documents and that customer's newest invoice.
struct Subjects {
  std::int64_t customer = 0;
  std::int64_t documents = 0;
  std::int64_t document = 0;
};

Subjects subjects_of(BenchApp& b) {
  auto conn = b.app->state().db->lock();
  auto rows = tally::store::query_json_rows_no_params(
      *conn,
      "SELECT customer_id, COUNT(*) AS n, MAX(id) AS newest FROM documents GROUP BY customer_id "
      "ORDER BY n DESC, customer_id LIMIT 1");
  if (!rows || rows->empty()) return {};
  const json& r = (*rows)[0];
  return {r["customer_id"].get<std::int64_t>(), r["n"].get<std::int64_t>(), r["newest"].get<std::int64_t>()};
}

using Args = json (*)(const Subjects&);

struct Case {
  const char* name;
  const char* command;
  Args args;
};

const Case cases[] = {
    {"get_customer", "get_customer",
     [](const Subjects& s) { return json{{"business_id", 1}, {"id", s.customer}}; }},
    {"list_customers", "list_customers", [](const Subjects&) { return json{{"business_id", 1}}; }},
    {"get_document", "get_document",
     [](const Subjects& s) { return json{{"business_id", 1}, {"id", s.document}}; }},
    {"list_payments/year", "list_payments",
     [](const Subjects&) { return json{{"business_id", 1}, {"from", "2024-01-01"}, {"to", "2024-12-31"}}; }},
    // As the payments screen asks: the first 100 rows, with the year's length and sums.
    {"list_payments/year_window", "list_payments",
     [](const Subjects&) {
       return json{{"business_id", 1}, {"from", "2024-01-01"}, {"to", "2024-12-31"}, {"window", {{"offset", 0}, {"count", 100}}}};
     }},
    {"list_documents/invoices", "list_documents",
     [](const Subjects&) {
       return json{{"business_id", 1},
                   {"filter", {{"kind", "invoice"}, {"search", ""}, {"status", nullptr}, {"limit", page_limit}}}};
     }},
    // As the invoice list asks: the first 100 rows, with the list's length, sums and the rows drawn
    // with a company line.
    {"list_documents/invoices_window", "list_documents",
     [](const Subjects&) {
       return json{{"business_id", 1},
                   {"filter", {{"kind", "invoice"}, {"search", ""}, {"status", nullptr}}},
                   {"window", {{"offset", 0}, {"count", 100}}}};
     }},
    {"list_documents/overdue", "list_documents",
     [](const Subjects&) {
       return json{{"business_id", 1},
                   {"filter", {{"kind", "invoice"}, {"search", ""}, {"status", "overdue"}, {"limit", page_limit}}}};
     }},
    {"list_documents/unpaid", "list_documents",
     [](const Subjects&) {
       return json{{"business_id", 1},
                   {"filter", {{"kind", "invoice"}, {"search", ""}, {"status", "unpaid"}, {"limit", page_limit}}}};
     }},
    {"list_documents/search", "list_documents",
     [](const Subjects&) {
       return json{{"business_id", 1},
                   {"filter", {{"kind", "invoice"}, {"search", "1"}, {"status", nullptr}, {"limit", page_limit}}}};
     }},
};

void run_command(benchmark::State& state, const Case& c) {
  auto* b = tally::bench::own_bench_app(state, host, c.name);
  if (!b) return;
  const Subjects subjects = subjects_of(*b);
  const json args = c.args(subjects);
  std::string reply;
  // One untimed run first: the timed ones read from a warm page cache, as a user's second look does.
  if (tally::bench::call_command_bytes(state, *b->app, c.command, args) < 0) return;
  for (auto _ : state) {
    if (tally::bench::call_command_bytes(state, *b->app, c.command, args, &reply) < 0) break;
  }
  const json value = json::parse(reply, nullptr, false);
  std::size_t rows = value.is_array() ? value.size() : 1;
  if (value.is_object() && value.contains("documents")) rows = value["documents"].size() + value["payments"].size();
  if (value.is_object() && value.contains("rows")) rows = value["rows"].size();
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["bytes"] = static_cast<double>(reply.size());
  if (std::string_view(c.command) != "list_customers") state.counters["customer_documents"] = static_cast<double>(subjects.documents);
}

void run_floor(benchmark::State& state, const Case& c) {
  auto* b = tally::bench::own_bench_app(state, host, c.name);
  if (b) tally::bench::run_statement_floor(state, *b->app, c.command, c.args(subjects_of(*b)));
}

// What this machine charges for memory touched the first time, per 4 KiB page: every large reply
// is fresh memory in the back end, the host and the web process, so the page figures scale with
// it (a virtual machine can charge far more than bare metal).
void fresh_memory(benchmark::State& state) {
  constexpr std::size_t size = 64u << 20;
  constexpr std::size_t page = 4096;
  for (auto _ : state) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      state.SkipWithError("mmap failed");
      return;
    }
    auto* bytes = static_cast<volatile char*>(block);
    for (std::size_t at = 0; at < size; at += page) bytes[at] = 1;
    state.PauseTiming();
    munmap(block, size);
    state.ResumeTiming();
  }
  state.counters["us_per_page"] =
      benchmark::Counter(static_cast<double>(size / page), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("fresh_memory/64MiB", fresh_memory)->Unit(benchmark::kMillisecond)->UseRealTime();
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) { run_command(s, c); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(c.name) + "/sqlite_floor").c_str(),
                                 [&c](benchmark::State& s) { run_floor(s, c); })
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
