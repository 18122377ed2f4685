// Reading a command's arguments by key, with the error texts a failed argument replies.
//
//   auto id    = read_arg<std::int64_t>(args, "save_tax", "business_id");   // required
//   auto rate  = read_opt_arg<std::int64_t>(args, "save_tax", "id");       // absent or null: none
//   auto input = read_arg<TaxInput>(args, "save_tax", "input");            // any record or kind
//   if (!input) return reply_error(input.error());
//
// Every failure is already the command's whole error text:
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" for an absent required key,
// the kind's reading failure otherwise, or the bytes-payload text when the request carried raw
// bytes (the host passes such a body as a binary nlohmann::json value). Arguments that are not a
// JSON object count as having no keys. Keys a command does not read are never looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "tally/records/records.hpp"

namespace tally::app {

// Arguments are read with the books' record kinds.
using records::Kind;
using records::Read;

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload(std::string_view command, std::string_view key);

namespace detail {

// The value under `key`, or nullptr when absent (or when `args` is not an object).
const nlohmann::json* find_arg(const nlohmann::json& args, std::string_view key);

}  // namespace detail

// Reads a required argument with `reader` (a callable json -> Read<T>): for record readers that
// are not a `Kind`, such as a list with rules of its own.
template <class Reader>
auto read_arg_with(const nlohmann::json& args, std::string_view command, std::string_view key, Reader&& reader)
    -> std::invoke_result_t<Reader, const nlohmann::json&> {
  if (args.is_binary()) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  const nlohmann::json* value = detail::find_arg(args, key);
  if (value == nullptr) return std::unexpected(invalid_args(key, command, missing_key(command, key)));
  auto r = std::forward<Reader>(reader)(*value);
  if (!r) return std::unexpected(invalid_args(key, command, r.error()));
  return r;
}

// A required argument of any kind: std::int64_t, std::string, bool, nlohmann::json (kept as
// it is, null included), a record, an enumeration …
template <class T>
[[nodiscard]] Read<T> read_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return read_arg_with(args, command, key, [](const nlohmann::json& v) { return Kind<T>::read(v); });
}

// An optional argument: none when the key is absent or its value is null.
template <class T>
[[nodiscard]] Read<std::optional<T>> read_opt_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (args.is_binary()) return std::unexpected(invalid_args(key, command, bytes_payload(command, key)));
  const nlohmann::json* value = detail::find_arg(args, key);
  if (value == nullptr || value->is_null()) return std::optional<T>{};
  auto r = Kind<T>::read(*value);
  if (!r) return std::unexpected(invalid_args(key, command, r.error()));
  return std::optional<T>{std::move(*r)};
}

// The shell's names for the common kinds.
[[nodiscard]] inline Read<std::int64_t> command_arg_i64(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return read_arg<std::int64_t>(args, command, key);
}
[[nodiscard]] inline Read<std::optional<std::int64_t>> command_arg_opt_i64(const nlohmann::json& args, std::string_view command,
                                                             std::string_view key) {
  return read_opt_arg<std::int64_t>(args, command, key);
}
[[nodiscard]] inline Read<std::string> command_arg_string(const nlohmann::json& args, std::string_view command,
                                            std::string_view key) {
  return read_arg<std::string>(args, command, key);
}
[[nodiscard]] inline Read<std::optional<std::string>> command_arg_opt_string(const nlohmann::json& args, std::string_view command,
                                                               std::string_view key) {
  return read_opt_arg<std::string>(args, command, key);
}
[[nodiscard]] inline Read<bool> command_arg_bool(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return read_arg<bool>(args, command, key);
}
[[nodiscard]] inline Read<std::optional<bool>> command_arg_opt_bool(const nlohmann::json& args, std::string_view command,
                                                      std::string_view key) {
  return read_opt_arg<bool>(args, command, key);
}
[[nodiscard]] inline Read<nlohmann::json> command_arg_raw_json(const nlohmann::json& args, std::string_view command,
                                                 std::string_view key) {
  return read_arg<nlohmann::json>(args, command, key);
}

}  // namespace tally::app
