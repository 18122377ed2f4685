// The process's one database connection behind a non-re-entrant lock. Every user — commands on
// the main thread, asynchronous tasks, the scheduler — reaches the connection only through
// Db::lock(). A holder never calls anything that takes the lock again.
#pragma once

#include <mutex>
#include <utility>

#include "tally/store/connection.hpp"

namespace tally::store {

class Db {
public:
  explicit Db(Connection conn) : conn_(std::move(conn)) {}
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // The connection, held until this value is destroyed (on every path out of its scope, so a
  // failing holder never leaves the lock taken).
  class Lock {
  public:
    Connection& operator*() const { return *conn_; }
    Connection* operator->() const { return conn_; }
    Connection& conn() const { return *conn_; }

  private:
    friend class Db;
    Lock(std::mutex& m, Connection& conn) : lock_(m), conn_(&conn) {}
    std::unique_lock<std::mutex> lock_;
    Connection* conn_;
  };

  Lock lock() { return Lock(mutex_, conn_); }

private:
  std::mutex mutex_;
  Connection conn_;
};

}  // namespace tally::store
