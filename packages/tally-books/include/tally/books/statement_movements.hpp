// The movements of a customer's statement: the documents and payments that change what the
// customer owes in one currency, as the domain core balances them.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tally/core/statement.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// Both queries under one hold of the lock, so that documents and payments agree. Counted:
// invoices and credit notes of the customer in exactly that currency whose status is neither
// draft nor void, and every payment on such a customer's invoice in that currency. A stored date
// that does not parse leaves its row out. Documents first, then payments, each in the table's order.
[[nodiscard]] std::expected<std::vector<core::StatementEntry>, store::DbError> load_statement_movements(
    store::Db& db, std::int64_t business_id, std::int64_t customer_id, const std::string& currency);

}  // namespace tally::books
