// The e-mail commands through dispatch_command, against a real SMTP server on 127.0.0.1.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "mail_test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::stand_in_pdf;

// Gives two lower-case digits per byte, high half first: 0xAF becomes "af". SendDocument compares
// the text with the digest the server reports for the attachment it received.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  // EVP_Digest sets this to the digest's real length, 32 bytes for SHA-256, while the buffer has
  // room for the longest digest. The loop must stop at size, as the bytes after it are not
  // written.
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) out += {hex[digest[i] >> 4], hex[digest[i] & 0xF]};
  return out;
}

// The refusal both send commands give while no SMTP settings are saved.
constexpr const char* not_set_up = "Email isn't set up yet. Go to Settings \u2192 Email to connect your mail account.";

class MailCommands : public testing::MailTest {
protected:
  json smtp() { return ok("get_smtp", {{"business_id", biz}}); }
  // Ordered by id, so rows come back as they were logged. sent_at is left out of the columns,
  // which lets the tests compare whole rows with literals.
  json log_rows() {
    return rows("SELECT document_id, customer_id, kind, to_addr, subject, status, error FROM email_log ORDER BY id");
  }
  // The line break in the body is deliberate: SendDocument checks that it reaches the server as CR
  // LF.
  json send_args(json to = "alice@example.org", json cc = nullptr) {
    return {{"to", std::move(to)}, {"cc", std::move(cc)}, {"subject", "Your invoice"}, {"body", "Hi Alice,\nsee attached."}};
  }
  // A missing row and a stored empty value both read as "", so a check against "" means that
  // nothing usable is stored.
  std::string setting_text(const char* key) {
    auto r = rows("SELECT value FROM settings WHERE business_id=?1 AND key=?2", {biz, key});
    return r.empty() ? std::string() : r[0]["value"].get<std::string>();
  }
};

// One run through a setting's life: none, refused, saved, saved again without a password, password
// removed, value damaged. Each step builds on what the one before left in the database, so their
// order matters.
TEST_F(MailCommands, SettingsAndPassword) {
  EXPECT_EQ(smtp(), json::parse(R"({"config":null,"has_password":false})"));

  // The cases stop at different points: no config at all, a port above the u16 maximum of 65535,
  // and a well-formed config whose from address has no "@".
  struct Case { json args; const char* error; };
  const Case refusals[] = {
      {{{"business_id", biz}}, "invalid args `config` for command `save_smtp`: command save_smtp missing required key config"},
      {{{"business_id", biz}, {"config", {{"port", 70000}}}},
       "invalid args `config` for command `save_smtp`: invalid value: integer `70000`, expected u16"},
      {{{"business_id", biz}, {"config", {{"from_email", "billing.acme.test"}}}, {"password", "pw"}},
       "Enter the email address you send from"},
  };
  for (const auto& c : refusals) EXPECT_EQ(fails("save_smtp", c.args), c.error) << c.args;
  // The last refusal carried a password and a readable config, so this shows that a config failing
  // the address check is not stored either.
  EXPECT_EQ(setting_text("smtp"), "");

  // Stored as sent: no trimming, port 0 kept, an unknown member dropped.
  json config{{"host", " smtp.acme.test "}, {"port", 0}, {"from_email", "billing@acme.test"}, {"id", 4}};
  EXPECT_EQ(ok("save_smtp", {{"business_id", biz}, {"config", config}, {"password", "s3cret"}}),
            json::parse(R"({"password_location":"fallback","stored_in_keychain":false})"));
  // Compared as text, which also fixes the order of the members and shows that an absent reply_to
  // is written as null. The answer of get_smtp below is compared as parsed JSON, where order does
  // not count.
  EXPECT_EQ(setting_text("smtp"), R"({"host":" smtp.acme.test ","port":0,"security":"","username":"","from_name":"",)"
                                  R"("from_email":"billing@acme.test","reply_to":null,"bcc_self":false})");
  EXPECT_EQ(smtp(), json::parse(R"({"config":{"bcc_self":false,"from_email":"billing@acme.test","from_name":"",
    "host":" smtp.acme.test ","port":0,"reply_to":null,"security":"","username":""},"has_password":true})"));
  // has_password above shows that a password was stored; this shows that the fallback setting does
  // not hold it in plain text.
  EXPECT_EQ(setting_text("smtp_password_fallback").find("s3cret"), std::string::npos);

  // Without a password the stored one stays, and the answer says where it is.
  EXPECT_EQ(ok("save_smtp", {{"business_id", biz}, {"config", config}, {"password", nullptr}}),
            json::parse(R"({"password_location":"fallback","stored_in_keychain":false})"));
  EXPECT_TRUE(smtp()["has_password"]);
  // "" removes the password, in contrast to the null just before, which kept it.
  EXPECT_EQ(ok("save_smtp", {{"business_id", biz}, {"config", config}, {"password", ""}})["password_location"], "none");
  EXPECT_FALSE(smtp()["has_password"]);

  // A stored value that is no SmtpConfig reads as none.
  insert("UPDATE settings SET value='\"x\"' WHERE key='smtp'", {});
  EXPECT_EQ(smtp()["config"], nullptr);
}

