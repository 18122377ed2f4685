// Where a PDF's design and logo come from: the business's stored "theme" setting (all or nothing),
// a document's own choice of layout, and the logo file under the data folder's files/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/pdf/theme_config.hpp"
#include "tally/store/db.hpp"

namespace tally::app {

// The stored design, or the default design in every field when there is none, it cannot be read,
// or any member of it does not decode. Takes the connection lock for its one read; the caller
// must not hold it. Never fails.
pdf::ThemeConfig load_theme_config(store::Db& db, std::int64_t business_id);

// The document's own layout over the business's design: none, "" or the design's own theme leave
// it unchanged; a preset id (exact bytes) replaces only the theme; any other text gives the first
// preset, "classic". Colours, fonts and everything else stay the business's.
pdf::ThemeConfig apply_document_theme(pdf::ThemeConfig config, std::optional<std::string_view> document_theme);

// The bytes of the file named by the business row's `logo_path`, relative to `data_dir`/files.
// None when the member is not a text, is empty, climbs out ("..", rooted), names nothing, leads
// out of files/ through a link, is larger than a logo may be chosen (books::max_logo_bytes: told
// by its size, nothing is read), or cannot be read.
std::optional<std::vector<std::uint8_t>> load_business_logo(const std::filesystem::path& data_dir,
                                                             const nlohmann::json& business);

}  // namespace tally::app
