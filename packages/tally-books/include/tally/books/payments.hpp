// Payments received against invoices, and credit notes applied to invoices. Every change runs in
// one transaction under the lock and ends with the totals refresh of the documents involved.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/books/list_window.hpp"
#include "tally/books/payment_input.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/row.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

struct PaymentTarget {
  std::int64_t balance = 0;  // what the invoice still owes, leaving out the excluded payment
  std::string number;
};

// The guard of every payment change: the document must be an invoice of the business that is
// not void.
[[nodiscard]] std::expected<PaymentTarget, store::DbError> check_payment_target(store::Connection& conn, std::int64_t business_id,
                                                           std::int64_t document_id,
                                                           std::optional<std::int64_t> excluded_payment_id);

[[nodiscard]] std::expected<std::int64_t, store::DbError> add_payment(store::Db& db, std::int64_t business_id, std::int64_t document_id,
                                                 const PaymentInput& input);
[[nodiscard]] std::expected<void, store::DbError> update_payment(store::Db& db, std::int64_t business_id, std::int64_t id,
                                            const PaymentInput& input);
[[nodiscard]] std::expected<void, store::DbError> delete_payment(store::Db& db, std::int64_t business_id, std::int64_t id);

// The business's payments with their invoice's number and currency and its customer, newest date
// first; bounds inclusive, compared as text.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_payments(store::Db& db, std::int64_t business_id,
                                                      const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to,
                                                      std::optional<std::int64_t> customer_id);
// The same rows as JSON text, written straight from them: what list_payments replies.
[[nodiscard]] std::expected<store::JsonText, store::DbError> query_payments_text(store::Db& db, std::int64_t business_id,
                                                                 const std::optional<std::string>& from,
                                                                 const std::optional<std::string>& to,
                                                                 std::optional<std::int64_t> customer_id);

// A window of the same rows (list_payments with a `window`): the window's rows, the number of
// rows, and one {currency, total} per currency, in the order the currencies first appear.
[[nodiscard]] std::expected<store::JsonText, store::DbError> query_payments_window(store::Db& db, std::int64_t business_id,
                                                                   const std::optional<std::string>& from,
                                                                   const std::optional<std::string>& to,
                                                                   std::optional<std::int64_t> customer_id,
                                                                   const ListWindow& window);

// Applies `amount` of a finalised credit note to an invoice of the same currency.
[[nodiscard]] std::expected<void, store::DbError> apply_credit_note(store::Db& db, std::int64_t business_id, std::int64_t credit_note_id,
                                               std::int64_t invoice_id, std::int64_t amount);
// Removes one credit application, found by its id.
[[nodiscard]] std::expected<void, store::DbError> unapply_credit(store::Db& db, std::int64_t application_id);

}  // namespace tally::books
