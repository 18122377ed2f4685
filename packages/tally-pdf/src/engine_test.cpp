#include "tally/pdf/engine.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <future>
#include <set>
#include <thread>

#include "pdf_test_support.hpp"

namespace tally::pdf {
namespace {

using nlohmann::json;
using test::fixture;
using test::poppler_tool;

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Normalize, ReplacesOnlyTheCompiledCopy) {
  struct Case {
    const char* field;
    const char* value;
    const char* want;
  };
  const Case cases[] = {
      {"primary", "#1E40AF", "#1E40AF"}, {"primary", "1e40af", "#1e40af"},  {"primary", "#1e40ag", "#1e40af"},
      {"primary", " #123456", "#1e40af"}, {"primary", "#fff", "#1e40af"},   {"primary", "blue", "#1e40af"},
      {"accent", "red", "#0ea5e9"},      {"text_color", "", "#1f2937"},     {"font", "inter", "Inter"},
      {"font", "Roboto", "Inter"},       {"font", "Noto Serif", "Noto Serif"}, {"theme", "Modern", "classic"},
      {"theme", "compact", "compact"},   {"theme", " bold", "classic"},     {"paper", "us-letter", "us-letter"},
      {"paper", "US-Letter", "a4"},      {"paper", "letter", "a4"},         {"paper", "a5", "a4"},
      {"margin", "huge", "huge"},        {"tax_column", "sometimes", "sometimes"},
  };
  for (const auto& [field, value, want] : cases) {
    json j = json::object();
    j[field] = value;
    const ThemeConfig original = theme_config_from_value(j).value();
    const ThemeConfig copy = original;
    const json normalized = json::parse(theme_config_to_json(normalized_theme_config(original)));
    EXPECT_EQ(normalized[field], want) << field << "=" << value;
    EXPECT_EQ(original, copy);
  }

  // The heading font falls back to the already normalised body font.
  ThemeConfig c;
  c.font = "Lato";
  c.heading_font = "Comic Sans";
  EXPECT_EQ(normalized_theme_config(c).heading_font, "Lato");
  c.font = "Comic Sans";
  EXPECT_EQ(normalized_theme_config(c).heading_font, "Inter");

  struct Clamp {
    double value, size, logo_height;
  };
  const Clamp clamps[] = {{6.5, 7, 6.5 < 6 ? 6 : 6.5}, {13, 13, 13}, {20, 13, 20}, {0, 7, 6}, {40, 13, 40}, {100, 13, 40}};
  for (const auto& [value, size, logo_height] : clamps) {
    ThemeConfig k;
    k.size = value;
    k.logo_height = value;
    EXPECT_EQ(normalized_theme_config(k).size, size) << value;
    EXPECT_EQ(normalized_theme_config(k).logo_height, logo_height) << value;
  }
}

TEST(RenderPdf, Pdf17TaggedAllPagesNoCreationDate) {
  json one = fixture("invoice");
  json many = fixture("invoice");
  for (int i = 0; i < 60; ++i) many["lines"].push_back(one["lines"][i % 5]);
  for (const json& data : {one, many}) {
    auto compiled = compile_document(data, default_theme_config());
    ASSERT_TRUE(compiled) << pdf_error_text(compiled.error());
    const std::string text = as_text(compiled->pdf);
    EXPECT_TRUE(text.starts_with("%PDF-1.7")) << text.substr(0, 20);
    EXPECT_NE(text.find("/StructTreeRoot"), std::string::npos);
    EXPECT_EQ(text.find("CreationDate"), std::string::npos);
    const std::string info = poppler_tool("pdfinfo", compiled->pdf);
    EXPECT_EQ(test::pdfinfo_field(info, "Pages"), std::to_string(compiled->page_count)) << info;
    EXPECT_EQ(test::pdfinfo_field(info, "Tagged"), "yes") << info;
    EXPECT_EQ(test::pdfinfo_field(info, "PDF version"), "1.7") << info;
    EXPECT_EQ(info.find("CreationDate"), std::string::npos) << info;
    EXPECT_EQ(render_pdf(data, default_theme_config()).value(), compiled->pdf);
  }
  EXPECT_GE(compile_document(many, default_theme_config())->page_count, 3u);
}

TEST(RenderPdf, TypedRecordWritesEveryKeyTheTemplatesRead) {
  // A record with every member at its empty value still meets the template contract.
  TemplateData invoice;
  invoice.kind = "invoice";
  invoice.lang = "en";
  invoice.customer.heading = "Bill to";
  invoice.columns = ColumnHeads{};
  EXPECT_TRUE(render_pdf(invoice, default_theme_config())) << "invoice";
  TemplateData statement = invoice;
  statement.kind = "statement";
  statement.columns.reset();
  statement.statement = StatementPart{};
  for (const char* theme : {"classic", "creative"}) {
    ThemeConfig c;
    c.theme = theme;
    auto pdf = render_pdf(statement, c);
    EXPECT_TRUE(pdf) << theme << ": " << (pdf ? "" : pdf_error_text(pdf.error()));
  }
}

TEST(RenderPdf, TemplateFailuresCarryTheEnginesMessage) {
  struct Case {
    const char* what;
    json data;
    const char* message;
  };
  json no_statement = fixture("statement");
  no_statement.erase("statement");
  json no_lines = fixture("invoice");
  no_lines.erase("lines");
  json bad_stamp = fixture("invoice");
  bad_stamp["stamp"]["color"] = "#zzzzzz";
  const Case cases[] = {
      {"statement without its part", no_statement, "does not contain key \"statement\""},
      {"document without lines", no_lines, "does not contain key \"lines\""},
      {"unreadable colour", bad_stamp, "error"},
      {"not an object", json("text"), "error"},
  };
  for (const auto& [what, data, message] : cases) {
    auto pdf = render_pdf(data, default_theme_config());
    ASSERT_FALSE(pdf) << what;
    EXPECT_EQ(pdf.error().kind, PdfError::Kind::Template) << what;
    const std::string shown = pdf_error_text(pdf.error());
    EXPECT_TRUE(shown.starts_with("PDF template error: ")) << shown;
    EXPECT_NE(shown.find(message), std::string::npos) << shown;
  }
  // A document record needs no statement part; the helper survived the failures above.
  EXPECT_TRUE(render_pdf(fixture("invoice"), default_theme_config()));
  EXPECT_EQ(pdf_error_text({PdfError::Kind::Export, "x"}), "PDF export error: x");
}

TEST(RenderPdf, UndrawnOrEmptyLogoRendersAsNoLogo) {
  const json data = fixture("invoice");
  const auto logo = test::testdata("logo.png");
  ThemeConfig hidden;
  hidden.show_logo = false;
  const auto without = render_pdf(data, default_theme_config()).value();
  EXPECT_EQ(render_pdf(data, default_theme_config(), std::span<const std::uint8_t>()).value(), without);
  EXPECT_EQ(render_pdf(data, hidden, logo).value(), without);
  EXPECT_NE(render_pdf(data, default_theme_config(), logo).value(), without);
  // Bytes that are no image are left out, drawn or not: the document comes without them.
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_EQ(render_pdf(data, hidden, junk).value(), without);
  EXPECT_EQ(render_pdf(data, default_theme_config(), junk).value(), without);
}

TEST(RenderPdf, ConcurrentRendersBothComplete) {
  const json a = fixture("invoice");
  const json b = fixture("statement");
  const ThemeConfig modern = test::preset_config("modern");
  const auto want_a = render_pdf(a, modern).value();
  const auto want_b = render_pdf(b, modern).value();
  for (int round = 0; round < 3; ++round) {
    auto fa = std::async(std::launch::async, [&] { return render_pdf(a, modern); });
    auto fb = std::async(std::launch::async, [&] { return render_pdf(b, modern); });
    EXPECT_EQ(fa.get().value(), want_a);
    EXPECT_EQ(fb.get().value(), want_b);
  }
}

// A long document keeps the helper busy long enough to act on it mid-compilation: seconds of
// typesetting, so that even a sanitized build has handed it over when the helper is killed.
json long_invoice() {
  json data = fixture("invoice");
  const json line = data["lines"][0];
  for (int i = 0; i < 10000; ++i) data["lines"].push_back(line);
  return data;
}

// How much slower than a plain build this one runs (TALLY_TEST_TIME_SCALE, a whole number).
int time_scale() {
  const char* scale = std::getenv("TALLY_TEST_TIME_SCALE");
  const int n = scale ? std::atoi(scale) : 1;
  return n > 0 ? n : 1;
}

bool wait_for_helper(pid_t previous) {
  for (int i = 0; i < 400; ++i) {
    if (auto pid = engine_helper_pid(); pid && *pid != previous) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A process's user and system CPU time in clock ticks, from /proc (0 when it cannot be read).
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which sits in parentheses and may hold spaces.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(Helper, KilledMidCompileIsReplaced) {
  ASSERT_TRUE(render_pdf(fixture("invoice"), default_theme_config()));
  const pid_t first = engine_helper_pid().value();
  const json data = long_invoice();
  const long before = cpu_ticks(first);
  auto busy = std::async(std::launch::async, [&] { return render_pdf(data, default_theme_config()); });
  // The helper works only once it holds the request: a tenth of a second of its CPU time more
  // than before means it is compiling, however slowly the machine goes (a fixed sleep could end
  // before the hand-over, and the helper killed while idle is replaced without a failure).
  for (int i = 0; i < 4000 * time_scale() && cpu_ticks(first) < before + sysconf(_SC_CLK_TCK) / 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(cpu_ticks(first), before + sysconf(_SC_CLK_TCK) / 10) << "the helper never started compiling";
  ASSERT_EQ(kill(first, SIGKILL), 0);
  // A render asked for at once, while the killed one still waits on its answer, waits for the lock
  // and gets a fresh helper.
  auto next = std::async(std::launch::async, [] { return render_pdf(fixture("invoice"), default_theme_config()); });
  auto failed = busy.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, PdfError::Kind::Template);
  EXPECT_NE(failed.error().text.find("typesetting helper stopped during the compilation"), std::string::npos)
      << failed.error().text;
  auto after = next.get();
  ASSERT_TRUE(after) << pdf_error_text(after.error());
  EXPECT_NE(engine_helper_pid().value(), first);
}

// Killed helpers are not gone at once: until the system has ended one, it passes every check a
// helper can be given before the request. The request is then handed to another helper, never
// failed.
TEST(Helper, ARenderRightAfterEveryHelperIsKilledNeverFails) {
  const json data = fixture("invoice");
  const auto want = render_pdf(data, default_theme_config()).value();
  for (int round = 0; round < 20; ++round) {
    for (const pid_t pid : engine_helper_pids()) ASSERT_EQ(kill(pid, SIGKILL), 0);
    auto pdf = render_pdf(data, default_theme_config());
    ASSERT_TRUE(pdf) << "round " << round << ": " << pdf_error_text(pdf.error());
    EXPECT_EQ(*pdf, want);
  }
}

TEST(Helper, EveryHelperKilledWhileIdleIsReplacedBeforeTheNextCompile) {
  const json data = fixture("invoice");
  const auto want = render_pdf(data, default_theme_config()).value();
  // A limit that a compilation of a slightly longer invoice passes a quarter of, so that a standby
  // starts beside the serving helper, but not the whole of, so that it does not take over yet. The
  // helper frees what each compilation leaves, so only a longer document grows it.
  set_helper_memory_growth_limit(8u << 20);
  std::vector<pid_t> pids = engine_helper_pids();
  json longer = data;
  for (int i = 0; i < 100 && pids.size() < 2; ++i) {
    for (int more = 0; more < 4; ++more)
      longer["lines"].push_back(data["lines"][static_cast<std::size_t>(i + more) % data["lines"].size()]);
    ASSERT_TRUE(render_pdf(longer, default_theme_config()));
    pids = engine_helper_pids();
  }
  set_helper_memory_growth_limit(default_helper_memory_growth);
  ASSERT_EQ(pids.size(), 2u) << "no standby started";
  for (const pid_t pid : pids) {
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // dead, not reaped
  }
  auto pdf = render_pdf(data, default_theme_config());
  ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
  EXPECT_EQ(*pdf, want);
  const pid_t fresh = engine_helper_pid().value();
  EXPECT_TRUE(std::find(pids.begin(), pids.end(), fresh) == pids.end());
  // The dead ones were reaped on the way.
  for (const pid_t pid : pids) EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << pid;

  // The serving helper alone, killed between two compilations.
  ASSERT_EQ(kill(fresh, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(fresh), &info, WEXITED | WNOWAIT), 0);
  pdf = render_pdf(data, default_theme_config());
  ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
  EXPECT_NE(engine_helper_pid().value(), fresh);
}

// A helper left idle collects its garbage on its own and then serves the next request as before.
TEST(Helper, AnIdleHelperCollectsAndStillAnswers) {
  const json data = fixture("invoice");
  const auto want = render_pdf(data, default_theme_config()).value();
  const pid_t helper = engine_helper_pid().value();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto pdf = render_pdf(data, default_theme_config());
  ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
  EXPECT_EQ(*pdf, want);
  EXPECT_EQ(engine_helper_pid().value(), helper);
}

TEST(Helper, StalledCompileEndsWithATemplateError) {
  ASSERT_TRUE(render_pdf(fixture("invoice"), default_theme_config()));
  const pid_t stalled = engine_helper_pid().value();
  ASSERT_EQ(kill(stalled, SIGSTOP), 0);
  set_compile_timeout(std::chrono::milliseconds(500));
  const auto started = std::chrono::steady_clock::now();
  auto pdf = render_pdf(fixture("invoice"), default_theme_config());
  const auto waited = std::chrono::steady_clock::now() - started;
  set_compile_timeout(default_compile_timeout);
  ASSERT_FALSE(pdf);
  EXPECT_EQ(pdf.error().kind, PdfError::Kind::Template);
  EXPECT_NE(pdf.error().text.find("did not finish within 500 ms"), std::string::npos) << pdf.error().text;
  // The limit set ended the wait, not the default one (the real clock: the engine's own).
  EXPECT_LT(waited, default_compile_timeout);
  // The stalled helper is gone (killed and reaped), and a fresh one answers.
  EXPECT_EQ(waitpid(stalled, nullptr, WNOHANG), -1);
  EXPECT_TRUE(render_pdf(fixture("invoice"), default_theme_config()));
  EXPECT_TRUE(wait_for_helper(stalled));
}

TEST(Helper, GrownHelperIsSwappedForAFreshOne) {
  const json data = fixture("invoice");
  const auto want = render_pdf(data, default_theme_config()).value();
  const pid_t first = engine_helper_pid().value();
  set_helper_memory_growth_limit(1);  // every compilation grows it past this
  // The replacement starts on another thread and takes over once it is up; meanwhile, and after,
  // every render is whole.
  int renders = 0;
  for (; renders < 400 && engine_helper_pid().value_or(first) == first; ++renders) {
    auto pdf = render_pdf(data, default_theme_config());
    ASSERT_TRUE(pdf) << pdf_error_text(pdf.error());
    ASSERT_EQ(*pdf, want);
  }
  // With the low limit still set, this render could retire the helper it lands on.
  set_helper_memory_growth_limit(default_helper_memory_growth);
  auto after = render_pdf(data, default_theme_config());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, want);
  EXPECT_NE(engine_helper_pid().value(), first) << "no swap after " << renders << " renders";
  // The retired helper is ended and reaped (on a thread of its own, so give it a moment).
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = kill(first, 0) == -1;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tally::pdf
