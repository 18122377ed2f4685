// Test support of the PDF engine: fixtures, poppler's command-line tools, decoded page images with
// colour probes, and the colours the templates mix.
#pragma once

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/pdf/engine.hpp"
#include "tally/pdf/page_images.hpp"
#include "tally/pdf/theme_presets.hpp"

namespace tally::pdf::test {

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline nlohmann::json fixture(const std::string& name) {
  const auto bytes = read_file(std::filesystem::path(TALLY_PDF_TESTDATA) / (name + ".json"));
  return nlohmann::json::parse(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> testdata(const std::string& name) {
  return read_file(std::filesystem::path(TALLY_PDF_TESTDATA) / name);
}

inline std::filesystem::path artifacts_dir(const std::string& sub) {
  auto dir = std::filesystem::path(TALLY_TEST_ARTIFACTS) / sub;
  std::filesystem::create_directories(dir);
  return dir;
}

// A design with a theme's preset colours and fonts, everything else at the defaults.
inline ThemeConfig preset_config(std::string_view theme) {
  ThemeConfig c;
  for (const ThemePreset& p : theme_presets)
    if (p.id == theme) {
      c.theme = p.id;
      c.primary = p.primary;
      c.accent = p.accent;
      c.font = p.font;
      c.heading_font = p.heading_font;
    }
  return c;
}

// Runs a poppler tool on the PDF and returns what it printed.
inline std::string poppler_tool(const std::string& tool, const std::vector<std::uint8_t>& pdf,
                                const std::string& options = "") {
  const auto dir = std::filesystem::temp_directory_path() / ("tally-pdf-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "doc.pdf";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  }
  std::string command = tool + " " + options + " '" + file.string() + "' " + (tool == "pdftotext" ? "- " : "") +
                        "2>&1";
  std::string output;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    pclose(p);
  }
  std::filesystem::remove_all(dir);
  return output;
}

// One "Key: value" line of pdfinfo's report, the value trimmed; empty when absent.
inline std::string pdfinfo_field(const std::string& info, const std::string& key) {
  const std::size_t at = info.find("\n" + key + ":");
  if (at == std::string::npos) return {};
  std::size_t begin = at + key.size() + 2;
  const std::size_t end = info.find('\n', begin);
  while (begin < end && info[begin] == ' ') ++begin;
  return info.substr(begin, end - begin);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

inline Rgb hex(std::string_view h) {
  auto part = [&](int i) { return std::stoi(std::string(h.substr(1 + 2 * i, 2)), nullptr, 16); };
  return {part(0), part(1), part(2)};
}

inline bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// `amount` (0–1) of white mixed into c in Oklab, as the templates' lighten() does.
inline Rgb lighten(Rgb c, double amount) {
  auto to_linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  auto to_srgb = [](double l) {
    const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(std::clamp(s, 0.0, 1.0) * 255));
  };
  auto to_oklab = [&](Rgb x) {
    const double r = to_linear(x.r), g = to_linear(x.g), b = to_linear(x.b);
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return std::array<double, 3>{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
  };
  const auto a = to_oklab(c), w = to_oklab({255, 255, 255});
  std::array<double, 3> lab;
  for (int i = 0; i < 3; ++i) lab[i] = a[i] * (1 - amount) + w[i] * amount;
  const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
  const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
  const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
  return {to_srgb(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
          to_srgb(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
          to_srgb(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)};
}

// A decoded PNG page image (decoded by stb_image, independently of the encoder under test).
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> rgba;

  static Image decode(const std::vector<std::uint8_t>& png) {
    Image img;
    int n = 0;
    stbi_uc* data = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &img.width, &img.height, &n, 4);
    if (data) {
      img.channels = n;
      img.rgba.assign(data, data + static_cast<std::size_t>(img.width) * img.height * 4);
      stbi_image_free(data);
    }
    return img;
  }
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  int alpha(int x, int y) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
  // Share of the pixels of row y between x0 and x1 that are near c.
  double row_share(int y, int x0, int x1, Rgb c, int tolerance = 6) const {
    int hits = 0;
    for (int x = x0; x < x1; ++x) hits += near(at(x, y), c, tolerance);
    return double(hits) / std::max(1, x1 - x0);
  }
  // Rows (top first) in which at least `share` of [x0, x1) is near c.
  std::vector<int> rows_of(Rgb c, int x0, int x1, double share = 0.9, int tolerance = 6) const {
    std::vector<int> rows;
    for (int y = 0; y < height; ++y)
      if (row_share(y, x0, x1, c, tolerance) >= share) rows.push_back(y);
    return rows;
  }
};

// Lower-case ASCII, every run of white space one space: texts wrapped in a narrow column still match.
inline std::string folded(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const bool space = std::isspace(static_cast<unsigned char>(ch));
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

// Where `needle` first occurs in the folded `text` at or after `from`; npos when absent.
inline std::size_t find_ci(const std::string& text, const std::string& needle, std::size_t from = 0) {
  return folded(text).find(folded(needle), from);
}

// Fails unless the texts occur in `text` in the given order (ignoring ASCII case).
inline ::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& needles) {
  std::size_t at = 0;
  for (const auto& n : needles) {
    const std::size_t found = find_ci(text, n, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << n << "\" missing or out of order in:\n" << text;
    at = found + folded(n).size();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tally::pdf::test
