// E-mailing a document: send_document_email of a 20-line invoice with its PDF through an SMTP
// server on 127.0.0.1 with STARTTLS (aiosmtpd and a test CA, as in the mail tests), from the
// command's dispatch to its reply: settings, password, PDF, TLS, login, the message, the log row.
// Target: under 150 ms including the render. While document output cannot render in this build,
// a 40 KB stand-in PDF is attached instead and the counter render_included reads 0.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>

#include <benchmark/benchmark.h>

#include "bench_host.hpp"
#include "smtp_test_servers.hpp"
#include "tally/app/app.hpp"
#include "tally/app/dispatch.hpp"
#include "tally/books/document_read.hpp"
#include "tally/store/query.hpp"

namespace {

using nlohmann::json;
using namespace tally;

// Dispatches a command and waits for its reply (task commands reply from a worker).
std::pair<bool, std::string> call(app::App& a, std::string_view name, json args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::pair<bool, std::string>> reply;
  app::dispatch_command(a, name, std::move(args), [&](bool ok, app::ReplyValue value) {
    std::lock_guard lock(m);
    reply.emplace(ok, value.dump());
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return reply.has_value(); });
  return *reply;
}

void BM_SendDocumentEmailStartTls(benchmark::State& state) {
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("tallyvane-bench-mail-" + std::to_string(rd()));
  setenv("TALLYVANE_DATA_DIR", (dir / "data").c_str(), 1);
  bench::NullHost host;
  auto made = app::setup_app(host, {.scheduler = false});
  if (!made) return state.SkipWithError(made.error().c_str());
  app::App& a = **made;
  a.mail().vault = mail::PasswordVault{mail::unreachable_credential_store(), "app.tallyvane.desktop.bench",
                                       mail::PasswordBox(dir / "config" / "smtp-password.key")};
  mail::testing::AiosmtpdPeer server({.mode = "starttls", .user = "me:pw", .no_summary = true});

  json lines = json::array();
  for (int i = 0; i < 20; ++i)
    lines.push_back({{"name", "Line " + std::to_string(i)}, {"quantity", "3"}, {"unit_price", "19.99"}});
  {
    auto conn = a.state().db->lock();
    (void)store::execute(*conn, "INSERT INTO businesses (name) VALUES ('Acme')", {});
    (void)store::execute(*conn, "INSERT INTO customers (business_id, name, email) VALUES (1, 'Alice', 'alice@example.org')", {});
  }
  if (auto r = call(a, "save_document", {{"business_id", 1},
                                         {"input", {{"kind", "invoice"}, {"customer_id", 1}, {"issue_date", "2025-06-01"},
                                                    {"currency", "USD"}, {"lines", lines}}}});
      !r.first)
    return state.SkipWithError(r.second.c_str());
  if (auto r = call(a, "save_smtp", {{"business_id", 1},
                                     {"config", {{"host", "localhost"}, {"port", server.port()}, {"security", "starttls"},
                                                 {"username", "me"}, {"from_email", "billing@acme.test"}}},
                                     {"password", "pw"}});
      !r.first)
    return state.SkipWithError(r.second.c_str());

  const bool renders = a.mail().pdf.render_document_pdf(a.state(), 1, 1).has_value();
  if (!renders) {
    a.mail().pdf.render_document_pdf = [](app::AppState& s, std::int64_t business, std::int64_t id)
        -> std::expected<app::DocumentPdf, app::AppError> {
      auto doc = books::load_document_locked(*s.db, business, id);
      if (!doc) return std::unexpected(app::AppError(doc.error()));
      std::string pdf = "%PDF-1.7\n";
      std::mt19937 bytes(7);
      while (pdf.size() < 40'000) pdf += static_cast<char>(bytes() & 0xFF);
      return app::DocumentPdf{pdf + "\n%%EOF\n", "Invoice INV-0001 - Alice.pdf", std::move(*doc)};
    };
  }

  const json send{{"business_id", 1}, {"id", 1},
                  {"args", {{"to", "alice@example.org"}, {"subject", "Invoice INV-0001"}, {"body", "Hi Alice,\n\nattached."}}}};
  for (auto _ : state) {
    if (auto r = call(a, "send_document_email", send); !r.first) return state.SkipWithError(r.second.c_str());
  }
  state.counters["render_included"] = renders ? 1 : 0;
  made->reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_SendDocumentEmailStartTls)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
