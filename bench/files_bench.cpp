// Files from outside that must not hold the window, each measured from dispatch to reply with the
// main thread's longest wait beside it (max_stall_ms: the slowest `bootstrap` answered on this
// thread while the command ran elsewhere):
//   save_expense with the largest receipt accepted (50 MB);
//   restore_backup of an archive of 100,000 stored files (the restore ran on the main thread
//   before, so its whole time was the stall);
//   read_file_data_url of a 1 GiB stored file (older builds kept receipts of any size), and of
//   one of the largest size the program stores (50 MB): the reply's length and the process's
//   peak memory beside the times (run one at a time for the peak of each);
//   load_business_logo of a 1 GiB stored logo, as every render calls it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_commands.hpp"
#include "tally/app/app.hpp"
#include "tally/app/design_setting.hpp"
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

// A sparse file of `bytes` at `path`: its size without the disk space.
bool sparse_file(const fs::path& path, off_t bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary).close();
  return ::truncate(path.c_str(), bytes) == 0;
}

double peak_rss_mb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The main thread is held for as long as dispatch_command takes to return (a command of the main
// thread runs inside it), and then for the slowest `bootstrap` asked every 5 ms until the reply.
void BM_ReadFileDataUrl(benchmark::State& state) {
  Folder f("data-url");
  if (!f.app) return state.SkipWithError("set-up failed");
  if (!sparse_file(f.dir / "data/files/receipts/1-1.pdf", state.range(0))) return state.SkipWithError("no sparse file");
  double command_ms = 0, held_ms = 0, reply_bytes = 0;
  int answered = 0;
  bool served = false;
  for (auto _ : state) {
    std::atomic<bool> done = false;
    const auto start = Clock::now();
    app::dispatch_command(*f.app, "read_file_data_url", {{"rel_path", "receipts/1-1.pdf"}},
                          [&](bool success, app::ReplyValue value) {
                            served = success;
                            reply_bytes = static_cast<double>(value.dump().size());
                            done = true;
                          });
    held_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    answered = 0;
    while (!done) {
      const auto asked = Clock::now();
      if (!bench::call_command(state, *f.app, "bootstrap", json::object())) return;
      held_ms = std::max(held_ms, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      ++answered;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    command_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  state.counters["command_ms"] = command_ms;
  state.counters["max_stall_ms"] = held_ms;
  state.counters["bootstraps_answered"] = answered;
  state.counters["served"] = served;
  state.counters["reply_bytes"] = reply_bytes;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ReadFileDataUrl)
    ->Arg(std::int64_t{1} << 30)
    ->Arg(books::max_receipt_bytes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_LoadBusinessLogoOfAGiBFile(benchmark::State& state) {
  Folder f("logo");
  if (!f.app) return state.SkipWithError("set-up failed");
  if (!sparse_file(f.dir / "data/files/logos/business-1-1.png", off_t{1} << 30))
    return state.SkipWithError("no sparse file");
  const json business = {{"logo_path", "logos/business-1-1.png"}};
  bool loaded = false;
  for (auto _ : state) loaded = app::load_business_logo(f.dir / "data", business).has_value();
  state.counters["loaded"] = loaded;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_LoadBusinessLogoOfAGiBFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
