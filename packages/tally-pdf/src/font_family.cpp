// Renaming the family of a TrueType file: the name table is rebuilt and appended, the table
// directory points at the new one, and the checksums are made whole again.
#include "tally/pdf/font_family.hpp"

#include <cstring>

namespace tally::pdf {

namespace {

// Fields of a TrueType file are big-endian. None of these four helpers checks bounds, so the
// caller must first prove that the two or four bytes from at lie inside the buffer.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Adds the bytes up as big-endian 32-bit words, wrapping on overflow. A short last word is filled
// with zeros on the right: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304.
std::uint32_t table_checksum(std::span<const std::uint8_t> b, std::size_t at, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? b[at + i + k] : 0);
    sum += word;
  }
  return sum;
}

// The legacy, typographic and WWS family names. Every other id, such as the PostScript name in 6,
// keeps its text.
bool is_family_id(std::uint16_t id) { return id == 1 || id == 16 || id == 21; }

// Platforms 0 (Unicode) and 3 (Windows) store UTF-16BE; platform 1 (Macintosh) one byte per
// character. The new name is ASCII, so both encodings are direct.
std::vector<std::uint8_t> encode_name(std::uint16_t platform, std::string_view ascii) {
  std::vector<std::uint8_t> out;
  for (char c : ascii) {
    if (platform != 1) out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(c));
  }
  return out;
}

}  // namespace

// with_family_name writes the family exactly as given, so the prefix has to be put on here first:
// "Lato" becomes "Tallyvane Lato".
std::string engine_family_name(std::string_view family) { return "Tallyvane " + std::string(family); }

std::vector<std::uint8_t> with_family_name(std::span<const std::uint8_t> font, std::string_view family) {
  if (font.size() < 12) return {};
  const std::uint16_t tables = get16(font, 4);
  if (font.size() < 12 + 16 * std::size_t{tables}) return {};
  // Zero stands for "not found": the header and directory fill the start of the file, so no real
  // entry or table begins there.
  std::size_t dir = 0, name_at = 0, name_length = 0, head_at = 0;
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t entry = 12 + 16 * i;
    if (std::memcmp(&font[entry], "name", 4) == 0) {
      dir = entry;
      name_at = get32(font, entry + 8);
      name_length = get32(font, entry + 12);
    } else if (std::memcmp(&font[entry], "head", 4) == 0) {
      head_at = get32(font, entry + 8);
    }
  }
  // 6 is the size of the name header; head_at + 12 covers the adjustment field at bytes 8 to 11 of
  // head, which is overwritten at the end.
  if (!dir || name_length < 6 || name_at + name_length > font.size() || !head_at || head_at + 12 > font.size())
    return {};

  const auto name = font.subspan(name_at, name_length);
  const std::uint16_t count = get16(name, 2);
  const std::size_t strings = get16(name, 4);
  if (6 + 12 * std::size_t{count} > name.size()) return {};

  // Format 0 name table: header, records (their order kept: it is sorted), then the strings.
  std::vector<std::uint8_t> table(6 + 12 * std::size_t{count});
  std::vector<std::uint8_t> pool;
  put16(table, 0, 0);
  put16(table, 2, count);
  // Strings start right after the records, so three records give 6 + 36 = 42.
  put16(table, 4, static_cast<std::uint32_t>(table.size()));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t rec = 6 + 12 * i;
    const std::uint16_t platform = get16(name, rec), id = get16(name, rec + 6);
    const std::size_t length = get16(name, rec + 8), offset = get16(name, rec + 10);
    std::vector<std::uint8_t> text;
    if (is_family_id(id)) {
      text = encode_name(platform, family);
    } else {
      // Offsets count from the start of the string area, not of the table.
      if (strings + offset + length > name.size()) return {};
      text.assign(name.begin() + static_cast<std::ptrdiff_t>(strings + offset),
                  name.begin() + static_cast<std::ptrdiff_t>(strings + offset + length));
    }
    std::memcpy(&table[rec], &name[rec], 6);  // platform, encoding, language
    put16(table, rec + 6, id);
    put16(table, rec + 8, static_cast<std::uint32_t>(text.size()));
    // The pool's size before the append is this string's offset, so this must run before the
    // insert below.
    put16(table, rec + 10, static_cast<std::uint32_t>(pool.size()));
    pool.insert(pool.end(), text.begin(), text.end());
  }
  table.insert(table.end(), pool.begin(), pool.end());

  std::vector<std::uint8_t> out(font.begin(), font.end());
  // Tables start on four-byte boundaries. Appending leaves the old name table in place as dead
  // bytes, and the offsets of all other tables stay valid.
  out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  const std::size_t new_at = out.size();
  out.insert(out.end(), table.begin(), table.end());
  out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  put32(out, dir + 4, table_checksum(out, new_at, table.size()));
  put32(out, dir + 8, static_cast<std::uint32_t>(new_at));
  // The recorded length leaves out the padding added above.
  put32(out, dir + 12, static_cast<std::uint32_t>(table.size()));

  // The whole file sums to 0xB1B0AFBA once head.checkSumAdjustment is set.
  put32(out, head_at + 8, 0);
  // The field must be zero while the file is summed, and this must come last because the sum
  // covers the new table and its changed directory entry.
  put32(out, head_at + 8, 0xB1B0AFBAu - table_checksum(out, 0, out.size()));
  return out;
}

}  // namespace tally::pdf
