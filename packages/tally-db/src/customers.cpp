// Customers: normalisation, balances, summary, list and the writes.
#include "tally/db/customers.hpp"

#include <optional>
#include <unordered_map>

#include <sqlite3.h>

#include "tally/core/case_map.hpp"
#include "tally/core/date.hpp"
#include "tally/core/text.hpp"
#include "tally/db/query.hpp"
#include "tally/db/transaction.hpp"

namespace tally::db {
namespace {

using nlohmann::json;

// The balance rule and its companions as correlated subqueries on `c`, the customer. They run
// per customer row over idx_documents_customer and idx_payments_document. Documents are chosen
// by customer id alone: the id already fixes the business.
constexpr std::string_view balance_sql =
    "(SELECT COALESCE(SUM(d.total - d.paid_total - d.credited_total), 0) FROM documents d "
    "WHERE d.customer_id = c.id AND d.kind = 'invoice' AND d.status NOT IN ('draft', 'void'))";
// The full totals of the same invoices that balance_sql counts, before payments and credits are
// taken off.
constexpr std::string_view total_invoiced_sql =
    "(SELECT COALESCE(SUM(d.total), 0) FROM documents d "
    "WHERE d.customer_id = c.id AND d.kind = 'invoice' AND d.status NOT IN ('draft', 'void'))";
// Sums payments whatever the status of their document, whereas the two sums above skip drafts and
// voids. The three figures therefore need not add up for a customer with a payment on a void
// invoice.
constexpr std::string_view total_paid_sql =
    "(SELECT COALESCE(SUM(p.amount), 0) FROM payments p JOIN documents d ON d.id = p.document_id "
    "WHERE d.customer_id = c.id)";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// The list's customers, and their invoices for the balance and count. The invoices are read in
// one pass and added up here: two correlated subqueries would fetch every invoice row twice, and
// the rows are wide, so reading them is most of the list's cost.
constexpr std::string_view list_filter_sql =
    "c.business_id = ?1 AND (CASE WHEN ?3 THEN c.archived_at IS NOT NULL ELSE c.archived_at IS NULL END) "
    "AND (COALESCE(c.name,'') LIKE ?2 OR COALESCE(c.company,'') LIKE ?2 OR COALESCE(c.email,'') LIKE ?2 "
    "OR COALESCE(c.phone,'') LIKE ?2)";

// Binds ?1 business, ?2 LIKE pattern and ?3 the archived flag. The text is put together once, on
// the first call. NOCASE ignores case for ASCII letters only.
const std::string& list_customers_sql() {
  static const std::string sql =
      concat({"SELECT c.* FROM customers c WHERE ", list_filter_sql, " ORDER BY c.name COLLATE NOCASE"});
  return sql;
}

// Uses the same filter and parameters as list_customers_sql, so the invoices belong to exactly the
// customers listed. query_customers reads these five columns by position, so their order must
// change in both places together.
const std::string& list_invoices_sql() {
  static const std::string sql =
      concat({"SELECT d.customer_id, d.status, d.total, d.paid_total, d.credited_total FROM customers c "
              "JOIN documents d ON d.customer_id = c.id WHERE ",
              list_filter_sql, " AND d.kind = 'invoice'"});
  return sql;
}

// Here ?1 is the customer and ?2 the business. The aliases become the member names of the summary
// object.
const std::string& summary_sql() {
  static const std::string sql =
      concat({"SELECT c.*, ", balance_sql, " AS balance, ", total_invoiced_sql, " AS total_invoiced, ",
              total_paid_sql, " AS total_paid FROM customers c WHERE c.id = ?1 AND c.business_id = ?2"});
  return sql;
}

// None, or the trimmed text; blank text is none.
std::optional<std::string> optional_text(const std::optional<std::string>& value) {
  // Absent and blank input end up alike, so the column holds NULL and not an empty string.
  if (!value) return std::nullopt;
  std::string_view trimmed = core::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A given currency is trimmed and upper-cased, so " eur " becomes "EUR". The fallback is used for
// absent or blank input and is returned unchanged.
std::string currency_or(const std::optional<std::string>& currency, std::string_view fallback) {
  if (currency) {
    std::string_view trimmed = core::trim(*currency);
    if (!trimmed.empty()) return core::to_upper_full(trimmed);
  }
  return std::string(fallback);
}

// Trims like currency_or but keeps the case, so a tag such as "de-DE" is stored as typed.
std::string language_or_en(const std::optional<std::string>& language) {
  if (language) {
    std::string_view trimmed = core::trim(*language);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "en";
}

// The 23 normalised values after business_id, in column order from name to notes.
std::vector<Param> normalised_values(const CustomerInput& in, std::string_view fallback_currency) {
  // The order is a contract with two statements: insert_customer binds these 24 entries as ?2 to
  // ?25 and update_customer as ?3 to ?26. A field added or moved here needs the same change in
  // both column lists, or values land in the wrong columns.
  return {std::string(core::trim(in.name)),
          optional_text(in.company),
          optional_text(in.email),
          optional_text(in.cc_emails),
          optional_text(in.phone),
          optional_text(in.website),
          optional_text(in.tax_id),
          optional_text(in.billing_line1),
          optional_text(in.billing_line2),
          optional_text(in.billing_city),
          optional_text(in.billing_region),
          optional_text(in.billing_postal_code),
          optional_text(in.billing_country),
          optional_text(in.shipping_line1),
          optional_text(in.shipping_line2),
          optional_text(in.shipping_city),
          optional_text(in.shipping_region),
          optional_text(in.shipping_postal_code),
          optional_text(in.shipping_country),
          currency_or(in.currency, fallback_currency),
          language_or_en(in.language),
          in.payment_terms_days,
          in.tax_exempt,
          optional_text(in.notes)};
}

// Tells a failed query (an error) from a customer that does not exist or belongs to another
// business (false).
std::expected<bool, DbError> business_has_customer(Connection& conn, std::int64_t business_id,
                                                   std::int64_t customer_id) {
  auto rows = query_json_rows(conn, "SELECT 1 AS found FROM customers WHERE id=?1 AND business_id=?2",
                              {customer_id, business_id});
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

// A missing member, null or a non-integer number reads as 0, so the status rules can do their sums
// without further checks.
std::int64_t int_member(const json& row, const char* key) {
  auto it = row.find(key);
  return it != row.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

std::optional<core::CivilDate> date_member(const json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return core::CivilDate::parse(it->get_ref<const std::string&>());
}

// The status a document shows, its balance and overdue days, from its stored figures and today.
void derive_document_status(json& row, core::CivilDate today) {
  // A missing or non-text member takes the fallback. A row without a status is thus treated as a
  // draft, and one without a kind falls to the last branch below.
  auto text = [&](const char* key, const char* fallback) {
    auto it = row.find(key);
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  };
  const std::string kind = text("kind", "");
  const std::string status = text("status", "draft");
  const std::int64_t total = int_member(row, "total");
  const std::int64_t paid = int_member(row, "paid_total");
  const std::int64_t credited = int_member(row, "credited_total");
  std::string shown;
  std::int64_t balance = 0;
  std::int64_t overdue_days = 0;
  if (kind == "invoice") {
    // For a total of 1000 with 300 paid and 200 credited the balance is 500. It is set before the
    // status is looked at, so draft and void invoices carry one too, although balance_sql leaves
    // them out of the customer's balance.
    balance = total - paid - credited;
    // Tested first, so a draft or void invoice never shows as paid or overdue.
    if (status == "draft" || status == "void") {
      shown = status;
    } else if (total < 1 || balance < 1) {
      // Also covers an invoice with a total of 0 and one that is overpaid: 1200 paid on 1000
      // leaves a balance of -200 and still shows as paid.
      shown = "paid";
    } else if (auto due = date_member(row, "due_date"); due && *due < today) {
      // The comparison is strict, so an invoice due today is not yet overdue. This branch comes
      // before "partial", so a part-paid invoice past its due date shows as overdue.
      shown = "overdue";
      overdue_days = core::days_between(*due, today);
    } else {
      // Reached only with something still owed and no due date in the past. With 300 paid on 1000
      // it shows "partial", with nothing paid or credited "sent".
      shown = paid + credited > 0 ? "partial" : "sent";
    }
  } else if (kind == "quote") {
    // These stored statuses are final for display and ignore the validity date. The balance of a
    // quote stays 0.
    if (status == "void" || status == "draft" || status == "accepted" || status == "declined" ||
        status == "converted") {
      shown = status;
    } else {
      auto valid_until = date_member(row, "valid_until");
      // Any other stored status depends on the date. The last valid day itself still counts as
      // "sent", and so does a quote without a validity date.
      shown = valid_until && *valid_until < today ? "expired" : "sent";
    }
  } else {
    // Handles each kind other than invoice and quote. `credited` is the part already used, and
    // payments play no role: 200 used of 500 leaves 300 and shows "partial", all 500 used shows
    // "applied", none used shows "open".
    balance = total - credited;
    if (status == "void" || status == "draft") shown = status;
    else if (total >= 1 && credited >= total) shown = "applied";
    else shown = credited > 0 ? "partial" : "open";
  }
  // Assignment by key adds the member or replaces one of the same name already in the row.
  row["display_status"] = shown;
  row["balance"] = balance;
  row["overdue_days"] = overdue_days;
}

// Returns at most 5000 documents of any kind, newest issue date first, with the higher id first on
// equal dates. Beyond that limit the oldest are left out.
std::expected<json, DbError> query_customer_documents(Db& db, std::int64_t business_id,
                                                      std::int64_t customer_id) {
  json rows;
  {
    // The lock lives only in this block; the rows are moved out so that the statuses are derived
    // without holding the connection.
    auto conn = db.lock();
    auto read = query_json_rows(
        *conn,
        "SELECT d.id, d.kind, d.number, d.status, d.customer_id, d.issue_date, d.due_date, d.valid_until, "
        "d.reference, d.currency, d.subtotal, d.tax_total, d.total, d.paid_total, d.credited_total, "
        "d.converted_to_id, d.converted_from_id, d.recurring_profile_id, d.sent_at, d.created_at, "
        "c.name AS customer_name, c.company AS customer_company, c.email AS customer_email "
        "FROM documents d JOIN customers c ON c.id = d.customer_id "
        "WHERE d.business_id = ?1 AND d.customer_id = ?2 "
        "ORDER BY d.issue_date DESC, d.id DESC LIMIT 5000",
        {business_id, customer_id});
    if (!read) return std::unexpected(read.error());
    rows = std::move(*read);
  }
  for (auto& row : rows) derive_document_status(row, core::today_local());
  return rows;
}

// Reaches the customer through the payment's document. The currency and invoice number also come
// from that document.
std::expected<json, DbError> query_customer_payments(Db& db, std::int64_t business_id,
                                                     std::int64_t customer_id) {
  auto conn = db.lock();
  return query_json_rows(*conn,
                         "SELECT p.*, d.number AS invoice_number, d.currency AS currency, "
                         "c.name AS customer_name, c.id AS customer_id "
                         "FROM payments p JOIN documents d ON d.id = p.document_id "
                         "JOIN customers c ON c.id = d.customer_id "
                         "WHERE p.business_id = ?1 AND c.id = ?2 ORDER BY p.date DESC, p.id DESC",
                         {business_id, customer_id});
}

}  // namespace

// Runs before any database work in create_customer and update_customer. The name must have
// something besides white space; the email may be absent or blank.
std::expected<void, DbError> validate_customer_input(const CustomerInput& input) {
  if (core::trim(input.name).empty()) return std::unexpected(DbError::message("Customer name is required"));
  if (input.email) {
    const std::string_view email = core::trim(*input.email);
    // A light check that catches a typed name or a pasted list; the mail server is the judge.
    if (!email.empty() && (email.find('@') == std::string_view::npos || email.find(' ') != std::string_view::npos))
      return std::unexpected(DbError::message("Invalid email address: " + std::string(email)));
  }
  return {};
}

// Supplies the currency for customers entered without one. An unknown business is an error, which
// stops create_customer and update_customer before they write.
std::expected<std::string, DbError> load_business_currency(Connection& conn, std::int64_t business_id) {
  auto rows = query_json_rows_by_id(conn, "SELECT currency FROM businesses WHERE id=?1", business_id);
  if (!rows) return std::unexpected(rows.error());
  // The empty test must come first, since element 0 exists only when a row was found. A currency
  // that is not text is treated like a missing business.
  if (rows->empty() || !(*rows)[0]["currency"].is_string())
    return std::unexpected(DbError::database("Query returned no rows"));
  return (*rows)[0]["currency"].get<std::string>();
}

// Does no validation, locking or activity logging of its own; create_customer does these around
// it. A caller must hold the connection and pass a checked input.
std::expected<std::int64_t, DbError> insert_customer(Connection& conn, std::int64_t business_id,
                                                     const CustomerInput& input,
                                                     std::string_view fallback_currency) {
  std::vector<Param> params;
  params.reserve(25);
  params.emplace_back(business_id);
  for (auto& value : normalised_values(input, fallback_currency)) params.push_back(std::move(value));
  auto inserted = execute(conn,
                          "INSERT INTO customers (business_id, name, company, email, cc_emails, phone, website, "
                          "tax_id, billing_line1, billing_line2, billing_city, billing_region, billing_postal_code, "
                          "billing_country, shipping_line1, shipping_line2, shipping_city, shipping_region, "
                          "shipping_postal_code, shipping_country, currency, language, payment_terms_days, "
                          "tax_exempt, notes) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,"
                          "?18,?19,?20,?21,?22,?23,?24,?25)",
                          params);
  if (!inserted) return std::unexpected(inserted.error());
  // Must be read before another insert on this connection, which would replace the value.
  return conn.last_insert_rowid();
}

std::expected<std::int64_t, DbError> create_customer(Db& db, std::int64_t business_id,
                                                     const CustomerInput& input) {
  if (auto valid = validate_customer_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
  // The currency read, the insert and the activity entry share one transaction. Each failure is
  // returned out of the lambda, so with_transaction sees it as the outcome.
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    auto currency = load_business_currency(*conn, business_id);
    if (!currency) return std::unexpected(currency.error());
    auto id = insert_customer(*conn, business_id, input, *currency);
    if (!id) return id;
    // The name as typed: the activity shows what the user entered.
    if (auto logged = log_activity(*conn, business_id, "customer", *id, "created", input.name); !logged)
      return std::unexpected(logged.error());
    return id;
  });
}

// Replaces every editable column and merges nothing: an optional text missing from the input
// becomes NULL, and a blank currency goes back to the business's currency, not to the customer's
// previous one.
std::expected<void, DbError> update_customer(Db& db, std::int64_t business_id, std::int64_t customer_id,
                                             const CustomerInput& input) {
  if (auto valid = validate_customer_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
  auto currency = load_business_currency(*conn, business_id);
  if (!currency) return std::unexpected(currency.error());
  std::vector<Param> params;
  params.reserve(25);
  // ?1 and ?2 serve the WHERE clause, so the normalised values start at ?3, one place later than
  // in insert_customer.
  params.emplace_back(customer_id);
  params.emplace_back(business_id);
  for (auto& value : normalised_values(input, *currency)) params.push_back(std::move(value));
  auto changed = execute(*conn,
                         "UPDATE customers SET name=?3, company=?4, email=?5, cc_emails=?6, phone=?7, website=?8, "
                         "tax_id=?9, billing_line1=?10, billing_line2=?11, billing_city=?12, billing_region=?13, "
                         "billing_postal_code=?14, billing_country=?15, shipping_line1=?16, shipping_line2=?17, "
                         "shipping_city=?18, shipping_region=?19, shipping_postal_code=?20, shipping_country=?21, "
                         "currency=?22, language=?23, payment_terms_days=?24, tax_exempt=?25, notes=?26, "
                         "updated_at=datetime('now') WHERE id=?1 AND business_id=?2",
                         params);
  if (!changed) return std::unexpected(changed.error());
  // No matching row means that the id is unknown or belongs to another business; both are reported
  // as not found.
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

// One statement serves both directions: true stamps the current time and false clears it.
// Archiving an archived customer again renews the stamp.
std::expected<void, DbError> archive_customer(Db& db, std::int64_t business_id, std::int64_t customer_id,
                                              bool archived) {
  auto conn = db.lock();
  auto changed = execute(*conn,
                         "UPDATE customers SET archived_at = CASE WHEN ?3 THEN datetime('now') ELSE NULL END, "
                         "updated_at=datetime('now') WHERE id=?1 AND business_id=?2",
                         {customer_id, business_id, archived});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

std::expected<void, DbError> delete_customer(Db& db, std::int64_t business_id, std::int64_t customer_id) {
  // Held to the end, so the ownership check, the document count and the delete run under the same
  // lock.
  auto conn = db.lock();
  // Checked first, so another business's customer is neither counted nor deleted.
  auto exists = business_has_customer(*conn, business_id, customer_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(DbError::not_found());
  auto documents = query_json_rows_by_id(*conn, "SELECT COUNT(*) AS n FROM documents WHERE customer_id=?1",
                                         customer_id);
  if (!documents) return std::unexpected(documents.error());
  // COUNT yields one row even with no documents, so element 0 exists. Documents of any kind and
  // status block the delete, drafts and voids included.
  if ((*documents)[0]["n"].get<std::int64_t>() > 0)
    return std::unexpected(DbError::message("This customer has documents. Archive them instead."));
  // A recurring profile naming the customer makes the foreign key refuse; expenses lose the link.
  auto deleted = execute(*conn, "DELETE FROM customers WHERE id=?1 AND business_id=?2", {customer_id, business_id});
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

// Reads the customers, adds up their invoices in a second query, then joins the two by customer
// id. Both queries run under one lock, so no other holder of it can change the data between them.
std::expected<json, DbError> query_customers(Db& db, std::int64_t business_id, std::string_view search,
                                             bool archived) {
  // "%" and "_" typed by the user stay wildcards: the search box is a plain filter.
  std::string pattern;
  pattern.reserve(search.size() + 2);
  // A blank search gives "%%", which matches every customer; " acme " gives "%acme%".
  pattern.append("%").append(core::trim(search)).append("%");
  // Shared by both statements, in the order business, pattern, archived flag that list_filter_sql
  // expects.
  const Param params[] = {business_id, pattern, archived};

  struct Figures {
    std::int64_t balance = 0;
    std::int64_t invoice_count = 0;
  };
  // Keyed by customer id. Only customers with an invoice get an entry while the invoices are read.
  std::unordered_map<std::int64_t, Figures> figures;
  json rows;
  {
    auto conn = db.lock();
    auto customers = query_json_rows(*conn, list_customers_sql(), params);
    if (!customers) return std::unexpected(customers.error());
    rows = std::move(*customers);
    figures.reserve(rows.size());

    auto stmt = conn->prepare(list_invoices_sql());
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return std::unexpected(has_row.error());
      if (!*has_row) break;
      sqlite3_stmt* h = stmt->handle();
      // Creates a zeroed entry at a customer's first invoice and finds the same one afterwards.
      Figures& f = figures[sqlite3_column_int64(h, 0)];
      // Counted before the status check, so drafts and voids are part of `invoice_count` though
      // not of the balance.
      ++f.invoice_count;
      // SQLite owns this text and may release it at the next step, so the view is used only within
      // this turn of the loop. A NULL status comes back as a null pointer, which a string view
      // cannot be built from.
      const auto* status = reinterpret_cast<const char*>(sqlite3_column_text(h, 1));
      const std::string_view st = status ? status : "";
      if (st == "draft" || st == "void") continue;
      // Checked like SQL's SUM, which fails rather than wrap.
      std::int64_t owed = 0;
      // The steps run left to right and stop at the first overflow: total less paid, less
      // credited, then added to the running balance. With 1000, 300 and 200 the balance grows by
      // 500.
      if (__builtin_sub_overflow(sqlite3_column_int64(h, 2), sqlite3_column_int64(h, 3), &owed) ||
          __builtin_sub_overflow(owed, sqlite3_column_int64(h, 4), &owed) ||
          __builtin_add_overflow(f.balance, owed, &f.balance))
        return std::unexpected(DbError::database("integer overflow"));
    }
  }
  // Runs after the lock is released, on data already in memory.
  for (auto& row : rows) {
    // A customer without invoices gets a new entry here, hence a balance and count of 0.
    const Figures& f = figures[row["id"].get<std::int64_t>()];
    auto& members = row.get_ref<json::object_t&>();
    members["balance"] = f.balance;
    members["invoice_count"] = f.invoice_count;
  }
  return rows;
}

std::expected<json, DbError> load_customer_summary(Connection& conn, std::int64_t business_id,
                                                   std::int64_t customer_id) {
  // The customer goes first because the SQL has it as ?1, the reverse of this function's own
  // parameter order.
  return query_one_json(conn, summary_sql(), customer_id, business_id);
}

// Holds the lock for this one read and releases it on return, so load_customer_detail does not
// keep it while its other reads take it.
std::expected<json, DbError> load_customer_summary_locked(Db& db, std::int64_t business_id,
                                                          std::int64_t customer_id) {
  auto conn = db.lock();
  return load_customer_summary(*conn, business_id, customer_id);
}

// Collects the summary, documents and payments in three reads, each of which takes the lock
// itself. The first failure ends the call, so a partly filled object is never returned.
std::expected<json, DbError> load_customer_detail(Db& db, std::int64_t business_id, std::int64_t customer_id) {
  auto summary = load_customer_summary_locked(db, business_id, customer_id);
  if (!summary) return summary;
  auto documents = query_customer_documents(db, business_id, customer_id);
  if (!documents) return std::unexpected(documents.error());
  auto payments = query_customer_payments(db, business_id, customer_id);
  if (!payments) return std::unexpected(payments.error());
  (*summary)["documents"] = std::move(*documents);
  (*summary)["payments"] = std::move(*payments);
  // The summary object itself is the result, with the two lists added as members.
  return summary;
}

}  // namespace tally::db
