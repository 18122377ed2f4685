// Files from outside that must not hold the window, each measured from dispatch to reply with the
// main thread's longest wait beside it (max_stall_ms: the slowest `bootstrap` answered on this
// thread while the command ran elsewhere):
//   save_expense with the largest receipt accepted (50 MB);
//   restore_backup of an archive of 100,000 stored files (the restore ran on the main thread
//   before, so its whole time was the stall).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "tally/app/app.hpp"
#include "tally/books/receipts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tally;
using Clock = std::chrono::steady_clock;

bench::ChoosingHost host;

// A back end on a fresh data folder with one business, removed with the value.
struct Folder {
  fs::path dir;
  std::unique_ptr<app::App> app;

  explicit Folder(const std::string& name) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("tallyvane-bench-files-" + name + "-" + std::to_string(rd()));
    setenv("TALLYVANE_DATA_DIR", (dir / "data").c_str(), 1);
    auto made = app::setup_app(host, {.scheduler = false});
    unsetenv("TALLYVANE_DATA_DIR");
    if (made) app = std::move(*made);
  }
  ~Folder() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Runs `name` elsewhere and answers `bootstrap` on this thread every 5 ms until it replies; the
// slowest of those answers, and the command's own time.
struct Stall {
  bool ok = false;
  double command_ms = 0;
  double worst_ms = 0;
  int answered = 0;
};

Stall run_beside_main(benchmark::State& state, app::App& a, std::string_view name, json args) {
  std::atomic<bool> done = false;
  std::atomic<bool> ok = false;
  const auto start = Clock::now();
  app::dispatch_command(a, name, std::move(args), [&](bool success, app::ReplyValue value) {
    if (!success) state.SkipWithError(value.dump().c_str());
    ok = success;
    done = true;
  });
  Stall out;
  while (!done) {
    const auto asked = Clock::now();
    if (!bench::call_command(state, a, "bootstrap", json::object())) return out;
    out.worst_ms = std::max(out.worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    ++out.answered;
    // A page asks now and then, not in a tight loop that would take a core from the command.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.command_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  out.ok = ok;
  return out;
}

void report(benchmark::State& state, const Stall& s) {
  state.counters["command_ms"] = s.command_ms;
  state.counters["max_stall_ms"] = s.worst_ms;
  state.counters["bootstraps_answered"] = s.answered;
}

void BM_SaveExpenseLargestReceipt(benchmark::State& state) {
  Folder f("receipt");
  if (!f.app) return state.SkipWithError("set-up failed");
  json business;
  if (!bench::call_command(state, *f.app, "create_business", {{"input", {{"name", "Acme"}}}, {"apply_preset", false}}, &business))
    return;
  // A scan's bytes: not sparse, not all alike.
  const fs::path receipt = f.dir / "scan.pdf";
  {
    std::mt19937_64 rng(7);
    std::string bytes(books::max_receipt_bytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::ofstream(receipt, std::ios::binary) << bytes;
  }
  const json args{{"business_id", business},
                  {"input", {{"date", "2026-03-01"}, {"amount", 100}, {"currency", "USD"}}},
                  {"receipt_source", receipt.string()}};
  Stall s;
  for (auto _ : state) {
    s = run_beside_main(state, *f.app, "save_expense", args);
    if (!s.ok) return;
  }
  report(state, s);
  state.counters["receipt_bytes"] = static_cast<double>(books::max_receipt_bytes);
}
BENCHMARK(BM_SaveExpenseLargestReceipt)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MainThreadStallDuringRestore(benchmark::State& state) {
  Folder f("restore");
  if (!f.app) return state.SkipWithError("set-up failed");
  if (!bench::call_command(state, *f.app, "create_business", {{"input", {{"name", "Acme"}}}, {"apply_preset", false}})) return;
  constexpr int files = 100'000;
  const fs::path receipts = f.dir / "data/files/receipts";
  for (int folder = 0; folder < 100; ++folder) {
    const fs::path dir = receipts / std::to_string(folder);
    fs::create_directories(dir);
    for (int i = 0; i < files / 100; ++i) std::ofstream(dir / ("1-" + std::to_string(i) + ".pdf")) << "receipt " << i;
  }
  json archive;
  if (!bench::call_command(state, *f.app, "backup_now", {{"folder", (f.dir / "archives").string()}}, &archive)) return;
  Stall s;
  for (auto _ : state) {
    s = run_beside_main(state, *f.app, "restore_backup", {{"path", archive}});
    if (!s.ok) return;
  }
  report(state, s);
  state.counters["entries"] = files;
}
BENCHMARK(BM_MainThreadStallDuringRestore)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
