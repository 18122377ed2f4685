// Reading a customer statement's movements.
#include "tally/books/statement_movements.hpp"

#include <array>

#include "tally/books/document_input.hpp"
#include "tally/core/date.hpp"
#include "tally/store/cursor.hpp"

namespace tally::books {
namespace {

using store::DbError;

// Documents that count toward what a customer owes; the reports use the same condition.
constexpr std::string_view documents_sql =
    "SELECT kind, number, issue_date, total, due_date FROM documents d WHERE business_id=?1 AND customer_id=?2 "
    "AND currency=?3 AND kind IN ('invoice','credit_note') AND d.status NOT IN ('draft','void')";
// The invoice's status is not tested: money received on an invoice later voided was still received.
constexpr std::string_view payments_sql =
    "SELECT p.date, p.amount, p.method, p.reference, d.number FROM payments p JOIN documents d ON d.id=p.document_id\n"
    "         WHERE p.business_id=?1 AND d.customer_id=?2 AND d.currency=?3";

// A column as text by SQLite's conversion ("" for NULL).
std::string column_text(const store::Row& row, int col) { return std::string(row.as_text(col)); }

// Runs `sql` with the three statement parameters and hands each row to `row`.
template <class RowFn>
[[nodiscard]] std::expected<void, DbError> each_row(store::Connection& conn, std::string_view sql, std::int64_t business_id,
                                                    std::int64_t customer_id, const std::string& currency, RowFn&& row) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  const std::array<store::Param, 3> params{business_id, customer_id, currency};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  while (true) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    row(stmt->row());
  }
}

}  // namespace

[[nodiscard]] std::expected<std::vector<core::StatementEntry>, DbError> load_statement_movements(
    store::Db& db, std::int64_t business_id, std::int64_t customer_id, const std::string& currency) {
  std::vector<core::StatementEntry> entries;
  auto conn = db.lock();
  auto documents = each_row(*conn, documents_sql, business_id, customer_id, currency, [&](const store::Row& s) {
    const auto date = core::CivilDate::parse(column_text(s, 2));
    if (!date) return;
    // The query reads invoices and credit notes only.
    const bool invoice = records::enum_from_text<DocumentKind>(s.as_text(0)) == DocumentKind::invoice;
    const std::int64_t total = s.int64(3);
    entries.push_back({.date = *date,
                       .kind = invoice ? core::StatementKind::invoice : core::StatementKind::credit_note,
                       .reference = column_text(s, 1),
                       .description = invoice ? column_text(s, 4) : std::string(),
                       .debit = invoice ? total : 0,
                       .credit = invoice ? 0 : total});
  });
  if (!documents) return std::unexpected(documents.error());
  auto payments = each_row(*conn, payments_sql, business_id, customer_id, currency, [&](const store::Row& s) {
    const auto date = core::CivilDate::parse(column_text(s, 0));
    if (!date) return;
    entries.push_back({.date = *date,
                       .kind = core::StatementKind::payment,
                       .reference = column_text(s, 3),
                       .description = column_text(s, 4) + "|" + column_text(s, 2),
                       .debit = 0,
                       .credit = s.int64(1)});
  });
  if (!payments) return std::unexpected(payments.error());
  return entries;
}

}  // namespace tally::books
