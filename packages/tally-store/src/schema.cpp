// Schema version 1, the migration and the restore of a staged backup database.
#include "tally/store/schema.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <thread>

#include <sqlite3.h>

#include "tally/store/query.hpp"
#include "tally/store/row.hpp"
#include "tally/store/staged_database.hpp"

namespace tally::store {

namespace {

// Version 1: seventeen tables and six indexes, in this order. Released; never edit.
constexpr std::string_view schema_v1 = R"SQL(
CREATE TABLE app_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE businesses (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  legal_name TEXT,
  email TEXT,
  phone TEXT,
  website TEXT,
  address_line1 TEXT,
  address_line2 TEXT,
  city TEXT,
  region TEXT,
  postal_code TEXT,
  country TEXT,
  tax_id_label TEXT,
  tax_id TEXT,
  extra_ids TEXT NOT NULL DEFAULT '[]',
  currency TEXT NOT NULL DEFAULT 'USD',
  locale TEXT NOT NULL DEFAULT 'en-US',
  date_format TEXT NOT NULL DEFAULT 'MMM D, YYYY',
  payment_terms_days INTEGER NOT NULL DEFAULT 30,
  quote_validity_days INTEGER NOT NULL DEFAULT 30,
  price_mode TEXT NOT NULL DEFAULT 'exclusive',
  tax_rounding TEXT NOT NULL DEFAULT 'per_line',
  logo_path TEXT,
  payment_details TEXT,
  default_notes TEXT,
  default_terms TEXT,
  default_footer TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  archived_at TEXT
);
CREATE TABLE settings (
  business_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (business_id, key)
);
CREATE TABLE tax_rates (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  rate TEXT NOT NULL,
  compound INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  sort INTEGER NOT NULL DEFAULT 0,
  archived_at TEXT
);
CREATE TABLE customers (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  company TEXT,
  email TEXT,
  cc_emails TEXT,
  phone TEXT,
  website TEXT,
  tax_id TEXT,
  billing_line1 TEXT,
  billing_line2 TEXT,
  billing_city TEXT,
  billing_region TEXT,
  billing_postal_code TEXT,
  billing_country TEXT,
  shipping_line1 TEXT,
  shipping_line2 TEXT,
  shipping_city TEXT,
  shipping_region TEXT,
  shipping_postal_code TEXT,
  shipping_country TEXT,
  currency TEXT NOT NULL DEFAULT 'USD',
  language TEXT NOT NULL DEFAULT 'en',
  payment_terms_days INTEGER,
  tax_exempt INTEGER NOT NULL DEFAULT 0,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  archived_at TEXT
);
CREATE INDEX idx_customers_business ON customers(business_id, archived_at);
CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT,
  sku TEXT,
  unit TEXT,
  unit_price TEXT NOT NULL DEFAULT '0',
  tax_ids TEXT NOT NULL DEFAULT '[]',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  archived_at TEXT
);
CREATE TABLE number_sequences (
  business_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  next_value INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (business_id, kind)
);
CREATE TABLE documents (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('invoice', 'quote', 'credit_note')),
  number TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  issue_date TEXT NOT NULL,
  due_date TEXT,
  valid_until TEXT,
  reference TEXT,
  currency TEXT NOT NULL,
  price_mode TEXT NOT NULL DEFAULT 'exclusive',
  tax_rounding TEXT NOT NULL DEFAULT 'per_line',
  tax_exempt INTEGER NOT NULL DEFAULT 0,
  reverse_charge INTEGER NOT NULL DEFAULT 0,
  discount_kind TEXT,
  discount_value TEXT,
  notes TEXT,
  terms TEXT,
  footer TEXT,
  theme TEXT,
  language TEXT NOT NULL DEFAULT 'en',
  taxes_json TEXT NOT NULL DEFAULT '[]',
  breakdown_json TEXT NOT NULL DEFAULT '[]',
  subtotal INTEGER NOT NULL DEFAULT 0,
  discount_total INTEGER NOT NULL DEFAULT 0,
  tax_total INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  paid_total INTEGER NOT NULL DEFAULT 0,
  credited_total INTEGER NOT NULL DEFAULT 0,
  converted_from_id INTEGER,
  converted_to_id INTEGER,
  credit_for_id INTEGER,
  recurring_profile_id INTEGER,
  sent_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (business_id, kind, number)
);
CREATE INDEX idx_documents_customer ON documents(customer_id);
CREATE INDEX idx_documents_business_kind ON documents(business_id, kind, issue_date);
CREATE TABLE document_lines (
  id INTEGER PRIMARY KEY,
  document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  item_id INTEGER,
  name TEXT NOT NULL DEFAULT '',
  description TEXT,
  quantity TEXT NOT NULL DEFAULT '1',
  unit TEXT,
  unit_price TEXT NOT NULL DEFAULT '0',
  discount_kind TEXT,
  discount_value TEXT,
  tax_ids TEXT NOT NULL DEFAULT '[]',
  amount INTEGER NOT NULL DEFAULT 0,
  tax_total INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_lines_document ON document_lines(document_id);
CREATE TABLE payments (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  amount INTEGER NOT NULL,
  method TEXT,
  reference TEXT,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_payments_document ON payments(document_id);
CREATE TABLE credit_applications (
  id INTEGER PRIMARY KEY,
  credit_note_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  invoice_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
  amount INTEGER NOT NULL,
  date TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE recurring_profiles (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  customer_id INTEGER NOT NULL REFERENCES customers(id),
  name TEXT NOT NULL,
  frequency TEXT NOT NULL,
  interval INTEGER NOT NULL DEFAULT 1,
  start_date TEXT NOT NULL,
  end_date TEXT,
  max_count INTEGER,
  next_index INTEGER NOT NULL DEFAULT 0,
  due_days INTEGER NOT NULL DEFAULT 30,
  auto_send INTEGER NOT NULL DEFAULT 0,
  mark_sent INTEGER NOT NULL DEFAULT 1,
  active INTEGER NOT NULL DEFAULT 1,
  template TEXT NOT NULL,
  last_run_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE recurring_runs (
  id INTEGER PRIMARY KEY,
  profile_id INTEGER NOT NULL REFERENCES recurring_profiles(id) ON DELETE CASCADE,
  occurrence_index INTEGER NOT NULL,
  occurrence_date TEXT NOT NULL,
  document_id INTEGER,
  emailed INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE (profile_id, occurrence_date)
);
CREATE TABLE expense_categories (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  name TEXT NOT NULL
);
CREATE TABLE expenses (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL REFERENCES businesses(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  category_id INTEGER REFERENCES expense_categories(id) ON DELETE SET NULL,
  vendor TEXT,
  description TEXT,
  amount INTEGER NOT NULL,
  tax_amount INTEGER NOT NULL DEFAULT 0,
  currency TEXT NOT NULL,
  payment_method TEXT,
  reference TEXT,
  customer_id INTEGER REFERENCES customers(id) ON DELETE SET NULL,
  receipt_path TEXT,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE email_log (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL,
  document_id INTEGER,
  customer_id INTEGER,
  kind TEXT NOT NULL,
  to_addr TEXT NOT NULL,
  subject TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT,
  sent_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE activity_log (
  id INTEGER PRIMARY KEY,
  business_id INTEGER NOT NULL,
  entity TEXT NOT NULL,
  entity_id INTEGER,
  action TEXT NOT NULL,
  detail TEXT,
  at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX idx_activity_entity ON activity_log(entity, entity_id);
)SQL";

constexpr std::array<Migration, 1> migration_list{{{1, schema_v1}}};

[[nodiscard]] std::expected<std::int64_t, DbError> stored_version(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(DbError::database("PRAGMA user_version returned no row"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt->handle(), 0));
}

// The first column of the first row of a statement without parameters, as text.
[[nodiscard]] std::expected<std::string, DbError> first_text(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::string();
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0));
  return std::string(text ? text : "");
}

}  // namespace

std::span<const Migration> migrations() { return migration_list; }

// 256 pages at a time, yielding while the source is busy.
[[nodiscard]] std::expected<void, DbError> copy_database(Connection& from, Connection& into) {
  sqlite3_backup* backup = sqlite3_backup_init(into.handle(), "main", from.handle(), "main");
  if (backup == nullptr) return std::unexpected(into.last_error());
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, 256);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      std::this_thread::yield();
      continue;
    }
    break;
  }
  sqlite3_backup_finish(backup);
  // finish leaves the failed step's code and message on the destination connection.
  if (rc != SQLITE_DONE) return std::unexpected(into.last_error());
  return {};
}

[[nodiscard]] std::expected<void, DbError> vacuum_into(Connection& from, const std::filesystem::path& file) {
  auto stmt = from.prepare("VACUUM INTO ?1");
  if (!stmt) return std::unexpected(stmt.error());
  const Param params[] = {to_valid_utf8(file.string())};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  if (auto ran = stmt->step(); !ran) return std::unexpected(ran.error());
  return {};
}

[[nodiscard]] std::expected<void, DbError> migrate(Connection& conn) {
  auto version = stored_version(conn);
  if (!version) return std::unexpected(version.error());
  for (const Migration& m : migration_list) {
    if (m.version <= *version) continue;
    // Two launches on one new data folder both get here. The write lock comes first and the
    // version is read again under it, so the second waits for the first and then finds the
    // schema made instead of failing on "table already exists".
    if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) return begun;
    version = stored_version(conn);
    if (!version) {
      (void)conn.execute_batch("ROLLBACK");
      return std::unexpected(version.error());
    }
    std::string batch;
    if (m.version > *version) {
      batch.append(m.sql);
      batch += "\nPRAGMA user_version = " + std::to_string(m.version) + ";";
    }
    batch += " COMMIT;";
    if (auto ran = conn.execute_batch(batch); !ran) {
      if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
      return ran;
    }
  }
  return {};
}

