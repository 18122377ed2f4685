// Customers: normalisation, balances, summary, list and the writes.
#include "tally/books/customers.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tally/books/document_input.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/books/payments.hpp"
#include "tally/core/case_map.hpp"
#include "tally/core/text.hpp"
#include "tally/store/cursor.hpp"
#include "tally/store/query.hpp"
#include "tally/store/row.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;
namespace {

using nlohmann::json;

// The balance rule and its companion, summed in one pass over the customer's invoices (through
// idx_documents_customer). Documents are chosen by customer id alone: the id already fixes the
// business. Both sums read the same rows, which are wide: reading them once halves the work.
constexpr std::string_view invoice_sums_sql =
    "SELECT COALESCE(SUM(total - paid_total - credited_total), 0) AS balance, "
    "COALESCE(SUM(total), 0) AS total_invoiced FROM documents "
    "WHERE customer_id = ?1 AND kind = 'invoice' AND status NOT IN ('draft', 'void')";
// Over idx_documents_customer alone (it covers the document ids) and idx_payments_document.
constexpr std::string_view total_paid_sql =
    "(SELECT COALESCE(SUM(p.amount), 0) FROM payments p JOIN documents d ON d.id = p.document_id "
    "WHERE d.customer_id = c.id)";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Which customers the list holds. The archived test is written out for each case so that the
// index on (business_id, archived_at) can serve it, and an empty search, which every customer
// matches, adds no condition.
std::string listed_customers(bool archived, bool searching) {
  std::string sql = "c.business_id = ?1 AND c.archived_at ";
  sql += archived ? "IS NOT NULL" : "IS NULL";
  if (searching)
    sql += " AND (COALESCE(c.name,'') LIKE ?2 OR COALESCE(c.company,'') LIKE ?2 OR COALESCE(c.email,'') LIKE ?2 "
           "OR COALESCE(c.phone,'') LIKE ?2)";
  return sql;
}

// The list's customers, unsorted: they are sorted here (see sort_by_name), which spares SQLite's
// sorter a copy of every wide row.
std::string list_customers_sql(bool archived, bool searching) {
  return "SELECT c.* FROM customers c WHERE " + listed_customers(archived, searching);
}

// The invoices behind the balance and count of each listed customer; documents are chosen by
// customer id alone, as the balance rule says. Two ways to the same rows: when the list holds
// most of the business's customers, one pass over every invoice in table order, which costs far
// less than a seek per invoice; when a search narrows it to a few, only theirs, through
// idx_documents_customer.
constexpr std::string_view all_invoices_sql =
    "SELECT customer_id, status, total, paid_total, credited_total FROM documents WHERE kind = 'invoice'";
std::string listed_invoices_sql(bool archived, bool searching) {
  return "SELECT d.customer_id, d.status, d.total, d.paid_total, d.credited_total FROM customers c "
         "JOIN documents d ON d.customer_id = c.id WHERE " +
         listed_customers(archived, searching) + " AND d.kind = 'invoice'";
}
// Above this share of the business's customers, the pass over every invoice is the cheaper way.
constexpr std::size_t listed_share_for_scan = 4;

// Where a customer id's figures are kept: a table indexed by id when the listed ids lie close
// together, as they do, else a hash map.
class CustomerSlots {
public:
  explicit CustomerSlots(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    const std::uint64_t span = static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo);
    if (span < 4 * ids.size() + 1024) {
      first_ = *lo;
      dense_.assign(span + 1, -1);
      for (std::size_t i = 0; i < ids.size(); ++i) dense_[static_cast<std::size_t>(ids[i] - first_)] = static_cast<std::int64_t>(i);
    } else {
      sparse_.reserve(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) sparse_.emplace(ids[i], static_cast<std::int64_t>(i));
    }
  }
  // The row of the listed customer with this id, or -1.
  std::int64_t find(std::int64_t id) const {
    if (!dense_.empty()) {
      const std::uint64_t at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(first_);
      return at < dense_.size() ? dense_[at] : -1;
    }
    auto it = sparse_.find(id);
    return it == sparse_.end() ? -1 : it->second;
  }

private:
  std::int64_t first_ = 0;
  std::vector<std::int64_t> dense_;
  std::unordered_map<std::int64_t, std::int64_t> sparse_;
};

const std::string& summary_sql() {
  static const std::string sql =
      concat({"SELECT c.*, ", total_paid_sql, " AS total_paid FROM customers c WHERE c.id = ?1 AND c.business_id = ?2"});
  return sql;
}

std::string currency_or(const std::optional<std::string>& currency, std::string_view fallback) {
  if (currency) {
    std::string_view trimmed = core::trim(*currency);
    if (!trimmed.empty()) return core::to_upper_full(trimmed);
  }
  return std::string(fallback);
}

