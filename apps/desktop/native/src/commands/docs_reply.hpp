// Shared by the document command files: a data-layer result as the command's reply, and early
// return on an argument that fails to read.
#pragma once

#include <expected>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "tally/app/command_table.hpp"
#include "tally/db/error.hpp"

namespace tally::app::docs {

// An id, a JSON value, or null for a body without a value; the error's text otherwise.
template <class T>
CommandResult reply_of(std::expected<T, db::DbError> result) {
  if (!result) return std::unexpected(db::AppError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else {
    return nlohmann::json(std::move(*result));
  }
}

}  // namespace tally::app::docs

// Reads one argument into `var`, or ends the command with the argument's failure.
#define TALLY_TRY_ARG(var, expr) \
  auto var = (expr);             \
  if (!var) return std::unexpected(std::move(var.error()))