// Covers what test_smtp falls back to, when it sends a message, and how each failure reads. The
// saved settings stay those of the first server throughout, which the last check relies on.
TEST_F(MailCommands, ConnectionTest) {
  auto& server = start_server();  // saved with password "pw"
  const json config = smtp_config(server.port(), "starttls");
  // Adds extra arguments to the two required ones. A bare {} arrives as a null json rather than an
  // empty object, and update() throws on anything but an object, hence the check.
  const auto test = [&](json extra) {
    json args{{"business_id", biz}, {"config", config}};
    if (extra.is_object()) args.update(extra);
    return t.call("test_smtp", std::move(args)).value();
  };

  EXPECT_TRUE(test({}).value.is_null());
  EXPECT_TRUE(test({{"password", ""}, {"send_to", "   "}}).value.is_null());  // "" means the stored one
  EXPECT_TRUE(test({{"send_to", "Alice"}}).value.is_null());                  // no "@": no message
  EXPECT_EQ(server.events_of("data").size(), 0u);
  // Each connection test ends in a NOOP, so three calls give three, while none of them has sent a
  // message.
  EXPECT_EQ(server.wait_for("noop", 3).size(), 3u);
  // The password "pw" was in none of the calls: it came from the saved settings, both when the
  // argument was absent and when it was "".
  for (const json& auth : server.events_of("auth")) EXPECT_EQ(auth["password"], "pw");

  EXPECT_TRUE(test({{"send_to", "me@example.org"}}).value.is_null());
  const json message = server.wait_for("data").at(0)["message"];
  EXPECT_EQ(message["subject"], "Tallyvane test email");
  // The recipient header is reported as a list, so even one address is compared as an array.
  EXPECT_EQ(message["to"], json({"me@example.org"}));
  EXPECT_EQ(message["parts"][0]["text"],
            "Your email settings work. Invoices you send from Tallyvane will come from this address.");

  // A password that is not empty wins over the stored one, which would have been accepted. The
  // answer keeps the server's own 535 text after the friendlier hint.
  const testing::Reply wrong = test({{"password", "wrong"}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value, "Could not send email: The server rejected your username or password. Many providers require an "
                         "app password. (permanent error (535): 5.7.8 Authentication credentials invalid)");
  EXPECT_EQ(test({{"send_to", "a@example.org, b@example.org"}}).value,
            "Invalid email address: a@example.org, b@example.org");  // one entry, after a good connection test

  // A host of blanks counts as not set, although save_smtp stores such text untrimmed.
  json blank = config;
  blank["host"] = "  ";
  EXPECT_EQ(t.call("test_smtp", {{"business_id", biz}, {"config", blank}})->value,
            "SMTP host is not set. Configure email in Settings \u2192 Email.");

  // This peer takes the login but refuses the NOOP, which reaches the branch where test_connection
  // gives false instead of an error.
  mail::testing::AiosmtpdPeer refusing({.mode = "starttls", .user = "me:pw", .refuse_noop = true});
  EXPECT_EQ(t.call("test_smtp", {{"business_id", biz}, {"config", smtp_config(refusing.port(), "starttls")}})->value,
            "Could not send email: The server did not accept the connection");

  // Nothing was stored by any test.
  EXPECT_EQ(rows("SELECT COUNT(*) AS n FROM email_log")[0]["n"], 0);
  // The last call used the other peer's port; the saved port is still the first server's, so
  // testing does not save what it was given.
  EXPECT_EQ(json::parse(setting_text("smtp"))["port"], server.port());
}

// Expects the whole answer, attachment name included, for an invoice whose number format, date
// format and language come from different places.
TEST_F(MailCommands, ComposeDocument) {
  // The locale decides how amounts are written and date_format the order of the date: the result
  // below has -765,50 with a decimal comma and day, month, year.
  insert("UPDATE businesses SET locale='de-DE', date_format='D MMM YYYY' WHERE id=?1", {biz});
  auto in = input("invoice", alice, {line("Work", "1", "1234.50")});
  in["due_date"] = "2025-07-15";
  // The document's language shows only in the month, "jui."; the sentences stay English and the
  // amount keeps the business's German format.
  in["language"] = "fr";
  const auto invoice = save(in);
  // paid_total is in cents: the line's 1234.50 less 2000.00 paid gives -765.50, so the message
  // states the open balance and not the invoice total.
  insert("UPDATE documents SET status='sent', paid_total=200000 WHERE id=?1", {invoice});  // overpaid by 765.50
  const json composed = ok("compose_document_email", {{"business_id", biz}, {"id", invoice}, {"reminder", nullptr}});
  const std::string number = get(invoice)["number"];
  EXPECT_EQ(composed, json({{"attachment", "Invoice " + number + " - Alice.pdf"},
                            {"body", "Hi Alice,\n\nPlease find attached invoice " + number +
                                         " for -765,50\u00A0$, due on 15 jui. 2025.\n\nThank you for your business."
                                         "\n\nKind regards,\nAcme"},
                            {"cc", "acct@example.org; boss@example.org"},
                            {"subject", "Invoice " + number + " from Acme"},
                            {"to", "alice@example.org"}}));

  // A reminder for a quote of a customer without an e-mail address.
  const auto quote = save(input("quote", bob));
  const json reminder = ok("compose_document_email", {{"business_id", biz}, {"id", quote}, {"reminder", true}});
  // Bob has no address, and the fields are then empty strings rather than null.
  EXPECT_EQ(reminder["to"], "");
  EXPECT_EQ(reminder["cc"], "");
  EXPECT_EQ(reminder["subject"], "Reminder: invoice " + get(quote)["number"].get<std::string>() + " is overdue");
  EXPECT_NE(reminder["body"].get<std::string>().find(" for 0,00\u00A0$ was due on . The invoice"), std::string::npos)
      << reminder["body"];

  // The invoice exists, but under another business. The answer is the same as for an id that does
  // not exist.
  EXPECT_EQ(fails("compose_document_email", {{"business_id", other_biz}, {"id", invoice}}), "not found");
}

// The message for a statement is built from figures loaded for the date range, so besides the text
// this checks the refusals of that loading step.
TEST_F(MailCommands, ComposeStatement) {
  sent_invoice("50.00");
  // Returns the raw reply instead of using ok(), because some of the calls are meant to fail.
  const auto compose = [&](const char* from, const char* to) {
    return t.call("compose_statement_email",
                  {{"business_id", biz}, {"args", {{"customer_id", alice}, {"from", from}, {"to", to}}}});
  };
  // The range includes both ends: one day is a valid range, and the start is refused only when it
  // lies after the end.
  auto same_day = compose("2025-06-01", "2025-06-01");
  ASSERT_TRUE(same_day && same_day->ok) << same_day->value;
  EXPECT_EQ(same_day->value["subject"], "Account statement from Acme");
  // Unlike a document's message, the composed statement has no attachment member at all, not even
  // a null one.
  EXPECT_FALSE(same_day->value.contains("attachment"));
  EXPECT_EQ(same_day->value["body"], "Hi Alice,\n\nPlease find attached your account statement for juin 1, 2025 \u2013 "
                                     "juin 1, 2025. The balance due is $50.00.\n\nKind regards,\nAcme");
  // June has 30 days, so the date is checked against the calendar and not only for its shape.
  EXPECT_EQ(compose("2025-06-31", "2025-07-01")->value, "Invalid date 2025-06-31");
  EXPECT_EQ(compose("2025-07-02", "2025-07-01")->value, "Start date is after end date");
  // `to` is missing here as well; customer_id is the one that is reported.
  EXPECT_EQ(t.call("compose_statement_email", {{"business_id", biz}, {"args", {{"from", "2025-01-01"}}}})->value,
            "invalid args `args` for command `compose_statement_email`: missing field `customer_id`");
}

// Follows one send to all its traces: the message at the server, the log row, the document's
// status and the activity entry. Then it sends again, and sends documents in other states.
TEST_F(MailCommands, SendDocument) {
  auto& server = start_server();
  const auto invoice = save(input("invoice", alice));
  const std::string number = get(invoice)["number"];
  // The recipients are separated by a semicolon and a line break with blanks around them, and the
  // cc is empty. The checks below expect two trimmed addresses and no Cc header.
  const json args = send_args(" alice@example.org ;\n second@example.org ", "");
  EXPECT_TRUE(ok("send_document_email", {{"business_id", biz}, {"id", invoice}, {"args", args}}).is_null());

  const json received = server.wait_for("data").at(0);
  // These are the envelope's recipients, the addresses the server was told to deliver to, and not
  // the To header.
  EXPECT_EQ(received["rcpt"], json({"alice@example.org", "second@example.org"}));
  const json& message = received["message"];
  EXPECT_EQ(message["subject"], "Your invoice");
  EXPECT_EQ(message["from_name"], "Acme Books");
  EXPECT_EQ(message["cc"], nullptr);
  ASSERT_EQ(message["parts"].size(), 2u);
  EXPECT_EQ(message["parts"][0]["text"], "Hi Alice,\r\nsee attached.");
  EXPECT_EQ(message["parts"][1]["filename"], "Invoice " + number + " - Alice.pdf");
  EXPECT_EQ(message["parts"][1]["content_type"], "application/pdf");
  // The fixture's PDF depends on the number, so equal digests show that the right document was
  // attached and that its bytes survived the encoding unchanged.
  EXPECT_EQ(message["parts"][1]["sha256"], sha256_hex(stand_in_pdf(number)));

  // to_addr holds the cleaned addresses joined by ", ", not the text the caller typed. The
  // activity entry below uses the same form.
  const json sent_row = json{{"document_id", invoice}, {"customer_id", alice}, {"kind", "invoice"},
                             {"to_addr", "alice@example.org, second@example.org"}, {"subject", "Your invoice"},
                             {"status", "sent"}, {"error", nullptr}};
  EXPECT_EQ(log_rows(), json::array({sent_row}));
  const json doc = one("SELECT status, sent_at FROM documents WHERE id=?1", {invoice});
  EXPECT_EQ(doc["status"], "sent");
  // The time comes from the clock, so only its presence is checked.
  ASSERT_TRUE(doc["sent_at"].is_string());
  EXPECT_EQ(rows("SELECT entity, action, detail FROM activity_log WHERE entity_id=?1 AND action='emailed'", {invoice}),
            json::parse(R"([{"entity":"invoice","action":"emailed","detail":"alice@example.org, second@example.org"}])"));

  // Again: a second row and entry, status and sent_at as they were.
  insert("UPDATE documents SET sent_at='2020-01-01 00:00:00' WHERE id=?1", {invoice});
  ok("send_document_email", {{"business_id", biz}, {"id", invoice}, {"args", send_args()}});
  EXPECT_EQ(log_rows().size(), 2u);
  EXPECT_EQ(one("SELECT sent_at FROM documents WHERE id=?1", {invoice})["sent_at"], "2020-01-01 00:00:00");
  EXPECT_EQ(rows("SELECT id FROM activity_log WHERE action='emailed'").size(), 2u);

  // A void invoice stays void; a draft quote becomes sent.
  const auto voided = save(input("invoice", alice));
  // Set after saving and before sending, so the send meets an invoice that is already void.
  set_status(voided, "void");
  ok("send_document_email", {{"business_id", biz}, {"id", voided}, {"args", send_args()}});
  EXPECT_EQ(one("SELECT status FROM documents WHERE id=?1", {voided})["status"], "void");
  const auto quote = save(input("quote", alice));
  ok("send_document_email", {{"business_id", biz}, {"id", quote}, {"args", send_args()}});
  EXPECT_EQ(one("SELECT status FROM documents WHERE id=?1", {quote})["status"], "sent");
  // Four sends were made: the invoice twice, the void invoice and the quote. Waiting for four
  // quits lets each session end before the messages are counted.
  server.wait_for("quit", 4);
  EXPECT_EQ(server.events_of("data").size(), 4u);
}

// Separates failures that leave a log row from those that do not. Missing settings, an unknown
// document and unreadable arguments log nothing; a refused recipient or an empty recipient list
// logs a row with status "failed".
TEST_F(MailCommands, FailedSendsOfDocuments) {
  const auto invoice = save(input("invoice", alice));
  const json send = {{"business_id", biz}, {"id", invoice}, {"args", send_args()}};

  // Has to come before start_server, which saves the SMTP settings.
  EXPECT_EQ(fails("send_document_email", send), not_set_up);  // no settings: nothing logged
  EXPECT_EQ(log_rows(), json::array());

  auto& server = start_server({.mode = "starttls", .user = "me:pw", .refuse_rcpt = "refused"});
  const auto carol = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Carol')", {other_biz});
  auto theirs = input("invoice", carol);
  ok("save_document", {{"business_id", other_biz}, {"input", theirs}});
  // Looked up by business, so that the send below uses a real id belonging to someone else and not
  // one that is merely unused.
  const auto their_invoice = one("SELECT id FROM documents WHERE business_id=?1", {other_biz})["id"].get<std::int64_t>();
  EXPECT_EQ(fails("send_document_email", {{"business_id", biz}, {"id", their_invoice}, {"args", send_args()}}), "not found");
  EXPECT_EQ(fails("send_document_email", {{"business_id", biz}, {"id", invoice}, {"args", {{"body", "x"}}}}),
            "invalid args `args` for command `send_document_email`: missing field `to`");
  EXPECT_EQ(log_rows(), json::array());

  // The error text is both the command's answer and the log row's error, so one string serves both
  // checks.
  const std::string refused = "Could not send email: permanent error (550): 5.1.1 Mailbox unavailable";
  EXPECT_EQ(fails("send_document_email", {{"business_id", biz}, {"id", invoice}, {"args", send_args("refused@example.org")}}),
            refused);
  // Only separators and blanks, which leaves no address after splitting. The attempt is still
  // logged, with an empty to_addr.
  EXPECT_EQ(fails("send_document_email", {{"business_id", biz}, {"id", invoice}, {"args", send_args(" ;\n, ")}}),
            "No recipient email address");
  // The ids are literal: the invoice and Alice are the first rows of their tables, so both are 1.
  EXPECT_EQ(log_rows(), json::parse(R"([
      {"document_id":1,"customer_id":1,"kind":"invoice","to_addr":"refused@example.org","subject":"Your invoice",
       "status":"failed","error":")" + refused + R"("},
      {"document_id":1,"customer_id":1,"kind":"invoice","to_addr":"","subject":"Your invoice",
       "status":"failed","error":"No recipient email address"}])"));
  // A failed send leaves the draft a draft and adds no activity entry; only the log knows of it.
  EXPECT_EQ(one("SELECT status FROM documents WHERE id=?1", {invoice})["status"], "draft");
  EXPECT_TRUE(rows("SELECT id FROM activity_log WHERE action='emailed'").empty());
  // RCPT is refused before DATA begins, so the session ends without any message having been
  // transferred.
  server.wait_for("quit");
  EXPECT_TRUE(server.events_of("data").empty());
}

// Statements share the sending path with documents but belong to no document, which changes what
// is logged.
TEST_F(MailCommands, SendStatement) {
  sent_invoice("80.00");
  const json statement{{"customer_id", alice}, {"from", "2025-01-01"}, {"to", "2025-06-30"}};
  const json email = send_args("alice@example.org", "acct@example.org");

  // The statement is rendered before the settings are looked at.
  EXPECT_EQ(fails("send_statement_email", {{"business_id", biz}, {"args", {{"customer_id", alice}, {"from", "2025-13-01"},
                                                                            {"to", "2025-06-30"}}}, {"email", email}}),
            "Invalid date 2025-13-01");
  // The same call with valid dates gets past the rendering and only then fails for lack of
  // settings.
  EXPECT_EQ(fails("send_statement_email", {{"business_id", biz}, {"args", statement}, {"email", email}}), not_set_up);

  auto& server = start_server({.mode = "starttls", .user = "me:pw", .refuse_rcpt = "refused"});
  EXPECT_EQ(fails("send_statement_email", {{"business_id", biz}, {"args", statement}, {"email", send_args("refused@x.org")}}),
            "Could not send email: permanent error (550): 5.1.1 Mailbox unavailable");
  EXPECT_EQ(log_rows(), json::array());  // a failed statement send leaves no trace

  EXPECT_TRUE(ok("send_statement_email", {{"business_id", biz}, {"args", statement}, {"email", email}}).is_null());
  // document_id is null because a statement covers a customer and not one document. The Cc address
  // is not part of to_addr, though the message carried it.
  EXPECT_EQ(log_rows(), json::parse(R"([{"document_id":null,"customer_id":1,"kind":"statement",
      "to_addr":"alice@example.org","subject":"Your invoice","status":"sent","error":null}])"));
  // The refused attempt never reached DATA, so the first message here is the successful one.
  const json message = server.wait_for("data").at(0)["message"];
  EXPECT_EQ(message["cc"], json({"acct@example.org"}));
  // Part 0 is the text, part 1 the PDF; its name holds the customer and both ends of the range.
  EXPECT_EQ(message["parts"][1]["filename"], "Statement Alice 2025-01-01 to 2025-06-30.pdf");
}

