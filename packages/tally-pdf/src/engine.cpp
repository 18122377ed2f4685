// The engine: normalising the compiled copy of a design, the compile lock, and the helper process
// that runs the Typst addon. The helper is started lazily under the lock, handed the templates and
// the renamed fonts once, and replaced whenever it fails to answer or its memory has grown too far.
//
// The helper's states. Every change happens under the compile lock except where a standby's own
// thread is named. `helper` is the serving helper, `standby` a replacement being started,
// `baseline` the serving helper's memory after its first answer, and `warm` whether it has
// answered a compilation (its first one also sets up the engine).
//
//   NONE       No helper serves: `helper` is empty. Holds at start-up, after a helper was discarded
//              or retired. A standby may exist, started or still starting.
//              -> TAKEOVER at the next request when a standby exists, else -> STARTING.
//   STARTING   ensure_helper runs start_helper on the compiling thread: the process is spawned and
//              sent the sources and the fonts, within the compilation's deadline.
//              -> IDLE when it answers {"ok":true} (baseline 0, not warm);
//              -> NONE when it does not, and the compilation fails with that reason.
//   TAKEOVER   ensure_helper waits until the standby's start has finished and clears `standby`.
//              -> IDLE with the standby as `helper` (baseline 0, warm: it has compiled a blank
//                 page) when it came up and is alive;
//              -> STARTING otherwise.
//   IDLE       `helper` is set and waits for a request; a healthy helper's socket is silent.
//              -> NONE at the next request when alive() finds it ended or out of step (it is
//                 reaped there), then TAKEOVER or STARTING before that request is sent;
//              -> BUSY when a request is sent.
//   BUSY       A request is sent, the helper's word that it has taken it awaited, then the answer,
//              all until the deadline.
//              -> IDLE on an answer, a good one or a compile or export failure (warm), after the
//                 growth check below (which may retire the helper: -> NONE);
//              -> DISCARDED on a timeout, an ended helper, or a lost or malformed answer.
//   DISCARDED  The helper is killed and reaped on the compiling thread. -> NONE. When it ended
//              before it took the request (a helper killed while idle can still pass alive() while
//              it is being ended), the same request goes to the next helper (TAKEOVER or STARTING),
//              up to three helpers in all; otherwise the request fails with a template error.
//
// Requests are compilations, and the logo probe's typesetting. Before a document is compiled with a
// logo, the logo is typeset alone on a blank page in the document's theme at its logo height, by a
// warm helper, and that page is drawn as each preview draws it, by a process of its own
// (draw_probe.hpp) outside the compile lock; each step within the logo's budget of CPU time. The verdict
// is kept for the process (Verdicts), unless the machine crowded the probe (crowded()). A
// typesetting past its budget discards the helper like a timeout.
//
// The growth check after every answer (retire_if_grown), with growth = resident memory - baseline:
//   - the first answer sets baseline and checks nothing else;
//   - growth above a quarter of the limit with no standby: a standby starts on a thread of its own,
//     which starts a helper, gives it one blank compilation and then sets `standby_pid`; no thread
//     to spare means no standby;
//   - growth above the limit with the standby's start finished, or above twice the limit: the
//     helper is retired, moved to a detached thread that kills and reaps it. -> NONE.
#include "tally/pdf/engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "child_process.hpp"
#include "draw_probe.hpp"
#include "helper_process.hpp"
#include "text_bounds.hpp"
#include "tally/pdf/assets.hpp"
#include "tally/pdf/font_family.hpp"
#include "tally/pdf/logo_check.hpp"

