// Fixtures of the customer and catalogue tests: businesses and rows written straight into the
// test app's database, and reply checks.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tally/store/query.hpp"
#include "test_support.hpp"

namespace tally::app::testing {

inline std::int64_t add_business(TestApp& t, const std::string& currency = "USD") {
  auto conn = t.app->state().db->lock();
  auto done = store::execute(*conn, "INSERT INTO businesses (name, currency) VALUES ('Acme', ?1)", {currency});
  EXPECT_TRUE(done) << done.error().text();
  return conn->last_insert_rowid();
}

inline nlohmann::json db_rows(TestApp& t, std::string_view sql, std::initializer_list<store::Param> params = {}) {
  auto conn = t.app->state().db->lock();
  auto rows = store::query_json_rows(*conn, sql, params);
  EXPECT_TRUE(rows) << rows.error().text();
  return rows ? *rows : nlohmann::json::array();
}

// The reply's value when it succeeded; fails the test otherwise.
inline nlohmann::json ok(const std::optional<Reply>& reply) {
  EXPECT_TRUE(reply.has_value());
  if (!reply) return nullptr;
  EXPECT_TRUE(reply->ok) << reply->value.dump();
  return reply->value;
}

// The error text of a failed reply; fails the test when it succeeded.
inline std::string err(const std::optional<Reply>& reply) {
  EXPECT_TRUE(reply.has_value());
  if (!reply) return {};
  EXPECT_FALSE(reply->ok) << reply->value.dump();
  return reply->value.is_string() ? reply->value.get<std::string>() : reply->value.dump();
}

inline std::int64_t save_customer(TestApp& t, std::int64_t business, const nlohmann::json& input) {
  return ok(t.call("save_customer", {{"business_id", business}, {"input", input}})).get<std::int64_t>();
}

}  // namespace tally::app::testing
