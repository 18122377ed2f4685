// The settings table: one JSON value per (business, key); business 0 holds the application-wide
// keys. Every subsystem reads and writes its settings through these functions.
//
// Each function comes twice: on a Db it takes the lock for its one statement; on a Connection the
// caller already holds the lock (and may be inside a transaction).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// The business id of the application-wide settings; no business has it.
inline constexpr std::int64_t app_settings_id = 0;

// The stored text as it is; none when there is no row or its value is not text.
[[nodiscard]] std::expected<std::optional<std::string>, store::DbError> get_setting_text(store::Connection& conn,
                                                                    std::int64_t business_id, std::string_view key);

// The stored value; none when there is no row or its text is not JSON.
[[nodiscard]] std::expected<std::optional<nlohmann::json>, store::DbError> get_setting(store::Connection& conn, std::int64_t business_id,
                                                                  std::string_view key);
[[nodiscard]] std::expected<std::optional<nlohmann::json>, store::DbError> get_setting(store::Db& db, std::int64_t business_id,
                                                                  std::string_view key);

// Every setting of the business as one object, key -> value (null for a text that is not JSON).
[[nodiscard]] std::expected<nlohmann::json, store::DbError> get_settings_map(store::Connection& conn, std::int64_t business_id);
[[nodiscard]] std::expected<nlohmann::json, store::DbError> get_settings_map(store::Db& db, std::int64_t business_id);

// Writes the whole value as compact JSON text, replacing any earlier one.
[[nodiscard]] std::expected<void, store::DbError> upsert_setting(store::Connection& conn, std::int64_t business_id, std::string_view key,
                                            const nlohmann::json& value);
[[nodiscard]] std::expected<void, store::DbError> upsert_setting(store::Db& db, std::int64_t business_id, std::string_view key,
                                            const nlohmann::json& value);

// Writes a text that is already the value's stored form, as it is (a configuration whose own
// key order must be kept).
[[nodiscard]] std::expected<void, store::DbError> upsert_setting_text(store::Connection& conn, std::int64_t business_id,
                                                 std::string_view key, std::string text);
[[nodiscard]] std::expected<void, store::DbError> upsert_setting_text(store::Db& db, std::int64_t business_id, std::string_view key,
                                                 std::string text);

// Removes the mail password's fallback copy once the credential store holds the password.
[[nodiscard]] std::expected<void, store::DbError> delete_smtp_password_fallback(store::Db& db, std::int64_t business_id);

}  // namespace tally::books
