// The engine's own names for the embedded faces. The Typst addon always adds the system's fonts
// as well; a face installed under the same family (Debian's fonts-lato has a "Lato Medium" and a
// "Lato Black") would win a weight the embedded files lack. So each embedded file is handed to the
// engine with its family renamed to one no installed font has, and the templates ask for that
// name. The PostScript name stays, so a PDF still lists "Lato-Regular" and its kin.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tally::pdf {

// "Tallyvane Inter" for "Inter"; lib.typ builds the same name.
std::string engine_family_name(std::string_view family);

// The font file with every family name (name ids 1, 16 and 21, all platforms) replaced by
// `family`, the table's checksum and the file's checksum adjustment recomputed. Empty when the
// bytes are not a TrueType/OpenType file with a name table.
std::vector<std::uint8_t> with_family_name(std::span<const std::uint8_t> font, std::string_view family);

}  // namespace tally::pdf
