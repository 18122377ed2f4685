// Display statuses, balances and overdue days derived from a row and a date.
#include "tally/books/document_status.hpp"

#include <gtest/gtest.h>

namespace tally::books {

namespace {

using nlohmann::json;

// The day is fixed, so the expected overdue days do not depend on the clock. Each row goes through
// derive_document_status, which covers the reading of the JSON as well as the rules.
TEST(DocumentStatus, DerivedFromMoneyAndTheCalendar) {
  const auto today = *core::CivilDate::parse("2025-06-15");
  // The row is JSON text, so a case can leave a member out or give it a wrong type, which a
  // filled-in DocumentFigures could not express.
  struct Case {
    const char* row;
    const char* status;
    std::int64_t balance;
    std::int64_t overdue_days;
  };
  // Worked numbers: from 2025-05-16 to 2025-06-15 there are 15 days left in May and 15 in June, so
  // 30. The void invoice still has a balance of 100 - 30 = 70 but no overdue days, because its
  // status is tested before its date. The partly used credit note leaves 5000 - 3000 = 2000, its
  // paid_total of 99 being ignored. The dates "2025-02-30" and "15/06/2024" do not parse and so
  // count as no due date.
  const Case cases[] = {
      {R"({"kind":"invoice","status":"sent","total":0})", "paid", 0, 0},
      {R"({"kind":"invoice","status":"draft","total":0})", "draft", 0, 0},
      {R"({"kind":"invoice","status":"sent","total":100,"paid_total":150})", "paid", -50, 0},
      {R"({"kind":"invoice","status":"sent","total":100,"due_date":"2025-06-15"})", "sent", 100, 0},
      {R"({"kind":"invoice","status":"sent","total":100,"due_date":"2025-05-16"})", "overdue", 100, 30},
      {R"({"kind":"invoice","status":"sent","total":100,"paid_total":40,"due_date":"2025-06-14"})", "overdue", 60, 1},
      {R"({"kind":"invoice","status":"sent","total":100,"paid_total":40,"credited_total":10})", "partial", 50, 0},
      {R"({"kind":"invoice","status":"sent","total":100,"due_date":"2025-02-30"})", "sent", 100, 0},
      {R"({"kind":"invoice","status":"sent","total":100,"due_date":"15/06/2024"})", "sent", 100, 0},
      {R"({"kind":"invoice","status":"void","total":100,"paid_total":30,"due_date":"2020-01-01"})", "void", 70, 0},
      {R"({"kind":"invoice","total":100.0,"status":"sent"})", "paid", 0, 0},  // a float counts as 0
      {R"({"kind":"invoice","total":100})", "draft", 100, 0},                   // no status: draft
      {R"({"kind":"quote","status":"sent","total":900,"valid_until":"2025-06-14"})", "expired", 0, 0},
      {R"({"kind":"quote","status":"sent","total":900,"valid_until":"2025-06-15"})", "sent", 0, 0},
      {R"({"kind":"quote","status":"accepted","valid_until":"2025-01-01"})", "accepted", 0, 0},
      {R"({"kind":"quote","status":"whatever"})", "sent", 0, 0},
      {R"({"kind":"credit_note","status":"sent","total":5000})", "open", 5000, 0},
      {R"({"kind":"credit_note","status":"sent","total":5000,"credited_total":3000,"paid_total":99})", "partial", 2000, 0},
      {R"({"kind":"credit_note","status":"sent","total":5000,"credited_total":5000})", "applied", 0, 0},
      {R"({"kind":"credit_note","status":"sent","total":0})", "open", 0, 0},
      {R"({"status":"sent","total":10})", "open", 10, 0},  // no kind: the credit-note rules
      // Words this build does not know: a kind takes the credit-note rules; a status is shown as
      // any status but draft and void is. Words compare exactly.
      {R"({"kind":"receipt","status":"draft","total":10})", "draft", 10, 0},
      {R"({"kind":"Invoice","status":"sent","total":10})", "open", 10, 0},
      {R"({"kind":"invoice","status":"Draft","total":100,"due_date":"2025-06-14"})", "overdue", 100, 1},
      {R"({"kind":"invoice","status":"pending","total":100,"paid_total":1})", "partial", 99, 0},
      {R"({"kind":"invoice","status":7,"total":100})", "draft", 100, 0},  // not a text: draft
      {R"({"kind":"credit_note","status":"VOID","total":100})", "open", 100, 0},
  };
  for (const auto& c : cases) {
    // The row is parsed afresh for each case, as the call below writes its results into it.
    json row = json::parse(c.row);
    derive_document_status(row, today);
    // The JSON text is printed on a failure, since the cases have no names to tell them apart.
    EXPECT_EQ(row["display_status"], c.status) << c.row;
    EXPECT_EQ(row["balance"], c.balance) << c.row;
    EXPECT_EQ(row["overdue_days"], c.overdue_days) << c.row;
  }
}

}  // namespace
}  // namespace tally::books
