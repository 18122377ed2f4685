// What an e-mail send leaves in the books: all of it, or on a failure part-way, none of it.
#include "tally/books/email_log.hpp"

#include "db_test_support.hpp"

namespace tally::books {
namespace {

using nlohmann::json;
using store::testing::rows;

// Runs record_document_email against a real database in a temporary directory and reads the tables
// back with plain SQL. Each test starts from one business, one customer and one draft invoice,
// records an e-mail built by email(), then compares email_log, documents and activity_log.
// Together the tests cover a successful send, a failed send and a database error in the last
// write.
class EmailLog : public ::testing::Test {
protected:
  void SetUp() override {
    auto conn = db.lock();
    // The document is inserted without a status or sent_at; the tests rely on that reading back as
    // "draft" and null.
    ASSERT_TRUE(conn->execute_batch(
        "INSERT INTO businesses (id, name) VALUES (1, 'Acme');"
        "INSERT INTO customers (id, business_id, name) VALUES (1, 1, 'Alice');"
        "INSERT INTO documents (id, business_id, kind, number, customer_id, issue_date, currency) "
        "VALUES (1, 1, 'invoice', 'INV-1', 1, '2026-03-01', 'EUR');"));
  }

  // The lock is a temporary that lasts until rows() has returned, so no test holds the connection
  // between two calls.
  json select(std::string_view sql) { return rows(*db.lock(), sql); }

  // With no argument this describes a successful send; passing a text turns it into a failed one.
  DocumentEmail email(std::optional<std::string> error = std::nullopt) {
    return {.business_id = 1, .document_id = 1, .customer_id = 1, .kind = "invoice", .to_addr = "alice@example.org",
            .subject = "Your invoice", .error = std::move(error)};
  }

  // Declared before db because members are destroyed in reverse order: the database closes before
  // its directory goes.
  store::testing::TempDir dir;
  store::Db db{store::testing::open_app_db(dir.path() / "t.db")};
};

TEST_F(EmailLog, ASentEmailLogsMarksTheDraftSentAndNotesTheActivity) {
  ASSERT_TRUE(record_document_email(db, email()));
  EXPECT_EQ(select("SELECT status, to_addr, error FROM email_log"),
            json::parse(R"([{"status":"sent","to_addr":"alice@example.org","error":null}])"));
  const json doc = select("SELECT status, sent_at FROM documents").at(0);
  EXPECT_EQ(doc["status"], "sent");
  EXPECT_TRUE(doc["sent_at"].is_string());
  EXPECT_EQ(select("SELECT entity, action, detail FROM activity_log"),
            json::parse(R"([{"entity":"invoice","action":"emailed","detail":"alice@example.org"}])"));
}

TEST_F(EmailLog, AFailedSendIsLoggedAndTheDocumentStaysADraft) {
  // The call itself succeeds: it reports whether the books were written, not whether the mail went
  // out.
  ASSERT_TRUE(record_document_email(db, email("No recipient email address")));
  EXPECT_EQ(select("SELECT status, error FROM email_log"),
            json::parse(R"([{"status":"failed","error":"No recipient email address"}])"));
  EXPECT_EQ(select("SELECT status, sent_at FROM documents"), json::parse(R"([{"status":"draft","sent_at":null}])"));
  EXPECT_EQ(select("SELECT id FROM activity_log"), json::array());
}

TEST_F(EmailLog, AFailureBetweenTheWritesLeavesNoneOfThem) {
  // The last of the three writes fails: the log row and the status change before it go too.
  ASSERT_TRUE(db.lock()->execute_batch(
      "CREATE TRIGGER no_activity BEFORE INSERT ON activity_log BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  // The trigger aborts only inserts into activity_log, so the log row and the status change have
  // already run when the error comes.
  auto recorded = record_document_email(db, email());
  ASSERT_FALSE(recorded);
  EXPECT_NE(recorded.error().text().find("disk full"), std::string::npos) << recorded.error().text();
  EXPECT_EQ(select("SELECT id FROM email_log"), json::array());
  EXPECT_EQ(select("SELECT status, sent_at FROM documents"), json::parse(R"([{"status":"draft","sent_at":null}])"));
}

}  // namespace
}  // namespace tally::books
