// Customer list with balances and the customer import, through the dispatcher on a real
// database file. Targets: list_customers for 10,000 customers with 100,000 invoices under 50 ms;
// import_customers_commit of 10,000 rows under 1 s.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_host.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/store/query.hpp"

namespace {

using nlohmann::json;

// A back end on a fresh data folder, removed at the end.
struct BenchApp {
  std::filesystem::path dir;
  tally::bench::NullHost host;
  std::unique_ptr<tally::app::App> app;

  BenchApp() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("tallyvane-bench-" + std::to_string(rd()) + std::to_string(rd()));
    setenv("TALLYVANE_DATA_DIR", dir.c_str(), 1);
    auto made = tally::app::setup_app(host, {.scheduler = false});
    if (made) app = std::move(*made);
  }
  ~BenchApp() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::int64_t add_business() {
    auto conn = app->state().db->lock();
    (void)tally::store::execute(*conn, "INSERT INTO businesses (name, currency) VALUES ('Bench', 'USD')", {});
    return conn->last_insert_rowid();
  }

  // A synchronous command's reply (these commands reply before dispatch returns).
  std::pair<bool, json> call(std::string_view name, json args) {
    std::pair<bool, json> out{false, nullptr};
    tally::app::dispatch_command(*app, name, std::move(args), [&](bool ok, tally::app::ReplyValue value) {
      out = {ok, std::move(value).to_json()};
    });
    return out;
  }
};

// One business with 10,000 customers and ten invoices each (sent, draft and void mixed), made
// once for the list benchmarks.
struct ListFixture {
  BenchApp b;
  std::int64_t business = 0;

  ListFixture() {
    if (!b.app) return;
    business = b.add_business();
    auto conn = b.app->state().db->lock();
    (void)conn->execute_batch("BEGIN");
    static constexpr const char* statuses[] = {"sent", "sent", "draft", "void", "sent"};
    for (int c = 0; c < 10'000; ++c) {
      (void)tally::store::execute(*conn, "INSERT INTO customers (business_id, name, email) VALUES (?1, ?2, ?3)",
                               {business, "Customer " + std::to_string(c), "c" + std::to_string(c) + "@x.test"});
      const auto customer = conn->last_insert_rowid();
      for (int i = 0; i < 10; ++i) {
        (void)tally::store::execute(
            *conn,
            "INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, currency, total, "
            "paid_total) VALUES (?1, 'invoice', ?2, ?3, ?4, '2024-01-01', 'USD', 10000, 2500)",
            {business, "INV-" + std::to_string(c) + "-" + std::to_string(i), statuses[(c + i) % 5], customer});
      }
    }
    (void)conn->execute_batch("COMMIT");
  }

  static ListFixture& get() {
    static ListFixture fixture;
    return fixture;
  }
};

// Time until the reply is handed to the host, which is when the page gets its answer.
void BM_ListCustomersWithBalances(benchmark::State& state) {
  auto& f = ListFixture::get();
  if (!f.b.app) return state.SkipWithError("setup_app failed");
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point replied;
    json value;
    bool ok = false;
    tally::app::dispatch_command(*f.b.app, "list_customers", {{"business_id", f.business}}, [&](bool k, tally::app::ReplyValue v) {
      replied = std::chrono::steady_clock::now();
      ok = k;
      value = std::move(v).to_json();
    });
    state.SetIterationTime(std::chrono::duration<double>(replied - start).count());
    if (!ok) return state.SkipWithError(value.dump().c_str());
    rows = value.size();
  }
  state.counters["customers"] = static_cast<double>(rows);
}
BENCHMARK(BM_ListCustomersWithBalances)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// The same request measured until the reply's value is freed again.
void BM_ListCustomersWithBalancesAndFree(benchmark::State& state) {
  auto& f = ListFixture::get();
  if (!f.b.app) return state.SkipWithError("setup_app failed");
  for (auto _ : state) {
    auto [ok, value] = f.b.call("list_customers", {{"business_id", f.business}});
    if (!ok) return state.SkipWithError(value.dump().c_str());
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_ListCustomersWithBalancesAndFree)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ImportCustomersCommit(benchmark::State& state) {
  BenchApp b;
  if (!b.app) return state.SkipWithError("setup_app failed");
  json rows = json::array();
  for (int i = 0; i < 10'000; ++i) {
    rows.push_back({{"name", "Imported " + std::to_string(i)},
                    {"email", "imported" + std::to_string(i) + "@example.com"},
                    {"company", "Company " + std::to_string(i % 300)},
                    {"billing_city", "Lisbon"},
                    {"billing_country", "PT"},
                    {"phone", "+351 210 000 " + std::to_string(i)}});
  }
  std::int64_t imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto business = b.add_business();  // every row is new for a fresh business
    json args = {{"business_id", business}, {"rows", rows}};
    state.ResumeTiming();
    auto [ok, value] = b.call("import_customers_commit", std::move(args));
    if (!ok) return state.SkipWithError(value.dump().c_str());
    imported = value["imported"].get<std::int64_t>();
  }
  state.counters["imported"] = static_cast<double>(imported);
}
BENCHMARK(BM_ImportCustomersCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