namespace tally::pdf {

namespace {

constexpr std::array<std::string_view, 6> families = {"Inter",     "Poppins",        "Lato",
                                                       "Noto Sans", "IBM Plex Serif", "Noto Serif"};
constexpr std::array<std::string_view, 8> themes = {"classic", "modern",    "minimal", "bold",
                                                     "elegant", "corporate", "compact", "creative"};

template <std::size_t N>
bool one_of(const std::string& value, const std::array<std::string_view, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The folder the compiler resolves paths against. Nothing can be created inside /proc/self, so no
// path a template names can ever reach a real file; the sources and the logo exist only in memory.
constexpr std::string_view workspace_root = "/proc/self/tallyvane-templates";

std::atomic<long long> compile_timeout_ms{std::chrono::milliseconds(default_compile_timeout).count()};
std::atomic<long long> logo_budget_ms{default_logo_time_budget.count()};
std::atomic<std::size_t> memory_limit{default_helper_memory_growth};

using Started = std::expected<HelperProcess, std::string>;

// The test hooks of the logo probe (engine.hpp); copied out under the mutex before use.
struct ProbeHooks {
  std::mutex lock;
  WallClock wall;
  RunQueueWait waited;
  std::function<void()> drawing_gate;
};

ProbeHooks& probe_hooks() {
  static ProbeHooks hooks;
  return hooks;
}

// What the probes found of one logo, by theme and logo height (millimetres): each theme draws the
// logo at its own share of the height. Typesetting a larger logo never costs less: SVG filters
// are rasterised at export at the size they are drawn, and their cost grows steeply with it (a
// dilation typeset in a tenth of a second at 8 mm took a second at 16 mm, and from 45 s to past
// the compilation's time limit at 40 mm); so a logo typeset too slowly at one height is not
// probed above it, which spares the design tab's height slider a probe per step. Drawing has no
// such order (logo_probe_scales): a verdict on it holds for its own height only. Only the logo's
// own work makes a verdict: a probe that the wall clock cut off, or that the machine crowded,
// leaves none.
struct LogoVerdict {
  std::map<std::string, double, std::less<>> typeset_slow_from;  // by theme
  std::map<std::pair<std::string, double>, bool> drawn;         // by theme and height
};

// The verdicts, under a lock of their own: a probe holds the compile lock only while its page is
// typeset. A logo is probed by one request at a time; others with the same logo wait for its
// verdict, and no one else waits for it.
struct Verdicts {
  std::mutex lock;
  std::condition_variable settled;
  // Hash of a logo's bytes -> where it was and was not drawn within the budget.
  std::unordered_map<std::size_t, LogoVerdict> by_logo;
  std::unordered_set<std::size_t> probing;
};

struct Engine {
  std::mutex lock;  // the compile lock: one compilation at a time in the whole process
  std::optional<HelperProcess> helper;
  // A replacement being started on another thread while the current helper still serves.
  std::optional<std::future<Started>> standby;
  std::size_t baseline = 0;  // the helper's resident memory after its first compilation
  bool warm = false;
  std::atomic<pid_t> helper_pid{-1};
  std::atomic<pid_t> standby_pid{-1};  // set once the standby is up
  Verdicts verdicts;  // never locked together with `lock`
};

Engine& engine() {
  static Engine e;
  return e;
}

Part bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

PdfError template_error(std::string text) { return {PdfError::Kind::Template, std::move(text)}; }

// The embedded fonts under the engine's family names, made once per process. Never freed: a
// standby helper may still be starting from them while the process exits.
const std::vector<std::vector<std::uint8_t>>& engine_fonts() {
  static const auto* fonts = [] {
    auto* out = new std::vector<std::vector<std::uint8_t>>;
    for (const EmbeddedFont& f : embedded_fonts()) {
      auto renamed = with_family_name(f.data, engine_family_name(f.family));
      // Unreadable faces are left out; the embedded files are all readable, so this never fires.
      if (!renamed.empty()) out->push_back(std::move(renamed));
    }
    return out;
  }();
  return *fonts;
}

// The head of every compilation request.
constexpr std::string_view compile_header = R"({"op":"compile"})";

// A compilation of an empty invoice in the default design: what a standby starts its engine with,
// and, in a document's theme and logo height, the page a logo is probed on.
struct BlankPage {
  std::string data;
  std::string cfg;
};

ThemeConfig blank_page_config(double logo_height, std::string theme = default_theme_config().theme) {
  ThemeConfig cfg = default_theme_config();
  cfg.show_logo = true;
  cfg.logo_height = logo_height;
  cfg.theme = std::move(theme);
  return cfg;
}

const BlankPage& blank_page() {
  static const BlankPage page = [] {
    TemplateData blank;
    blank.kind = "invoice";
    blank.lang = "en";
    blank.customer.heading = "";
    blank.columns = ColumnHeads{};
    return BlankPage{.data = template_data_to_json(blank).dump(),
                     .cfg = theme_config_to_json(blank_page_config(default_theme_config().logo_height))};
  }();
  return page;
}

std::vector<Part> blank_page_parts(std::string_view cfg = blank_page().cfg, std::span<const std::uint8_t> logo = {}) {
  std::vector<Part> parts = {bytes_of(compile_header), bytes_of(blank_page().data), bytes_of(cfg)};
  if (!logo.empty()) parts.push_back(logo);
  return parts;
}

// Starts a helper and gives it the sources and the fonts; ready when this returns.
[[nodiscard]] Started start_helper(HelperProcess::Clock::time_point deadline) {
  // --expose-gc: the helper collects its garbage itself when it has grown or is idle, which frees
  // the addon's objects.
  auto helper =
      HelperProcess::start(TALLY_NODE_EXECUTABLE, {"--expose-gc"}, engine_helper_script(), {TALLY_TYPST_ADDON_DIR});
  if (!helper) return std::unexpected(helper.error());

  nlohmann::json header = {{"op", "init"}, {"root", workspace_root}, {"sources", nlohmann::json::array()}};
  for (const TemplateSource& s : template_sources()) header["sources"].push_back(s.path);
  const std::string header_text = header.dump();
  std::vector<Part> parts = {bytes_of(header_text)};
  for (const TemplateSource& s : template_sources()) parts.push_back(bytes_of(s.text));
  for (const auto& f : engine_fonts()) parts.push_back(f);

  auto answer = helper->exchange(parts, deadline);
  if (!answer) return std::unexpected("the typesetting helper " + answer.error().text + " while starting");
  const auto reply = nlohmann::json::parse(text_of((*answer)[0]), nullptr, false);
  if (!reply.is_object() || reply.value("ok", false) != true)
    return std::unexpected("the typesetting helper could not start: " +
                           (reply.is_object() ? reply.value("text", std::string("no reason given")) : "no answer"));
  return std::move(*helper);
}

// Makes sure a helper is ready: the standby when one was started and came up, else a new one.
// Run under the lock.
// A helper that died while it waited (killed, or ended by the system) is replaced first when
// alive() can tell; one still being ended passes that check, and request_locked then hands the
// request to the next helper.
[[nodiscard]] std::expected<void, std::string> ensure_helper(Engine& e, HelperProcess::Clock::time_point deadline) {
  if (e.helper && !e.helper->alive()) {
    e.helper.reset();
    e.helper_pid = -1;
  }
  if (e.helper) return {};
  if (e.standby) {
    Started ready = e.standby->get();
    e.standby.reset();
    e.standby_pid = -1;
    if (ready && ready->alive()) e.helper.emplace(std::move(*ready));
    e.warm = e.helper.has_value();
  }
  if (!e.helper) {
    Started started = start_helper(deadline);
    if (!started) return std::unexpected(started.error());
    e.helper.emplace(std::move(*started));
    e.warm = false;
  }
  e.helper_pid = e.helper->pid();
  e.baseline = 0;
  return {};
}

// A helper that crashed, stalled or answered out of step is replaced: the next request starts or
// takes over a fresh one.
void discard_helper(Engine& e) {
  e.helper.reset();
  e.helper_pid = -1;
}

// A helper whose memory has grown by the limit since its first compilation is retired (the helper
// frees each compilation's objects, so this guards against what the addon keeps beyond them). Its replacement is started on another thread once a quarter of the limit is reached and
// takes over past the limit as soon as it is up, so the swap normally costs a compilation nothing.
// On a busy machine the old helper serves on while the replacement starts, but only up to twice the
// limit: past that the next compilation waits for the rest of the start. Run under the lock, after
// an answer.
void retire_if_grown(Engine& e) {
  const std::size_t rss = e.helper->resident_bytes();
  if (rss == 0) return;
  if (e.baseline == 0) {
    e.baseline = rss;
    return;
  }
  const std::size_t growth = rss > e.baseline ? rss - e.baseline : 0;
  const std::size_t limit = memory_limit.load();
  if (growth > limit / 4 && !e.standby) {
    const auto timeout = std::chrono::milliseconds(compile_timeout_ms.load());
    try {
      e.standby = std::async(std::launch::async, [timeout, &e] {
        const auto deadline = HelperProcess::Clock::now() + timeout;
        Started started = start_helper(deadline);
        // A first compilation pays for setting up the engine; the standby pays it here, off the
        // road of any document. Its outcome does not matter.
        if (started) {
          if (!started->exchange(blank_page_parts(), deadline)) return Started(std::unexpected("the standby helper stopped"));
          e.standby_pid = started->pid();
        }
        return started;
      });
    } catch (const std::system_error&) {
      // No thread to spare: the replacement starts at the next compilation instead.
    }
  }
  // ensure_helper takes the standby (or starts a helper when no thread could be had for one) at the
  // next compilation.
  const bool standby_up = e.standby && e.standby->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  if ((growth > limit && standby_up) || growth > 2 * limit) {
    // Ending a process of this size takes a while; the old helper is ended and reaped on a thread
    // of its own, so this compilation returns at once.
    HelperProcess old = std::move(*e.helper);
    e.helper.reset();
    e.helper_pid = -1;
    try {
      std::thread([retired = std::move(old)]() mutable { HelperProcess gone = std::move(retired); }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: `old` ends here instead.
    }
  }
}

}  // namespace

std::string pdf_error_text(const PdfError& error) {
  return (error.kind == PdfError::Kind::Template ? "PDF template error: " : "PDF export error: ") + error.text;
}

ThemeConfig normalized_theme_config(const ThemeConfig& config) {
  ThemeConfig c = config;
  c.primary = sanitize_color(c.primary, "#1e40af");
  c.accent = sanitize_color(c.accent, "#0ea5e9");
  c.text_color = sanitize_color(c.text_color, "#1f2937");
  if (!one_of(c.font, families)) c.font = "Inter";
  if (!one_of(c.heading_font, families)) c.heading_font = c.font;
  if (!one_of(c.theme, themes)) c.theme = "classic";
  if (c.paper != "us-letter") c.paper = "a4";
  c.size = std::clamp(c.size, 7.0, 13.0);
  c.logo_height = std::clamp(c.logo_height, 6.0, 40.0);
  return c;
}

void set_compile_timeout(std::chrono::milliseconds timeout) { compile_timeout_ms = timeout.count(); }

void set_logo_time_budget(std::chrono::milliseconds budget) { logo_budget_ms = budget.count(); }

void set_logo_probe_wall_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
  std::lock_guard guard(probe_hooks().lock);
  probe_hooks().wall = std::move(clock);
}

void set_logo_probe_run_queue_wait(std::function<std::chrono::nanoseconds(pid_t)> waited) {
  std::lock_guard guard(probe_hooks().lock);
  probe_hooks().waited = std::move(waited);
}

void set_logo_drawing_gate(std::function<void()> gate) {
  std::lock_guard guard(probe_hooks().lock);
  probe_hooks().drawing_gate = std::move(gate);
}

void set_helper_memory_growth_limit(std::size_t bytes) { memory_limit = bytes; }

std::optional<pid_t> engine_helper_pid() {
  const pid_t pid = engine().helper_pid;
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

std::vector<pid_t> engine_helper_pids() {
  Engine& e = engine();
  std::lock_guard guard(e.lock);
  if (e.standby) e.standby->wait();
  std::vector<pid_t> pids;
  for (const pid_t pid : {e.helper_pid.load(), e.standby_pid.load()})
    if (pid > 0) pids.push_back(pid);
  return pids;
}

namespace {

constexpr std::string_view timed_out_text = "the typesetting engine did not finish within ";
constexpr std::string_view over_budget_text = "over budget";

struct RequestError {
  enum class Kind {
    no_helper,  // none could be started; nothing was asked
    not_taken,  // three helpers in turn ended before they took the request
    timed_out,
    over_budget,  // the watch of a logo probe found its CPU time spent
    failed,       // the helper ended while it worked on the request, or its answer was lost
  };
  Kind kind;
  std::string text;
};

// Hands one request to a ready helper and returns its answer. A helper that ended before it took
// the request is discarded and the request handed to the next one: a helper killed while it
// waited can pass alive() while the system is still ending it, and a standby killed with it can
// too. Any other failure discards the helper. Under the lock.
[[nodiscard]] std::expected<Message, RequestError> request_locked(Engine& e, std::span<const Part> parts,
                                                                  HelperProcess::Clock::time_point deadline,
                                                                  const HelperProcess::Watch& watch = {}) {
  constexpr int max_helpers = 3;  // the serving helper, the standby, a fresh one
  for (int tried = 1;; ++tried) {
    if (auto ready = ensure_helper(e, deadline); !ready)
      return std::unexpected(RequestError{RequestError::Kind::no_helper, ready.error()});
    std::expected<Message, ExchangeError> answer;
    try {
      answer = e.helper->exchange(parts, deadline, watch);
    } catch (const std::exception& ex) {
      discard_helper(e);
      return std::unexpected(RequestError{RequestError::Kind::failed,
                                          std::string("the answer of the typesetting helper was lost: ") + ex.what()});
    }
    if (answer) {
      e.warm = true;
      retire_if_grown(e);
      return std::move(*answer);
    }
    discard_helper(e);
    const ExchangeError& failure = answer.error();
    if (failure.text == "timed out") return std::unexpected(RequestError{RequestError::Kind::timed_out, failure.text});
    if (failure.text == over_budget_text)
      return std::unexpected(RequestError{RequestError::Kind::over_budget, failure.text});
    if (failure.taken) {
      return std::unexpected(
          RequestError{RequestError::Kind::failed, "the typesetting helper " + failure.text + " during the compilation"});
    }
    if (failure.text == "stopped" && tried < max_helpers) continue;
    return std::unexpected(
        RequestError{RequestError::Kind::not_taken, "the typesetting helper " + failure.text + " before the compilation"});
  }
}

// What one probe of a logo found.
enum class Probe {
  drawn,      // typeset and drawn within the budget: kept
  not_drawn,  // past the budget or the drawing's memory, or failed to typeset or draw: kept
  cut_short,  // the wall clock's outer bound came first, or the machine crowded a probe past its
              // budget: no verdict, the logo left out this time
  unjudged,   // no helper or no drawing process to be had: no verdict, the logo drawn
};

// The CPU time a process is charged for the same work grows when the machine is crowded: it shares
// its core and its caches with the processes that keep it waiting. A largest allowed picture (25
// megapixels) takes about 1.1 s to typeset and 1.3 s to draw on a quiet machine, and more on one
// where every CPU is taken. So a probe past its budget makes a lasting verdict only when it ran
// uncrowded, having waited for a CPU less than a quarter as long as it ran; otherwise the logo is
// left out of that one document and probed again next time. A logo really past its budget is
// judged so as soon as the machine is quiet, and until then costs each document its budget.
bool crowded(std::chrono::nanoseconds cpu, std::chrono::nanoseconds waited) { return waited * 4 > cpu; }

// The probe's first half: `drawn` here means typeset within the budget, the page still to be drawn.
struct Typeset {
  Probe probe;
  std::vector<std::uint8_t> pdf{};
};

// The probe's first half, under the lock: the logo typeset alone on a blank page at `height` by a
// helper that has compiled before (a helper's first compilation also sets up the engine, which must
// not count against the logo), watched for its CPU time. The document itself is never what is
// timed: one of hundreds of lines may take longer than the budget with a perfectly good logo.
// Without a helper there is no verdict; the document's own compilation then reports why.
Typeset typeset_logo_locked(Engine& e, std::span<const std::uint8_t> logo, const std::string& theme, double height,
                            std::chrono::nanoseconds budget, const WallClock& wall, const RunQueueWait& waited) {
  const auto timeout = std::chrono::milliseconds(compile_timeout_ms.load());
  if (auto ready = ensure_helper(e, HelperProcess::Clock::now() + timeout); !ready) return {Probe::unjudged};
  if (!e.warm && !request_locked(e, blank_page_parts(), HelperProcess::Clock::now() + timeout))
    return {Probe::unjudged};

  const auto outer = wall() + timeout;
  pid_t watched = -1;
  std::chrono::nanoseconds start{}, last{}, wait_start{}, wait_last{};
  const auto spent = [&](pid_t pid) {
    // A helper that ended while idle is replaced within the request: its successor is watched anew.
    if (pid != watched) {
      watched = pid;
      start = process_cpu_time(pid);
      wait_start = waited(pid);
      last = wait_last = {};
    }
    // A helper retired right after its answer may be gone already: what was read last stands.
    if (const auto now = process_cpu_time(pid); now > start) last = std::max(last, now - start);
    if (const auto now = waited(pid); now > wait_start) wait_last = std::max(wait_last, now - wait_start);
    return last;
  };
  const HelperProcess::Watch watch = [&](pid_t pid) -> std::optional<std::string> {
    if (spent(pid) > budget) return std::string(over_budget_text);
    if (wall() >= outer) return std::string("timed out");
    return std::nullopt;
  };
  const std::string cfg = theme_config_to_json(blank_page_config(height, theme));
  auto answer = request_locked(e, blank_page_parts(cfg, logo), HelperProcess::Clock::now() + timeout, watch);
  if (!answer) {
    switch (answer.error().kind) {
      case RequestError::Kind::no_helper:
      case RequestError::Kind::not_taken: return {Probe::unjudged};
      case RequestError::Kind::timed_out: return {Probe::cut_short};
      case RequestError::Kind::over_budget: return {crowded(last, wait_last) ? Probe::cut_short : Probe::not_drawn};
      default: return {Probe::not_drawn};  // the logo ended the helper
    }
  }
  const auto cpu = spent(watched);
  if (cpu > budget) return {crowded(cpu, wait_last) ? Probe::cut_short : Probe::not_drawn};
  const auto reply = nlohmann::json::parse(text_of((*answer)[0]), nullptr, false);
  if (!reply.is_object() || reply.value("ok", false) != true || answer->size() < 2) return {Probe::not_drawn};
  return {Probe::drawn, std::move((*answer)[1])};
}

// One probe of a logo in `theme` at `height`: typeset under the lock, then drawn at each preview's
// scale in a process of its own, holding no lock, so that no other render waits for the drawing.
// Each step has the budget: they are different work (a picture costs each about the same; a
// drawing of millions of dashes only the drawing).
struct ProbeResult {
  Probe probe;
  bool typesetting;  // the verdict was made by the typesetting, before any drawing
};

ProbeResult probe_logo(Engine& e, std::span<const std::uint8_t> logo, const std::string& theme, double height) {
  WallClock wall;
  RunQueueWait waited;
  std::function<void()> gate;
  {
    std::lock_guard guard(probe_hooks().lock);
    wall = probe_hooks().wall;
    waited = probe_hooks().waited;
    gate = probe_hooks().drawing_gate;
  }
  if (!wall) wall = [] { return std::chrono::steady_clock::now(); };
  if (!waited) waited = process_run_queue_wait;
  const std::chrono::nanoseconds budget =
      std::chrono::milliseconds(std::min(logo_budget_ms.load(), compile_timeout_ms.load()));

  Typeset typeset;
  {
    std::lock_guard guard(e.lock);
    typeset = typeset_logo_locked(e, logo, theme, height, budget, wall, waited);
  }
  if (typeset.probe != Probe::drawn) return {typeset.probe, true};

  if (gate) gate();
  for (const float scale : logo_probe_scales) {
    const DrawLimits limits{.cpu = budget,
                            .memory = logo_drawing_memory,
                            .deadline = wall() + std::chrono::milliseconds(compile_timeout_ms.load())};
    const DrawResult drawing = draw_first_page(typeset.pdf, scale, limits, wall, waited);
    switch (drawing.verdict) {
      case DrawResult::Verdict::drawn: continue;
      case DrawResult::Verdict::past_cpu_time:
        return {crowded(drawing.cpu, drawing.waited) ? Probe::cut_short : Probe::not_drawn, false};
      case DrawResult::Verdict::past_limit: return {Probe::not_drawn, false};
      case DrawResult::Verdict::cut_short: return {Probe::cut_short, false};
      case DrawResult::Verdict::not_run: return {Probe::unjudged, false};
    }
  }
  return {Probe::drawn, false};
}

// Whether a logo is drawn in `theme` at `height` (the document's normalised logo height): by the
// verdicts kept, else by a probe. Holds no lock on entry or return.
bool logo_drawn_in_time(Engine& e, std::span<const std::uint8_t> logo, const std::string& theme, double height) {
  const std::size_t key =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(logo.data()), logo.size()));
  Verdicts& v = e.verdicts;
  {
    std::unique_lock guard(v.lock);
    for (;;) {
      if (const auto it = v.by_logo.find(key); it != v.by_logo.end()) {
        const LogoVerdict& known = it->second;
        if (const auto at = known.drawn.find({theme, height}); at != known.drawn.end()) return at->second;
        if (const auto slow = known.typeset_slow_from.find(theme);
            slow != known.typeset_slow_from.end() && height >= slow->second)
          return false;
      }
      if (!v.probing.contains(key)) break;
      v.settled.wait(guard);
    }
    v.probing.insert(key);
  }
  // The claim is given up however the probe ends, so that no one waits for a probe that is gone.
  struct Claim {
    Verdicts& v;
    std::size_t key;
    ~Claim() {
      std::lock_guard guard(v.lock);
      v.probing.erase(key);
      v.settled.notify_all();
    }
  } claim{v, key};

  const auto [probe, typesetting] = probe_logo(e, logo, theme, height);
  if (probe == Probe::drawn || probe == Probe::not_drawn) {
    std::lock_guard guard(v.lock);
    // A business has one logo at a time; this only keeps a process that went through many bounded.
    if (v.by_logo.size() >= 64 && !v.by_logo.contains(key)) v.by_logo.clear();
    LogoVerdict& verdict = v.by_logo[key];
    verdict.drawn[{theme, height}] = probe == Probe::drawn;
    if (probe == Probe::not_drawn && typesetting) {
      auto [slow, fresh] = verdict.typeset_slow_from.try_emplace(theme, height);
      if (!fresh) slow->second = std::min(slow->second, height);
    }
  }
  return probe == Probe::drawn || probe == Probe::unjudged;
}

[[nodiscard]] std::expected<CompiledDocument, PdfError> compile_locked(Engine& e, const std::string& data_text,
                                                                       const std::string& cfg_text,
                                                                       std::span<const std::uint8_t> logo) {
  std::vector<Part> parts = {bytes_of(compile_header), bytes_of(data_text), bytes_of(cfg_text)};
  if (!logo.empty()) parts.push_back(logo);
  const auto timeout = std::chrono::milliseconds(compile_timeout_ms.load());
  auto answer = request_locked(e, parts, HelperProcess::Clock::now() + timeout);
  if (!answer) {
    if (answer.error().kind == RequestError::Kind::timed_out)
      return std::unexpected(template_error(std::string(timed_out_text) + std::to_string(timeout.count()) + " ms"));
    return std::unexpected(template_error(std::move(answer.error().text)));
  }
  const auto reply = nlohmann::json::parse(text_of((*answer)[0]), nullptr, false);
  if (!reply.is_object()) {
    discard_helper(e);
    return std::unexpected(template_error("the typesetting helper gave a malformed answer"));
  }
  const auto text_of_reply = [&reply] {
    const auto it = reply.find("text");
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string("unknown failure");
  };
  if (reply.value("ok", false) != true) {
    if (reply.value("stage", std::string()) == "export")
      return std::unexpected(PdfError{PdfError::Kind::Export, text_of_reply()});
    return std::unexpected(template_error(text_of_reply()));
  }
  if (answer->size() < 2) return std::unexpected(PdfError{PdfError::Kind::Export, "the helper sent no PDF"});
  return CompiledDocument{.pdf = std::move((*answer)[1]), .page_count = reply.value("pages", std::size_t{0})};
}

}  // namespace

[[nodiscard]] std::expected<CompiledDocument, PdfError> compile_document(const nlohmann::json& data, const ThemeConfig& config,
                                                           std::span<const std::uint8_t> logo) {
  // Nothing thrown inside (an allocation, say) leaves this module; the lock guard has released the
  // lock by the time the exception arrives here.
  try {
    // A logo never stops a document. One that fails the check (stored before logos were checked,
    // or changed on disk since) is left out before anything is compiled; one that is not typeset
    // and drawn alone within its budget is left out before the document is compiled; one that
    // passes both but still fails to draw is left out in a second compilation. A compilation that
    // ran out of time is not tried again: the logo is not what made it slow.
    // A design that shows no logo draws none: it is neither checked nor sent.
    if (!config.show_logo) logo = {};
    if (!logo.empty() && !check_logo(logo, LogoCheck::header)) logo = {};
    // Inputs are built before the lock. A text that is not valid UTF-8 is repaired, not thrown on.
    const std::string data_text =
        bounded_template_texts(data).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const ThemeConfig normalized = normalized_theme_config(config);
    const std::string cfg_text = theme_config_to_json(normalized);

    Engine& e = engine();
    if (!logo.empty() && !logo_drawn_in_time(e, logo, normalized.theme, normalized.logo_height)) logo = {};
    std::lock_guard guard(e.lock);
    auto compiled = compile_locked(e, data_text, cfg_text, logo);
    if (!compiled && !logo.empty() && compiled.error().kind == PdfError::Kind::Template &&
        !compiled.error().text.starts_with(timed_out_text))
      compiled = compile_locked(e, data_text, cfg_text, {});
    return compiled;
  } catch (const std::exception& e) {
    return std::unexpected(template_error(e.what()));
  }
}

[[nodiscard]] std::expected<CompiledDocument, PdfError> compile_document(const TemplateData& data, const ThemeConfig& config,
                                                           std::span<const std::uint8_t> logo) {
  return compile_document(template_data_to_json(data), config, logo);
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_pdf(const nlohmann::json& data, const ThemeConfig& config,
                                                              std::span<const std::uint8_t> logo) {
  auto compiled = compile_document(data, config, logo);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return std::move(compiled->pdf);
}

[[nodiscard]] std::expected<std::vector<std::uint8_t>, PdfError> render_pdf(const TemplateData& data, const ThemeConfig& config,
                                                              std::span<const std::uint8_t> logo) {
  return render_pdf(template_data_to_json(data), config, logo);
}

}  // namespace tally::pdf
