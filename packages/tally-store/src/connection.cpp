// The SQLite connection wrapper and its cache of prepared statements.
#include "tally/store/connection.hpp"

#include <chrono>
#include <list>
#include <set>
#include <thread>
#include <utility>

#include <sqlite3.h>

namespace tally::store {

namespace detail {

struct ConnectionCore {
  sqlite3* db = nullptr;
  // Set while writes are refused (refuse_writes); the sentence every refused write fails with.
  std::string write_refusal;
  // Most recently returned first; the last one is finalized when the cache is over capacity.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache;
  std::set<std::string, std::less<>> functions;  // defined through define_function
  std::function<void()> commit_listener;          // on_commit
  std::function<bool()> stop;                     // interrupt_when

  ~ConnectionCore() {
    for (auto& [sql, stmt] : cache) sqlite3_finalize(stmt);
    if (db) sqlite3_close_v2(db);
  }

  void give_back(std::string sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto& entry : cache) {
      // The same text was borrowed twice at once; keep one copy.
      if (entry.first == sql) {
        sqlite3_finalize(stmt);
        return;
      }
    }
    cache.emplace_front(std::move(sql), stmt);
    while (cache.size() > Connection::statement_cache_capacity) {
      sqlite3_finalize(cache.back().second);
      cache.pop_back();
    }
  }
};

}  // namespace detail

namespace {

// Every application function enters here; its own pointer is the function's user data.
void call_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  FunctionCall call(context, argc, argv);
  reinterpret_cast<Connection::ScalarFunction>(sqlite3_user_data(context))(call);
}

DbError error_of(sqlite3* db) {
  return DbError::database(db ? sqlite3_errmsg(db) : "out of memory");
}

// While writes are refused, SQLite's "attempt to write a readonly database" becomes the
// connection's own sentence, which tells the user what happened and what to do.
DbError error_of(const detail::ConnectionCore& core, std::string sqlite_text) {
  if (!core.write_refusal.empty() && (sqlite3_extended_errcode(core.db) & 0xff) == SQLITE_READONLY)
    return DbError::message(core.write_refusal);
  return DbError::database(std::move(sqlite_text));
}

DbError error_of(const detail::ConnectionCore& core) { return error_of(core, sqlite3_errmsg(core.db)); }

bool only_blanks(const char* p) {
  for (; *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != ';') return false;
  }
  return true;
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      sql_(std::move(other.sql_)),
      stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  if (owner_ && stmt_) owner_->give_back(std::move(sql_), stmt_);
}

[[nodiscard]] std::expected<void, DbError> Statement::bind(std::span<const Param> params) {
  const int expected_count = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<std::size_t>(expected_count) != params.size()) {
    return std::unexpected(DbError::database(
        "wrong number of parameters: the statement takes " + std::to_string(expected_count) +
        ", " + std::to_string(params.size()) + " given"));
  }
  int index = 1;
  for (const Param& param : params) {
    int rc = SQLITE_OK;
    if (const auto* i = std::get_if<std::int64_t>(&param.value())) {
      rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* s = std::get_if<std::string>(&param.value())) {
      rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt_, index);
    }
    if (rc != SQLITE_OK) return std::unexpected(error_of(sqlite3_db_handle(stmt_)));
    ++index;
  }
  return {};
}

[[nodiscard]] std::expected<bool, DbError> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(*owner_));
}

[[nodiscard]] std::expected<Connection, DbError> Connection::open(const std::filesystem::path& file, Mode mode) {
  // Builds of SQLite may treat a name starting with "file:" as a URI even without
  // SQLITE_OPEN_URI (Debian's is compiled with SQLITE_USE_URI). A relative name is given a "./"
  // so that no folder name can turn into URI parameters that change what the open does.
  std::string name = file.string();
  if (file.is_relative()) name = "./" + name;
  return open_name(name, mode);
}

// SQLite's own name for a private temporary database is the empty name.
[[nodiscard]] std::expected<Connection, DbError> Connection::open_temporary() { return open_name("", Mode::read_write); }

[[nodiscard]] std::expected<Connection, DbError> Connection::open_name(const std::string& name, Mode mode) {
  sqlite3* db = nullptr;
  const int flags = (mode == Mode::read_only ? SQLITE_OPEN_READONLY
                                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  auto core = std::make_unique<detail::ConnectionCore>();
  core->db = db;  // closed by the core on every path
  if (rc != SQLITE_OK) return std::unexpected(error_of(db));
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_busy_timeout(db, busy_timeout_ms) != SQLITE_OK) {
    return std::unexpected(error_of(db));
  }
  return Connection(std::move(core));
}

