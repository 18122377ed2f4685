// Payments and credit applications.
#include "tally/books/payments.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "tally/books/document_sent.hpp"
#include "tally/books/document_status.hpp"
#include "tally/books/documents.hpp"
#include "tally/books/today.hpp"
#include "tally/core/date.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/row.hpp"
#include "tally/store/sql_values.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;

namespace {

// Needs no database, so the callers run it before they take the lock. The parsed date is only a
// test: the text itself is what gets stored.
[[nodiscard]] std::expected<void, DbError> check_payment_input(const PaymentInput& input) {
  if (input.amount < 1) return std::unexpected(DbError::message("Payment amount must be greater than zero"));
  if (!core::CivilDate::parse(input.date)) return std::unexpected(DbError::message("Invalid payment date"));
  return {};
}

// Finds the document through the payment's own row, so callers that change a payment never have to
// be told its invoice. The business is part of the condition: a payment of another business is
// reported as not found.
[[nodiscard]] std::expected<std::int64_t, DbError> payment_document(Connection& conn, std::int64_t business_id, std::int64_t id) {
  auto row = sql::first_row(conn, "SELECT document_id FROM payments WHERE id=?1 AND business_id=?2", {id, business_id});
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError::not_found());
  return sql::as_i64((**row)["document_id"]).value_or(0);
}

}  // namespace

// Returns what may still be paid: the total less credits less the payments already made. An edited
// payment is passed as excluded_payment_id so that its old amount does not count against its new
// one. With total 1000, credits 200 and payments of 300 and 100, the balance is 400, or 700 when
// the payment of 300 is excluded. Call it in the same transaction as the write that relies on the
// balance.
[[nodiscard]] std::expected<PaymentTarget, DbError> check_payment_target(Connection& conn, std::int64_t business_id,
                                                           std::int64_t document_id,
                                                           std::optional<std::int64_t> excluded_payment_id) {
  auto doc = sql::first_row(conn,
                            "SELECT kind, status, total, credited_total, number FROM documents WHERE id=?1 AND business_id=?2",
                            {document_id, business_id});
  if (!doc) return std::unexpected(doc.error());
  if (!*doc) return std::unexpected(sql::no_rows());
  if (kind_of(**doc) != DocumentKind::invoice)
    return std::unexpected(DbError::message("Payments can only be recorded against invoices"));
  if (status_of(**doc) == DocumentStatus::void_) return std::unexpected(DbError::message("This invoice is void"));
  // The -1 stands in for "exclude none": comparing an id with NULL gives NULL in SQL, which would
  // drop every row and make the paid sum 0.
  auto paid = sql::one_i64(conn,
                           "SELECT COALESCE(SUM(amount), 0) FROM payments WHERE document_id=?1 AND id != IFNULL(?2, -1)",
                           {document_id, excluded_payment_id});
  if (!paid) return std::unexpected(paid.error());
  const std::int64_t total = sql::as_i64((**doc)["total"]).value_or(0);
  const std::int64_t credited = sql::as_i64((**doc)["credited_total"]).value_or(0);
  std::int64_t balance = 0;
  // The builtins store the wrapped result on overflow, so the balance has to be replaced.
  // INT64_MIN is below any amount that passes the input check, which is at least 1.
  if (__builtin_sub_overflow(total, credited, &balance) || __builtin_sub_overflow(balance, *paid, &balance))
    balance = INT64_MIN;  // a corrupt row never lets a payment through
  return PaymentTarget{balance, sql::as_text(**doc, "number").value_or("")};
}

// The balance is read and the payment inserted under one lock and in one transaction, so no other
// user of this Db can add a payment between the check and the insert.
[[nodiscard]] std::expected<std::int64_t, DbError> add_payment(Db& db, std::int64_t business_id, std::int64_t document_id,
                                                 const PaymentInput& input) {
  if (auto checked = check_payment_input(input); !checked) return std::unexpected(checked.error());
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    auto target = check_payment_target(*conn, business_id, document_id, std::nullopt);
    if (!target) return std::unexpected(target.error());
    // An amount equal to the balance is accepted and pays the invoice in full. With a balance of
    // zero or less, every payment is refused here.
    if (input.amount > target->balance)
      return std::unexpected(DbError::message("Payment is more than the balance due"));
    auto inserted = execute(*conn,
                            "INSERT INTO payments (business_id, document_id, date, amount, method, reference, notes) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                            {business_id, document_id, input.date, input.amount, core::trim_to_optional(input.method),
                             core::trim_to_optional(input.reference), core::trim_to_optional(input.notes)});
    if (!inserted) return std::unexpected(inserted.error());
    // Read straight after the insert: any later insert on this connection, such as one made by the
    // calls below, would replace the value.
    const std::int64_t payment_id = conn->last_insert_rowid();
    if (auto sent = mark_sent(*conn, business_id, document_id, SentBy::follow_up); !sent)
      return std::unexpected(sent.error());
    // Has to follow the insert, so that the totals are worked out with the new payment in the
    // table.
    if (auto refreshed = refresh_document_totals(*conn, document_id); !refreshed)
      return std::unexpected(refreshed.error());
    // The detail is the amount, a bar and the invoice number: 2500 on invoice A-7 is logged as
    // "2500|A-7". An invoice without a number leaves the part after the bar empty.
    if (auto logged = log_activity(*conn, business_id, "invoice", document_id, "payment_recorded",
                                   std::to_string(input.amount) + "|" + target->number);
        !logged)
      return std::unexpected(logged.error());
    return payment_id;
  });
}

