// Recurring profiles and the recurring job through dispatch_command, with a fixed today
// (2025-06-15).
#include <gtest/gtest.h>

#include "mail_test_support.hpp"
#include "tally/app/recurring_job.hpp"

namespace tally::app {
namespace {

using nlohmann::json;

// Drives profiles and runs through commands, while the SQL helpers read the stored rows back or
// put them into states that a command would refuse.
class Recurring : public testing::MailTest {
protected:
  // A complete, valid input, so a test changes only the fields it is about. It leaves out
  // `end_date`, `max_count`, `mark_sent` and `auto_send`; tests that need one of them add it to
  // the returned object.
  json profile(const char* start, const char* frequency = "monthly") {
    return {{"customer_id", alice}, {"name", "Hosting"},     {"frequency", frequency},
            {"interval", 1},        {"start_date", start}, {"due_days", 30},
            {"active", true},       {"template", input("invoice", alice, {line("Hosting", "1", "10.00")})}};
  }
  // Creates a profile without an id and updates that profile with one. A reply that is not an
  // integer comes back as 0.
  std::int64_t save_profile(json in, std::optional<std::int64_t> id = std::nullopt) {
    json args{{"business_id", biz}, {"input", std::move(in)}};
    if (id) args["id"] = *id;
    auto reply = ok("save_recurring", std::move(args));
    return reply.is_number_integer() ? reply.get<std::int64_t>() : 0;
  }
  // A reply that is not an integer becomes -1 and not 0, because 0 is a real answer: nothing was
  // due.
  std::int64_t run_now() {
    auto reply = ok("run_recurring_now", json::object());
    return reply.is_number_integer() ? reply.get<std::int64_t>() : -1;
  }
  // Makes every insert of an invoice dated `date` fail with `message`.
  void in_profile_fails_on(const std::string& date, const std::string& message) {
    // RAISE(ABORT) undoes the insert and hands `message` to the caller. SQLite takes no bound
    // parameters in CREATE TRIGGER, so both texts are spliced in and must not contain a single
    // quote. The trigger's name is fixed: drop it before calling this again.
    insert("CREATE TRIGGER fail_once BEFORE INSERT ON documents WHEN NEW.issue_date = '" + date +
               "' BEGIN SELECT RAISE(ABORT, '" + message + "'); END",
           {});
  }
  // Ordered by id, the order of creation, so the first element is the first invoice issued and
  // `back()` the last.
  json recurring_invoices() {
    return rows("SELECT number, issue_date, due_date, status, recurring_profile_id FROM documents ORDER BY id");
  }
};

// Some rows break two rules at once, and the message they expect shows which check comes first:
// the name before the lines, the lines before the customer.
TEST_F(Recurring, SaveChecksInOrder) {
  struct Case {
    json patch;
    const char* error;
  };
  // Despite its name this template has one line. It is only the base for `empty_template`, whose
  // lines are then taken out.
  const json no_lines = input("invoice", alice, json::array({line("x", "1", "1")}));
  json empty_template = no_lines;
  empty_template["lines"] = json::array();
  // The frequency must match exactly, so a capital or a leading space is refused, while the end
  // date is trimmed first: " 2025-13-01 " is quoted back without its spaces.
  const Case cases[] = {
      {{{"name", "  "}, {"template", empty_template}}, "Give this recurring invoice a name"},
      {{{"frequency", "Monthly"}}, "Choose a frequency"},
      {{{"frequency", " monthly"}}, "Choose a frequency"},
      {{{"start_date", "2025-02-30"}}, "Invalid date: 2025-02-30"},
      {{{"end_date", " 2025-13-01 "}}, "Invalid date: 2025-13-01"},
      {{{"end_date", "2025-01-14"}, {"start_date", "2025-01-15"}}, "End date is before start date"},
      {{{"template", empty_template}, {"customer_id", 0}}, "Add at least one line item"},
      {{{"customer_id", 0}}, "Choose a customer"},
      {{{"customer_id", 4242}}, "not found"},
      {{{"customer_id", insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Stranger')", {other_biz})}},
       "not found"},
  };
  for (const auto& c : cases) {
    auto in = profile("2025-01-15");
    // `update` replaces whole top-level keys and does not merge into them, so a patch with a
    // template swaps the entire template.
    in.update(c.patch);
    EXPECT_EQ(fails("save_recurring", {{"business_id", biz}, {"input", in}}), c.error) << c.patch.dump();
  }
  // Nor can a stored profile be moved over to another business's customer.
  const auto id = save_profile(profile("2025-01-15"));
  auto moved = profile("2025-01-15");
  // Index 9 is the last row of `cases`, the customer of the other business. Adding or moving rows
  // above it means changing this index.
  moved["customer_id"] = cases[9].patch["customer_id"];
  EXPECT_EQ(fails("save_recurring", {{"business_id", biz}, {"id", id}, {"input", moved}}), "not found");
  // The refused save must leave the stored row as it was.
  EXPECT_EQ(one("SELECT customer_id FROM recurring_profiles")["customer_id"], alice);
  ok("delete_recurring", {{"business_id", biz}, {"id", id}});
  EXPECT_TRUE(rows("SELECT * FROM recurring_profiles").empty());
  // The argument is decoded before the checks above run, so the wrong type is reported although
  // the name and the other fields are missing too.
  EXPECT_EQ(fails("save_recurring", {{"business_id", biz}, {"input", {{"interval", 1.5}}}}),
            "invalid args `input` for command `save_recurring`: invalid type: floating point `1.5`, expected i64");
}

TEST_F(Recurring, StoredProfileAndItsNextDate) {
  auto in = profile("2025-01-31");
  // Three values that are corrected on saving instead of refused: an interval below 1 becomes 1
  // and a blank end date becomes NULL, while the customer also decides the template's customer.
  in.update({{"interval", -3}, {"end_date", "  "}, {"customer_id", bob}});
  // The template's own kind and customer do not count: "quote" and 9 are stored as "invoice" and
  // Bob's id, as the checks below show.
  in["template"].update({{"kind", "quote"}, {"customer_id", 9}});
  const auto id = save_profile(in);
  // Concatenating with '' yields text, so the stored key order can be compared and not just the
  // parsed values.
  const auto stored = one("SELECT interval, end_date, template || '' AS text FROM recurring_profiles");
  EXPECT_EQ(stored["interval"], 1);
  EXPECT_EQ(stored["end_date"], nullptr);
  const std::string templ = stored["text"];
  // `rfind` with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(templ.rfind("{\"kind\":\"invoice\",\"customer_id\":" + std::to_string(bob) + ",\"number\":null,", 0), 0u)
      << templ;

  auto got = ok("get_recurring", {{"business_id", biz}, {"id", id}});
  EXPECT_EQ(got["next_date"], "2025-01-31");  // occurrence 0, also in the past
  EXPECT_EQ(got["customer_name"], "Bob");
  EXPECT_EQ(got["runs"], json::array());
  EXPECT_EQ(got["template"]["kind"], "invoice");
  EXPECT_EQ(fails("get_recurring", {{"business_id", other_biz}, {"id", id}}), "not found");

  // Only a change of start, frequency or interval starts the schedule again.
  insert("UPDATE recurring_profiles SET next_index=5", {});
  in["name"] = "Renamed";
  in["due_days"] = 7;
  // The input still says interval -3 while the row holds 1. The index survives, so the comparison
  // is made with the corrected interval.
  save_profile(in, id);
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles")["next_index"], 5);
  // Occurrence 5 lies five months after 2025-01-31. June has no 31st, so it falls on the last day,
  // 2025-06-30.
  EXPECT_EQ(ok("get_recurring", {{"business_id", biz}, {"id", id}})["next_date"], "2025-06-30");
  // Stored 1 against 2 is a real change, and the index goes back to 0.
  in["interval"] = 2;
  save_profile(in, id);
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles")["next_index"], 0);
  EXPECT_EQ(fails("save_recurring", {{"business_id", other_biz}, {"id", id}, {"input", in}}), "not found");

  // A count of 0 is refused when typed; one stored before lists without a next date.
  in["max_count"] = 0;
  EXPECT_EQ(fails("save_recurring", {{"business_id", biz}, {"id", id}, {"input", in}}),
            "Stop after must be between 1 and 100000 invoices");
  // Written with SQL because the command refuses this value, as just shown.
  insert("UPDATE recurring_profiles SET max_count=0", {});
  EXPECT_EQ(ok("list_recurring", {{"business_id", biz}})[0]["next_date"], nullptr);
}

// Active profiles come before paused ones, and each group is in byte order: "Zebra" precedes
// "apples" because capitals sort before small letters.
TEST_F(Recurring, ListOrderPauseAndDelete) {
  auto in = profile("2025-01-01");
  in["name"] = "apples";
  const auto apples = save_profile(in);
  in["name"] = "Zebra";
  const auto zebra = save_profile(in);
  in["name"] = "Bananas";
  in["active"] = false;
  const auto bananas = save_profile(in);
  // Asks the command again on each call, so the same lambda shows the order after each change.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& row : ok("list_recurring", {{"business_id", biz}})) out.push_back(row["name"]);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Zebra", "apples", "Bananas"}));

  ok("set_recurring_active", {{"business_id", biz}, {"id", zebra}, {"active", false}});
  EXPECT_EQ(names(), (std::vector<std::string>{"apples", "Bananas", "Zebra"}));
  EXPECT_EQ(fails("set_recurring_active", {{"business_id", other_biz}, {"id", apples}, {"active", false}}), "not found");

  // The first of January to the first of June makes six invoices. The two paused profiles add
  // none.
  EXPECT_EQ(run_now(), 6);  // apples: January to June
  EXPECT_EQ(ok("list_recurring", {{"business_id", biz}})[0]["generated_count"], 6);
  // Another business cannot delete it; its own delete keeps the invoices and drops the runs.
  ok("delete_recurring", {{"business_id", other_biz}, {"id", apples}});
  // The other business's delete answered without an error, so only the stored rows can show that
  // it removed nothing.
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE recurring_profile_id IS NOT NULL")["n"], 6);
  ok("delete_recurring", {{"business_id", biz}, {"id", apples}});
  // The invoices outlive their profile with the link set to NULL.
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE recurring_profile_id IS NULL")["n"], 6);
  EXPECT_TRUE(rows("SELECT * FROM recurring_runs").empty());
  EXPECT_EQ(names(), (std::vector<std::string>{"Bananas", "Zebra"}));
  (void)bananas;
}

TEST_F(Recurring, CatchesUpThirteenMonthsInOneRun) {
  auto in = profile("2024-05-15");
  in["mark_sent"] = true;
  const auto id = save_profile(in);
  // Both ends count: 2024-05-15 to 2025-05-15 gives thirteen dates and 2025-06-15 the fourteenth.
  EXPECT_EQ(run_now(), 14);
  const auto invoices = recurring_invoices();
  ASSERT_EQ(invoices.size(), 14u);
  // Due 30 days after the issue date: 16 days take 2024-05-15 to the end of May, and 14 more reach
  // 2024-06-14.
  EXPECT_EQ(invoices[0], json::parse(R"({"number":"INV-0001","issue_date":"2024-05-15","due_date":"2024-06-14",
                                          "status":"sent","recurring_profile_id":)" + std::to_string(id) + "}"));
  EXPECT_EQ(invoices[13]["number"], "INV-0014");
  EXPECT_EQ(invoices[13]["issue_date"], "2025-06-15");  // due today: issued today
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM recurring_runs WHERE document_id IS NOT NULL AND error IS NULL")["n"], 14);
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM activity_log WHERE action='generated_recurring' AND detail='Hosting'")["n"], 14);
  // The index names the next occurrence to issue, so after occurrences 0 to 13 it is 14.
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles")["next_index"], 14);
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE sent_at IS NULL")["n"], 0);
  // One event for the whole run, not one for each invoice.
  ASSERT_EQ(t.host.events.size(), 1u);
  EXPECT_EQ(t.host.events[0], (std::pair<std::string, json>{"data-changed", "recurring"}));

  EXPECT_EQ(run_now(), 0);  // nothing is due twice, and no event for an empty run
  EXPECT_EQ(t.host.events.size(), 1u);
  EXPECT_EQ(recurring_invoices().size(), 14u);

  // Starting the schedule over issues nothing on or before the last issued date.
  in["start_date"] = "2025-05-01";
  // The new start date sets `next_index` back to 0, so the old dates come up again in the next
  // run.
  save_profile(in, id);
  EXPECT_EQ(run_now(), 0);  // 2025-05-01 and 2025-06-01 lie before 2025-06-15: only moved past
  // Occurrences 0 and 1 moved the index on without an invoice. The job counts only the invoices
  // made, so it returned 0.
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles")["next_index"], 2);
  EXPECT_EQ(recurring_invoices().size(), 14u);
}

// A failure ends the work on its own profile only. The index stays on the failed occurrence, so
// the next run begins there and the order of issue has no gaps.
TEST_F(Recurring, AFailedOccurrenceKeepsTheEarlierOnesAndWaits) {
  in_profile_fails_on("2025-04-15", "boom");
  save_profile(profile("2025-02-15"));  // five due: February to June
  auto other = profile("2025-06-01");
  other["name"] = "Other";
  save_profile(other);

  EXPECT_EQ(run_now(), 3);  // February, March, and the other profile's June
  // The first profile saved in this database has id 1.
  auto runs = rows("SELECT occurrence_index, occurrence_date, document_id IS NOT NULL AS made, error FROM recurring_runs "
                   "WHERE profile_id=1 ORDER BY occurrence_index");
  // The failed occurrence has a row too, with the error text in place of a document. May and June
  // were not tried and have none.
  EXPECT_EQ(runs, json::parse(R"([{"occurrence_index":0,"occurrence_date":"2025-02-15","made":1,"error":null},
                                  {"occurrence_index":1,"occurrence_date":"2025-03-15","made":1,"error":null},
                                  {"occurrence_index":2,"occurrence_date":"2025-04-15","made":0,"error":"database error: boom"}])"));
  // Still 2, the index of April, which makes the next run try it again.
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles WHERE id=1")["next_index"], 2);
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE recurring_profile_id=1")["n"], 2);

  // A second failure keeps the first text; once it works the row is filled and the rest follow.
  insert("DROP TRIGGER fail_once", {});
  // Same date, other message: this tells whether a repeated failure overwrites the recorded text.
  in_profile_fails_on("2025-04-15", "bang");
  EXPECT_EQ(run_now(), 0);
  EXPECT_EQ(one("SELECT error FROM recurring_runs WHERE occurrence_date='2025-04-15'")["error"], "database error: boom");
  insert("DROP TRIGGER fail_once", {});
  // April, May and June, now that nothing blocks April.
  EXPECT_EQ(run_now(), 3);
  EXPECT_EQ(rows("SELECT error, document_id IS NOT NULL AS made FROM recurring_runs WHERE occurrence_date='2025-04-15'"),
            json::parse(R"([{"error":null,"made":1}])"));
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles WHERE id=1")["next_index"], 5);
}

TEST_F(Recurring, BacklogIsWorkedOffAThousandAndOneAtATime) {
  // 1,050 weeks before today, to the day.
  const auto start = testing::day(today_text).add_days(-7 * 1049)->to_string();
  save_profile(profile(start.c_str(), "weekly"));
  // Occurrences 0 to 1049 are due, 1,050 in all, the last of them today. One run takes 1,001 and
  // leaves 49 for the next.
  EXPECT_EQ(run_now(), 1001);
  EXPECT_EQ(one("SELECT next_index FROM recurring_profiles")["next_index"], 1001);
  EXPECT_EQ(run_now(), 49);
  EXPECT_EQ(recurring_invoices().back()["issue_date"], today_text);
}

TEST_F(Recurring, DraftsDueDatesAndSkippedProfiles) {
  auto in = profile("2025-06-15");
  // With 0 days the due date is the issue date itself.
  in["due_days"] = 0;
  save_profile(in);  // mark_sent false: drafts
  // Starts tomorrow, so nothing of it is due yet.
  auto future = profile("2025-06-16");
  future["name"] = "Later";
  save_profile(future);
  auto broken = profile("2025-01-01");
  broken["name"] = "Broken";
  save_profile(broken);
  // Set with SQL, since saving writes the template's kind itself. The job cannot read this
  // template and passes over the profile.
  insert("UPDATE recurring_profiles SET template='{\"kind\":5}' WHERE name='Broken'", {});
  // The active profiles of an archived business are still issued.
  const auto carol = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Carol')", {other_biz});
  auto archived = profile("2025-06-10");
  archived["customer_id"] = carol;
  ok("save_recurring", {{"business_id", other_biz}, {"input", archived}});
  insert("UPDATE businesses SET archived_at=datetime('now') WHERE id=?1", {other_biz});

  EXPECT_EQ(run_now(), 2);
  // 2025-06-10 plus 30 days is 2025-07-10. Without `mark_sent` both invoices stay drafts.
  EXPECT_EQ(rows("SELECT business_id, issue_date, due_date, status FROM documents ORDER BY id"),
            json::parse(R"([{"business_id":)" + std::to_string(biz) + R"(,"issue_date":"2025-06-15","due_date":"2025-06-15","status":"draft"},
                            {"business_id":)" + std::to_string(other_biz) + R"(,"issue_date":"2025-06-10","due_date":"2025-07-10","status":"draft"}])"));
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM recurring_runs")["n"], 2);  // nothing recorded for the broken one
}

TEST_F(Recurring, AutomaticSending) {
  auto in = profile("2025-06-01");
  in["auto_send"] = true;
  save_profile(in);
  auto quiet = profile("2025-06-01");
  quiet["name"] = "Quiet";
  save_profile(quiet);

  // Without e-mail settings the send fails; the invoice is made and counted all the same.
  EXPECT_EQ(run_now(), 2);
  // The same `error` column that records a failed issue also takes the text of a failed e-mail.
  // The second profile never asked for one, so its error stays null.
  EXPECT_EQ(rows("SELECT profile_id, emailed, error FROM recurring_runs ORDER BY profile_id"),
            json::parse(R"([{"profile_id":1,"emailed":0,"error":"Email isn't set up yet. Go to Settings → Email to connect your mail account."},
                            {"profile_id":2,"emailed":0,"error":null}])"));
  EXPECT_EQ(rows("SELECT id FROM email_log"), json::array());

  auto& server = start_server();
  in["start_date"] = "2025-06-14";  // a later date, so the restarted schedule issues one more
  // Occurrence 0 is now 2025-06-14, after the last issued 2025-06-01, so it is issued; the next
  // one, in July, is not yet due.
  save_profile(in, 1);
  EXPECT_EQ(run_now(), 1);
  // The highest id is the invoice of this second run, not the one whose e-mail failed.
  const json made = one("SELECT id, number, status FROM documents WHERE recurring_profile_id=1 ORDER BY id DESC LIMIT 1");
  const std::string number = made["number"];
  const json received = server.wait_for("data").at(0);
  EXPECT_EQ(received["rcpt"], json({"alice@example.org", "acct@example.org", "boss@example.org"}));
  EXPECT_EQ(received["message"]["subject"], "Invoice " + number + " from Acme");
  EXPECT_EQ(received["message"]["parts"][1]["filename"], "Invoice " + number + " - Alice.pdf");
  EXPECT_EQ(received["message"]["parts"][1]["size"], testing::stand_in_pdf(number).size());
  EXPECT_EQ(rows("SELECT emailed, error FROM recurring_runs WHERE document_id=?1", {made["id"].get<std::int64_t>()}),
            json::parse(R"([{"emailed":1,"error":null}])"));
  // The profile does not set `mark_sent`, so this status comes from the sending.
  EXPECT_EQ(made["status"], "sent");  // the draft went out
  EXPECT_EQ(rows("SELECT kind, status FROM email_log WHERE document_id=?1", {made["id"].get<std::int64_t>()}),
            json::parse(R"([{"kind":"invoice","status":"sent"}])"));
}

}  // namespace
}  // namespace tally::app
