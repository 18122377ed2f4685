// Files the program keeps for the user (logos, receipts) live under the data folder's "files"
// folder; the database holds their paths relative to it, with "/" between the parts.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tally::books {

// The full path of the stored file (or folder) `rel` under data_dir/files, or none when `rel` is
// not a plain relative path inside that folder, nothing exists there, or a link on the way leads
// out of the folder (files/ itself may be a link, to another disk). Paths come from rows and from
// the page, so this is the one gate that keeps them inside the folder.
std::optional<std::filesystem::path> resolve_data_file(const std::filesystem::path& data_dir, std::string_view rel);

}  // namespace tally::books
