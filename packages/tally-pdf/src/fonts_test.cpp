// The twenty embedded fonts, their renamed families, and proof that a PDF holds only them: with
// Debian's fonts-lato installed (it has the Lato Medium and Lato Black that the embedded files
// lack), every font program in a PDF is still one of the twenty files.
#include <sodium.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "tally/pdf/font_family.hpp"
#include "pdf_test_support.hpp"
#include "tally/pdf/assets.hpp"

namespace tally::pdf {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Offset and length of a table of an sfnt file, or nothing.
std::optional<std::pair<std::size_t, std::size_t>> table(std::span<const std::uint8_t> font, const char* tag) {
  if (font.size() < 12) return std::nullopt;
  for (std::size_t i = 0, n = be16(&font[4]); i < n && 12 + 16 * i + 16 <= font.size(); ++i)
    if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0) return std::pair{std::size_t{be32(&font[12 + 16 * i + 8])},
                                                                       std::size_t{be32(&font[12 + 16 * i + 12])}};
  return std::nullopt;
}

// What survives subsetting and tells font files apart: the head table's revision and its
// creation and modification times.
std::string identity(std::span<const std::uint8_t> font) {
  const auto head = table(font, "head");
  if (!head || head->first + 36 > font.size()) return {};
  return std::string(reinterpret_cast<const char*>(&font[head->first + 4]), 4) +
         std::string(reinterpret_cast<const char*>(&font[head->first + 20]), 16);
}

// The Windows-platform English names of a font, by name id.
std::map<int, std::string> names(std::span<const std::uint8_t> font) {
  std::map<int, std::string> out;
  const auto name = table(font, "name");
  if (!name) return out;
  const std::uint8_t* t = &font[name->first];
  const std::size_t strings = be16(t + 4);
  for (std::size_t i = 0, n = be16(t + 2); i < n; ++i) {
    const std::uint8_t* rec = t + 6 + 12 * i;
    if (be16(rec) != 3 || be16(rec + 4) != 0x409) continue;
    std::string text;
    for (std::size_t k = 0; k + 1 < be16(rec + 8); k += 2) text += static_cast<char>(t[strings + be16(rec + 10) + k + 1]);
    out[be16(rec + 6)] = text;
  }
  return out;
}

std::uint32_t whole_checksum(const Bytes& font) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < font.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < font.size() ? font[i + k] : 0);
    sum += word;
  }
  return sum;
}

// Every compressed stream of a PDF that inflates to a TrueType font program.
std::vector<Bytes> font_programs(const Bytes& pdf) {
  std::vector<Bytes> fonts;
  const std::string text(pdf.begin(), pdf.end());
  for (std::size_t at = text.find("stream"); at != std::string::npos; at = text.find("stream", at + 6)) {
    if (at >= 3 && text.compare(at - 3, 3, "end") == 0) continue;
    std::size_t begin = at + 6;
    if (text.compare(begin, 2, "\r\n") == 0) begin += 2;
    else if (text[begin] == '\n') begin += 1;
    else continue;
    const std::size_t end = text.find("endstream", begin);
    if (end == std::string::npos) break;
    Bytes out(1 << 22);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, &pdf[begin], static_cast<uLong>(end - begin)) == Z_OK && size >= 4 &&
        be32(out.data()) == 0x00010000) {
      out.resize(size);
      fonts.push_back(std::move(out));
    }
  }
  return fonts;
}

TEST(EmbeddedFonts, TwentyFacesInRegistrationOrderMatchingTheirChecksums) {
  struct Row {
    const char* family;
    const char* style;
    int weight;
  };
  const Row want[] = {
      {"Inter", "normal", 400},          {"Inter", "italic", 400},          {"Inter", "normal", 600},
      {"Inter", "normal", 700},          {"Poppins", "normal", 400},        {"Poppins", "italic", 400},
      {"Poppins", "normal", 600},        {"Poppins", "normal", 700},        {"Lato", "normal", 400},
      {"Lato", "italic", 400},           {"Lato", "normal", 700},           {"Noto Sans", "normal", 400},
      {"Noto Sans", "italic", 400},      {"Noto Sans", "normal", 700},      {"IBM Plex Serif", "normal", 400},
      {"IBM Plex Serif", "italic", 400}, {"IBM Plex Serif", "normal", 700}, {"Noto Serif", "normal", 400},
      {"Noto Serif", "italic", 400},     {"Noto Serif", "normal", 700},
  };
  const auto fonts = embedded_fonts();
  ASSERT_EQ(fonts.size(), std::size(want));
  ASSERT_EQ(sodium_init() >= 0, true);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const EmbeddedFont& f = fonts[i];
    EXPECT_EQ(f.family, want[i].family);
    EXPECT_EQ(f.style, want[i].style);
    EXPECT_EQ(f.weight, want[i].weight);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, f.data.data(), f.data.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    EXPECT_EQ(std::string_view(hex), f.sha256) << f.file;
    // The file's own names: the family (typographic where the legacy one says "SemiBold").
    const auto n = names(f.data);
    EXPECT_EQ(n.contains(16) ? n.at(16) : n.at(1), f.family) << f.file;
  }
}