namespace {

// Indexes that only serve reads, beyond the schema's six: each removes a walk over every document
// or line of a business that a statement's plan otherwise makes. They belong to no schema
// version: a file with or without them holds the same data, opens and restores alike, and an
// older program reads it unchanged.
constexpr std::string_view read_indexes = R"SQL(
-- aging: the open balances of finalised invoices, read without the documents' rows (at most a
-- few percent of a business's invoices are open). The condition is the report's own text, which
-- lets SQLite use the partial index for it.
CREATE INDEX IF NOT EXISTS idx_documents_open_invoices ON documents(business_id, kind, status, customer_id, currency,
  due_date, total, paid_total, credited_total)
  WHERE kind='invoice' AND status NOT IN ('draft','void') AND total-paid_total-credited_total > 0;
-- the dashboard's figures over every document of the business, and the sales reports' documents
-- of a period: every column those statements read, so that no document row is read.
CREATE INDEX IF NOT EXISTS idx_documents_figures ON documents(business_id, kind, issue_date, status, currency,
  customer_id, total, tax_total, paid_total, credited_total, due_date, valid_until);
)SQL";
// No index is made for the lines of sales by item: a covering one saved a fifth of that report's
// time at a hundred thousand invoices, for a fifth more file (every line once more) and every
// backup with it; the lines are reached through idx_lines_document, each line's row next to the
// one before.

}  // namespace