// Rows are inserted directly so that their times are known. This covers the order, the names
// joined from other tables, the separation of businesses and the length limit.
TEST_F(MailCommands, Log) {
  const auto kept = save(input("invoice", alice));
  const auto deleted = save(input("invoice", bob));
  insert("INSERT INTO email_log (business_id, document_id, customer_id, kind, to_addr, subject, status, sent_at) "
         "VALUES (?1, ?2, ?3, 'invoice', 'a@x.org', 'Old', 'sent', '2025-01-01 08:00:00')",
         {biz, kept, alice});
  // The customer id 4242 matches no customer and the document is deleted below, so this row has
  // neither name nor number to show. It must be listed all the same.
  insert("INSERT INTO email_log (business_id, document_id, customer_id, kind, to_addr, subject, status, sent_at) "
         "VALUES (?1, ?2, 4242, 'invoice', 'b@x.org', 'Gone', 'failed', '2025-01-02 08:00:00')",
         {biz, deleted});
  ok("delete_document", {{"business_id", biz}, {"id", deleted}});
  // Belongs to the other business, so the log below must still have exactly two rows.
  insert("INSERT INTO email_log (business_id, kind, to_addr, subject, status) VALUES (?1, 'statement', 'c@x.org', 'Other', 'sent')",
         {other_biz});
  const json log = ok("email_log", {{"business_id", biz}});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["subject"], "Gone");  // newest first
  EXPECT_EQ(log[0]["document_number"], nullptr);
  EXPECT_EQ(log[0]["customer_name"], nullptr);
  EXPECT_EQ(log[1]["document_number"], get(kept)["number"]);
  EXPECT_EQ(log[1]["customer_name"], "Alice");

  // Each row is one minute later than the last, from n0 at 00:00 to n204 at 03:24 on 1 March, all
  // newer than the two rows from January.
  for (int i = 0; i < 205; ++i)
    insert("INSERT INTO email_log (business_id, kind, to_addr, subject, status, sent_at) "
           "VALUES (?1, 'statement', 'x@x.org', ?2, 'sent', datetime('2025-03-01', ?3))",
           {biz, "n" + std::to_string(i), "+" + std::to_string(i) + " minutes"});
  const json newest = ok("email_log", {{"business_id", biz}});
  // There are 207 rows for this business and the answer stops at 200. Counting back from n204, the
  // last one is number 204 - 199 = 5, so n0 to n4 and both January rows are cut off.
  ASSERT_EQ(newest.size(), 200u);
  EXPECT_EQ(newest[0]["subject"], "n204");
  EXPECT_EQ(newest[199]["subject"], "n5");
}

}  // namespace
}  // namespace tally::app