std::string language_or_en(const std::optional<std::string>& language) {
  if (language) {
    std::string_view trimmed = core::trim(*language);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "en";
}

// The 23 normalised values after business_id, in column order from name to notes.
std::vector<Param> normalised_values(const CustomerInput& in, std::string_view fallback_currency) {
  return {std::string(core::trim(in.name)),
          core::trim_to_optional(in.company),
          core::trim_to_optional(in.email),
          core::trim_to_optional(in.cc_emails),
          core::trim_to_optional(in.phone),
          core::trim_to_optional(in.website),
          core::trim_to_optional(in.tax_id),
          core::trim_to_optional(in.billing_line1),
          core::trim_to_optional(in.billing_line2),
          core::trim_to_optional(in.billing_city),
          core::trim_to_optional(in.billing_region),
          core::trim_to_optional(in.billing_postal_code),
          core::trim_to_optional(in.billing_country),
          core::trim_to_optional(in.shipping_line1),
          core::trim_to_optional(in.shipping_line2),
          core::trim_to_optional(in.shipping_city),
          core::trim_to_optional(in.shipping_region),
          core::trim_to_optional(in.shipping_postal_code),
          core::trim_to_optional(in.shipping_country),
          currency_or(in.currency, fallback_currency),
          language_or_en(in.language),
          in.payment_terms_days,
          in.tax_exempt,
          core::trim_to_optional(in.notes)};
}


// A customer's name as SQLite's ORDER BY name COLLATE NOCASE sees it: its storage class and
// its bytes as stored (not mended into UTF-8).
struct NameKey {
  int rank = 0;  // NULL, number, text, blob: the order of storage classes in a sort
  double number = 0;
  std::string bytes;
};

NameKey name_key(const Row& row, int col) {
  NameKey key;
  if (col < 0) return key;
  switch (row.type(col)) {
    case ValueType::null: key.rank = 0; break;
    case ValueType::integer:
    case ValueType::real:
      key.rank = 1;
      key.number = row.real(col);
      break;
    case ValueType::text:
      key.rank = 2;
      key.bytes.assign(row.as_text(col));
      break;
    case ValueType::blob:
      key.rank = 3;
      key.bytes.assign(row.as_blob(col));
      break;
  }
  return key;
}

bool name_less(const NameKey& a, const NameKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  switch (a.rank) {
    case 1: return a.number < b.number;
    case 2: return compare_nocase(a.bytes, b.bytes) < 0;
    case 3: {
      const int r = std::memcmp(a.bytes.data(), b.bytes.data(), std::min(a.bytes.size(), b.bytes.size()));
      return r != 0 ? r < 0 : a.bytes.size() < b.bytes.size();
    }
    default: return false;
  }
}

// The order of ORDER BY name COLLATE NOCASE, as positions in the scan. SQLite's sorter keeps rows
// of equal names in the order the scan gave them, and so does this stable sort over the same
// scan.
std::vector<std::size_t> order_by_name(const std::vector<NameKey>& names) {
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return name_less(names[a], names[b]); });
  return order;
}

}  // namespace

[[nodiscard]] std::expected<bool, DbError> business_has_customer(Connection& conn, std::int64_t business_id,
                                                   std::int64_t customer_id) {
  auto rows = query_json_rows(conn, "SELECT 1 AS found FROM customers WHERE id=?1 AND business_id=?2",
                              {customer_id, business_id});
  if (!rows) return std::unexpected(rows.error());
  return !rows->empty();
}

[[nodiscard]] std::expected<void, DbError> validate_customer_input(const CustomerInput& input) {
  if (core::trim(input.name).empty()) return std::unexpected(DbError::message("Customer name is required"));
  if (input.email) {
    const std::string_view email = core::trim(*input.email);
    // A light check that catches a typed name or a pasted list; the mail server is the judge.
    if (!email.empty() && (email.find('@') == std::string_view::npos || email.find(' ') != std::string_view::npos))
      return std::unexpected(DbError::message("Invalid email address: " + std::string(email)));
  }
  if (auto e = outside_range(input.payment_terms_days, 0, max_days, "Payment terms", "days"))
    return std::unexpected(*e);
  if (auto e = first_too_long({{"Customer name", input.name},
                               {"Company", input.company},
                               {"Email", input.email},
                               {"Phone", input.phone},
                               {"Website", input.website},
                               {"Tax ID", input.tax_id},
                               {"Billing address line 1", input.billing_line1},
                               {"Billing address line 2", input.billing_line2},
                               {"Billing city", input.billing_city},
                               {"Billing region", input.billing_region},
                               {"Billing postal code", input.billing_postal_code},
                               {"Billing country", input.billing_country},
                               {"Shipping address line 1", input.shipping_line1},
                               {"Shipping address line 2", input.shipping_line2},
                               {"Shipping city", input.shipping_city},
                               {"Shipping region", input.shipping_region},
                               {"Shipping postal code", input.shipping_postal_code},
                               {"Shipping country", input.shipping_country}}))
    return std::unexpected(*e);
  return {};
}

