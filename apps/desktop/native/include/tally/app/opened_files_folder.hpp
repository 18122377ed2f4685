// The folder for PDFs handed to the desktop's viewer: private to the user, never a shared,
// predictable folder of the system's temporary directory where another user could plant a link
// or read an invoice.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace tally::app {

// "$XDG_RUNTIME_DIR/Tallyvane" when that variable names an absolute folder of the user's own,
// else "$XDG_CACHE_HOME/Tallyvane" (default "~/.cache/Tallyvane"). Created with mode 0700 (and
// any missing parent); an existing one must be a real folder (not a link) owned by the user, and
// is narrowed to 0700 when it is wider.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> opened_files_folder();

}  // namespace tally::app
