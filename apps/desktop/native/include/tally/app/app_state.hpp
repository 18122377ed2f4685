// AppState: the data folder and the process's one database connection, shared by every command,
// task and the scheduler.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "tally/app/restore_gate.hpp"
#include "tally/books/dashboard.hpp"
#include "tally/books/report_cache.hpp"
#include "tally/store/db.hpp"

namespace tally::app {

struct AppState {
  // Kept exactly as chosen at start (not made absolute); it never changes while the process runs.
  std::filesystem::path data_dir;
  // The connection behind its lock; never closed or replaced while the process runs (a restore
  // writes into it).
  std::shared_ptr<store::Db> db;
  // Closed while a restore replaces the database and the stored files.
  std::shared_ptr<RestoreGate> restore_gate = std::make_shared<RestoreGate>();
  // How long a restore waits for the work inside the gate to end before it asks the user to try
  // again (a test waits less).
  std::chrono::milliseconds restore_wait{std::chrono::seconds(15)};
  // Dashboards answered again while the database is unchanged.
  std::shared_ptr<books::DashboardCache> dashboard_cache = std::make_shared<books::DashboardCache>();
  // The sales and aging reports, likewise.
  std::shared_ptr<books::ReportCache> report_cache = std::make_shared<books::ReportCache>();

  std::filesystem::path files_dir() const { return data_dir / "files"; }
};

}  // namespace tally::app