// The payment stays on the invoice it was recorded against: the document comes from the stored row
// and is not written back. The target is checked again with this payment left out, so raising 300
// to 350 needs a balance of 350 without the old 300, not 350 on top of it.
[[nodiscard]] std::expected<void, DbError> update_payment(Db& db, std::int64_t business_id, std::int64_t id,
                                            const PaymentInput& input) {
  if (auto checked = check_payment_input(input); !checked) return checked;
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    auto document_id = payment_document(*conn, business_id, id);
    if (!document_id) return std::unexpected(document_id.error());
    auto target = check_payment_target(*conn, business_id, *document_id, id);
    if (!target) return std::unexpected(target.error());
    if (input.amount > target->balance)
      return std::unexpected(DbError::message("Payment is more than the balance due"));
    auto updated = execute(*conn,
                           "UPDATE payments SET date=?3, amount=?4, method=?5, reference=?6, notes=?7 "
                           "WHERE id=?1 AND business_id=?2",
                           {id, business_id, input.date, input.amount, core::trim_to_optional(input.method),
                            core::trim_to_optional(input.reference), core::trim_to_optional(input.notes)});
    if (!updated) return std::unexpected(updated.error());
    if (auto refreshed = refresh_document_totals(*conn, *document_id); !refreshed)
      return std::unexpected(refreshed.error());
    return {};
  });
}

[[nodiscard]] std::expected<void, DbError> delete_payment(Db& db, std::int64_t business_id, std::int64_t id) {
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    // Read before the delete, because afterwards no row tells which invoice's totals must be
    // refreshed. The invoice is not checked as a payment target, so a payment can also be removed
    // from a void one.
    auto document_id = payment_document(*conn, business_id, id);
    if (!document_id) return std::unexpected(document_id.error());
    if (auto gone = execute(*conn, "DELETE FROM payments WHERE id=?1 AND business_id=?2", {id, business_id}); !gone)
      return std::unexpected(gone.error());
    if (auto refreshed = refresh_document_totals(*conn, *document_id); !refreshed)
      return std::unexpected(refreshed.error());
    // The log's result is the result of the whole transaction body, so a failed log entry makes
    // the delete report an error.
    return log_activity(*conn, business_id, "invoice", *document_id, "payment_deleted", "");
  });
}

