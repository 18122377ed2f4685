// Lenient reading of the row objects the template data is built from: a member that is absent or
// of another JSON type reads as "not there", never as an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/core/text.hpp"

namespace tally::pdf::detail {

// The member's value, or nullptr when `record` is not an object or lacks the key.
inline const nlohmann::json* member(const nlohmann::json& record, std::string_view key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

// The member when it is a JSON string, untrimmed.
inline std::optional<std::string_view> text_member(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* v = member(record, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

// The trimmed member when it is a string that is not blank.
inline std::optional<std::string_view> present_text(const nlohmann::json& record, std::string_view key) {
  const auto text = text_member(record, key);
  if (!text) return std::nullopt;
  const std::string_view trimmed = core::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The member as a signed 64-bit integer; 0 for anything else (text, fraction, a number beyond
// the range, absent).
inline std::int64_t int_member(const nlohmann::json& record, std::string_view key) {
  const nlohmann::json* v = member(record, key);
  if (v == nullptr) return 0;
  // The reader keeps non-negative integers unsigned; those above INT64_MAX are out of range.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : 0;
  }
  return v->is_number_integer() ? v->get<std::int64_t>() : 0;
}

}  // namespace tally::pdf::detail
