// The PDF engine's speed and memory, in one run:
//   - a warm render of a one-page invoice of 10 lines through render_pdf, against the floor (the
//     same compile and export done directly with the addon in Node, bench/pdf_floor.mjs), each the
//     median of its runs, and their ratio (target: at most 1.3); the run fails when the invoice is
//     not one page;
//   - the first render in a new process (target: under 1.5 s);
//   - one page image at 1.6 px/pt after a warm compile (target: under 50 ms);
//   - a logo's probe: the invoice with a drop-shadow SVG logo at 40 mm, of bytes of its own each
//     time so that each render probes it, beside the same render once the verdict is kept; the
//     difference of the medians is the probe (wall clock), and the CPU time of the helper and of
//     the drawing process beside it;
//   - 1,000 renders of the invoice, each under another number: how many helpers were started for
//     them (target: at most one per 200 renders)
//     and the memory of all helpers together (the current one, a standby starting, a retired one
//     ending), sampled after every render: its largest figure, and after 100 and 1,000 renders.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "child_process.hpp"
#include "pdf_floor.hpp"
#include "tally/pdf/engine.hpp"
#include "tally/pdf/page_images.hpp"

namespace {

using namespace tally::pdf;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The test invoice's five lines twice over, without their descriptions: with them, ten lines take
// two pages.
json ten_line_invoice() {
  std::ifstream in(std::filesystem::path(TALLY_PDF_TESTDATA) / "invoice.json");
  json data = json::parse(in);
  const json lines = data["lines"];
  data["lines"] = json::array();
  for (std::size_t i = 0; i < 10; ++i) {
    json line = lines[i % lines.size()];
    line["description"] = nullptr;
    data["lines"].push_back(std::move(line));
  }
  return data;
}

const json& invoice() {
  static const json data = ten_line_invoice();
  return data;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double warm_render_ms = 0;
double floor_ms = 0;

// Each render is followed by one compile of the floor, so that both see the same machine; each
// figure is the median of its 60.
void BM_RenderPdfWarm(benchmark::State& state) {
  const ThemeConfig config = default_theme_config();
  const auto compiled = compile_document(invoice(), config);
  if (!compiled) return state.SkipWithError("render failed");
  if (compiled->page_count != 1 || invoice()["lines"].size() != 10)
    return state.SkipWithError(("the 10-line invoice has " + std::to_string(compiled->page_count) + " pages").c_str());
  auto floor = tally::bench::PdfFloor::start(invoice(), config);
  if (!floor) return state.SkipWithError(floor.error().c_str());
  std::vector<double> render_times, floor_times;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto pdf = render_pdf(invoice(), config);
    render_times.push_back(ms(Clock::now() - start));
    benchmark::DoNotOptimize(pdf);
    state.PauseTiming();
    auto raw = (*floor)->compile_ms();
    if (!raw) return state.SkipWithError(raw.error().c_str());
    floor_times.push_back(*raw);
    state.ResumeTiming();
  }
  warm_render_ms = tally::bench::median(render_times);
  floor_ms = tally::bench::median(floor_times);
  state.counters["ms"] = warm_render_ms;
  state.counters["floor_ms"] = floor_ms;
}
BENCHMARK(BM_RenderPdfWarm)->Unit(benchmark::kMillisecond)->Iterations(60);

// Runs this program again with --first-render: a process that renders once and reports how long
// that took from its start.
void BM_FirstRenderInNewProcess(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::string command = "'";  // appended piecewise: g++ 12 warns falsely on one long a + b + c
    command += std::filesystem::read_symlink("/proc/self/exe").string();
    command += "' --first-render";
    const std::string out = tally::bench::command_output(command);
    const double wall = ms(Clock::now() - start);
    if (out.rfind("ok", 0) != 0) {
      state.SkipWithError(("first render failed: " + out).c_str());
      break;
    }
    total += wall;
    state.SetIterationTime(wall / 1000);
  }
  state.counters["ms"] = total / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_FirstRenderInNewProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PageImageAfterWarmCompile(benchmark::State& state) {
  auto compiled = compile_document(invoice(), default_theme_config());
  if (!compiled) {
    state.SkipWithError("compile failed");
    return;
  }
  for (auto _ : state) {
    auto png = render_page_png(*compiled, 0, 1.6f);
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_PageImageAfterWarmCompile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A drop shadow as designers export one: a blur, an offset and a merge over a rectangle, a circle
// and a word.
std::string drop_shadow_svg() {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="48" viewBox="0 0 120 48"><defs>)"
         R"(<filter id="shadow" x="-10%" y="-10%" width="130%" height="140%">)"
         R"(<feGaussianBlur in="SourceAlpha" stdDeviation="2"/><feOffset dx="2" dy="2" result="offset"/>)"
         R"(<feMerge><feMergeNode in="offset"/><feMergeNode in="SourceGraphic"/></feMerge></filter></defs>)"
         R"~(<g filter="url(#shadow)"><rect x="4" y="6" width="36" height="36" rx="6" fill="#1e40af"/>)~"
         R"(<circle cx="22" cy="24" r="9" fill="#ffffff"/><text x="48" y="32" font-family="Inter" font-size="20" )"
         R"(font-weight="700" fill="#1f2937">Acme</text></g></svg>)";
}

// CPU time of the serving helper and of the reaped children (the drawing processes), in ms.
double engine_cpu_ms() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto helper = engine_helper_pid();
  const double helper_ms = helper ? std::chrono::duration<double, std::milli>(process_cpu_time(*helper)).count() : 0;
  return helper_ms + (children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1e3 +
         (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e3;
}

void BM_LogoProbe(benchmark::State& state) {
  ThemeConfig config = default_theme_config();
  config.logo_height = 40;
  const auto without = render_pdf(invoice(), config);
  if (!without) return state.SkipWithError("render failed");
  std::vector<double> probed, kept, probed_cpu, kept_cpu;
  int n = 0;
  for (auto _ : state) {
    const std::string svg = drop_shadow_svg() + "<!-- " + std::to_string(n++) + " -->";
    const std::vector<std::uint8_t> logo(svg.begin(), svg.end());
    const pid_t helper = engine_helper_pid().value_or(-1);
    double cpu = engine_cpu_ms();
    auto start = Clock::now();
    const auto first = render_pdf(invoice(), config, logo);
    probed.push_back(ms(Clock::now() - start));
    probed_cpu.push_back(engine_cpu_ms() - cpu);
    cpu = engine_cpu_ms();
    start = Clock::now();
    const auto again = render_pdf(invoice(), config, logo);
    kept.push_back(ms(Clock::now() - start));
    kept_cpu.push_back(engine_cpu_ms() - cpu);
    if (!first || !again || *first == *without || *again != *first)
      return state.SkipWithError("the logo was not drawn, or not the same twice");
    // A helper replaced on the way takes its CPU time with it: that render is not counted.
    if (engine_helper_pid().value_or(-1) != helper) {
      probed_cpu.pop_back();
      kept_cpu.pop_back();
    }
  }
  state.counters["probed_ms"] = tally::bench::median(probed);
  state.counters["kept_ms"] = tally::bench::median(kept);
  state.counters["probe_ms"] = tally::bench::median(probed) - tally::bench::median(kept);
  if (!probed_cpu.empty())
    state.counters["probe_cpu_ms"] = tally::bench::median(probed_cpu) - tally::bench::median(kept_cpu);
}
BENCHMARK(BM_LogoProbe)->Unit(benchmark::kMillisecond)->Iterations(15);

double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

// The helpers alive now: every child process of this one (a retired helper is one until reaped).
std::vector<pid_t> helper_pids() {
  std::vector<pid_t> pids;
  const std::string me = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid …: the command may hold spaces, so read after its closing parenthesis.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state_letter, ppid;
    if (rest >> state_letter >> ppid && ppid == me) pids.push_back(std::stoi(name));
  }
  return pids;
}

void BM_Helpers1000Renders(benchmark::State& state) {
  for (auto _ : state) {
    std::set<pid_t> before, seen;
    for (pid_t pid : helper_pids()) before.insert(pid);
    double peak = 0, after_100 = 0, now = 0;
    json data = invoice();
    for (int i = 1; i <= 1000; ++i) {
      // A different number each time, as different documents are: the engine keeps the results of
      // the last compilation, and the same document again would compile next to nothing.
      data["number"] = "INV-" + std::to_string(100000 + i);
      if (!render_pdf(data, default_theme_config())) return state.SkipWithError("render failed");
      now = 0;
      for (pid_t pid : helper_pids()) {
        now += rss_mib(pid);
        if (!before.contains(pid)) seen.insert(pid);
      }
      peak = std::max(peak, now);
      if (i == 100) after_100 = now;
    }
    state.counters["helpers_started"] = static_cast<double>(seen.size());
    state.counters["renders_per_start"] = seen.empty() ? 1000 : 1000.0 / static_cast<double>(seen.size());
    state.counters["rss_peak_MiB"] = peak;
    state.counters["rss_after_100_MiB"] = after_100;
    state.counters["rss_after_1000_MiB"] = now;
  }
}
BENCHMARK(BM_Helpers1000Renders)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--first-render") {
    auto pdf = render_pdf(invoice(), default_theme_config());
    std::puts(pdf ? "ok" : pdf_error_text(pdf.error()).c_str());
    return pdf ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (warm_render_ms > 0 && floor_ms > 0)
    std::printf("render_pdf warm %.2f ms, addon floor %.2f ms, ratio %.2f (target <= 1.30)\n", warm_render_ms,
                floor_ms, warm_render_ms / floor_ms);
  return 0;
}