namespace {

// The captured cells together with the reader that knows how to turn them into objects. Both are
// used after the statement has ended and the lock is given back. The reader is optional because it
// can only be made from a prepared statement; it stays empty if no query was run.
struct PaymentRows {
  std::optional<RowObjectReader> reader;
  RowValues values;
};

// The statement of the payments list: `columns` of the rows that match, in list order (or in
// none), or of those among them whose ids parameter 5 (a JSON array) names. No index holds the payment date. One customer's payments are reached through that customer's
// documents (idx_documents_customer) and their payments (idx_payments_document); a period's
// through one pass over the payments, narrow rows, each joined to its document by id. Each
// bound that is given adds its own condition; an empty text is a bound like any other.
std::string payments_sql(std::string_view columns, bool by_customer, bool has_from, bool has_to, bool by_ids,
                         bool ordered = true) {
  // The placeholders have fixed numbers whichever conditions are added, so one parameter list
  // serves every form of the text. With only has_to set, the conditions use ?1 and ?3, and ?2 does
  // not appear. `columns` is pasted in as SQL and must come from constants in the code.
  std::string sql = "SELECT ";
  sql += columns;
  if (by_customer)
    sql += " FROM documents d JOIN payments p ON p.document_id = d.id JOIN customers c ON c.id = d.customer_id "
           "WHERE d.customer_id = ?4 AND p.business_id = ?1";
  else
    sql += " FROM payments p JOIN documents d ON d.id = p.document_id JOIN customers c ON c.id = d.customer_id "
           "WHERE p.business_id = ?1";
  if (has_from) sql += " AND p.date >= ?2";
  if (has_to) sql += " AND p.date <= ?3";
  if (by_ids) sql += " AND p.id IN (SELECT value FROM json_each(?5))";
  // The id settles equal dates, so the order is complete and repeatable. listed_before applies the
  // same rule in memory: change both together, or a window would show other rows than the same
  // stretch of the full list.
  if (ordered) sql += " ORDER BY p.date DESC, p.id DESC";
  return sql;
}

// The customer's id is renamed because p.* already brings a column called id.
constexpr std::string_view payment_row_columns =
    "p.*, d.number AS invoice_number, d.currency AS currency, c.name AS customer_name, c.id AS customer_id";

[[nodiscard]] std::expected<void, DbError> capture_payments(Connection& conn, const std::string& sql, std::int64_t business_id,
                                                           const std::optional<std::string>& from,
                                                           const std::optional<std::string>& to,
                                                           std::optional<std::int64_t> customer_id,
                                                           const std::optional<std::string>& ids, PaymentRows& out) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // Parameters a text leaves out are still bound: SQLite numbers them by their highest index.
  const Param all[] = {business_id, from, to, customer_id, ids};
  // Binds up to the highest parameter given, with nulls for the gaps: only `to` gives 3, with a
  // null at ?2, and `ids` gives 5 even without a customer. Binding beyond the highest number in
  // the text would be a range error in SQLite. The optionals passed here must therefore match the
  // flags the text was built with.
  const std::size_t count = ids ? 5 : customer_id ? 4 : to ? 3 : from ? 2 : 1;
  if (auto bound = stmt->bind(std::span<const Param>(all, count)); !bound) return std::unexpected(bound.error());
  // Made before the first step, so that it exists even when no row matches. The callers
  // dereference it without a test after a successful read.
  out.reader.emplace(stmt->handle());
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
    // Each row is captured before the next step, as SQLite keeps a row's column memory only until
    // then.
    out.values.capture(stmt->handle());
  }
  return {};
}

// Whether narrow row `a` (id, date, …) comes before row `b` in the list: the newer date first, by
// SQLite's byte order of texts, then the higher id.
bool listed_before(const RowValues& values, std::size_t a, std::size_t b) {
  // Relies on the id in column 0 and the date in column 1, which holds for the narrow rows but not
  // for the full ones. Of ids 5 and 9 on the same date, 9 comes first. As ids are unique, two
  // different rows never tie, which makes this a strict order fit for sorting.
  const std::string_view date_a = values.text(a, 1), date_b = values.text(b, 1);
  if (date_a != date_b) return date_a > date_b;
  return values.integer(a, 0).value_or(0) > values.integer(b, 0).value_or(0);
}

// The lock ends with this function, so the callers shape the returned rows without it. The order
// comes from the SQL here, not from listed_before.
[[nodiscard]] std::expected<PaymentRows, DbError> read_payments(Db& db, std::int64_t business_id, const std::optional<std::string>& from,
                                                  const std::optional<std::string>& to,
                                                  std::optional<std::int64_t> customer_id) {
  PaymentRows out;
  auto conn = db.lock();
  const std::string sql = payments_sql(payment_row_columns, customer_id.has_value(), from.has_value(), to.has_value(), false);
  if (auto read = capture_payments(*conn, sql, business_id, from, to, customer_id, std::nullopt, out); !read)
    return std::unexpected(read.error());
  return out;
}

}  // namespace

// A year of payments is tens of thousands of rows: the lock is held only while they are read;
// their objects, or their text, are made after it is given back.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_payments(Db& db, std::int64_t business_id,
                                                      const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to,
                                                      std::optional<std::int64_t> customer_id) {
  auto read = read_payments(db, business_id, from, to, customer_id);
  if (!read) return std::unexpected(read.error());
  return build_row_objects(*read->reader, read->values);
}

[[nodiscard]] std::expected<JsonText, DbError> query_payments_text(Db& db, std::int64_t business_id,
                                                     const std::optional<std::string>& from,
                                                     const std::optional<std::string>& to,
                                                     std::optional<std::int64_t> customer_id) {
  // The same read as query_payments, so both give the same rows in the same order and differ only
  // in the form of the reply.
  auto read = read_payments(db, business_id, from, to, customer_id);
  if (!read) return std::unexpected(read.error());
  return write_row_objects(*read->reader, read->values);
}

