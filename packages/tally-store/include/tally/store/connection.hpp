// One SQLite connection with its cache of prepared statements, and the values bound to them.
// A Connection is not thread-safe: the process shares it through Db (db.hpp), under its lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tally/store/cursor.hpp"
#include "tally/store/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tally::store {

namespace detail {
struct ConnectionCore;  // the sqlite3 handle and its statement cache, at a fixed address
}

// A statement parameter: integers bind as INTEGER, texts as TEXT, none as NULL.
class Param {
public:
  using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;

  Param(std::nullptr_t) : value_(nullptr) {}
  Param(std::nullopt_t) : value_(nullptr) {}
  template <std::integral T>
  Param(T v) : value_(static_cast<std::int64_t>(v)) {}
  Param(std::string v) : value_(std::move(v)) {}
  Param(std::string_view v) : value_(std::string(v)) {}
  Param(const char* v) : value_(std::string(v)) {}
  template <class T>
  Param(const std::optional<T>& v) : value_(nullptr) {
    if (v) value_ = Param(*v).value_;
  }

  const Value& value() const { return value_; }

private:
  Value value_;
};

// A prepared statement borrowed from its connection's cache; it goes back (reset, bindings
// cleared) when this handle is destroyed, on failure paths as well.
class Statement {
public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Binds ?1, ?2, … in order. The count must match the statement's, or nothing is bound.
  [[nodiscard]] std::expected<void, DbError> bind(std::span<const Param> params);
  // true: a row is ready; false: the statement has finished.
  [[nodiscard]] std::expected<bool, DbError> step();

  // The row a step made ready; valid until the next step.
  Row row() const { return Row(stmt_); }
  sqlite3_stmt* handle() const { return stmt_; }

private:
  friend class Connection;
  Statement(detail::ConnectionCore* owner, std::string sql, sqlite3_stmt* stmt)
      : owner_(owner), sql_(std::move(sql)), stmt_(stmt) {}
  detail::ConnectionCore* owner_;
  std::string sql_;
  sqlite3_stmt* stmt_;
};

class Connection {
public:
  static constexpr std::size_t statement_cache_capacity = 16;
  static constexpr int busy_timeout_ms = 5000;

  enum class Mode {
    read_write,  // creates the file when it is missing
    read_only,   // a file that must exist; nothing is ever written to it or beside it
  };

  // Opens a database file without SQLite's own mutex, with extended result codes and a
  // 5,000 ms busy timeout. The name is always taken as a plain file name, never as a "file:"
  // URI, whatever the SQLite build's default.
  [[nodiscard]] static std::expected<Connection, DbError> open(const std::filesystem::path& file,
                                                 Mode mode = Mode::read_write);
  // The same settings on a private database in a temporary file that SQLite deletes when the
  // connection closes.
  [[nodiscard]] static std::expected<Connection, DbError> open_temporary();

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Runs a text of one or more statements without parameters.
  [[nodiscard]] std::expected<void, DbError> execute_batch(const std::string& sql);
  // Puts the file in WAL journal mode, waiting up to the busy timeout while another connection
  // switches the same new file at the same moment.
  [[nodiscard]] std::expected<void, DbError> use_wal();
  // The program's settings of its connection to the books: foreign keys enforced, NORMAL
  // synchronisation (safe under WAL) and 128 MiB of page cache. The file is unchanged.
  [[nodiscard]] std::expected<void, DbError> use_app_settings();
  // A statement from the cache, prepared when it is not there.
  [[nodiscard]] std::expected<Statement, DbError> prepare(std::string_view sql);

  // From now on every statement that would change the database fails with `sentence` (as a
  // message error) instead of writing; reads go on. For a file found damaged: writing more into it
  // only spreads the damage. Fails only when SQLite refuses the setting.
  [[nodiscard]] std::expected<void, DbError> refuse_writes(std::string sentence);
  // Lifts refuse_writes (after the file's content has been replaced by a sound copy).
  [[nodiscard]] std::expected<void, DbError> allow_writes();
  // The sentence while writes are refused; none otherwise.
  std::optional<std::string> write_refusal() const;

  // A scalar SQL function of this connection, for a statement that must apply a rule of a
  // higher layer to its rows before they are counted or cut at a limit. Defined on the first
  // call; later calls with the same name do nothing (redefining would expire every cached
  // statement). Deterministic, and usable only in the program's own statements, never from the
  // schema (a view, trigger or index of a foreign file cannot call it).
  // The function sets its result or error through the call (FunctionCall).
  using ScalarFunction = void (*)(FunctionCall&);
  [[nodiscard]] std::expected<void, DbError> define_function(std::string_view name, int arg_count, ScalarFunction fn);

  // Equal values mean that the main database's content has not changed in between; any change
  // gives another value: a commit of this connection (PRAGMA data_version leaves those out), a
  // copy into it (copy_database), or a commit of another connection, another process's too.
  struct ContentVersion {
    std::int64_t others = 0;   // PRAGMA data_version
    std::uint32_t pager = 0;   // SQLite's data version of the file, which counts this connection's commits as well
    bool operator==(const ContentVersion&) const = default;
  };
  [[nodiscard]] std::expected<ContentVersion, DbError> content_version();

  // Calls `listener` whenever this connection commits a write, on the committing thread while the
  // commit is under way: it must not use the connection, and the change is readable by others only
  // once the committing statement returns. For a cache that wants to know soon that its content
  // is out of date; an empty listener removes it.
  void on_commit(std::function<void()> listener);
  // From now on a statement of this connection fails with "interrupted" once `stop` answers true;
  // it is asked every few thousand steps, on the thread running the statement. For work in the
  // background that must not hold up a shutdown; an empty `stop` removes it.
  void interrupt_when(std::function<bool()> stop);

  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  // The connection's latest SQLite failure as a DbError.
  DbError last_error() const;
  sqlite3* handle() const;

private:
  explicit Connection(std::unique_ptr<detail::ConnectionCore> core);
  [[nodiscard]] static std::expected<Connection, DbError> open_name(const std::string& name, Mode mode);
  std::unique_ptr<detail::ConnectionCore> core_;
};

}  // namespace tally::store
