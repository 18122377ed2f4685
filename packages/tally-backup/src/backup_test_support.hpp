// Helpers of the backup and restore tests: a data folder with a live database and stored files,
// scoped environment variables (a private TMPDIR, a fixed time zone), a fixed clock, and Python's
// zipfile and the zipinfo tool run on real archives.
#pragma once

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db_test_support.hpp"
#include "tally/backup/backup_archive.hpp"
#include "tally/backup/backup_time.hpp"
#include "tally/store/db.hpp"

namespace tally::backup::testing {

using store::testing::TempDir;
namespace fs = std::filesystem;

using store::testing::ScopedEnv;

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A clock standing at `t`.
inline Clock fixed_clock(TimePoint t) {
  return [t] { return t; };
}

// 2026-03-01 14:05:09.120 UTC.
inline TimePoint sample_time() {
  return TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1).time_since_epoch() +
                   std::chrono::hours(14) + std::chrono::minutes(5) + std::chrono::seconds(9) +
                   std::chrono::milliseconds(120));
}

// Runs a program with the shell and answers what it printed, failing the test on a non-zero exit.
inline std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  const int status = pclose(pipe.release());
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Debian's Python (its standard zipfile), by its path: another python3 may come first on PATH.
inline std::string python(const std::string& script, const std::string& args = "") {
  TempDir dir;
  write_file(dir.path() / "script.py", script);
  return run("/usr/bin/python3 " + quoted((dir.path() / "script.py").string()) + " " + args + " 2>&1");
}

// Every member of an archive as Python's zipfile reads it, in the archive's order.
inline nlohmann::json zip_members(const fs::path& archive) {
  const std::string out = python(R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    print(json.dumps({"bad": bad, "members": [
        {"name": i.filename, "method": i.compress_type, "date_time": list(i.date_time),
         "mode": i.external_attr >> 16, "system": i.create_system, "flags": i.flag_bits,
         "size": i.file_size} for i in z.infolist()]}))
)PY",
                                 quoted(archive.string()));
  return nlohmann::json::parse(out);
}

// A data folder with the program's database (in WAL mode, as the program keeps it) behind a Db.
struct DataFolder {
  TempDir dir;
  fs::path data = dir.path() / "data";
  std::unique_ptr<store::Db> db;

  DataFolder() {
    fs::create_directories(data / "files");
    db = std::make_unique<store::Db>(store::testing::open_app_db(data / "tallyvane.db"));
  }
  BackupSource source() { return {.db = *db, .data_dir = data, .app_version = "1.0.1"}; }
  void exec(const std::string& sql) {
    auto conn = db->lock();
    auto done = conn->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().text();
  }
  std::int64_t count(const std::string& table) {
    auto conn = db->lock();
    return store::testing::rows(*conn, "SELECT count(*) AS n FROM " + table)[0]["n"].get<std::int64_t>();
  }
};

}  // namespace tally::backup::testing