// A window is a hundred rows of a year's twenty thousand: the list's length and sums come from
// narrow rows (no object is written for them), the window's rows are picked from those by the
// list order and only they are read whole. Both reads see one snapshot of the file.
[[nodiscard]] std::expected<JsonText, DbError> query_payments_window(Db& db, std::int64_t business_id,
                                                       const std::optional<std::string>& from,
                                                       const std::optional<std::string>& to,
                                                       std::optional<std::int64_t> customer_id, const ListWindow& window) {
  // `keys` gets a narrow row for every match, with id, date, amount and currency in columns 0 to
  // 3; the code below reads them by these positions. `shown` gets the full rows of the window
  // only.
  PaymentRows keys;
  PaymentRows shown;
  {
    auto conn = db.lock();
    // The lock keeps out other users of this Db, but not writes through another connection to the
    // file. The transaction keeps those from showing between the two reads, where an id just
    // picked might be gone.
    if (auto began = conn->execute_batch("BEGIN"); !began) return std::unexpected(began.error());
    // The reads sit in a lambda so that each of their early returns still passes the line that
    // ends the transaction. Returning from the function itself would leave it open on the
    // connection.
    auto read = [&]() -> std::expected<void, DbError> {
      const bool by_customer = customer_id.has_value();
      // Unordered: the list order is taken below, from these same columns.
      const std::string sql =
          payments_sql("p.id, p.date, p.amount, d.currency", by_customer, from.has_value(), to.has_value(), false, false);
      if (auto got = capture_payments(*conn, sql, business_id, from, to, customer_id, std::nullopt, keys); !got) return got;
      // Row numbers are sorted instead of the rows, so `keys` stays as it was read.
      std::vector<std::size_t> order(keys.values.size());
      for (std::size_t row = 0; row < order.size(); ++row) order[row] = row;
      const auto later = [&](std::size_t a, std::size_t b) { return listed_before(keys.values, a, b); };
      const auto size = static_cast<std::int64_t>(order.size());
      // The clamps keep 0 <= first <= last <= size: with 250 rows, offset 200 and count 100 give
      // 200 and 250.
      const std::int64_t first = std::clamp<std::int64_t>(window.offset, 0, size);
      const std::int64_t last = first + std::clamp<std::int64_t>(window.count, 0, size - first);
      // An empty window is a success: the count and sums still cover the whole list, but `shown`
      // is left without a reader.
      if (last == first) return {};
      // Sorting starts at the first row, not at the window, because the rows before it must be
      // known to be skipped. Offset 100 and count 100 put 200 places in order; the rest stay
      // unsorted.
      std::partial_sort(order.begin(), order.begin() + last, order.end(), later);
      nlohmann::json ids = nlohmann::json::array();
      for (std::int64_t at = first; at < last; ++at) ids.push_back(keys.values.integer(order[static_cast<std::size_t>(at)], 0).value_or(0));
      const std::string wanted = ids.dump();
      // This text is ordered, unlike the first: the JSON array only selects rows and does not fix
      // the order in which they come back.
      return capture_payments(*conn, payments_sql(payment_row_columns, by_customer, from.has_value(), to.has_value(), true),
                              business_id, from, to, customer_id, wanted, shown);
    }();
    // A read-only transaction: its end cannot lose anything, so its failure does not fail the list.
    (void)conn->execute_batch(read ? "COMMIT" : "ROLLBACK");
    if (!read) return std::unexpected(read.error());
  }

  // The sums per currency, in the order the currencies first appear in the list: by the newest
  // row of each.
  struct Sum {
    // A view into the cells of `keys`, which must stay alive and unchanged until the sums are
    // written.
    std::string_view currency;
    std::int64_t total = 0;
    // A row number in `keys`, not a payment id.
    std::size_t newest = 0;
  };
  std::vector<Sum> sums;
  const RowValues& values = keys.values;
  const auto later = [&](std::size_t a, std::size_t b) { return listed_before(values, a, b); };
  // The rows are unordered, so the newest row of each currency is tracked by comparison, not taken
  // from the first one met. Rows of EUR 500, USD 200 and EUR 300 give EUR 800 and USD 200 in one
  // pass.
  for (std::size_t row = 0; row < values.size(); ++row) {
    const std::string_view currency = values.text(row, 3);
    auto at = std::ranges::find(sums, currency, &Sum::currency);
    if (at == sums.end()) {
      sums.push_back({currency, 0, row});
      at = sums.end() - 1;
    } else if (later(row, at->newest)) {
      at->newest = row;
    }
    at->total += values.integer(row, 2).value_or(0);
  }
  // A row has one currency, so no two sums share a newest row and the order has no ties.
  std::ranges::sort(sums, [&](const Sum& a, const Sum& b) { return later(a.newest, b.newest); });
  nlohmann::json sums_json = nlohmann::json::array();
  for (const Sum& sum : sums) sums_json.push_back({{"currency", std::string(sum.currency)}, {"total", sum.total}});
  // Stands for an empty window, where there may be no reader to dereference.
  JsonText rows{"[]"};
  if (shown.values.size() > 0) rows = write_row_objects(*shown.reader, shown.values);
  // The count is that of the whole list, not of the window. Without a value for `more`, the reply
  // has no such member.
  return write_list_window(values.size(), std::nullopt, std::move(sums_json), std::move(rows));
}

