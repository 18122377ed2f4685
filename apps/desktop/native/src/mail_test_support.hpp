// The e-mail tests' back end: documents and customers as in DocumentsTest, a loopback SMTP server
// (aiosmtpd, STARTTLS with the test CA) that the business's settings point at, and attachment PDFs
// from a small stand-in of document output whose bytes and names the tests can predict.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "documents_test_support.hpp"
#include "smtp_test_servers.hpp"
#include "tally/app/app.hpp"
#include "tally/core/date.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/document_read.hpp"

namespace tally::app::testing {

// A PDF-shaped byte string (text header, binary stream) that names the document.
inline std::string stand_in_pdf(const std::string& title, std::size_t stream_bytes = 20'000) {
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj << /Title (" + title + ") >>\nstream\n";
  // Setting the lowest bit keeps the seed from being zero, a state the xorshift below could never
  // leave: a hash ending in 32 zero bits becomes 1. The same title gives the same bytes within a
  // run, which lets a test rebuild an expected attachment.
  std::uint32_t x = static_cast<std::uint32_t>(std::hash<std::string>{}(title)) | 1u;
  for (std::size_t i = 0; i < stream_bytes; ++i) {
    // One xorshift step, of which only the low byte is kept. From x = 1 the three shifts give
    // 0x2001, 0x2001 and 0x42021, so 0x21 is appended. Any byte value can turn up, including zero
    // and line breaks, as in a real binary stream.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    pdf += static_cast<char>(x & 0xFF);
  }
  return pdf + "\nendstream endobj\n%%EOF\n";
}

// A missing key, a null or a value of another type all read as empty text, so the naming code
// below needs no checks of its own.
inline std::string text_of(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Document output as the e-mail code calls it: the read model's failures, a name from the kind,
// number and customer, and statements checked for their period like the real service.
inline PdfSources stand_in_pdf_sources() {
  PdfSources out;
  // Kinds other than quote and credit_note are titled as invoices. A credit note numbered CN-4 for
  // Alice becomes "Credit note CN-4 - Alice.pdf".
  const auto document_name = [](const nlohmann::json& doc) {
    const std::string kind = text_of(doc, "kind");
    const std::string title = kind == "quote" ? "Quote" : kind == "credit_note" ? "Credit note" : "Invoice";
    return title + " " + text_of(doc, "number") + " - " + text_of(doc.value("customer", nlohmann::json::object()), "name") + ".pdf";
  };
  // The naming lambda is captured by copy because the callbacks outlive this function inside the
  // returned value.
  out.render_document_pdf = [document_name](AppState& state, std::int64_t business_id,
                                             std::int64_t id) -> std::expected<DocumentPdf, AppError> {
    auto doc = books::load_document_locked(*state.db, business_id, id);
    if (!doc) return std::unexpected(AppError(doc.error()));
    // The bytes depend on the number alone, so a test can compare an attachment with
    // stand_in_pdf(number).
    return DocumentPdf{stand_in_pdf(text_of(*doc, "number")), document_name(*doc), *doc};
  };
  out.document_pdf_name = [document_name](AppState& state, std::int64_t business_id,
                                           std::int64_t id) -> std::expected<std::string, AppError> {
    auto doc = books::load_document_locked(*state.db, business_id, id);
    if (!doc) return std::unexpected(AppError(doc.error()));
    return document_name(*doc);
  };
  out.statement_figures = [](AppState& state, std::int64_t business_id,
                             const StatementArgs& args) -> std::expected<mail::StatementFigures, AppError> {
    // Both dates must parse before they are compared. The comparison below is of text, which
    // follows the calendar for zero-padded, year-first dates: "2024-02-01" sorts before
    // "2024-10-01". Equal dates pass, as a one-day period.
    for (const std::string* date : {&args.from, &args.to})
      if (!core::CivilDate::parse(*date)) return std::unexpected(AppError::message("Invalid date " + *date));
    if (args.from > args.to) return std::unexpected(AppError::message("Start date is after end date"));
    // This one connection serves all three reads and is held until the callback returns.
    auto conn = state.db->lock();
    // Matching the business as well as the id makes another business's customer count as not
    // found. The balance query relies on this, as it filters by customer only.
    auto customer = store::query_one_json(*conn, "SELECT * FROM customers WHERE id=?1 AND business_id=?2", args.customer_id,
                                       business_id);
    if (!customer) return std::unexpected(AppError(customer.error()));
    auto business = books::load_business(*conn, business_id);
    if (!business) return std::unexpected(AppError(business.error()));
    // The requested currency wins, then the customer's own, then USD.
    const std::string currency = args.currency ? *args.currency : text_of(*customer, "currency").empty() ? "USD" : text_of(*customer, "currency");
    // Sums what is still open on issued invoices: a total of 10000 with 4000 paid and 1000
    // credited adds 5000. The period plays no part in the sum. An aggregate without GROUP BY
    // returns one row even when nothing matches, and COALESCE turns its null into 0, so reading
    // row 0 below is valid.
    auto due = store::query_json_rows(*conn,
                                   "SELECT COALESCE(SUM(total - paid_total - credited_total), 0) AS balance FROM documents "
                                   "WHERE customer_id=?1 AND kind='invoice' AND status NOT IN ('draft','void') AND currency=?2",
                                   {args.customer_id, currency});
    if (!due) return std::unexpected(AppError(due.error()));
    return mail::StatementFigures{currency, (*due)[0]["balance"].get<std::int64_t>(), *customer, *business};
  };
  // Holds its own copy of the figures callback, so the PDF and the figures agree, and replacing
  // statement_figures later doesn't change this one.
  out.render_statement_pdf = [figures = out.statement_figures](
                                 AppState& state, std::int64_t business_id,
                                 const StatementArgs& args) -> std::expected<StatementPdf, AppError> {
    auto f = figures(state, business_id, args);
    if (!f) return std::unexpected(std::move(f.error()));
    // The name doubles as the PDF title, so the bytes differ by customer and period.
    const std::string name = "Statement " + text_of(f->customer, "name") + " " + args.from + " to " + args.to + ".pdf";
    return StatementPdf{stand_in_pdf(name), name, f->customer, f->closing_balance};
  };
  return out;
}

class MailTest : public DocumentsTest {
protected:
  // The base set-up runs first because the app and the customer used here come from it. The PDF
  // sources are replaced before a test body can send anything, and the customer gets one main
  // address and two copy addresses.
  void SetUp() override {
    DocumentsTest::SetUp();
    t.app->mail().pdf = stand_in_pdf_sources();
    t.app->mail().transport.reply_timeout = std::chrono::seconds(10);
    insert("UPDATE customers SET email='alice@example.org', cc_emails='acct@example.org; boss@example.org' WHERE id=?1",
           {alice});
  }

  // Starts the loopback server and saves the business's settings for it (password "pw").
  mail::testing::AiosmtpdPeer& start_server(mail::testing::PeerOptions options = {.mode = "starttls", .user = "me:pw"}) {
    // The server has to exist before the settings are saved, since they need its port. A second
    // call replaces the first server, which ends any reference returned earlier.
    peer = std::make_unique<mail::testing::AiosmtpdPeer>(options);
    // The peer's "plain" mode is called "none" in the settings; other modes use the same word in
    // both.
    save_settings(peer->port(), options.mode == "plain" ? "none" : options.mode.c_str());
    return *peer;
  }
  // The password is JSON rather than a string so that a test can also send a null or another type.
  void save_settings(std::uint16_t port, const char* security, nlohmann::json password = "pw") {
    ok("save_smtp", {{"business_id", biz},
                     {"config", smtp_config(port, security)},
                     {"password", std::move(password)}});
  }
  static nlohmann::json smtp_config(std::uint16_t port, const char* security) {
    return {{"host", "localhost"}, {"port", port}, {"security", security}, {"username", "me"},
            {"from_name", "Acme Books"}, {"from_email", "billing@acme.test"}};
  }

  std::unique_ptr<mail::testing::AiosmtpdPeer> peer;
};

}  // namespace tally::app::testing
