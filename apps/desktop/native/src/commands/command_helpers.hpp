// Shared by every command file: early return on an argument that fails to read, and a data-layer
// result as the command's reply. A command body reads its arguments, then makes one call.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "tally/app/command_table.hpp"
#include "tally/store/error.hpp"
#include "tally/store/row.hpp"

namespace tally::app {

// An id, a JSON value, written JSON text, or null for a step without a value; the error's text
// otherwise.
template <class T>
[[nodiscard]] CommandResult reply_of(std::expected<T, store::DbError> result) {
  if (!result) return std::unexpected(AppError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else if constexpr (std::is_same_v<T, store::JsonText>) {
    return ReplyValue(ReplyValue::Text{std::move(result->text)});
  } else {
    return nlohmann::json(std::move(*result));
  }
}

// A step without a value whose reply is `value` (such as the id it was given) when it succeeds.
[[nodiscard]] inline CommandResult reply_of(std::expected<void, store::DbError> result, ReplyValue value) {
  if (!result) return std::unexpected(AppError(std::move(result.error())));
  return value;
}

}  // namespace tally::app

// Reads one argument into `var`, or ends the command with the argument's failure.
#define TALLY_TRY_ARG(var, expr) \
  auto var = (expr);             \
  if (!var) return std::unexpected(std::move(var.error()))