// Links part of a credit note to an invoice. The amount may reach the smaller of the two balances:
// with 300 left on the credit note and 500 due on the invoice, 300 passes and 301 is refused. The
// day is taken once, so both derived statuses and the stored date agree even if midnight passes
// during the call.
[[nodiscard]] std::expected<void, DbError> apply_credit_note(Db& db, std::int64_t business_id, std::int64_t credit_note_id,
                                               std::int64_t invoice_id, std::int64_t amount) {
  if (amount < 1) return std::unexpected(DbError::message("Amount must be greater than zero"));
  const core::CivilDate day = today();
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    // The kind is part of the condition, so an invoice's id given as the credit note is not found
    // instead of being applied.
    auto read = [&](std::int64_t id, DocumentKind kind) -> std::expected<nlohmann::json, DbError> {
      auto row = sql::first_row(*conn, "SELECT * FROM documents WHERE id=?1 AND business_id=?2 AND kind=?3",
                                {id, business_id, records::enum_text(kind)});
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::unexpected(DbError::not_found());
      derive_document_status(**row, day);
      return std::move(**row);
    };
    auto credit = read(credit_note_id, DocumentKind::credit_note);
    if (!credit) return std::unexpected(credit.error());
    auto invoice = read(invoice_id, DocumentKind::invoice);
    if (!invoice) return std::unexpected(invoice.error());

    const auto credit_status = status_of(*credit);
    if (credit_status == DocumentStatus::draft || credit_status == DocumentStatus::void_)
      return std::unexpected(DbError::message("Finalise the credit note before applying it"));
    // Amounts are plain integers without a currency, so they can only be compared and offset when
    // both documents use the same one.
    if (sql::as_text(*credit, "currency") != sql::as_text(*invoice, "currency"))
      return std::unexpected(DbError::message("Credit note and invoice currencies differ"));
    if (amount > (*credit)["balance"].get<std::int64_t>())
      return std::unexpected(DbError::message("Amount exceeds the credit remaining"));
    if (amount > (*invoice)["balance"].get<std::int64_t>())
      return std::unexpected(DbError::message("Amount exceeds the invoice balance"));

    // The date of applying is the local calendar date (the same "today" as every status).
    auto inserted = execute(*conn,
                            "INSERT INTO credit_applications (credit_note_id, invoice_id, amount, date) "
                            "VALUES (?1, ?2, ?3, ?4)",
                            {credit_note_id, invoice_id, amount, day.to_string()});
    if (!inserted) return std::unexpected(inserted.error());
    // One application changes what is left on both documents, so both are refreshed, after the
    // insert.
    if (auto r = refresh_document_totals(*conn, credit_note_id); !r) return std::unexpected(r.error());
    if (auto r = refresh_document_totals(*conn, invoice_id); !r) return std::unexpected(r.error());
    return log_activity(*conn, business_id, "invoice", invoice_id, "credit_applied", std::to_string(amount));
  });
}

[[nodiscard]] std::expected<void, DbError> unapply_credit(Db& db, std::int64_t application_id) {
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    // Both document ids are read before the delete, as the row is the only place here that names
    // them.
    auto row = sql::first_row(*conn, "SELECT credit_note_id, invoice_id FROM credit_applications WHERE id=?1",
                              {application_id});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(sql::no_rows());
    if (auto gone = execute_with_id(*conn, "DELETE FROM credit_applications WHERE id=?1", application_id); !gone)
      return std::unexpected(gone.error());
    // Both sides regain the amount, so both totals are refreshed once the row is gone. An error on
    // either one ends the body with that error.
    for (const char* key : {"credit_note_id", "invoice_id"}) {
      if (auto r = refresh_document_totals(*conn, sql::as_i64((**row)[key]).value_or(0)); !r)
        return std::unexpected(r.error());
    }
    return {};
  });
}

}  // namespace tally::books
