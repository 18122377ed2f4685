// Test helpers of the data layer: a temporary folder and a migrated database file in it. The
// back end's tests include this header too (tally_app_tests has this folder on its include path).
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tally/store/connection.hpp"
#include "tally/store/query.hpp"
#include "tally/store/schema.hpp"

namespace tally::store::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tallyvane-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// A connection to `file` configured as the application configures its own, migrated.
inline Connection open_app_db(const std::filesystem::path& file) {
  auto conn = Connection::open(file);
  EXPECT_TRUE(conn) << conn.error().text();
  auto wal = conn->use_wal();
  EXPECT_TRUE(wal) << wal.error().text();
  auto set = conn->execute_batch("PRAGMA foreign_keys = ON;");
  EXPECT_TRUE(set) << set.error().text();
  auto migrated = migrate(*conn);
  EXPECT_TRUE(migrated) << migrated.error().text();
  return std::move(*conn);
}

// Every row of a statement without parameters; fails the test on a database error.
inline nlohmann::json rows(Connection& conn, std::string_view sql) {
  auto result = query_json_rows_no_params(conn, sql);
  EXPECT_TRUE(result) << result.error().text();
  return result ? *result : nlohmann::json();
}

// Overwrites the first page of `table` in the closed database `file` with garbage, as a disk or a
// stray program might: the rest of the file stays sound. Call it once no connection is open.
inline void damage_table(const std::filesystem::path& file, const std::string& table) {
  std::int64_t page = 0;
  std::int64_t page_size = 0;
  {
    auto conn = Connection::open(file);
    ASSERT_TRUE(conn) << conn.error().text();
    // The write-ahead log folded into the file, so that the page written is the one read.
    ASSERT_TRUE(conn->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
    page = rows(*conn, "SELECT rootpage FROM sqlite_master WHERE type='table' AND name='" + table + "'")[0]["rootpage"];
    page_size = rows(*conn, "PRAGMA page_size")[0]["page_size"];
  }
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f);
  f.seekp((page - 1) * page_size);
  std::string garbage(static_cast<std::size_t>(page_size), '\0');
  std::mt19937 random(7);
  for (auto& c : garbage) c = static_cast<char>(random());
  f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  ASSERT_TRUE(f);
}

// Sets (or unsets, with nullopt) an environment variable for the test and restores it afterwards;
// tzset() each time, so that a TZ set here reaches the C library's local time at once.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
    tzset();
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
    tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tally::store::testing
