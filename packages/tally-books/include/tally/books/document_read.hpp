// Reading documents: the whole read model of one document, the filtered document list, and the
// values a new document starts with.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tally/books/list_window.hpp"
#include "tally/core/date.hpp"
#include "tally/records/records.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

using records::field;

// The `filter` of list_documents; an absent or null member filters nothing.
struct ListFilter {
  std::optional<std::string> kind;    // used unchanged; "" matches nothing
  std::optional<std::string> status;  // a display status or "unpaid"; trimmed
  std::optional<std::int64_t> customer_id;
  std::optional<std::string> search;  // trimmed; number, customer name or company, reference
  std::optional<std::string> from;    // issue date bounds, inclusive, trimmed
  std::optional<std::string> to;
  std::optional<std::int64_t> limit;  // rows fetched before the status filter; 5000 when absent

  static constexpr std::string_view record_name = "ListFilter";
  static constexpr auto fields() {
    return std::tuple{field("kind", &ListFilter::kind),     field("status", &ListFilter::status),
                      field("customer_id", &ListFilter::customer_id), field("search", &ListFilter::search),
                      field("from", &ListFilter::from),     field("to", &ListFilter::to),
                      field("limit", &ListFilter::limit)};
  }
};

inline constexpr std::int64_t default_list_limit = 5000;

// What the read model's `customer` holds: the customer summary (the row with its figures over all
// the customer's documents), or the customer's row alone, for output that shows none of those
// figures and need not pay for summing them.
enum class DocumentCustomer { summary, row };
// Whether the read model has its `activity`: output that shows none of it (a PDF, an e-mail)
// leaves it out, since it grows with every entry about the document.
enum class DocumentActivity { read, left_out };

// The read model on a connection the caller holds (inside its transaction when it has one):
// the row with its derived status, lines, payments, credits, customer, links and activity.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_document(store::Connection& conn, std::int64_t business_id, std::int64_t id,
                                                     core::CivilDate today,
                                                     DocumentCustomer customer = DocumentCustomer::summary,
                                                     DocumentActivity activity = DocumentActivity::read);
// The same under the lock, taken and released here. Never call it while holding the lock.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_document_locked(store::Db& db, std::int64_t business_id, std::int64_t id,
                                                            DocumentCustomer customer = DocumentCustomer::summary,
                                                            DocumentActivity activity = DocumentActivity::read);

// The document list, newest issue date first, each row derived; takes the lock for the query
// only.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_documents(store::Db& db, std::int64_t business_id, const ListFilter& filter);
// The same list as the JSON text of those rows, written straight from them: what list_documents
// replies (a long list costs a fraction of building the objects).
[[nodiscard]] std::expected<store::JsonText, store::DbError> query_documents_text(store::Db& db, std::int64_t business_id,
                                                                  const ListFilter& filter);

// A window of the same list (list_documents with a `window`): the window's rows, the number of
// rows in the list (at most the limit), whether more documents matched beyond the limit, and the
// list's footer sums: one {currency, total, balance} per currency in the order the currencies
// first appear, void and draft documents adding nothing.
[[nodiscard]] std::expected<store::JsonText, store::DbError> query_documents_window(store::Db& db, std::int64_t business_id,
                                                                    ListFilter filter, const ListWindow& window);

// The defaults of a new document of `kind`, optionally for a customer, issued today or on
// `issue_date` (the editor asks again when the user changes the date, so that the number it shows
// is the one a document of that date gets); reserves nothing.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> build_document_defaults(store::Db& db, std::int64_t business_id,
                                                               std::string_view kind,
                                                               std::optional<std::int64_t> customer_id,
                                                               std::optional<core::CivilDate> issue_date = std::nullopt);

// `date` plus `days`, or `date` itself when the result leaves the calendar.
core::CivilDate add_days_or_same(core::CivilDate date, std::int64_t days);

}  // namespace tally::books