[[nodiscard]] std::expected<std::string, DbError> load_business_currency(Connection& conn, std::int64_t business_id) {
  auto rows = query_json_rows_by_id(conn, "SELECT currency FROM businesses WHERE id=?1", business_id);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty() || !(*rows)[0]["currency"].is_string())
    return std::unexpected(DbError::database("Query returned no rows"));
  return (*rows)[0]["currency"].get<std::string>();
}

[[nodiscard]] std::expected<std::int64_t, DbError> insert_customer(Connection& conn, std::int64_t business_id,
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
  return conn.last_insert_rowid();
}

[[nodiscard]] std::expected<std::int64_t, DbError> create_customer(Db& db, std::int64_t business_id,
                                                     const CustomerInput& input) {
  if (auto valid = validate_customer_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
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

[[nodiscard]] std::expected<void, DbError> update_customer(Db& db, std::int64_t business_id, std::int64_t customer_id,
                                             const CustomerInput& input) {
  if (auto valid = validate_customer_input(input); !valid) return std::unexpected(valid.error());
  auto conn = db.lock();
  auto currency = load_business_currency(*conn, business_id);
  if (!currency) return std::unexpected(currency.error());
  std::vector<Param> params;
  params.reserve(25);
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
  if (*changed == 0) return std::unexpected(DbError::not_found());
  return {};
}

[[nodiscard]] std::expected<void, DbError> archive_customer(Db& db, std::int64_t business_id, std::int64_t customer_id,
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

[[nodiscard]] std::expected<void, DbError> delete_customer(Db& db, std::int64_t business_id, std::int64_t customer_id) {
  auto conn = db.lock();
  // Checked first, so another business's customer is neither counted nor deleted.
  auto exists = business_has_customer(*conn, business_id, customer_id);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return std::unexpected(DbError::not_found());
  auto documents = query_json_rows_by_id(*conn, "SELECT COUNT(*) AS n FROM documents WHERE customer_id=?1",
                                         customer_id);
  if (!documents) return std::unexpected(documents.error());
  if ((*documents)[0]["n"].get<std::int64_t>() > 0)
    return std::unexpected(DbError::message("This customer has documents. Archive them instead."));
  // A recurring profile naming the customer makes the foreign key refuse; expenses lose the link.
  auto deleted = execute(*conn, "DELETE FROM customers WHERE id=?1 AND business_id=?2", {customer_id, business_id});
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

[[nodiscard]] std::expected<json, DbError> query_customers(Db& db, std::int64_t business_id, std::string_view search,
                                             bool archived) {
  // "%" and "_" typed by the user stay wildcards: the search box is a plain filter.
  const std::string_view trimmed = core::trim(search);
  std::string pattern;
  pattern.reserve(trimmed.size() + 2);
  pattern.append("%").append(trimmed).append("%");

  struct Figures {
    std::int64_t balance = 0;
    std::int64_t invoice_count = 0;
    bool overflow = false;
  };
  std::vector<std::int64_t> ids;
  std::vector<NameKey> names;
  std::vector<Figures> figures;
  RowValues values;
  std::optional<RowObjectReader> reader;
  std::vector<json*> slots;
  std::future<json> built;
  std::future<std::vector<std::size_t>> order;
  {
    auto conn = db.lock();
    auto customers = conn->prepare(list_customers_sql(archived, !trimmed.empty()));
    if (!customers) return std::unexpected(customers.error());
    const Param with_search[] = {business_id, pattern};
    const Param without_search[] = {business_id};
    if (auto bound = customers->bind(trimmed.empty() ? std::span<const Param>(without_search)
                                                     : std::span<const Param>(with_search));
        !bound)
      return std::unexpected(bound.error());
    static constexpr std::string_view figure_keys[] = {"balance", "invoice_count"};
    reader.emplace(customers->handle(), figure_keys);
    const int id_column = reader->column_of("id");
    const int name_column = reader->column_of("name");
    for (;;) {
      auto has_row = customers->step();
      if (!has_row) return std::unexpected(has_row.error());
      if (!*has_row) break;
      const Row h = customers->row();
      ids.push_back(h.int64(id_column));
      names.push_back(name_key(h, name_column));
      values.capture(h.handle());
    }
    // The row objects are built, and the rows sorted, on other threads while this one sums the
    // invoices; the figures go into their places afterwards.
    slots.resize(ids.size() * 2);
    built = std::async(std::launch::async, [&] { return build_row_objects(*reader, values, {}, slots); });
    order = std::async(std::launch::async, [&] { return order_by_name(names); });

    const CustomerSlots listed(ids);
    figures.resize(ids.size());
    // No customer listed: no invoice to read.
    if (!ids.empty()) {
      auto everyone = query_json_rows(*conn, "SELECT COUNT(*) AS n FROM customers WHERE business_id = ?1", {business_id});
      if (!everyone) return std::unexpected(everyone.error());
      const auto business_customers = static_cast<std::size_t>((*everyone)[0]["n"].get<std::int64_t>());
      const bool few = ids.size() * listed_share_for_scan < business_customers;
      auto invoices = few ? conn->prepare(listed_invoices_sql(archived, !trimmed.empty())) : conn->prepare(all_invoices_sql);
      if (!invoices) return std::unexpected(invoices.error());
      if (few) {
        if (auto bound = invoices->bind(trimmed.empty() ? std::span<const Param>(without_search)
                                                        : std::span<const Param>(with_search));
            !bound)
          return std::unexpected(bound.error());
      }
      for (;;) {
        auto has_row = invoices->step();
        if (!has_row) return std::unexpected(has_row.error());
        if (!*has_row) break;
        const Row h = invoices->row();
        // A customer id that is not an integer names no customer.
        if (!h.is(0, ValueType::integer)) continue;
        const std::int64_t row = listed.find(h.int64(0));
        if (row < 0) continue;
        Figures& f = figures[static_cast<std::size_t>(row)];
        ++f.invoice_count;
        const auto st = records::enum_from_text<DocumentStatus>(h.as_text(1));
        if (st == DocumentStatus::draft || st == DocumentStatus::void_ || f.overflow) continue;
        // Checked like SQL's SUM, which fails rather than wrap.
        std::int64_t owed = 0;
        if (__builtin_sub_overflow(h.int64(2), h.int64(3), &owed) ||
            __builtin_sub_overflow(owed, h.int64(4), &owed) ||
            __builtin_add_overflow(f.balance, owed, &f.balance))
          f.overflow = true;
      }
    }
  }
  json rows = built.get();
  for (std::size_t i = 0; i < figures.size(); ++i) {
    if (figures[i].overflow) return std::unexpected(DbError::database("integer overflow"));
    *slots[2 * i] = figures[i].balance;
    *slots[2 * i + 1] = figures[i].invoice_count;
  }
  json sorted = json::array();
  auto& out = sorted.get_ref<json::array_t&>();
  out.reserve(ids.size());
  for (std::size_t i : order.get()) out.push_back(std::move(rows[i]));
  return sorted;
}

[[nodiscard]] std::expected<json, DbError> load_customer_summary(Connection& conn, std::int64_t business_id,
                                                   std::int64_t customer_id) {
  auto stmt = conn.prepare(summary_sql());
  if (!stmt) return std::unexpected(stmt.error());
  const Param params[] = {customer_id, business_id};
  if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
  auto has_row = stmt->step();
  if (!has_row) return std::unexpected(has_row.error());
  if (!*has_row) return std::unexpected(DbError::not_found());
  // Summed only for a customer of this business, as the subqueries of one statement would be.
  auto sums = query_json_rows_by_id(conn, invoice_sums_sql, customer_id);
  if (!sums) return std::unexpected(sums.error());
  static constexpr std::string_view sum_keys[] = {"balance", "total_invoiced"};
  json values[] = {std::move((*sums)[0]["balance"]), std::move((*sums)[0]["total_invoiced"])};
  return RowObjectReader(stmt->handle(), sum_keys).read(stmt->handle(), values);
}

[[nodiscard]] std::expected<json, DbError> load_customer_summary_locked(Db& db, std::int64_t business_id,
                                                          std::int64_t customer_id) {
  auto conn = db.lock();
  return load_customer_summary(*conn, business_id, customer_id);
}

[[nodiscard]] std::expected<JsonText, DbError> load_customer_detail(Db& db, std::int64_t business_id, std::int64_t customer_id) {
  auto summary = load_customer_summary_locked(db, business_id, customer_id);
  if (!summary) return std::unexpected(summary.error());
  // The document list's own query and derivation, with only the customer as filter; the two
  // lists are written straight from their rows into the summary's text.
  ListFilter filter;
  filter.customer_id = customer_id;
  auto documents = query_documents_text(db, business_id, filter);
  if (!documents) return std::unexpected(documents.error());
  auto payments = query_payments_text(db, business_id, std::nullopt, std::nullopt, customer_id);
  if (!payments) return std::unexpected(payments.error());
  return write_object_with(*summary, {{"documents", std::move(*documents)}, {"payments", std::move(*payments)}});
}

}  // namespace tally::books
