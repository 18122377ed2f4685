// Backups of the 100,000-invoice data set (bench/documents_data.hpp) with 120 stored receipts:
// backup_now and restore_backup through the dispatcher, each beside its floor made of the
// standard tools on the same files:
//   backup floor   sqlite3 ".backup" of the live database, then zip -6 of that copy and files/
//   restore floor  the backup floor (a restore writes its safety copy first), then unzip, then
//                  sqlite3 ".restore" into the live database and cp of files/
// Target: each at most 1.5 times its floor. Compare the "ms" figures of each pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "bench_commands.hpp"
#include "tally/backup/backup_config.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tally::bench::BenchApp;
using tally::bench::call_command;

tally::bench::NullHost host;

std::string sh_quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The working copy with its receipts and the folder the archives go to, made on first use.
struct Setup {
  std::unique_ptr<BenchApp> bench;
  fs::path backups;
  fs::path floor;  // the standard tools' scratch folder
};

Setup* setup(benchmark::State& state) {
  static std::expected<Setup, std::string> made = []() -> std::expected<Setup, std::string> {
    auto opened = tally::bench::open_bench_app(host);
    if (!opened) return std::unexpected(opened.error());
    Setup s{.bench = std::move(*opened), .backups = {}, .floor = {}};
    const fs::path data = s.bench->dir;
    // Receipts as people keep them: PDFs and photos that deflate only a little.
    std::mt19937_64 rng(7);
    fs::create_directories(data / "files/receipts/2025");
    fs::create_directories(data / "files/logos");
    for (int i = 0; i < 120; ++i) {
      std::string bytes(150'000, '\0');
      for (std::size_t j = 0; j < bytes.size(); ++j) bytes[j] = static_cast<char>(j % 3 == 0 ? rng() : 'A' + j % 7);
      std::ofstream(data / "files/receipts/2025" / ("receipt-" + std::to_string(i) + ".pdf"), std::ios::binary) << bytes;
    }
    std::ofstream(data / "files/logos/logo.png", std::ios::binary) << std::string(40'000, 'L');
    s.backups = data.parent_path() / (data.filename().string() + "-archives");
    s.floor = data.parent_path() / (data.filename().string() + "-floor");
    fs::create_directories(s.backups);
    // Automatic backups on with keep 1, so the folder holds one archive however often it runs.
    auto& db = *s.bench->app->state().db;
    if (auto stored = tally::backup::store_backup_config(db, {.enabled = true, .folder = s.backups.string(), .keep = 1}); !stored)
      return std::unexpected(stored.error().text());
    return s;
  }();
  if (!made) {
    state.SkipWithError(made.error().c_str());
    return nullptr;
  }
  return &*made;
}

bool shell(benchmark::State& state, const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  state.SkipWithError(("failed: " + command).c_str());
  return false;
}

bool floor_backup(benchmark::State& state, const Setup& s) {
  const fs::path dir = s.floor / "backup";
  fs::remove_all(dir);
  fs::create_directories(dir / "files");
  return shell(state, "sqlite3 " + sh_quoted(s.bench->dir / "tallyvane.db") + " \".backup '" + (dir / "tallyvane.db").string() + "'\"") &&
         shell(state, "cp -r " + sh_quoted(s.bench->dir / "files") + " " + sh_quoted(dir)) &&
         shell(state, "cd " + sh_quoted(dir) + " && zip -6 -q -r ../floor.zip tallyvane.db files");
}

void BM_BackupNow(benchmark::State& state) {
  auto* s = setup(state);
  if (!s) return;
  for (auto _ : state) {
    json path;
    if (!call_command(state, *s->bench->app, "backup_now", json::object(), &path)) break;
  }
}
BENCHMARK(BM_BackupNow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BackupFloor_SqliteBackupZip6(benchmark::State& state) {
  auto* s = setup(state);
  if (!s) return;
  for (auto _ : state) {
    if (!floor_backup(state, *s)) break;
  }
}
BENCHMARK(BM_BackupFloor_SqliteBackupZip6)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestoreBackup(benchmark::State& state) {
  auto* s = setup(state);
  if (!s) return;
  json archive;
  if (!call_command(state, *s->bench->app, "backup_now", json::object(), &archive)) return;
  for (auto _ : state) {
    if (!call_command(state, *s->bench->app, "restore_backup", {{"path", archive}})) break;
  }
}
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestoreFloor_SafetyCopyUnzipSqliteRestore(benchmark::State& state) {
  auto* s = setup(state);
  if (!s) return;
  json archive;
  if (!call_command(state, *s->bench->app, "backup_now", json::object(), &archive)) return;
  const fs::path staging = s->floor / "staging";
  for (auto _ : state) {
    fs::remove_all(staging);
    if (!floor_backup(state, *s) ||
        !shell(state, "unzip -q -o " + sh_quoted(archive.get<std::string>()) + " -d " + sh_quoted(staging)) ||
        !shell(state, "sqlite3 " + sh_quoted(s->bench->dir / "tallyvane.db") + " \".restore '" +
                          (staging / "tallyvane.db").string() + "'\"") ||
        !shell(state, "cp -r " + sh_quoted(staging / "files") + " " + sh_quoted(s->bench->dir)))
      break;
  }
}
BENCHMARK(BM_RestoreFloor_SafetyCopyUnzipSqliteRestore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The scratch folders next to the working copy go with the program.
struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    const auto base = fs::temp_directory_path();
    for (const auto& e : fs::directory_iterator(base, ec)) {
      const auto name = e.path().filename().string();
      if (name.starts_with("tallyvane-bench-work-") && (name.ends_with("-archives") || name.ends_with("-floor")))
        fs::remove_all(e.path(), ec);
    }
  }
} cleanup;

}  // namespace
