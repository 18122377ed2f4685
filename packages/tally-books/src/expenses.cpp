// Expenses and expense categories.
#include "tally/books/expenses.hpp"

#include <system_error>

#include "tally/books/receipts.hpp"
#include "tally/books/stored_files.hpp"
#include "tally/core/case_map.hpp"
#include "tally/core/date.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

using namespace tally::store;

namespace {

// An id the input names must not belong to another business: its name would otherwise show in
// this business's lists and reports. An id that names no row at all is left to the foreign key.
[[nodiscard]] std::expected<void, DbError> check_same_business(Connection& conn, std::string_view table,
                                                 std::optional<std::int64_t> id, std::int64_t business_id) {
  // Category and customer are both optional on an expense, so no id passes the check.
  if (!id) return {};
  // SQL can't bind a table name as a parameter, so it is joined into the text. Pass only literals
  // from the code here, as store_expense does, never input.
  const std::string sql = "SELECT business_id FROM " + std::string(table) + " WHERE id=?1";
  auto row = sql::first_row(conn, sql, {*id});
  if (!row) return std::unexpected(row.error());
  // The outer result is the query's success, the inner one whether a row exists. A row of another
  // business gives the same "not found" as an update that matches nothing, so the caller doesn't
  // learn that the id exists elsewhere.
  if (*row && sql::as_i64((**row)["business_id"]) != business_id) return std::unexpected(DbError::not_found());
  return {};
}

}  // namespace

// A filter left empty is bound as null and its "IS NULL" test then lets every row through. Both
// dates are inclusive and compared as text, which works because store_expense accepts only dates
// that parse.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_expenses(Db& db, std::int64_t business_id,
                                                      const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to,
                                                      std::optional<std::int64_t> category_id,
                                                      const std::optional<std::string>& search) {
  // " taxi " becomes "%taxi%", while no search gives "%%", which matches any text. IFNULL in the
  // query matters for that second case: null LIKE '%%' is not true, so an expense without vendor,
  // description and reference would otherwise vanish from the unfiltered list.
  std::string pattern = "%";
  if (search) pattern.append(core::trim(*search));
  pattern.append("%");
  auto conn = db.lock();
  // The joins match rows of the same business only, so a stray id never shows a name that
  // belongs to someone else.
  return query_json_rows(*conn,
                         "SELECT e.*, c.name AS category_name, cu.name AS customer_name FROM expenses e "
                         "LEFT JOIN expense_categories c ON c.id=e.category_id AND c.business_id=e.business_id "
                         "LEFT JOIN customers cu ON cu.id=e.customer_id AND cu.business_id=e.business_id "
                         "WHERE e.business_id=?1 AND (?2 IS NULL OR e.date>=?2) AND (?3 IS NULL OR e.date<=?3) "
                         "AND (?4 IS NULL OR e.category_id=?4) "
                         "AND (IFNULL(e.vendor,'') LIKE ?5 OR IFNULL(e.description,'') LIKE ?5 "
                         "OR IFNULL(e.reference,'') LIKE ?5) "
                         "ORDER BY e.date DESC, e.id DESC",
                         {business_id, from, to, category_id, pattern});
}

// Updates the expense when an id is given, otherwise inserts a new one, and returns the row's id
// either way. Input is validated before the lock is taken, and nothing is written until all checks
// have passed.
[[nodiscard]] std::expected<std::int64_t, DbError> store_expense(Db& db, std::int64_t business_id, std::optional<std::int64_t> id,
                                                   const ExpenseInput& input) {
  if (input.amount < 1) return std::unexpected(DbError::message("Amount must be greater than zero"));
  // The tax is part of the amount, not added to it: with an amount of 1190, a tax of 190 or even
  // 1190 passes, and 1191 is refused.
  if (input.tax_amount < 0 || input.tax_amount > input.amount)
    return std::unexpected(DbError::message("Tax must be between zero and the total amount"));
  // Stored as sent, so it must already be the text form every period filter compares.
  if (!core::CivilDate::parse(input.date)) return std::unexpected(DbError::message("Invalid date"));

  // Stored in upper case, so "eur" and "EUR" end up as the same currency.
  const std::string currency = core::to_upper_full(input.currency);
  auto conn = db.lock();
  // Both ownership checks run under the same lock as the write that follows them.
  if (auto same = check_same_business(*conn, "expense_categories", input.category_id, business_id); !same)
    return std::unexpected(same.error());
  if (auto same = check_same_business(*conn, "customers", input.customer_id, business_id); !same)
    return std::unexpected(same.error());

  if (id) {
    auto changed = execute(*conn,
                           "UPDATE expenses SET date=?3, category_id=?4, vendor=?5, description=?6, amount=?7, "
                           "tax_amount=?8, currency=?9, payment_method=?10, reference=?11, customer_id=?12, "
                           "receipt_path=?13, notes=?14 WHERE id=?1 AND business_id=?2",
                           {*id, business_id, input.date, input.category_id, core::trim_to_optional(input.vendor),
                            core::trim_to_optional(input.description), input.amount, input.tax_amount, currency,
                            core::trim_to_optional(input.payment_method), core::trim_to_optional(input.reference),
                            input.customer_id, core::trim_to_optional(input.receipt_path),
                            core::trim_to_optional(input.notes)});
    if (!changed) return std::unexpected(changed.error());
    // The WHERE clause names the business too, so an id that is missing or belongs to another
    // business changes zero rows and ends here.
    if (*changed == 0) return std::unexpected(DbError::not_found());
    return *id;
  }
  auto inserted = execute(*conn,
                          "INSERT INTO expenses (business_id, date, category_id, vendor, description, amount, "
                          "tax_amount, currency, payment_method, reference, customer_id, receipt_path, notes) "
                          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
                          {business_id, input.date, input.category_id, core::trim_to_optional(input.vendor),
                           core::trim_to_optional(input.description), input.amount, input.tax_amount, currency,
                           core::trim_to_optional(input.payment_method), core::trim_to_optional(input.reference),
                           input.customer_id, core::trim_to_optional(input.receipt_path),
                           core::trim_to_optional(input.notes)});
  if (!inserted) return std::unexpected(inserted.error());
  // The rowid belongs to the connection, so it has to be read before the lock is released; another
  // insert could replace it.
  return conn->last_insert_rowid();
}

