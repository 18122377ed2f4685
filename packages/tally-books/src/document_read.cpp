// The document read model, the document list and the new-document defaults.
#include "tally/books/document_read.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <tuple>
#include <vector>

#include "tally/books/customers.hpp"
#include "tally/books/document_numbering.hpp"
#include "tally/books/document_status.hpp"
#include "tally/books/tax_rates.hpp"
#include "tally/books/today.hpp"
#include "tally/core/text.hpp"
#include "tally/store/cursor.hpp"
#include "tally/store/query.hpp"
#include "tally/store/row.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

using namespace tally::store;

core::CivilDate add_days_or_same(core::CivilDate date, std::int64_t days) {
  return date.add_days(days).value_or(date);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> load_document(Connection& conn, std::int64_t business_id, std::int64_t id,
                                                     core::CivilDate today, DocumentCustomer customer_part,
                                                     DocumentActivity activity_part) {
  auto doc = query_one_json(conn, "SELECT * FROM documents WHERE id=?1 AND business_id=?2", id, business_id);
  if (!doc) return std::unexpected(doc.error());

  auto lines = query_json_rows_by_id(conn, "SELECT * FROM document_lines WHERE document_id=?1 ORDER BY position", id);
  if (!lines) return std::unexpected(lines.error());
  auto payments = query_json_rows_by_id(conn, "SELECT * FROM payments WHERE document_id=?1 ORDER BY date, id", id);
  if (!payments) return std::unexpected(payments.error());
  auto credits = query_json_rows_by_id(
      conn,
      "SELECT a.*, cn.number AS credit_note_number, inv.number AS invoice_number FROM credit_applications a "
      "JOIN documents cn ON cn.id = a.credit_note_id JOIN documents inv ON inv.id = a.invoice_id "
      "WHERE a.invoice_id=?1 OR a.credit_note_id=?1 ORDER BY a.date",
      id);
  if (!credits) return std::unexpected(credits.error());

  nlohmann::json& out = *doc;
  out["lines"] = std::move(*lines);
  out["payments"] = std::move(*payments);
  out["credits"] = std::move(*credits);

  const std::int64_t customer_id = sql::as_i64(out["customer_id"]).value_or(0);
  auto customer = customer_part == DocumentCustomer::summary
                      ? load_customer_summary(conn, business_id, customer_id)
                      : query_one_json(conn, "SELECT * FROM customers WHERE id=?1 AND business_id=?2", customer_id,
                                       business_id);
  out["customer"] = customer ? std::move(*customer) : nlohmann::json(nullptr);

  // Links name documents of the same business only; a deleted one shows as null.
  for (const char* link : {"converted_from", "converted_to", "credit_for"}) {
    const auto linked_id = sql::as_i64(out[std::string(link) + "_id"]);
    if (!linked_id) continue;
    auto row = query_one_json(conn, "SELECT id, kind, number FROM documents WHERE id=?1 AND business_id=?2",
                              *linked_id, business_id);
    out[link] = row ? std::move(*row) : nlohmann::json(nullptr);
  }

  if (activity_part == DocumentActivity::read) {
    auto activity = query_json_rows(
        conn,
        "SELECT action, detail, at FROM activity_log WHERE entity IN ('invoice','quote','credit_note','payment','email') "
        "AND entity_id=?1 AND business_id=?2 ORDER BY at DESC, id DESC LIMIT 50",
        {id, business_id});
    if (!activity) return std::unexpected(activity.error());
    out["activity"] = std::move(*activity);
  }

  derive_document_status(out, today);
  return std::move(*doc);
}

[[nodiscard]] std::expected<nlohmann::json, DbError> load_document_locked(Db& db, std::int64_t business_id, std::int64_t id,
                                                            DocumentCustomer customer, DocumentActivity activity) {
  const core::CivilDate day = today();
  auto conn = db.lock();
  return load_document(*conn, business_id, id, day, customer, activity);
}

namespace {

// The figures of the status derivation read from SQLite values, as document_figures reads them
// from the row object made of the same columns: only TEXT is text, only INTEGER is an integer.
// A text that is not valid UTF-8 cannot equal a status word or parse as a date either way, so
// the raw bytes serve.
// kind, status, total, paid_total, credited_total, due_date, valid_until: in this order both in
// the list's columns and in the status function's arguments.
template <class ValueAt>
DocumentFigures figures_of(ValueAt&& v) {
  DocumentFigures f;
  if (auto t = v(0).text()) f.kind = records::enum_from_text<DocumentKind>(*t);
  if (auto t = v(1).text()) f.status = records::enum_from_text<DocumentStatus>(*t);
  f.total = v(2).integer_or_zero();
  f.paid_total = v(3).integer_or_zero();
  f.credited_total = v(4).integer_or_zero();
  if (auto t = v(5).text()) f.due_date = core::CivilDate::parse(*t);
  if (auto t = v(6).text()) f.valid_until = core::CivilDate::parse(*t);
  return f;
}

class DocumentFigureColumns {
public:
  explicit DocumentFigureColumns(const RowObjectReader& reader)
      : columns_{reader.column_of("kind"),       reader.column_of("status"),   reader.column_of("total"),
                 reader.column_of("paid_total"), reader.column_of("credited_total"), reader.column_of("due_date"),
                 reader.column_of("valid_until")} {}

  DocumentFigures read(const Row& row) const {
    return figures_of([&](std::size_t i) { return row.value(columns_[i]); });
  }

private:
  std::array<int, 7> columns_;
};

// document_display_status(kind, status, total, paid_total, credited_total, due_date, valid_until,
// today): the display status, so that a statement can filter on it before its LIMIT. The same
// derivation as every list row's; today comes as "YYYY-MM-DD" text, read once per statement.
constexpr std::string_view status_function = "document_display_status";

void display_status_function(FunctionCall& call) {
  if (call.arg_count() != 8) return call.result_error("document_display_status takes 8 arguments");
  const auto* day = call.kept<core::CivilDate>(7);
  std::optional<core::CivilDate> parsed;
  if (!day) {
    parsed = call.arg(7).text().and_then([](std::string_view t) { return core::CivilDate::parse(t); });
    if (!parsed) return call.result_error("document_display_status: today is not a date");
    day = &*parsed;
    // Kept for the statement's next rows: the argument is a bound parameter.
    call.keep(7, *parsed);
  }
  const auto figures = figures_of([&](std::size_t i) { return call.arg(static_cast<int>(i)); });
  call.result_text(records::enum_text(derive_status(figures, *day).display_status));
}

}  // namespace

namespace {

// The rows of a document list as read, with each row's derived status, before they are built or
// written. Several kinds read apart still need their merge (see read_documents).
struct DocumentRows {
  std::optional<RowObjectReader> reader;
  RowValues values;
  std::vector<DerivedStatus> derived;
  bool merged = false;
  std::int64_t limit = 0;

  void extras(std::size_t i, std::span<nlohmann::json> out) const {
    out[0] = derived[i].balance;
    out[1] = std::string(records::enum_text(derived[i].display_status));
    out[2] = derived[i].overdue_days;
  }
};

[[nodiscard]] std::expected<DocumentRows, DbError> read_documents(Db& db, std::int64_t business_id, const ListFilter& filter) {
  const auto from = core::trim_to_optional(filter.from);
  const auto to = core::trim_to_optional(filter.to);
  const std::string search = filter.search ? std::string(core::trim(*filter.search)) : std::string();
  const std::string status = filter.status ? std::string(core::trim(*filter.status)) : std::string();
  const core::CivilDate day = today();

  // Each filter that is present adds its own fixed condition, so that SQLite can walk an index in
  // list order; every value is still a bound parameter. One customer's documents come through
  // idx_documents_customer, every kind in one statement, and are sorted: a few hundred rows. The
  // "+" keeps SQLite off the business's index, which it would otherwise take to spare the sort,
  // walking every document of the business to find the customer's.
  std::string sql =
      "SELECT d.id, d.kind, d.number, d.status, d.customer_id, d.issue_date, d.due_date, d.valid_until, "
      "d.reference, d.currency, d.subtotal, d.tax_total, d.total, d.paid_total, d.credited_total, "
      "d.converted_to_id, d.converted_from_id, d.recurring_profile_id, d.sent_at, d.created_at, "
      "c.name AS customer_name, c.company AS customer_company, c.email AS customer_email "
      "FROM documents d JOIN customers c ON c.id = d.customer_id WHERE ";
  if (filter.customer_id) {
    sql += "d.customer_id=?3 AND +d.business_id=?1";
    if (filter.kind) sql += " AND +d.kind=?2";
  } else {
    sql += "d.business_id=?1 AND d.kind=?2";
  }
  if (!search.empty())
    sql += " AND (d.number LIKE ?4 OR c.name LIKE ?4 OR IFNULL(c.company, '') LIKE ?4 OR IFNULL(d.reference, '') LIKE ?4)";
  if (from) sql += " AND d.issue_date >= ?5";
  if (to) sql += " AND d.issue_date <= ?6";
  // The status is derived, but from stored columns and today only: filtered here, before the
  // limit, a status filter sees every document and not only the newest `limit` ones.
  if (!status.empty()) {
    sql += " AND " + std::string(status_function) +
           "(d.kind, d.status, d.total, d.paid_total, d.credited_total, d.due_date, d.valid_until, ?8)";
    sql += status == "unpaid" ? " IN ('sent', 'partial', 'overdue')" : " = ?9";
  }
  sql += " ORDER BY d.issue_date DESC, d.id DESC LIMIT ?7";

  const std::int64_t limit = filter.limit.value_or(default_list_limit);
  const std::string pattern = "%" + search + "%";
  // Without a kind or customer, each kind is read in index order and the three lists are merged:
  // one sort of every document of the business would cost far more than reading up to `limit`
  // rows thrice.
  static constexpr std::array<std::string_view, 3> all_kinds{"credit_note", "invoice", "quote"};
  std::vector<std::optional<std::string>> kinds;
  if (filter.kind || filter.customer_id) kinds.push_back(filter.kind);
  else kinds.assign(all_kinds.begin(), all_kinds.end());
  const bool merged = kinds.size() > 1;

  // Parameters a text leaves out are still bound: SQLite numbers them by their highest index.
  std::vector<Param> params{business_id, nullptr, filter.customer_id, pattern, from, to, limit};
  if (!status.empty()) params.emplace_back(day.to_string());
  if (!status.empty() && status != "unpaid") params.emplace_back(status);

  // Each row's status is derived from its columns while the statement is on it.
  static constexpr std::string_view derived_keys[] = {"balance", "display_status", "overdue_days"};
  DocumentRows out;
  out.merged = merged;
  out.limit = limit;
  auto conn = db.lock();
  if (!status.empty()) {
    if (auto defined = conn->define_function(status_function, 8, display_status_function); !defined)
      return std::unexpected(defined.error());
  }
  for (const auto& kind : kinds) {
    auto stmt = conn->prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    params[1] = kind;
    if (auto bound = stmt->bind(params); !bound) return std::unexpected(bound.error());
    if (!out.reader) out.reader.emplace(stmt->handle(), derived_keys);  // every kind runs the same text
    const DocumentFigureColumns figures(*out.reader);
    for (;;) {
      auto has_row = stmt->step();
      if (!has_row) return std::unexpected(has_row.error());
      if (!*has_row) break;
      out.derived.push_back(derive_status(figures.read(stmt->row()), day));
      out.values.capture(stmt->handle());
    }
  }
  return out;
}

// The row objects of a list read: the merge of several kinds, newest issue date first, cut at
// the limit.
nlohmann::json build_documents(const DocumentRows& read) {
  nlohmann::json rows = build_row_objects(*read.reader, read.values,
                                          [&](std::size_t i, std::span<nlohmann::json> out) { read.extras(i, out); });
  if (!read.merged) return rows;
  auto key = [](const nlohmann::json& row) { return std::tie(row["issue_date"], row["id"]); };
  std::stable_sort(rows.begin(), rows.end(), [&](const nlohmann::json& a, const nlohmann::json& b) {
    return key(a) > key(b);
  });
  // SQLite's LIMIT: a negative limit means none.
  if (read.limit >= 0 && rows.size() > static_cast<std::size_t>(read.limit)) rows.erase(rows.begin() + read.limit, rows.end());
  return rows;
}

}  // namespace

// The lock is held while the statements run and their values are copied out; the row objects
// are built once it is given back, on several threads for a long list.
[[nodiscard]] std::expected<nlohmann::json, DbError> query_documents(Db& db, std::int64_t business_id, const ListFilter& filter) {
  auto read = read_documents(db, business_id, filter);
  if (!read) return std::unexpected(read.error());
  return build_documents(*read);
}

[[nodiscard]] std::expected<JsonText, DbError> query_documents_text(Db& db, std::int64_t business_id, const ListFilter& filter) {
  auto read = read_documents(db, business_id, filter);
  if (!read) return std::unexpected(read.error());
  // A merged list (no kind, no customer) is sorted as objects; the lists the screens ask for
  // are written straight from the values.
  if (read->merged) return JsonText{dump_json(build_documents(*read))};
  return write_row_objects(*read->reader, read->values,
                           [&](std::size_t i, std::span<nlohmann::json> out) { read->extras(i, out); });
}

[[nodiscard]] std::expected<JsonText, DbError> query_documents_window(Db& db, std::int64_t business_id, ListFilter filter,
                                                        const ListWindow& window) {
  // One row past the limit tells a list cut there from one that ends there.
  const std::int64_t limit = filter.limit.value_or(default_list_limit);
  const bool limited = limit >= 0 && limit < std::numeric_limits<std::int64_t>::max();
  if (limited) filter.limit = limit + 1;
  auto read = read_documents(db, business_id, filter);
  if (!read) return std::unexpected(read.error());
  const RowValues& values = read->values;
  const RowObjectReader& reader = *read->reader;
  const int id_column = reader.column_of("id");
  const int date_column = reader.column_of("issue_date");
  const int currency_column = reader.column_of("currency");
  const int total_column = reader.column_of("total");
  const int name_column = reader.column_of("customer_name");
  const int company_column = reader.column_of("customer_company");

  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Several kinds read apart are merged as build_documents merges them.
  if (read->merged) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::pair(values.text(a, date_column), values.integer(a, id_column).value_or(0)) >
             std::pair(values.text(b, date_column), values.integer(b, id_column).value_or(0));
    });
  }
  const std::size_t listed = limited ? std::min(order.size(), static_cast<std::size_t>(limit)) : order.size();
  order.resize(listed);

  nlohmann::json sums = nlohmann::json::array();
  std::vector<std::string_view> currencies;
  for (const std::size_t row : order) {
    const std::string_view currency = values.text(row, currency_column);
    auto at = std::ranges::find(currencies, currency);
    if (at == currencies.end()) {
      currencies.push_back(currency);
      sums.push_back({{"balance", 0}, {"currency", std::string(currency)}, {"total", 0}});
      at = currencies.end() - 1;
    }
    const DerivedStatus& derived = read->derived[row];
    if (derived.display_status == DisplayStatus::void_ || derived.display_status == DisplayStatus::draft) continue;
    auto& sum = sums[static_cast<std::size_t>(at - currencies.begin())];
    sum["total"] = sum["total"].get<std::int64_t>() + values.integer(row, total_column).value_or(0);
    sum["balance"] = sum["balance"].get<std::int64_t>() + derived.balance;
  }

  // The positions of the rows that show their customer's company under the name (set, and not the
  // name itself): the screen draws those rows a line taller, and so knows every row's height
  // before it has read the row. The window that starts the list carries them, as the screen
  // always reads it first; the later windows would only repeat them.
  nlohmann::json head = nlohmann::json::object();
  if (window.offset <= 0) {
    nlohmann::json company_rows = nlohmann::json::array();
    for (std::size_t at = 0; at < order.size(); ++at) {
      const std::string_view company = values.text(order[at], company_column);
      if (!company.empty() && company != values.text(order[at], name_column)) company_rows.push_back(at);
    }
    head["company_rows"] = std::move(company_rows);
  }

  const auto shown = window_rows(window, order);
  JsonText rows{"[]"};
  if (!shown.empty())
    rows = write_row_objects(reader, values, [&](std::size_t i, std::span<nlohmann::json> out) { read->extras(i, out); }, shown);
  return write_list_window(listed, limited && values.size() > listed, std::move(sums), std::move(rows), std::move(head));
}

