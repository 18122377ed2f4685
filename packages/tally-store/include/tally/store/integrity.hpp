// Looking for damage in a database file without holding up the process's own connection.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tally/store/error.hpp"

namespace tally::store {

// Runs SQLite's quick_check over `file` on a connection of its own that never writes, so the
// process's connection stays free while it runs. None when the file checks out; otherwise the
// first problem SQLite names (a page that does not read counts as one). A failure that says
// nothing about the file (it cannot be opened, it is busy) is the error.
[[nodiscard]] std::expected<std::optional<std::string>, DbError> find_damage(const std::filesystem::path& file);

}  // namespace tally::store
