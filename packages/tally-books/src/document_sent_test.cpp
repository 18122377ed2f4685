// The draft -> sent step: which documents each path may move, and the first stamp kept.
#include "tally/books/document_sent.hpp"

#include "db_test_support.hpp"

namespace tally::books {
namespace {

using nlohmann::json;

// Each case inserts a document of its own under the next id, runs mark_sent on it once and reads
// the row back. The cases share one database, so the growing id is what keeps them apart.
TEST(MarkSent, FollowUpsSendOnlyDraftsAndEveryPathKeepsTheFirstStamp) {
  store::testing::TempDir dir;
  store::Connection conn = store::testing::open_app_db(dir.path() / "t.db");
  ASSERT_TRUE(conn.execute_batch(
      "INSERT INTO businesses (id, name) VALUES (1, 'Acme'), (2, 'Other');"
      "INSERT INTO customers (id, business_id, name) VALUES (1, 1, 'Alice');"));
  struct Case {
    const char* status;
    const char* sent_at;
    SentBy by;
    std::int64_t business_id;
    const char* want_status;
    bool stamped_now;  // else sent_at stays as it was
  };
  // A follow-up leaves the void and accepted rows alone because its statement also asks for
  // status='draft', while a status change moves an accepted document to sent. The 2020 stamps show
  // COALESCE keeping the earlier time on both paths.
  const Case cases[] = {
      {"draft", nullptr, SentBy::follow_up, 1, "sent", true},
      {"void", nullptr, SentBy::follow_up, 1, "void", false},
      {"accepted", nullptr, SentBy::follow_up, 1, "accepted", false},
      {"draft", "2020-01-01 00:00:00", SentBy::follow_up, 1, "sent", false},  // back to draft and sent again
      {"accepted", nullptr, SentBy::status_change, 1, "sent", true},
      {"sent", "2020-01-01 00:00:00", SentBy::status_change, 1, "sent", false},
      {"draft", nullptr, SentBy::follow_up, 2, "draft", false},  // another business's id changes nothing
  };
  std::int64_t id = 0;
  for (const Case& c : cases) {
    ++id;
    ASSERT_TRUE(store::execute(conn,
                               "INSERT INTO documents (id, business_id, kind, number, status, customer_id, issue_date, "
                               "currency, sent_at) VALUES (?1, 1, 'invoice', ?2, ?3, 1, '2026-03-01', 'EUR', ?4)",
                               {id, "INV-" + std::to_string(id), c.status,
                                c.sent_at ? std::optional<std::string>(c.sent_at) : std::nullopt}));
    // mark_sent reports success even when its WHERE clause matches no row, as for the void
    // document or business 2, so the outcome has to be read from the row.
    ASSERT_TRUE(mark_sent(conn, c.business_id, id, c.by));
    auto row = store::query_one_json_by_id(conn, "SELECT status, sent_at FROM documents WHERE id=?1", id);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["status"], c.want_status) << id;
    // A new stamp comes from the database clock, so it is tested for being a text and not for its
    // value. In the other cases a default json() is null and stands for a NULL sent_at.
    if (c.stamped_now) EXPECT_TRUE((*row)["sent_at"].is_string()) << id;
    else EXPECT_EQ((*row)["sent_at"], c.sent_at ? json(c.sent_at) : json()) << id;
  }
}

}  // namespace
}  // namespace tally::books