[[nodiscard]] std::expected<nlohmann::json, DbError> build_document_defaults(Db& db, std::int64_t business_id,
                                                               std::string_view kind,
                                                               std::optional<std::int64_t> customer_id,
                                                               std::optional<core::CivilDate> issue_date) {
  const core::CivilDate day = issue_date.value_or(today());
  // The kind's text still names its settings and counter; an unknown kind has neither date.
  const std::optional<DocumentKind> known_kind = records::enum_from_text<DocumentKind>(kind);
  nlohmann::json reply = nlohmann::json::object();
  {
    auto conn = db.lock();
    auto business_row = sql::first_row(
        *conn,
        "SELECT currency, payment_terms_days, quote_validity_days, price_mode, tax_rounding, default_notes, "
        "default_terms, default_footer FROM businesses WHERE id=?1",
        {business_id});
    if (!business_row) return std::unexpected(business_row.error());
    if (!*business_row) return std::unexpected(DbError::not_found());
    auto& business = *business_row;

    std::optional<nlohmann::json> customer;
    if (customer_id) {
      auto row = sql::first_row(*conn,
                                "SELECT currency, language, payment_terms_days, tax_exempt FROM customers WHERE id=?1",
                                {*customer_id});
      if (row && *row) customer = std::move(**row);
    }

    std::int64_t term = sql::as_i64((*business)["payment_terms_days"]).value_or(30);
    if (customer) {
      if (auto own = sql::as_i64((*customer)["payment_terms_days"])) term = *own;
    }
    const std::int64_t validity = sql::as_i64((*business)["quote_validity_days"]).value_or(30);

    auto tax = load_default_tax_rate_id(*conn, business_id);
    if (!tax) return std::unexpected(tax.error());
    nlohmann::json default_tax_ids = nlohmann::json::array();
    if (*tax) default_tax_ids.push_back(std::to_string(**tax));

    std::optional<std::string> notes_setting;
    auto setting = sql::first_row(*conn, "SELECT value FROM settings WHERE business_id=?1 AND key=?2",
                                  {business_id, "defaults." + std::string(kind) + ".notes"});
    if (setting && *setting) {
      if (auto text = sql::as_text(**setting, "value")) {
        if (auto parsed = parse_json_text_setting(*text)) notes_setting = std::move(*parsed);
      }
    }

    const auto customer_text = [&](const char* key) -> std::optional<std::string> {
      return customer ? sql::as_text(*customer, key) : std::nullopt;
    };
    if (auto c = customer_text("currency")) reply["currency"] = *c;
    else if (auto b = sql::as_text(*business, "currency")) reply["currency"] = *b;
    else reply["currency"] = nullptr;
    reply["default_tax_ids"] = std::move(default_tax_ids);
    reply["due_date"] =
        known_kind == DocumentKind::invoice ? nlohmann::json(add_days_or_same(day, term).to_string()) : nullptr;
    reply["footer"] = (*business)["default_footer"];
    reply["issue_date"] = day.to_string();
    reply["language"] = customer_text("language").value_or("en");
    reply["notes"] = notes_setting ? nlohmann::json(*notes_setting) : (*business)["default_notes"];
    reply["price_mode"] = (*business)["price_mode"];
    reply["tax_exempt"] = customer && sql::as_i64((*customer)["tax_exempt"]) == 1;
    reply["tax_rounding"] = (*business)["tax_rounding"];
    reply["terms"] = (*business)["default_terms"];
    reply["valid_until"] =
        known_kind == DocumentKind::quote ? nlohmann::json(add_days_or_same(day, validity).to_string()) : nullptr;
  }
  {
    auto conn = db.lock();
    auto next = next_document_number(*conn, business_id, kind, day);
    if (!next) return std::unexpected(next.error());
    reply["number"] = std::move(next->number);
  }
  return reply;
}

}  // namespace tally::books
