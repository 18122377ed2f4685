// The one typesetting engine of the process: a Typst compiler in a long-lived helper process,
// holding the ten embedded template sources and the twenty embedded fonts, used one compilation at
// a time under a process-wide lock.
//
//   auto pdf = render_pdf(template_data_to_json(data), config, logo_bytes);
//   if (!pdf) show(pdf_error_text(pdf.error()));   // "PDF template error: …"
//
// The helper starts at the first compilation and again after it crashed or stalled; a compilation
// that does not answer in time fails with a template error and the helper is replaced. A helper
// whose memory has grown is swapped for a fresh one started beforehand.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tally/pdf/template_data.hpp"
#include "tally/pdf/theme_config.hpp"

namespace tally::pdf {

struct PdfError {
  enum class Kind {
    Template,  // the compilation failed: "PDF template error: {}"
    Export,    // the PDF export or a page image failed: "PDF export error: {}"
  };
  Kind kind;
  std::string text;
  bool operator==(const PdfError&) const = default;
};

// The text the application shows for a failure.
std::string pdf_error_text(const PdfError& error);

// The result of one compilation: the exported PDF (1.7, tagged, every page, no creation date) and
// its page count. The helper exports right after it compiles, in the same request, so the PDF is
// here already; page images are rasterised from it outside the compile lock.
struct CompiledDocument {
  std::vector<std::uint8_t> pdf;
  std::size_t page_count = 0;
};

// The copy of a design that is compiled: colours, fonts, theme and paper outside the allowed values
// replaced, size clamped to 7–13 pt and logo height to 6–40 mm; the rest unchanged.
ThemeConfig normalized_theme_config(const ThemeConfig& config);

// Compiles "main.typ" with the inputs "data" (the record), "cfg" (the normalised copy) and, when
// `logo` is not empty, "logo". The caller's config is not changed. A logo that is not a sound
// image within the limits of logo_check.hpp, or that is not typeset and drawn within its budget,
// is left out.
[[nodiscard]] std::expected<CompiledDocument, PdfError> compile_document(const nlohmann::json& data, const ThemeConfig& config,
                                                           std::span<const std::uint8_t> logo = {});
[[nodiscard]] std::expected<CompiledDocument, PdfError> compile_document(const TemplateData& data, const ThemeConfig& config,
                                                           std::span<const std::uint8_t> logo = {});

// compile_document, then the PDF bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_pdf(const nlohmann::json& data, const ThemeConfig& config,
                                                              std::span<const std::uint8_t> logo = {});
[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_pdf(const TemplateData& data, const ThemeConfig& config,
                                                              std::span<const std::uint8_t> logo = {});

// How long one compilation may take before the helper is taken for stalled. Tests shorten it.
inline constexpr std::chrono::seconds default_compile_timeout{60};
void set_compile_timeout(std::chrono::milliseconds timeout);

// How much CPU time a logo may take, at each step: typeset alone on a blank page in the document's
// theme at the document's logo height (by the helper), and that page drawn as each preview draws it
// (by a process of its own). A logo past either, or past the drawing's memory, is left out of every document of the
// process that draws it as large or larger: real logos take milliseconds and the largest picture a
// logo may be about a second each, while an SVG of long texts, of a filter drawn large, of millions
// of dashes or of nested patterns can take the engine or a PDF reader minutes and gigabytes. CPU
// time, not the wall clock, and a probe past it while the machine kept it waiting for a CPU keeps
// no verdict: a verdict is about the logo, not about what else the machine was doing. Tests change
// it.
inline constexpr std::chrono::milliseconds default_logo_time_budget{2000};
void set_logo_time_budget(std::chrono::milliseconds budget);

// The scales the probe draws its page at: those the previews draw at (document and statement
// previews 1.6 px/pt, the design preview 1.4). What a drawing costs does not follow its scale:
// eight nested patterns 40 mm high draw in under a second at 1.6 and take 8 s and 4 GB at 1.4,
// where their smallest tiles come out under two pixels; so the probe draws at each.
inline constexpr std::array<float, 2> logo_probe_scales = {1.6f, 1.4f};

// The resident memory the drawing of a probe's page may take. A page with an ordinary logo takes
// about 25 MB, the canvas of 5 MB included.
inline constexpr std::size_t logo_drawing_memory = std::size_t{512} << 20;

// The wall clock a logo probe reads, only as the outer bound a compilation also has (the compile
// timeout): a probe it cuts off while still under its CPU time leaves no verdict behind, and the
// logo is left out of that one document only. Tests give it a clock that runs ahead, as a busy
// machine's runs ahead of the work done; an empty function restores the system's.
void set_logo_probe_wall_clock(std::function<std::chrono::steady_clock::time_point()> clock);

// How long a logo probe's processes have waited for a CPU, by process id: the scheduler's figure
// from /proc unless a test gives another (one that says the machine was crowded); an empty
// function restores it.
void set_logo_probe_run_queue_wait(std::function<std::chrono::nanoseconds(pid_t)> waited);

// Called by a logo probe once its page is typeset and before it is drawn, holding no lock of the
// engine. Tests hold it to show what is answered meanwhile; empty by default.
void set_logo_drawing_gate(std::function<void()> gate);

// How far the helper's memory may grow over its first compilation before a fresh helper takes over.
// The helper frees each compilation's objects, so this is a guard against what the addon may keep
// (a document far larger than the first, a leak), reached rarely: starting a helper costs more
// than a compilation. Tests lower it.
inline constexpr std::size_t default_helper_memory_growth = 128u << 20;
void set_helper_memory_growth_limit(std::size_t bytes);

// The helper's process id while one runs; for tests and benchmarks that watch or kill it.
std::optional<pid_t> engine_helper_pid();
// Every helper the engine holds: the one that serves and a standby, once the standby being started
// (if any) is up. For tests that kill them all.
std::vector<pid_t> engine_helper_pids();

}  // namespace tally::pdf
