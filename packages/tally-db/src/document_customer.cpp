// Until the customers module provides its summary, a document shows no customer.
#include "document_customer.hpp"

namespace tally::db {

std::expected<nlohmann::json, DbError> load_document_customer(Connection&, std::int64_t, std::int64_t) {
  return std::unexpected(DbError::not_found());
}

}  // namespace tally::db