// Removes the row first and its receipt file afterwards, and the file only when nothing else needs
// it. An id that matches no row still counts as success, and a file that can't be removed doesn't
// turn the result into an error.
[[nodiscard]] std::expected<void, DbError> delete_expense(Db& db, const std::filesystem::path& data_dir, std::int64_t business_id,
                                            std::int64_t id) {
  // Lives outside the locked block so that the file work happens after the connection is released.
  // A value still set after the block means the file may go.
  std::optional<std::string> receipt;
  {
    auto conn = db.lock();
    // A failed read only means no file is removed; the row still goes.
    if (auto row = sql::first_row(*conn, "SELECT receipt_path FROM expenses WHERE id=?1 AND business_id=?2",
                                  {id, business_id});
        row && *row)
      receipt = sql::as_text(**row, "receipt_path");
    // Must run before the search for other users of the receipt, which would otherwise find this
    // very expense and keep the file every time.
    if (auto deleted = execute(*conn, "DELETE FROM expenses WHERE id=?1 AND business_id=?2", {id, business_id});
        !deleted)
      return std::unexpected(deleted.error());
    // A path the page sent back may have been edited to another file: only a receipt stored for
    // this business, and one no remaining expense still shows, is the deleted expense's own.
    if (receipt && is_own_receipt_path(*receipt, business_id)) {
      // Looks across all businesses on purpose. If the query fails, the file is kept as if it were
      // still in use.
      auto others = sql::first_row(*conn, "SELECT 1 FROM expenses WHERE receipt_path=?1", {*receipt});
      if (!others || *others) receipt.reset();
    } else {
      receipt.reset();
    }
  }
  if (!receipt) return {};
  if (auto full = resolve_data_file(data_dir, *receipt)) {
    std::error_code ec;
    // symlink_status looks at the entry itself rather than its target, so a link or a directory is
    // left in place. The error_code overloads keep a missing file from throwing.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(*full, ec))) std::filesystem::remove(*full, ec);
  }
  return {};
}

[[nodiscard]] std::expected<nlohmann::json, DbError> query_expense_categories(Db& db, std::int64_t business_id) {
  auto conn = db.lock();
  return query_json_rows(*conn, "SELECT * FROM expense_categories WHERE business_id=?1 ORDER BY name COLLATE NOCASE",
                         {business_id});
}

[[nodiscard]] std::expected<std::int64_t, DbError> store_expense_category(Db& db, std::int64_t business_id,
                                                            std::optional<std::int64_t> id, std::string_view name) {
  // A view into the caller's text, not a copy; name has to stay alive until the statement has run.
  const std::string_view trimmed = core::trim(name);
  if (trimmed.empty()) return std::unexpected(DbError::message("Category name is required"));
  auto conn = db.lock();
  if (id) {
    auto changed = execute(*conn, "UPDATE expense_categories SET name=?3 WHERE id=?1 AND business_id=?2",
                           {*id, business_id, trimmed});
    if (!changed) return std::unexpected(changed.error());
    // Zero changed rows means the id is unknown or belongs to another business.
    if (*changed == 0) return std::unexpected(DbError::not_found());
    return *id;
  }
  auto inserted = execute(*conn, "INSERT INTO expense_categories (business_id, name) VALUES (?1,?2)",
                          {business_id, trimmed});
  if (!inserted) return std::unexpected(inserted.error());
  return conn->last_insert_rowid();
}

// Deleting a category that is already gone, or that belongs to another business, changes nothing
// and still returns success, unlike a rename in store_expense_category.
[[nodiscard]] std::expected<void, DbError> delete_expense_category(Db& db, std::int64_t business_id, std::int64_t id) {
  auto conn = db.lock();
  auto deleted = execute(*conn, "DELETE FROM expense_categories WHERE id=?1 AND business_id=?2", {id, business_id});
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

}  // namespace tally::books