TEST(FontFamily, RenamesEveryFamilyRecordAndKeepsThePostScriptName) {
  for (const EmbeddedFont& f : embedded_fonts()) {
    const Bytes renamed = with_family_name(f.data, engine_family_name(f.family));
    ASSERT_FALSE(renamed.empty()) << f.file;
    const auto before = names(f.data), after = names(renamed);
    EXPECT_EQ(after.at(1), "Tallyvane " + std::string(f.family)) << f.file;
    if (before.contains(16)) {
      EXPECT_EQ(after.at(16), "Tallyvane " + std::string(f.family));
    }
    EXPECT_EQ(after.at(6), before.at(6));
    EXPECT_EQ(after.at(2), before.at(2));
    EXPECT_EQ(whole_checksum(renamed), 0xB1B0AFBAu) << f.file;
    EXPECT_EQ(identity(renamed), identity(f.data));
  }
  EXPECT_TRUE(with_family_name({}, "X").empty());
  const Bytes junk(64, 0x41);
  EXPECT_TRUE(with_family_name(junk, "X").empty());
}

TEST(EmbeddedFonts, OnlyTheEmbeddedFilesReachAPdfEvenWithTheSameFamilyInstalled) {
  ASSERT_TRUE(std::filesystem::exists("/usr/share/fonts/truetype/lato/Lato-Medium.ttf"))
      << "this test needs Debian's fonts-lato (scripts/setup.sh installs it)";
  std::map<std::string, std::string> ours;  // identity -> file
  for (const EmbeddedFont& f : embedded_fonts()) ours[identity(f.data)] = std::string(f.file);

  // Lato everywhere: medium item names and amounts, a black title in bold, italics in notes;
  // then every family once as body and heading font.
  std::vector<ThemeConfig> configs;
  for (const char* theme : {"classic", "bold", "elegant", "creative"}) {
    ThemeConfig c = test::preset_config(theme);
    c.font = c.heading_font = "Lato";
    configs.push_back(c);
  }
  for (const char* family : {"Inter", "Poppins", "Noto Sans", "IBM Plex Serif", "Noto Serif"}) {
    ThemeConfig c = test::preset_config("bold");
    c.font = c.heading_font = family;
    configs.push_back(c);
  }
  nlohmann::json data = test::fixture("invoice");
  data["notes"]["text"] = "Ünïcödé · “quotes” — ½ € ₹ ñ ß Ω";
  std::set<std::string> seen;
  for (const ThemeConfig& c : configs) {
    SCOPED_TRACE(c.theme + " " + c.font);
    auto pdf = render_pdf(data, c);
    ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
    const auto programs = font_programs(*pdf);
    ASSERT_FALSE(programs.empty());
    for (const Bytes& program : programs) {
      const auto n = names(program);
      const std::string ps = n.contains(6) ? n.at(6) : "?";
      EXPECT_TRUE(ours.contains(identity(program))) << ps << " is not one of the embedded files";
      EXPECT_TRUE(n.contains(1) && n.at(1).starts_with("Tallyvane ")) << ps;
      seen.insert(ps);
    }
  }
  // The weights the templates ask for landed on embedded faces.
  for (const char* ps : {"Lato-Regular", "Lato-Bold", "Lato-Italic", "Inter-SemiBold", "Poppins-SemiBold"})
    EXPECT_TRUE(seen.contains(ps)) << ps;
}

}  // namespace
}  // namespace tally::pdf
