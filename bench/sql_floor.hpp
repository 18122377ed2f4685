// SQLite's own time for what a command asks of it: the floor under the command's figure. The
// command runs once with SQLite's statement trace on; every statement it ran is kept with the
// values it was run with, and the floor runs them again, straight through, reading each column
// of each row once and building nothing. Whatever the command spends above that is its own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"

namespace tally::bench {

class StatementFloor {
public:
  StatementFloor(const StatementFloor&) = delete;
  StatementFloor(StatementFloor&& other) noexcept : statements_(std::move(other.statements_)) {
    other.statements_.clear();
  }
  ~StatementFloor() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  }

  // Runs `name` once and keeps the statements it ran; a failed command is an error.
  static std::expected<StatementFloor, std::string> capture(app::App& app, std::string_view name,
                                                            const nlohmann::json& args) {
    std::vector<std::string> texts;
    sqlite3* db = nullptr;
    {
      auto conn = app.state().db->lock();
      db = conn->handle();
      sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementFloor::trace, &texts);
    }
    std::string failure;
    app::dispatch_command(app, name, args, [&](bool ok, app::ReplyValue value) {
      if (!ok) failure = value.dump();
    });
    {
      auto conn = app.state().db->lock();
      sqlite3_trace_v2(db, 0, nullptr, nullptr);
    }
    if (!failure.empty()) return std::unexpected(std::string(name) + " failed: " + failure);
    StatementFloor floor;
    auto conn = app.state().db->lock();
    for (const auto& sql : texts) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return std::unexpected("could not prepare " + sql + ": " + sqlite3_errmsg(db));
      floor.statements_.push_back(stmt);
    }
    return floor;
  }

  // Runs every kept statement to its end under the connection's lock; answers the rows read.
  std::int64_t run(app::App& app) {
    auto conn = app.state().db->lock();
    std::int64_t rows = 0;
    for (sqlite3_stmt* stmt : statements_) {
      const int columns = sqlite3_column_count(stmt);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
          switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(stmt, c)); break;
            case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(stmt, c)); break;
            case SQLITE_TEXT:
              benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
              benchmark::DoNotOptimize(sqlite3_column_bytes(stmt, c));
              break;
            default: break;
          }
        }
      }
      sqlite3_reset(stmt);
    }
    return rows;
  }

  std::size_t statement_count() const { return statements_.size(); }

private:
  StatementFloor() = default;

  // Each statement as it was run, its values written in; statements run by SQLite itself for
  // another (a trigger's) come as comments and are left out.
  static int trace(unsigned, void* context, void* p, void* x) {
    auto* texts = static_cast<std::vector<std::string>*>(context);
    const char* unexpanded = static_cast<const char*>(x);
    if (unexpanded && unexpanded[0] == '-' && unexpanded[1] == '-') return 0;
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
    if (expanded) {
      texts->emplace_back(expanded);
      sqlite3_free(expanded);
    }
    return 0;
  }

  std::vector<sqlite3_stmt*> statements_;
};

// The body of a floor benchmark: the command's statements, captured once, then run as timed;
// reports how many statements and rows that was.
inline void run_statement_floor(benchmark::State& state, app::App& app, std::string_view name,
                                const nlohmann::json& args) {
  auto floor = StatementFloor::capture(app, name, args);
  if (!floor) return state.SkipWithError(floor.error().c_str());
  std::int64_t rows = floor->run(app);  // untimed: the timed runs find a warm page cache, as the command's do
  for (auto _ : state) rows = floor->run(app);
  state.counters["statements"] = static_cast<double>(floor->statement_count());
  state.counters["sql_rows"] = static_cast<double>(rows);
}

}  // namespace tally::bench
