// The customer shown on a document: its summary within the business, read on the caller's
// connection.
#pragma once

#include <cstdint>
#include <expected>

#include <nlohmann/json.hpp>

#include "tally/db/connection.hpp"
#include "tally/db/error.hpp"

namespace tally::db {

std::expected<nlohmann::json, DbError> load_document_customer(Connection& conn, std::int64_t business_id,
                                                              std::int64_t customer_id);

}  // namespace tally::db
