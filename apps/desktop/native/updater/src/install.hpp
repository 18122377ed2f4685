// Replacing an installed file in one step: the new bytes are written beside it, flushed, and
// renamed over it, so the file is either wholly old or wholly new, also after a crash.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace tally::app::updater {

// Keeps the target's permission bits; a symbolic link is followed to the file it names.
// On failure the target is untouched and nothing is left beside it.
[[nodiscard]] std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace tally::app::updater