[[nodiscard]] std::expected<void, DbError> create_read_indexes(Connection& conn) {
  auto version = stored_version(conn);
  if (!version) return std::unexpected(version.error());
  // A newer program's file may have other columns; an older one is migrated first.
  if (*version != migration_list.back().version) return {};
  if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) return begun;
  if (auto made = conn.execute_batch(std::string(read_indexes) + " COMMIT;"); !made) {
    if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
    return made;
  }
  return {};
}

[[nodiscard]] std::expected<void, DbError> restore_database_from_file(Db& live,
                                                        const std::filesystem::path& staged) {
  {
    auto check = Connection::open(staged);
    if (!check) return std::unexpected(check.error());
    // A file too damaged for the check to finish, or no database at all, is refused in the
    // restore's words like one the check reports on.
    auto integrity = first_text(*check, "PRAGMA integrity_check");
    if (!integrity) return std::unexpected(staged_file_error(*check, std::move(integrity.error())));
    if (*integrity != "ok") {
      return std::unexpected(DbError::message("Backup file failed integrity check"));
    }
    auto tables = query_json_rows_no_params(
        *check, "SELECT count(*) AS n FROM sqlite_master WHERE name='businesses'");
    if (!tables) return std::unexpected(staged_file_error(*check, std::move(tables.error())));
    if ((*tables)[0]["n"].get<std::int64_t>() == 0) {
      return std::unexpected(DbError::message("This file is not a Tallyvane backup"));
    }
  }

  auto conn = live.lock();
  auto source = Connection::open(staged);
  if (!source) return std::unexpected(source.error());
  // A file in WAL mode keeps its page size, so the copy cannot write pages of another size into
  // it (SQLite answers "attempt to write a readonly database"). The program's archives hold a
  // snapshot of its own file, written by VACUUM INTO (a damaged file's copied page for page), and
  // both keep the file's page size: a file of another page size was not made by it.
  auto source_page = first_text(*source, "PRAGMA page_size");
  if (!source_page) return std::unexpected(source_page.error());
  auto live_page = first_text(*conn, "PRAGMA page_size");
  if (!live_page) return std::unexpected(live_page.error());
  if (*source_page != *live_page) return std::unexpected(DbError::message("This file is not a Tallyvane backup"));
  // The live content is kept aside until the copy has been migrated: a file the migration
  // refuses must not stay live in its place. A failed copy needs no such help, as the copy
  // rolls itself back.
  auto previous = Connection::open_temporary();
  if (!previous) return std::unexpected(previous.error());
  if (auto kept = copy_database(*conn, *previous); !kept) return kept;
  // A file found damaged refuses writes; the checked copy replaces all of it, so they may resume.
  const auto refusal = conn->write_refusal();
  if (refusal) {
    if (auto allowed = conn->allow_writes(); !allowed) return allowed;
  }
  if (auto copied = copy_database(*source, *conn); !copied) {
    if (refusal) (void)conn->refuse_writes(*refusal);
    return copied;
  }
  auto migrated = migrate(*conn);
  if (!migrated) {
    if (auto put_back = copy_database(*previous, *conn); !put_back) return put_back;
    if (refusal) (void)conn->refuse_writes(*refusal);
    return migrated;
  }
  // Only reads are slower without them: a failure is no reason to undo the restore.
  if (auto indexed = create_read_indexes(*conn); !indexed)
    std::fprintf(stderr, "read indexes not created: %s\n", indexed.error().text().c_str());
  return migrated;
}

}  // namespace tally::store
