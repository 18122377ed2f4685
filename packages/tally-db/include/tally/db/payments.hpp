// Payments received against invoices, and credit notes applied to invoices. Every change runs in
// one transaction under the lock and ends with the totals refresh of the documents involved.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/db/connection.hpp"
#include "tally/db/db.hpp"
#include "tally/db/error.hpp"
#include "tally/db/payment_input.hpp"

namespace tally::db {

struct PaymentTarget {
  std::int64_t balance = 0;  // what the invoice still owes, leaving out the excluded payment
  std::string number;
};

// The guard of every payment change: the document must be an invoice of the business that is
// not void.
std::expected<PaymentTarget, DbError> check_payment_target(Connection& conn, std::int64_t business_id,
                                                           std::int64_t document_id,
                                                           std::optional<std::int64_t> excluded_payment_id);

std::expected<std::int64_t, DbError> add_payment(Db& db, std::int64_t business_id, std::int64_t document_id,
                                                 const PaymentInput& input);
std::expected<void, DbError> update_payment(Db& db, std::int64_t business_id, std::int64_t id,
                                            const PaymentInput& input);
std::expected<void, DbError> delete_payment(Db& db, std::int64_t business_id, std::int64_t id);

// The business's payments with their invoice's number and currency and its customer, newest date
// first; bounds inclusive, compared as text.
std::expected<nlohmann::json, DbError> query_payments(Db& db, std::int64_t business_id,
                                                      const std::optional<std::string>& from,
                                                      const std::optional<std::string>& to,
                                                      std::optional<std::int64_t> customer_id);

// Applies `amount` of a finalised credit note to an invoice of the same currency.
std::expected<void, DbError> apply_credit_note(Db& db, std::int64_t business_id, std::int64_t credit_note_id,
                                               std::int64_t invoice_id, std::int64_t amount);
// Removes one credit application, found by its id.
std::expected<void, DbError> unapply_credit(Db& db, std::int64_t application_id);

}  // namespace tally::db
