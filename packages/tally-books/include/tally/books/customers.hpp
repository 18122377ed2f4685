// Customers of a business: validation and normalisation of a CustomerInput, the balance rule,
// the customer summary, the list with balances, and creating, editing, archiving and deleting.
// Functions taking Db take the connection lock themselves; those taking a Connection run under
// the caller's lock (and transaction, when one is open).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/books/customer_input.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"
#include "tally/store/row.hpp"

namespace tally::books {

// "Customer name is required", or "Invalid email address: {}" for an e-mail without "@" or with
// a blank; touches no data.
[[nodiscard]] std::expected<void, store::DbError> validate_customer_input(const CustomerInput& input);

// The business's currency code; a missing business is "database error: Query returned no rows".
[[nodiscard]] std::expected<std::string, store::DbError> load_business_currency(store::Connection& conn, std::int64_t business_id);

// Whether the business has a customer of that id (archived ones included).
[[nodiscard]] std::expected<bool, store::DbError> business_has_customer(store::Connection& conn, std::int64_t business_id,
                                                          std::int64_t customer_id);

// Inserts the normalised input (texts trimmed, blank ones NULL, currency upper-cased or
// `fallback_currency`, language "en" when blank); the new id. Does not validate.
[[nodiscard]] std::expected<std::int64_t, store::DbError> insert_customer(store::Connection& conn, std::int64_t business_id,
                                                     const CustomerInput& input,
                                                     std::string_view fallback_currency);

// Validates, then inserts the customer with its "created" activity entry in one transaction.
[[nodiscard]] std::expected<std::int64_t, store::DbError> create_customer(store::Db& db, std::int64_t business_id,
                                                     const CustomerInput& input);

// Validates, then rewrites every member of that customer of that business; "not found" when the
// business has no such customer.
[[nodiscard]] std::expected<void, store::DbError> update_customer(store::Db& db, std::int64_t business_id, std::int64_t customer_id,
                                             const CustomerInput& input);

// Archives (true) or restores (false); "not found" when the business has no such customer.
[[nodiscard]] std::expected<void, store::DbError> archive_customer(store::Db& db, std::int64_t business_id, std::int64_t customer_id,
                                              bool archived);

// Deletes a customer that no document names ("This customer has documents. Archive them
// instead."); a recurring profile that names it makes the database refuse. "not found" when the
// business has no such customer.
[[nodiscard]] std::expected<void, store::DbError> delete_customer(store::Db& db, std::int64_t business_id, std::int64_t customer_id);

// The business's active (or archived) customers whose name, company, e-mail or phone match
// `search`, by name without regard to ASCII case; each row with `balance` and `invoice_count`.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> query_customers(store::Db& db, std::int64_t business_id,
                                                       std::string_view search, bool archived);

// CustomerSummary: every column of the customer plus `balance`, `total_invoiced` and
// `total_paid`. "not found" for an id the business does not have.
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_customer_summary(store::Connection& conn, std::int64_t business_id,
                                                             std::int64_t customer_id);
[[nodiscard]] std::expected<nlohmann::json, store::DbError> load_customer_summary_locked(store::Db& db, std::int64_t business_id,
                                                                    std::int64_t customer_id);

// The answer of get_customer, as its JSON text: the summary with the customer's `documents`
// (newest first, at most 5,000, each with its display status, balance and overdue days) and
// `payments` (newest first). The three reads take the lock one after the other.
[[nodiscard]] std::expected<store::JsonText, store::DbError> load_customer_detail(store::Db& db, std::int64_t business_id,
                                                                  std::int64_t customer_id);

}  // namespace tally::books
