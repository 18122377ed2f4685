// The floor of a PDF render: the same compilation and export as the engine's helper, done directly
// with the Typst addon in a Node process of its own (bench/pdf_floor.mjs), without the program,
// the pipe or the framing. The benchmarks that render set their figures beside it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/pdf/assets.hpp"
#include "tally/pdf/engine.hpp"
#include "tally/pdf/font_family.hpp"
#include "text_bounds.hpp"

namespace tally::bench {

// What a command printed on its standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The mean milliseconds of one compile, export and cache eviction of `data` in `config`, over
// `iterations` after three warm-up runs, on the inputs the engine hands its helper: the sources,
// the renamed fonts, the record with its texts bounded (and so its note of long words) and the
// normalised design. No logo: the floor draws none.
[[nodiscard]] inline std::expected<double, std::string> pdf_floor_ms(const nlohmann::json& data,
                                                                     const pdf::ThemeConfig& config, int iterations) {
  namespace fs = std::filesystem;
  const auto dir = fs::temp_directory_path() / ("tally-pdf-floor-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const auto write = [](const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  nlohmann::json paths = nlohmann::json::array();
  int i = 0;
  for (const pdf::TemplateSource& s : pdf::template_sources()) {
    paths.push_back(s.path);
    write(dir / ("source-" + std::to_string(i++) + ".typ"), s.text);
  }
  write(dir / "sources.json", paths.dump());
  i = 0;
  for (const pdf::EmbeddedFont& f : pdf::embedded_fonts()) {
    const auto bytes = pdf::with_family_name(f.data, pdf::engine_family_name(f.family));
    char name[32];
    std::snprintf(name, sizeof name, "font-%02d.ttf", i++);
    write(dir / name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }
  write(dir / "data.json", pdf::bounded_template_texts(data).dump());
  write(dir / "cfg.json", pdf::theme_config_to_json(pdf::normalized_theme_config(config)));

  std::string command = TALLY_NODE_EXECUTABLE;
  for (const std::string& arg : {std::string(TALLY_SOURCE_DIR) + "/bench/pdf_floor.mjs", std::string(TALLY_TYPST_ADDON_DIR),
                                 dir.string(), std::to_string(iterations)}) {
    command += " '";
    command += arg;
    command += "'";
  }
  const std::string out = command_output(command);
  fs::remove_all(dir);
  const nlohmann::json result = nlohmann::json::parse(out, nullptr, false);
  if (!result.is_object() || !result["mean_ms"].is_number()) return std::unexpected("floor script failed: " + out);
  return result["mean_ms"].get<double>();
}

}  // namespace tally::bench
