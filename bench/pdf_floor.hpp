// The floor of a PDF render: the same compilation and export as the engine's helper, done directly
// with the Typst addon in a Node process of its own (bench/pdf_floor.mjs), without the program,
// the pipe or the framing. The benchmarks that render set their figures beside it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The raw engine in a Node process of its own (bench/pdf_floor.mjs), set up with `data` in
// `config` as the engine hands them to its helper: the sources, the renamed fonts, the record with
// its texts bounded (and so its note of long words) and the normalised design. No logo: the floor
// draws none. Each compile_ms() is one compile, export and cache eviction, timed inside Node; a
// benchmark asks for one beside each call it measures, so that both see the same machine.
class PdfFloor {
public:
  [[nodiscard]] static std::expected<std::unique_ptr<PdfFloor>, std::string> start(const nlohmann::json& data,
                                                                                   const pdf::ThemeConfig& config) {
    namespace fs = std::filesystem;
    std::unique_ptr<PdfFloor> floor(new PdfFloor());
    floor->dir_ = fs::temp_directory_path() / ("tally-pdf-floor-" + std::to_string(getpid()));
    const fs::path& dir = floor->dir_;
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

    int to_node[2], from_node[2];
    if (::pipe2(to_node, O_CLOEXEC) != 0) return std::unexpected("pipe failed");
    if (::pipe2(from_node, O_CLOEXEC) != 0) {
      ::close(to_node[0]);
      ::close(to_node[1]);
      return std::unexpected("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_node[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_node[1], 1);
    const std::string script = std::string(TALLY_SOURCE_DIR) + "/bench/pdf_floor.mjs";
    const std::string addon = TALLY_TYPST_ADDON_DIR;
    const std::string folder = dir.string();
    const char* argv[] = {TALLY_NODE_EXECUTABLE, "--expose-gc", script.c_str(), addon.c_str(), folder.c_str(), nullptr};
    const int spawned = ::posix_spawn(&floor->pid_, TALLY_NODE_EXECUTABLE, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_node[0]);
    ::close(from_node[1]);
    floor->to_ = ::fdopen(to_node[1], "w");
    floor->from_ = ::fdopen(from_node[0], "r");
    if (spawned != 0) {
      floor->pid_ = -1;
      return std::unexpected("could not start node");
    }
    // Three warm-up compiles, as the engine's helper is warm when a command reaches it.
    for (int warm = 0; warm < 3; ++warm)
      if (auto ms = floor->compile_ms(); !ms) return std::unexpected(ms.error());
    return floor;
  }

  [[nodiscard]] std::expected<double, std::string> compile_ms() {
    char line[4096];
    if (std::fputs("\n", to_) < 0 || std::fflush(to_) != 0 || !std::fgets(line, sizeof line, from_))
      return std::unexpected("the floor process ended");
    char* end = nullptr;
    const double ms = std::strtod(line, &end);
    if (end == line) return std::unexpected(std::string("floor script failed: ") + line);
    return ms;
  }

  ~PdfFloor() {
    if (to_) std::fclose(to_);  // the script ends at the end of its input
    if (from_) std::fclose(from_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PdfFloor(const PdfFloor&) = delete;
  PdfFloor& operator=(const PdfFloor&) = delete;

private:
  PdfFloor() = default;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

// The median of a sample (which it sorts).
inline double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace tally::bench
