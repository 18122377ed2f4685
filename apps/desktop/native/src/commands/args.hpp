// Reading a command's arguments inside a handler: each reader's failure is already the
// command's whole error text, so it becomes a message error unchanged.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "tally/db/error.hpp"

namespace tally::app {

template <class T>
std::expected<T, db::AppError> as_command_arg(std::expected<T, std::string> read) {
  if (!read) return std::unexpected(db::AppError::message(std::move(read.error())));
  return std::move(*read);
}

}  // namespace tally::app

// Reads one argument into `var`, or ends the handler with the reader's failure:
//   TALLY_TRY_ARG(id, db::command_arg_i64(ctx.args(), ctx.name(), "business_id"));
#define TALLY_TRY_ARG(var, expr)                        \
  auto var = ::tally::app::as_command_arg(expr);        \
  if (!var) return std::unexpected(std::move(var.error()))