Connection::Connection(std::unique_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

[[nodiscard]] std::expected<void, DbError> Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(core_->db, sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string text = message ? message : sqlite3_errmsg(core_->db);
  sqlite3_free(message);
  return std::unexpected(error_of(*core_, std::move(text)));
}

[[nodiscard]] std::expected<void, DbError> Connection::use_wal() {
  // The switch takes the file's exclusive lock from a read lock. When two connections switch at
  // the same moment, SQLite answers "busy" at once instead of calling the busy handler (each
  // would wait for the other), so the switch is tried again until the busy timeout has passed.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  for (;;) {
    auto set = execute_batch("PRAGMA journal_mode = WAL");
    if (set || (sqlite3_errcode(core_->db) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) return set;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

[[nodiscard]] std::expected<void, DbError> Connection::use_app_settings() {
  // 128 MiB of page cache instead of SQLite's 2 MiB: a document's read model sums all of its
  // customer's invoices, which lie all over the file, and the lists walk thousands of rows. It
  // is taken only as pages are read. The busy timeout is set by open, for every connection.
  return execute_batch("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -131072;");
}

[[nodiscard]] std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  for (auto it = core_->cache.begin(); it != core_->cache.end(); ++it) {
    if (it->first == sql) {
      Statement stmt(core_.get(), std::move(it->first), it->second);
      core_->cache.erase(it);
      return stmt;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(core_->db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error_of(core_->db));
  if (stmt == nullptr) return std::unexpected(DbError::database("the SQL text holds no statement"));
  const std::string_view rest(tail, sql.data() + sql.size() - tail);
  if (!only_blanks(std::string(rest).c_str())) {
    sqlite3_finalize(stmt);
    return std::unexpected(DbError::database("the SQL text holds more than one statement"));
  }
  return Statement(core_.get(), std::string(sql), stmt);
}

[[nodiscard]] std::expected<void, DbError> Connection::define_function(std::string_view name, int arg_count, ScalarFunction fn) {
  if (core_->functions.contains(name)) return {};
  const std::string text(name);
  if (sqlite3_create_function_v2(core_->db, text.c_str(), arg_count,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, reinterpret_cast<void*>(fn),
                                 call_function, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(error_of(core_->db));
  core_->functions.insert(text);
  return {};
}

[[nodiscard]] std::expected<Connection::ContentVersion, DbError> Connection::content_version() {
  // The pragma comes first: it opens a read transaction, in which the pager notices another
  // connection's commit and counts it in its own version as well.
  ContentVersion out;
  {
    auto stmt = prepare("PRAGMA data_version");
    if (!stmt) return std::unexpected(stmt.error());
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (*has_row) out.others = sqlite3_column_int64(stmt->handle(), 0);
  }
  unsigned int pager = 0;
  if (sqlite3_file_control(core_->db, "main", SQLITE_FCNTL_DATA_VERSION, &pager) != SQLITE_OK)
    return std::unexpected(error_of(core_->db));
  out.pager = pager;
  return out;
}

void Connection::on_commit(std::function<void()> listener) {
  core_->commit_listener = std::move(listener);
  if (!core_->commit_listener) {
    sqlite3_commit_hook(core_->db, nullptr, nullptr);
    return;
  }
  // SQLite calls the hook only for a transaction that wrote; 0 lets the commit go on.
  sqlite3_commit_hook(
      core_->db,
      [](void* core) {
        static_cast<detail::ConnectionCore*>(core)->commit_listener();
        return 0;
      },
      core_.get());
}

void Connection::interrupt_when(std::function<bool()> stop) {
  core_->stop = std::move(stop);
  if (!core_->stop) {
    sqlite3_progress_handler(core_->db, 0, nullptr, nullptr);
    return;
  }
  // Some ten thousand virtual machine steps are well under a millisecond.
  sqlite3_progress_handler(
      core_->db, 10000, [](void* core) { return static_cast<detail::ConnectionCore*>(core)->stop() ? 1 : 0; }, core_.get());
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(core_->db) == 0; }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(core_->db); }
std::int64_t Connection::changes() const { return sqlite3_changes64(core_->db); }
DbError Connection::last_error() const { return error_of(*core_); }

[[nodiscard]] std::expected<void, DbError> Connection::refuse_writes(std::string sentence) {
  if (auto set = execute_batch("PRAGMA query_only = 1"); !set) return set;
  core_->write_refusal = std::move(sentence);
  return {};
}

[[nodiscard]] std::expected<void, DbError> Connection::allow_writes() {
  if (auto set = execute_batch("PRAGMA query_only = 0"); !set) return set;
  core_->write_refusal.clear();
  return {};
}

std::optional<std::string> Connection::write_refusal() const {
  if (core_->write_refusal.empty()) return std::nullopt;
  return core_->write_refusal;
}
sqlite3* Connection::handle() const { return core_->db; }

}  // namespace tally::store
