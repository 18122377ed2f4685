// The document commands through dispatch_command on a real database file with a fixed today:
// saving and numbering, statuses, reading and listing, status changes, deletion, derived
// documents, payments and credit applications.
#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/books/document_status.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::DocumentsTest;

using Save = DocumentsTest;

// Each kind has a counter of its own, created by the first save. next_value is the number to try
// next, so after two documents it stands at 3.
TEST_F(Save, FreshBusinessNumbersEachKindFromOne) {
  for (auto [kind, first, second] : {std::tuple{"invoice", "INV-0001", "INV-0002"},
                                     std::tuple{"quote", "QUO-0001", "QUO-0002"},
                                     std::tuple{"credit_note", "CN-0001", "CN-0002"}}) {
    EXPECT_EQ(get(save(input(kind, alice)))["number"], first) << kind;
    EXPECT_EQ(get(save(input(kind, alice)))["number"], second) << kind;
  }
  EXPECT_EQ(rows("SELECT kind, next_value FROM number_sequences ORDER BY kind"),
            json::parse(R"([{"kind":"credit_note","next_value":3},{"kind":"invoice","next_value":3},
                            {"kind":"quote","next_value":3}])"));
}

TEST_F(Save, HandNumbersAndTheCounter) {
  insert("INSERT INTO number_sequences (business_id, kind, next_value) VALUES (?1, 'invoice', 5)", {biz});
  auto hand = input("invoice", alice);
  // The automatic number here would also be INV-0005, so typing it moves the counter to 6.
  // Otherwise the next save would have to search past a number already in use. That save takes 6
  // and leaves 7.
  hand["number"] = "INV-0005";  // equals the automatic number: consumes counter 5
  save(hand);
  EXPECT_EQ(get(save(input("invoice", alice)))["number"], "INV-0006");
  EXPECT_EQ(one("SELECT next_value FROM number_sequences WHERE kind='invoice'")["next_value"], 7);

  // A number far ahead leaves the counter; the search skips it when it gets there.
  auto ahead = input("invoice", alice);
  // The blanks are trimmed before the number is stored and compared. With the counter at 7, number
  // 8 is ahead of it and leaves it alone: the next saves take 7, find 8 in use, take 9 and leave
  // the counter at 10.
  ahead["number"] = "  INV-0008 ";
  EXPECT_EQ(get(save(ahead))["number"], "INV-0008");
  EXPECT_EQ(one("SELECT next_value FROM number_sequences WHERE kind='invoice'")["next_value"], 7);
  EXPECT_EQ(get(save(input("invoice", alice)))["number"], "INV-0007");
  EXPECT_EQ(get(save(input("invoice", alice)))["number"], "INV-0009");
  EXPECT_EQ(one("SELECT next_value FROM number_sequences WHERE kind='invoice'")["next_value"], 10);

  // The same number in another kind is free; in the same kind it is refused and nothing moves.
  auto quote = input("quote", alice);
  quote["number"] = "INV-0009";
  save(quote);
  EXPECT_EQ(save_fails(ahead), "Number INV-0008 is already used");
  // The five invoices are 5, 6, 8, 7 and 9; the refused save added none, and the quote is not
  // counted.
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE kind='invoice'")["n"], 5);
}

TEST_F(Save, DatePatternTakesTheIssueDate) {
  // Settings are stored as JSON text, so the pattern is a quoted string and blanks around it do no
  // harm. {###} pads the counter to three digits, giving 001.
  insert("INSERT INTO settings (business_id, key, value) VALUES (?1, 'numbering.invoice', ' \"{YYYY}-{MM}/{###}\" ')", {biz});
  insert("INSERT INTO settings (business_id, key, value) VALUES (?1, 'numbering.quote', '42')", {biz});
  auto in = input("invoice", alice);
  // Differs from the fixed today in both year and month, so the number shows which of the two
  // dates the pattern used.
  in["issue_date"] = "2024-12-31";
  EXPECT_EQ(get(save(in))["number"], "2024-12/001");
  EXPECT_EQ(get(save(input("quote", alice)))["number"], "QUO-0001");  // not a JSON string: the default
}

TEST_F(Save, NumberingGivesUpOnAPatternWithoutACounter) {
  // "{#" is accepted by the pattern check but never closes, so the number never changes.
  insert("INSERT INTO settings (business_id, key, value) VALUES (?1, 'numbering.invoice', '\"INV-{#\"')", {biz});
  // The first save succeeds because nothing has this text as its number yet. For the second, each
  // counter value yields the same used text, so the search stops with an error instead of running
  // on.
  EXPECT_EQ(get(save(input("invoice", alice)))["number"], "INV-{#");
  const auto error = save_fails(input("invoice", alice));
  EXPECT_NE(error.find("No free document number"), std::string::npos) << error;
  // The defaults propose a number by the same search, so they fail with the same text as the save.
  EXPECT_EQ(fails("document_defaults", {{"business_id", biz}, {"kind", "invoice"}}), error);
}

// Several patches break more than one rule, and the expected text tells which check comes first:
// kind, customer, issue date, due date, valid until, currency, then status. A new check must keep
// that order or these texts change.
TEST_F(Save, ChecksBeforeTheLockInOrder) {
  struct Case {
    json patch;
    const char* error;
  };
  const Case cases[] = {
      {{{"kind", "bill"}, {"customer_id", 0}, {"issue_date", "x"}}, "Unknown document type"},
      {{{"kind", "Invoice"}}, "Unknown document type"},
      {{{"customer_id", 0}, {"issue_date", "x"}, {"currency", "EURO"}}, "Choose a customer"},
      {{{"issue_date", "2025-02-30"}, {"currency", "EURO"}}, "Invalid date: 2025-02-30"},
      {{{"issue_date", " 2025-2-3 "}}, "Invalid date:  2025-2-3 "},
      {{{"due_date", "soon"}, {"valid_until", "later"}}, "Invalid date: soon"},
      {{{"valid_until", "later"}, {"currency", "EURO"}}, "Invalid date: later"},
      {{{"currency", "EURO"}}, "Invalid currency"},
      {{{"currency", " US "}}, "Invalid currency"},
      {{{"status", "void"}}, "Invalid status"},
      {{{"status", "paid"}}, "Invalid status"},
      {{{"status", "Sent"}}, "Invalid status"},
  };
  for (const auto& c : cases) {
    auto in = input("invoice", alice);
    // Overwrites just the patched keys of an otherwise valid invoice, so the error can come only
    // from the patch.
    in.update(c.patch);
    EXPECT_EQ(save_fails(in), c.error) << c.patch.dump();
  }
  // Refused input must leave neither a document nor a counter row behind, or a failed save would
  // use up a number.
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents")["n"], 0);
  EXPECT_TRUE(rows("SELECT * FROM number_sequences").empty());

  // Blank optional dates and a currency with blanks around it are fine.
  auto in = input("invoice", alice);
  // A blank date counts as no date and is stored as null. Currency and status are trimmed, and the
  // currency is put in capitals, before they are checked.
  in.update({{"due_date", "  "}, {"valid_until", ""}, {"currency", " eur "}, {"status", " sent "}});
  const auto doc = get(save(in));
  EXPECT_EQ(doc["currency"], "EUR");
  EXPECT_EQ(doc["due_date"], nullptr);
  EXPECT_EQ(doc["status"], "sent");
}

TEST_F(Save, StoresTotalsSnapshotsAndLines) {
  // The id 999 belongs to no tax: it adds nothing to the totals but stays in the line's tax_ids.
  // The second line has an unreadable quantity and an empty price; both are stored as "0" and the
  // line is kept.
  auto in = input("invoice", alice,
                  {line("  Design ", " 2.50 ", "100", {std::to_string(reduced), std::to_string(vat), "999"}),
                   line("", "abc", "", {}), line("Hosting", "1", "10.00", {std::to_string(vat)})});
  // A discount of zero, here and on the whole document below, is stored as no discount: kind and
  // value both become null. The third line's real discount keeps its text, "2.5".
  in["lines"][0]["discount"] = {{"kind", "percent"}, {"value", "0.00"}};
  in["lines"][2]["discount"] = {{"kind", "amount"}, {"value", "2.5"}};
  in["discount"] = {{"kind", "percent"}, {"value", "0"}};
  in["notes"] = "   ";
  in["reference"] = " PO-7 ";
  const auto id = save(in);

  const auto stored = one("SELECT taxes_json, breakdown_json, subtotal, tax_total, total, discount_kind, "
                          "discount_value, notes, reference, language, price_mode, tax_rounding FROM documents");
  // Stored texts keep their member order (row objects would parse and sort them): read them raw.
  const auto raw = rows("SELECT taxes_json || '' AS taxes, breakdown_json || '' AS breakdown FROM documents")[0];
  // The two texts differ in order: the tax snapshot has VAT first, while the breakdown starts with
  // Reduced, the tax that the first line names first.
  EXPECT_EQ(raw["taxes"], "[{\"id\":\"" + std::to_string(vat) + "\",\"name\":\"VAT\",\"rate\":\"20\",\"compound\":false},"
                          "{\"id\":\"" + std::to_string(reduced) + "\",\"name\":\"Reduced\",\"rate\":\"7.5\",\"compound\":false}]");
  // rfind with position 0 matches only at the start, so this checks just the first entry: 7.5 % of
  // 25000 is 1875. The order of its members is part of the check.
  EXPECT_EQ(raw["breakdown"].get<std::string>().rfind("[{\"tax_id\":\"" + std::to_string(reduced) +
                                                          "\",\"name\":\"Reduced\",\"rate\":\"7.5\",\"compound\":false,\"base\":25000,\"amount\":1875}",
                                                      0),
            0u)
      << raw["breakdown"];
  // 2.5 × 100 = 250.00 taxed 7.5 % and 20 %; 10.00 − 2.50 taxed 20 %.
  EXPECT_EQ(stored["subtotal"], 25750);
  // 1875 is 7.5 % of 250.00, 5000 is 20 % of 250.00, and 150 is 20 % of the 7.50 left on the last
  // line. The sum, 7025, goes on top of the subtotal because prices are exclusive of tax.
  EXPECT_EQ(stored["tax_total"], 1875 + 5000 + 150);
  EXPECT_EQ(stored["total"], 25750 + 7025);
  EXPECT_EQ(stored["discount_kind"], nullptr);
  EXPECT_EQ(stored["discount_value"], nullptr);
  EXPECT_EQ(stored["notes"], nullptr);
  EXPECT_EQ(stored["reference"], "PO-7");
  EXPECT_EQ(stored["language"], "fr");  // the customer's
  EXPECT_EQ(stored["price_mode"], "exclusive");
  EXPECT_EQ(stored["tax_rounding"], "per_line");

  const auto lines = get(id)["lines"];
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["name"], "Design");
  EXPECT_EQ(lines[0]["quantity"], "2.50");
  EXPECT_EQ(lines[0]["discount_kind"], nullptr);
  EXPECT_EQ(lines[0]["tax_ids"], json::parse("[\"" + std::to_string(reduced) + "\",\"" + std::to_string(vat) + "\",\"999\"]"));
  EXPECT_EQ(lines[1]["quantity"], "0");
  EXPECT_EQ(lines[1]["unit_price"], "0");
  EXPECT_EQ(lines[1]["position"], 1);
  EXPECT_EQ(lines[2]["discount_kind"], "amount");
  EXPECT_EQ(lines[2]["discount_value"], "2.5");
  // 10.00 less 2.50 is 7.50, plus 1.50 tax: a line's total includes its tax.
  EXPECT_EQ(lines[2]["total"], 900);
}

// One invoice goes through two updates. The first sends it and replaces its lines; the second
// leaves out the status, which must not fall back to draft or touch the time of sending.
TEST_F(Save, UpdatesKeepWhatTheInputLeavesOut) {
  auto in = input("invoice", alice);
  const auto id = save(in);
  EXPECT_EQ(one("SELECT sent_at FROM documents")["sent_at"], nullptr);

  in["status"] = "sent";
  in["kind"] = "quote";  // ignored on update
  in["lines"] = json::array({line("A", "1", "1"), line("B", "2", "2")});
  EXPECT_EQ(save(in, id), id);
  const auto first_sent = one("SELECT sent_at FROM documents")["sent_at"];
  EXPECT_TRUE(first_sent.is_string());

  in.erase("status");
  in["number"] = "INV-0001";  // its own number passes the check
  save(in, id);
  auto doc = get(id);
  EXPECT_EQ(doc["kind"], "invoice");
  EXPECT_EQ(doc["status"], "sent");
  EXPECT_EQ(doc["number"], "INV-0001");
  EXPECT_EQ(doc["lines"].size(), 2u);
  // 1 × 1.00 + 2 × 2.00 = 5.00. The new lines replaced the old ones instead of joining them.
  EXPECT_EQ(doc["total"], 500);
  EXPECT_EQ(one("SELECT sent_at FROM documents")["sent_at"], first_sent);
  // Each save that succeeds writes one entry. Only the one for the creation carries the number;
  // the updates leave the detail empty.
  EXPECT_EQ(rows("SELECT entity, action, detail FROM activity_log ORDER BY id"),
            json::parse(R"([{"entity":"invoice","action":"created","detail":"INV-0001"},
                            {"entity":"invoice","action":"updated","detail":""},
                            {"entity":"invoice","action":"updated","detail":""}])"));

  // Another business's document is not found; a void one cannot be edited.
  EXPECT_EQ(fails("save_document", {{"business_id", other_biz}, {"id", id}, {"input", in}}), "not found");
  // A void document refuses edits even when the input is the same that was accepted a moment ago.
  set_status(id, "void");
  EXPECT_EQ(save_fails(in, id), "A void document cannot be edited");
}

TEST_F(Save, FailuresRollBackTheWholeSave) {
  auto in = input("invoice", 9999);  // no such customer
  EXPECT_EQ(save_fails(in), "not found");
  // Both figures are just under 10^20, past the largest signed 64-bit integer of about 9.2 ×
  // 10^18, so the amount has to be refused rather than wrapped.
  auto huge = input("invoice", alice, {line("Big", "99999999999999999999", "99999999999999999999")});
  const auto error = save_fails(huge);
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // An unknown business gives the database's own text, unlike the plain "not found" for an unknown
  // customer, so the two must not be treated as one error.
  EXPECT_EQ(fails("save_document", {{"business_id", 777}, {"input", input("invoice", alice)}}),
            "database error: Query returned no rows");
  // The three failures happen at different points of the save. Empty tables show that none left a
  // document, a used number or a log entry.
  EXPECT_TRUE(rows("SELECT * FROM documents").empty());
  EXPECT_TRUE(rows("SELECT * FROM number_sequences").empty());
  EXPECT_TRUE(rows("SELECT * FROM activity_log").empty());
}

// Another business's customer would show a balance it does not owe and could not be deleted.
TEST_F(Save, RowsOfAnotherBusinessAreNotFound) {
  const auto stranger = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Stranger')", {other_biz});
  const auto theirs = insert("INSERT INTO documents (business_id, kind, number, customer_id, issue_date, currency) "
                             "VALUES (?1, 'invoice', 'X-1', ?2, '2025-06-01', 'USD')",
                             {other_biz, stranger});
  EXPECT_EQ(save_fails(input("invoice", stranger)), "not found");
  const auto mine = save(input("invoice", alice));
  // The customer's business is checked on update as well; otherwise an invoice could be moved to a
  // stranger after it was created.
  EXPECT_EQ(save_fails(input("invoice", stranger), mine), "not found");
  auto note = input("credit_note", alice);
  note["credit_for_id"] = theirs;
  EXPECT_EQ(save_fails(note), "not found");
  // The one row is the invoice inserted directly by this test. The refused update also left the
  // existing invoice with Alice.
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE customer_id=?1", {stranger})["n"], 1);
  EXPECT_EQ(one("SELECT customer_id FROM documents WHERE id=?1", {mine})["customer_id"], alice);

  // A credit note keeps its link when the invoice it credits is deleted later; saving it again
  // still works.
  note["credit_for_id"] = mine;
  const auto credit = save(note);
  // Allowed because the invoice is still a draft. The credit note then points at a row that is
  // gone, and the save below must not reject it for that.
  ok("delete_document", {{"business_id", biz}, {"id", mine}});
  note["notes"] = "Edited";
  EXPECT_EQ(save(note, credit), credit);
}

TEST_F(Save, CalcDocumentTotalsWithoutStoring) {
  auto in = input("invoice", alice, {line("Design", "3", "10", {std::to_string(vat)})});
  // The yen has no smaller unit, so its exponent is 0 and amounts are whole yen: 3 × 10 = 30, plus
  // 20 % tax of 6, is 36. In dollars the same line would give 3600.
  in["currency"] = "jpy";
  const auto result = ok("calc_document", {{"business_id", biz}, {"input", in}});
  EXPECT_EQ(result["currency"], "JPY");
  EXPECT_EQ(result["exponent"], 0);
  EXPECT_EQ(result["total"], 36);
  EXPECT_EQ(result["tax_breakdown"][0]["rate"], "20");
  // A document without lines can still be calculated; its lines come back as an empty array, not
  // as null.
  in["lines"] = json::array();
  EXPECT_EQ(ok("calc_document", {{"business_id", biz}, {"input", in}})["lines"], json::array());
  EXPECT_EQ(fails("calc_document", {{"business_id", 777}, {"input", in}}), "database error: Query returned no rows");
  EXPECT_TRUE(rows("SELECT * FROM documents").empty());
}

TEST_F(Save, CalcDocumentRepliesTheResultInItsMemberOrder) {
  auto in = input("invoice", alice, {line("Design", "3", "10", {std::to_string(reduced), std::to_string(vat)})});
  // 30.00 less 5.00 leaves 25.00 to tax. 7.5 % of 2500 is 187.5, rounded to 188, and 20 % is 500.
  // Neither tax is compound, so both use the base 2500; the total is 2500 + 688 = 3188.
  in["discount"] = {{"kind", "amount"}, {"value", "5"}};
  auto reply = t.call("calc_document", {{"business_id", biz}, {"input", in}});
  ASSERT_TRUE(reply && reply->ok);
  const auto v = std::to_string(vat), r = std::to_string(reduced);
  // Compared as text because equality of parsed objects ignores the order of members, which is
  // what this test is about.
  EXPECT_EQ(reply->text,
            R"({"currency":"USD","exponent":2,"tax_inclusive":false,"lines":[{"gross":3000,"line_discount":0,)"
            R"("amount":3000,"doc_discount":500,"taxable":2500,"taxes":[{"tax_id":")" + r + R"(","amount":188},)"
            R"({"tax_id":")" + v + R"(","amount":500}],"tax_total":688,"total":3188}],"subtotal":3000,)"
            R"("line_discount_total":0,"discount":500,"taxable_total":2500,"tax_breakdown":[{"tax_id":")" + r +
            R"(","name":"Reduced","rate":"7.5","compound":false,"base":2500,"amount":188},{"tax_id":")" + v +
            R"(","name":"VAT","rate":"20","compound":false,"base":2500,"amount":500}],"tax_total":688,"total":3188})");
}

using Status = DocumentsTest;

// The status is worked out from the stored row and today's date when a document is read, so no job
// has to run overnight. The cases cover both sides of each limit: due today or earlier, a total of
// zero sent or still a draft, a quote with or without an end date.
TEST_F(Status, DerivedOnEveryRead) {
  // Totals are in cents; "today" is 2025-06-15.
  const auto paid = sent_invoice("100.00", "2025-06-01");
  pay(paid, 10000);
  const auto partial = sent_invoice("100.00", "2025-06-15");
  pay(partial, 4000);
  // From 16 May to 15 June is 30 days. The 10.00 paid leaves 9000 open, and "overdue" wins over
  // "partial".
  const auto overdue = sent_invoice("100.00", "2025-05-16");
  pay(overdue, 1000);
  // Nothing is owed on a sent invoice of zero, so it shows as paid without a payment. The same
  // amount on a draft still shows "draft".
  const auto zero = sent_invoice("0");
  const auto draft_zero = save(input("invoice", alice, {line("Free", "1", "0")}));

  auto quote = input("quote", alice);
  quote.update({{"status", "sent"}, {"valid_until", "2025-06-14"}});
  const auto expired = save(quote);
  // Without an end date a quote does not expire. Quotes also have a balance of 0 whatever their
  // total, as they are not owed.
  quote["valid_until"] = nullptr;
  const auto open_quote = save(quote);

  struct Case {
    std::int64_t id;
    const char* status;
    std::int64_t balance;
    std::int64_t overdue_days;
  };
  for (auto c : {Case{paid, "paid", 0, 0}, Case{partial, "partial", 6000, 0}, Case{overdue, "overdue", 9000, 30},
                 Case{zero, "paid", 0, 0}, Case{draft_zero, "draft", 0, 0}, Case{expired, "expired", 0, 0},
                 Case{open_quote, "sent", 0, 0}}) {
    const auto doc = get(c.id);
    EXPECT_EQ(doc["display_status"], c.status) << c.id;
    EXPECT_EQ(doc["balance"], c.balance) << c.id;
    EXPECT_EQ(doc["overdue_days"], c.overdue_days) << c.id;
  }

  // The next day the invoice due today is overdue by one day, without any write.
  books::ScopedToday tomorrow(testing::day("2025-06-16"));
  EXPECT_EQ(get(partial)["display_status"], "overdue");
  EXPECT_EQ(get(partial)["overdue_days"], 1);
}

TEST_F(Status, CreditNoteOpenPartialApplied) {
  auto cn = input("credit_note", alice, {line("Refund", "1", "50.00")});
  cn["status"] = "sent";
  const auto credit = save(cn);
  const auto invoice = sent_invoice("100.00");
  EXPECT_EQ(get(credit)["display_status"], "open");
  EXPECT_EQ(get(credit)["balance"], 5000);
  // Takes 30.00 of the 50.00 credit, which leaves both sides partly settled. The second
  // application uses up the other 20.00: the note becomes "applied" and the invoice still owes
  // 100.00 − 50.00.
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", invoice}, {"amount", 3000}});
  EXPECT_EQ(get(credit)["display_status"], "partial");
  EXPECT_EQ(get(invoice)["display_status"], "partial");
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", invoice}, {"amount", 2000}});
  const auto applied = get(credit);
  EXPECT_EQ(applied["display_status"], "applied");
  EXPECT_EQ(applied["balance"], 0);
  EXPECT_EQ(applied["credits"].size(), 2u);
  // One application appears in both documents' credits; seen from the invoice it names the credit
  // note it came from.
  EXPECT_EQ(get(invoice)["credits"][0]["credit_note_number"], "CN-0001");
  EXPECT_EQ(get(invoice)["balance"], 5000);
}

using Lists = DocumentsTest;

// Alice has two drafts from May and June, Bob an overdue invoice and a draft quote, both issued
// later than 1 June. The expected ids follow from these four.
TEST_F(Lists, FiltersSearchAndOrder) {
  auto in = input("invoice", alice);
  in["issue_date"] = "2025-05-01";
  const auto may = save(in);
  in["issue_date"] = "2025-06-01";
  in["reference"] = "PO-100%";
  const auto june = save(in);
  auto bobs = input("invoice", bob);
  bobs.update({{"status", "sent"}, {"due_date", "2025-06-01"}});
  const auto late = save(bobs);
  const auto quote = save(input("quote", bob));

  auto ids = [&](json filter) {
    std::vector<std::int64_t> out;
    for (const auto& row : ok("list_documents", {{"business_id", biz}, {"filter", filter}})) out.push_back(row["id"]);
    return out;
  };
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(ids(json::object()), (V{quote, late, june, may}));  // issue date, then id, descending
  EXPECT_EQ(ids({{"kind", "invoice"}}), (V{late, june, may}));
  // An empty kind is a filter that matches nothing, while null or a missing key means no filter.
  // Callers must not send one for the other.
  EXPECT_EQ(ids({{"kind", ""}}), V{});
  EXPECT_EQ(ids({{"kind", nullptr}, {"customer_id", bob}}), (V{quote, late}));
  EXPECT_EQ(ids({{"search", "  alpha "}}), (V{june, may}));  // the company, any case
  EXPECT_EQ(ids({{"search", "po-1"}}), V{june});             // the reference
  EXPECT_EQ(ids({{"search", "INV-0002"}}), V{june});
  // Both ends of the period are included, and blanks around a date are trimmed. With the ends the
  // wrong way round the list is empty and no error is raised.
  EXPECT_EQ(ids({{"from", "2025-06-01"}, {"to", " 2025-06-01 "}}), V{june});
  EXPECT_EQ(ids({{"from", "2025-06-02"}, {"to", "2025-06-01"}}), V{});
  EXPECT_EQ(ids({{"status", "overdue"}}), V{late});
  EXPECT_EQ(ids({{"status", "unpaid"}}), V{late});
  // The drafts are the quote, June and May. Limiting first would keep the quote and Bob's sent
  // invoice, and only the quote would be left after the status filter.
  EXPECT_EQ(ids({{"status", "draft"}, {"limit", 2}}), (V{quote, june}));  // the status filter comes before the limit
  EXPECT_EQ(ids({{"limit", 3}}), (V{quote, late, june}));           // the limit holds across kinds
  EXPECT_EQ(ids({{"limit", -1}}).size(), 4u);                      // a negative limit is none
  EXPECT_EQ(ids({{"limit", 0}}), V{});

  const auto row = ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}}}})[0];
  EXPECT_EQ(row["customer_name"], "Bob");
  EXPECT_EQ(row["overdue_days"], 14);
  // The list carries the derived figures but not the lines; those come with get_document.
  EXPECT_FALSE(row.contains("lines"));

  // The filter itself is required even though its members are optional: an empty object asks for
  // the whole list.
  EXPECT_EQ(fails("list_documents", {{"business_id", biz}}),
            "invalid args `filter` for command `list_documents`: command list_documents missing required key filter");
  EXPECT_EQ(fails("list_documents", {{"business_id", biz}, {"filter", {{"limit", 1.5}}}}),
            "invalid args `filter` for command `list_documents`: invalid type: floating point `1.5`, expected i64");
  EXPECT_TRUE(ok("list_documents", {{"business_id", other_biz}, {"filter", json::object()}}).empty());
}

// The list derives each row's status from its columns while it reads them; the figures must be
// read as the row object holds them, whatever a row from elsewhere stored.
TEST_F(Lists, RowsCarryTheStatusTheirOwnValuesDerive) {
  // The texts are pieces of SQL, not values, which is why strings carry their own quotes. That
  // allows types which save_document would not write, such as a real total or a blob date.
  struct Stored { const char* kind; const char* status; const char* total; const char* paid; const char* due; };
  const Stored stored[] = {
      {"invoice", "'sent'", "100", "40", "'2025-06-01'"},
      {"invoice", "'sent'", "100.5", "0", "'2025-06-01'"},       // a real total counts as 0
      {"invoice", "'sent'", "'100'", "0", "NULL"},               // so does a text
      {"invoice", "'sent'", "100", "x'00'", "'2025-06-01'"},     // a blob paid total
      {"invoice", "'draft'", "100", "0", "'2025-01-01'"},
      {"invoice", "'sent'", "100", "0", "x'323032352d30362d3031'"},  // a date stored as a blob
      {"invoice", "'sent'", "100", "0", "'2025-02-30'"},
      {"invoice", "CAST(x'ff' AS TEXT)", "100", "0", "'2025-06-01'"},
      {"quote", "'sent'", "100", "0", "'2025-01-01'"},
      {"credit_note", "'sent'", "100", "0", "NULL"},
  };
  for (const auto& s : stored) {
    // The same due text goes into due_date and valid_until, so the quote row has a past end date
    // too. Counting the rows already there gives each document a different number.
    const std::string sql = std::string("INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, "
                                        "currency, total, paid_total, due_date, valid_until) VALUES (?1, '") +
                            s.kind + "', 'X-' || (SELECT COUNT(*) FROM documents), " + s.status + ", ?2, '2025-06-01', 'USD', " +
                            s.total + ", " + s.paid + ", " + s.due + ", " + s.due + ")";
    insert(sql, {biz, alice});
  }
  const auto list = ok("list_documents", {{"business_id", biz}, {"filter", json::object()}});
  ASSERT_EQ(list.size(), std::size(stored));
  for (const auto& row : list) {
    json plain = row;
    // Takes the derived members off, then lets books::derive_document_status add them again from
    // the remaining values. The list has its own way to the same answer, and a change to one that
    // is not made to the other shows up here.
    for (const char* key : {"display_status", "balance", "overdue_days"}) plain.erase(key);
    books::derive_document_status(plain, testing::day(today_text));
    // Compares texts because json treats 1 and 1.0 as equal, and a figure of the wrong type would
    // slip through.
    EXPECT_EQ(row.dump(), plain.dump());
  }
  // The status filter, applied inside the statement, keeps exactly the rows whose derived status
  // it names.
  for (const char* status : {"overdue", "unpaid", "paid", "draft"}) {
    json want = json::array();
    for (const auto& row : list) {
      const auto shown = row["display_status"].get<std::string>();
      // "unpaid" is not a status that a row can show but a group of three: sent, partial and
      // overdue. The other filters match the shown status itself.
      const bool kept = std::string(status) == "unpaid" ? shown == "sent" || shown == "partial" || shown == "overdue"
                                                        : shown == status;
      if (row["kind"] == "invoice" && kept) want.push_back(row);
    }
    // The wanted rows were picked in list order, so this checks the order as well as the choice.
    EXPECT_EQ(ok("list_documents", {{"business_id", biz}, {"filter", {{"kind", "invoice"}, {"status", status}}}}).dump(),
              want.dump()) << status;
  }
}

using ReadModel = DocumentsTest;

TEST_F(ReadModel, NestedListsLinksAndActivity) {
  const auto plain = save(input("invoice", alice));
  auto doc = get(plain);
  // Empty lists are present as arrays, but a link that does not exist is left out altogether
  // instead of being null. The page can loop over the lists without a check and must test for the
  // links.
  for (const char* key : {"lines", "payments", "credits", "activity"}) EXPECT_TRUE(doc[key].is_array()) << key;
  EXPECT_TRUE(doc["payments"].empty());
  for (const char* key : {"converted_from", "converted_to", "credit_for"}) EXPECT_FALSE(doc.contains(key)) << key;
  EXPECT_EQ(doc["activity"][0]["action"], "created");
  EXPECT_EQ(doc["customer"]["name"], "Alice");
  EXPECT_EQ(doc["customer"]["balance"], 0);  // a draft owes nothing yet
  EXPECT_EQ(fails("get_document", {{"business_id", other_biz}, {"id", plain}}), "not found");

  // With the entry for the creation this makes 61, so the reply has to cut off the oldest 11 to
  // stay at 50.
  for (int i = 0; i < 60; ++i) insert("INSERT INTO activity_log (business_id, entity, entity_id, action) VALUES (?1, 'invoice', ?2, ?3)",
                                      {biz, plain, "n" + std::to_string(i)});
  doc = get(plain);
  EXPECT_EQ(doc["activity"].size(), 50u);
  EXPECT_EQ(doc["activity"][0]["action"], "n59");  // same time: highest id first
}

TEST_F(ReadModel, Defaults) {
  // A null customer is accepted and the business's values are used: 30 days from 15 June is 15
  // July. The whole object is compared, so a new member has to be added here too.
  auto defaults = ok("document_defaults", {{"business_id", biz}, {"kind", "invoice"}, {"customer_id", nullptr}});
  EXPECT_EQ(defaults, json::parse(R"({"currency":"USD","default_tax_ids":[")" + std::to_string(vat) + R"("],
      "due_date":"2025-07-15","footer":null,"issue_date":"2025-06-15","language":"en","notes":null,
      "number":"INV-0001","price_mode":"exclusive","tax_exempt":false,"tax_rounding":"per_line","terms":null,
      "valid_until":null})"));
  // Bob's own 14 days replace the business's 30, so the date moves from 15 July to 29 June.
  defaults = ok("document_defaults", {{"business_id", biz}, {"kind", "invoice"}, {"customer_id", bob}});
  EXPECT_EQ(defaults["due_date"], "2025-06-29");
  // For a quote the period fills valid_until and leaves due_date null, the reverse of an invoice.
  // The language is the customer's.
  defaults = ok("document_defaults", {{"business_id", biz}, {"kind", "quote"}, {"customer_id", alice}});
  EXPECT_EQ(defaults["language"], "fr");
  EXPECT_EQ(defaults["due_date"], nullptr);
  EXPECT_EQ(defaults["valid_until"], "2025-07-15");
  EXPECT_EQ(defaults["number"], "QUO-0001");
  insert("INSERT INTO settings (business_id, key, value) VALUES (?1, 'defaults.credit_note.notes', '\"Thanks\"')", {biz});
  // No customer has this id. The defaults then fall back to the business's values without an
  // error, whereas an unknown business is refused below.
  defaults = ok("document_defaults", {{"business_id", biz}, {"kind", "credit_note"}, {"customer_id", 4242}});
  EXPECT_EQ(defaults["notes"], "Thanks");
  EXPECT_EQ(defaults["currency"], "USD");
  EXPECT_EQ(defaults["due_date"], nullptr);
  EXPECT_EQ(fails("document_defaults", {{"business_id", 777}, {"kind", "invoice"}}), "not found");
  // The numbers shown were only proposals. Reading the defaults must not move a counter, or
  // opening a form and leaving it would make a gap.
  EXPECT_TRUE(rows("SELECT * FROM number_sequences").empty());
}

using Actions = DocumentsTest;

TEST_F(Actions, StatusChanges) {
  // No document has this id, so the text shows that the status is checked before the document is
  // looked up. "converted" and "paid" result from other actions and cannot be set by hand.
  for (const char* bad : {"converted", "paid", "Draft", ""})
    EXPECT_EQ(fails("set_document_status", {{"business_id", biz}, {"id", 12345}, {"status", bad}}), "Invalid status");
  const auto id = save(input("invoice", alice));
  EXPECT_EQ(fails("set_document_status", {{"business_id", other_biz}, {"id", id}, {"status", "sent"}}), "not found");
  set_status(id, "sent");
  const auto sent_at = one("SELECT sent_at FROM documents")["sent_at"];
  // Going back to draft keeps sent_at, and sending again does not renew it: it stays the time of
  // the first sending.
  set_status(id, "draft");
  set_status(id, "sent");
  EXPECT_EQ(one("SELECT sent_at FROM documents")["sent_at"], sent_at);

  // One payment is enough to block voiding. The refusal must leave the status as it was, which the
  // last check confirms.
  pay(id, 100);
  EXPECT_EQ(fails("set_document_status", {{"business_id", biz}, {"id", id}, {"status", "void"}}),
            "Delete the payments on this invoice before voiding it");
  EXPECT_EQ(get(id)["status"], "sent");
}

TEST_F(Actions, VoidingACreditNoteGivesTheInvoicesTheirBalanceBack) {
  auto cn = input("credit_note", alice, {line("Refund", "1", "80.00")});
  cn["status"] = "sent";
  const auto credit = save(cn);
  const auto a = sent_invoice("50.00");
  const auto b = sent_invoice("50.00");
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", a}, {"amount", 3000}});
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", b}, {"amount", 5000}});
  EXPECT_EQ(get(b)["display_status"], "paid");
  // The 80.00 was split into 30.00 and 50.00. Voiding has to remove both applications and restore
  // both invoices; otherwise b would go on showing "paid" through a credit that no longer counts.
  set_status(credit, "void");
  EXPECT_EQ(get(a)["balance"], 5000);
  EXPECT_EQ(get(b)["balance"], 5000);
  EXPECT_EQ(get(credit)["credited_total"], 0);
  EXPECT_TRUE(rows("SELECT * FROM credit_applications").empty());
}

TEST_F(Actions, Deletion) {
  const auto sent = sent_invoice("10.00");
  EXPECT_EQ(fails("delete_document", {{"business_id", biz}, {"id", sent}}),
            "Only draft invoices can be deleted. Void it instead to keep your numbering intact.");
  // Moved back to draft with a payment on it: deleting would destroy the payment.
  pay(sent, 500);
  // The move to draft is allowed and keeps the payment, so the rule about drafts alone would no
  // longer protect it. The second rule, on payments and credits, does.
  set_status(sent, "draft");
  EXPECT_EQ(fails("delete_document", {{"business_id", biz}, {"id", sent}}),
            "This invoice has payments or applied credits. Delete them before deleting the invoice.");
  EXPECT_EQ(rows("SELECT * FROM payments").size(), 1u);
  EXPECT_EQ(fails("delete_document", {{"business_id", other_biz}, {"id", sent}}), "not found");

  // Deleting a credit note lowers the invoice's credited total in the same transaction.
  auto cn = input("credit_note", alice, {line("Refund", "1", "5.00")});
  cn["status"] = "sent";
  const auto credit = save(cn);
  const auto invoice = sent_invoice("10.00");
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", invoice}, {"amount", 500}});
  // This note is sent and can still be deleted: the rule that only drafts may go applies to
  // invoices.
  ok("delete_document", {{"business_id", biz}, {"id", credit}});
  EXPECT_EQ(get(invoice)["credited_total"], 0);
  // The document's row is gone by now, so the log entry has to hold the number itself.
  EXPECT_EQ(one("SELECT detail FROM activity_log WHERE action='deleted'")["detail"], "CN-0001");
}

TEST_F(Actions, ConvertingAQuote) {
  auto q = input("quote", bob);
  q["status"] = "sent";
  const auto quote = save(q);
  const auto invoice = ok("convert_quote", {{"business_id", biz}, {"id", quote}}).get<std::int64_t>();
  // Converting again returns the invoice made the first time. A repeated click therefore makes no
  // second invoice and no second log entry.
  EXPECT_EQ(ok("convert_quote", {{"business_id", biz}, {"id", quote}}), invoice);
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM documents WHERE kind='invoice'")["n"], 1);
  EXPECT_EQ(one("SELECT COUNT(*) AS n FROM activity_log WHERE action='converted'")["n"], 1);

  auto inv = get(invoice);
  // The invoice carries the quote's number as its reference and also a link back, so the origin
  // can be read in either way.
  EXPECT_EQ(inv["reference"], "QUO-0001");
  EXPECT_EQ(inv["status"], "draft");
  EXPECT_EQ(inv["due_date"], "2025-06-29");  // Bob's 14 days
  EXPECT_EQ(inv["converted_from"], json::parse(R"({"id":)" + std::to_string(quote) + R"(,"kind":"quote","number":"QUO-0001"})"));
  EXPECT_EQ(get(quote)["display_status"], "converted");

  // Deleting the invoice makes the quote "accepted" again, ready to convert anew.
  ok("delete_document", {{"business_id", biz}, {"id", invoice}});
  const auto back = get(quote);
  EXPECT_EQ(back["status"], "accepted");
  EXPECT_EQ(back["converted_to_id"], nullptr);
  // The link was cleared with the deletion, so this makes a new invoice instead of returning the
  // id of the deleted one.
  const auto again = ok("convert_quote", {{"business_id", biz}, {"id", quote}}).get<std::int64_t>();
  EXPECT_EQ(get(again)["number"], "INV-0002");  // a deleted number is not given out again
  EXPECT_EQ(get(quote)["converted_to_id"], again);

  EXPECT_EQ(fails("convert_quote", {{"business_id", biz}, {"id", sent_invoice("1")}}), "Only quotes can be converted");
}

TEST_F(Actions, DuplicateAndCreditNote) {
  // 2 × 10.00 less 10 % is 18.00, plus 20 % tax makes 21.60. The copy reaches the same total, so
  // the discount and the taxes were copied along with the lines.
  auto in = input("invoice", alice, {line("A", "2", "10.00", {std::to_string(vat)})});
  in.update({{"status", "sent"}, {"reference", "PO-7"}, {"discount", {{"kind", "percent"}, {"value", "10"}}}});
  const auto source = save(in);
  pay(source, 100);

  const auto copy_id = ok("duplicate_document", {{"business_id", biz}, {"id", source}}).get<std::int64_t>();
  const auto copy = get(copy_id);
  EXPECT_EQ(copy["status"], "draft");
  EXPECT_EQ(copy["number"], "INV-0002");
  EXPECT_EQ(copy["issue_date"], "2025-06-15");
  EXPECT_EQ(copy["due_date"], "2025-07-15");  // Alice has no terms: the business's 30 days
  EXPECT_EQ(copy["total"], get(source)["total"]);
  EXPECT_EQ(copy["discount_value"], "10");
  // What belongs to the source's own history stays behind: the copy starts as a draft with a new
  // number and no payments.
  EXPECT_TRUE(copy["payments"].empty());

  const auto cn_id = ok("create_credit_note", {{"business_id", biz}, {"invoice_id", source}}).get<std::int64_t>();
  const auto cn = get(cn_id);
  EXPECT_EQ(cn["kind"], "credit_note");
  EXPECT_EQ(cn["reference"], "INV-0001");
  // The reference is only text for the reader; this id is the real link, from which credit_for is
  // filled.
  EXPECT_EQ(cn["credit_for_id"], source);
  EXPECT_EQ(cn["due_date"], nullptr);
  EXPECT_EQ(cn["credit_for"]["number"], "INV-0001");
  // The id passed is that of the credit note just made, so a credit note cannot be credited in
  // turn.
  EXPECT_EQ(fails("create_credit_note", {{"business_id", biz}, {"invoice_id", cn_id}}),
            "Credit notes are created from invoices");
  EXPECT_EQ(fails("duplicate_document", {{"business_id", other_biz}, {"id", source}}), "not found");
}

using Payments = DocumentsTest;

TEST_F(Payments, LimitsAndTheirOrder) {
  auto cn = input("credit_note", alice, {line("Refund", "1", "25.00")});
  cn["status"] = "sent";
  const auto credit = save(cn);
  const auto invoice = save(input("invoice", alice));  // 100.00, a draft
  // A credit may be applied to an invoice that is still a draft. It lowers what can be paid from
  // 100.00 to 75.00.
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", invoice}, {"amount", 2500}});
  const auto first = pay(invoice, 5000);
  EXPECT_EQ(get(invoice)["status"], "sent");  // the first payment issues a draft

  auto add = [&](json input) { return fails("add_payment", {{"business_id", biz}, {"document_id", invoice}, {"input", input}}); };
  // After 25.00 in credit and 50.00 paid, 25.00 is due; one cent more is refused.
  EXPECT_EQ(add({{"date", today_text}, {"amount", 2501}}), "Payment is more than the balance due");
  // Amount and date are both wrong here and the amount is reported, so it is checked first. The
  // next case has only the date wrong.
  EXPECT_EQ(add({{"date", "2024-02-30"}, {"amount", 0}}), "Payment amount must be greater than zero");
  EXPECT_EQ(add({{"date", "2024-02-30"}, {"amount", 1}}), "Invalid payment date");
  // The payment's own 50.00 is set free before the check, so the limit is 100.00 − 25.00 = 75.00.
  // 7501 fails and 7500 passes, though only 2500 is open.
  EXPECT_EQ(fails("update_payment", {{"business_id", biz}, {"id", first}, {"input", {{"date", today_text}, {"amount", 7501}}}}),
            "Payment is more than the balance due");
  ok("update_payment", {{"business_id", biz}, {"id", first}, {"input", {{"date", today_text}, {"amount", 7500}, {"method", "  "}}}});
  // A method of blanks is stored as null, not as an empty text.
  EXPECT_EQ(one("SELECT method FROM payments")["method"], nullptr);
  EXPECT_EQ(get(invoice)["display_status"], "paid");
  EXPECT_EQ(fails("update_payment", {{"business_id", other_biz}, {"id", first}, {"input", {{"date", today_text}, {"amount", 1}}}}),
            "not found");

  EXPECT_EQ(fails("add_payment", {{"business_id", biz}, {"document_id", credit}, {"input", {{"date", today_text}, {"amount", 1}}}}),
            "Payments can only be recorded against invoices");
  EXPECT_EQ(fails("add_payment", {{"business_id", other_biz}, {"document_id", invoice}, {"input", {{"date", today_text}, {"amount", 1}}}}),
            "database error: Query returned no rows");
  // A total of zero leaves nothing due, so even one cent is too much.
  EXPECT_EQ(fails("add_payment", {{"business_id", biz}, {"document_id", sent_invoice("0")}, {"input", {{"date", today_text}, {"amount", 1}}}}),
            "Payment is more than the balance due");

  ok("delete_payment", {{"business_id", biz}, {"id", first}});
  // Recording the first payment issued the draft; deleting it does not turn the invoice back into
  // one.
  EXPECT_EQ(get(invoice)["status"], "sent");
  EXPECT_EQ(get(invoice)["paid_total"], 0);
  // The first entry keeps the amount as it was recorded, 5000, although the payment was changed to
  // 7500 later.
  EXPECT_EQ(rows("SELECT action, detail FROM activity_log WHERE action LIKE 'payment%' ORDER BY id"),
            json::parse(R"([{"action":"payment_recorded","detail":"5000|INV-0001"},{"action":"payment_deleted","detail":""}])"));
}

TEST_F(Payments, ListByPeriodAndCustomer) {
  const auto a = sent_invoice("100.00");
  auto b_in = input("invoice", bob);
  b_in["status"] = "sent";
  const auto b = save(b_in);
  const auto p1 = pay(a, 100, "2025-01-01");
  const auto p2 = pay(b, 100, "2025-01-31");
  // Recorded after p2 for the same day, so it has the higher id and comes before p2 in the list,
  // which runs from the newest date and id down.
  const auto p3 = pay(a, 100, "2025-01-31");
  const auto p4 = pay(a, 100, "2025-02-01");
  auto ids = [&](json args) {
    args["business_id"] = biz;
    std::vector<std::int64_t> out;
    for (const auto& row : ok("list_payments", args)) out.push_back(row["id"]);
    return out;
  };
  using V = std::vector<std::int64_t>;
  // Payments on the first and on the last day belong to the period; the one of 1 February does
  // not.
  EXPECT_EQ(ids({{"from", "2025-01-01"}, {"to", "2025-01-31"}}), (V{p3, p2, p1}));
  EXPECT_EQ(ids(json::object()), (V{p4, p3, p2, p1}));
  EXPECT_EQ(ids({{"customer_id", bob}}), V{p2});
  // An empty end date does not count as absent: it matches nothing, while leaving the key out
  // lists the payments without an end.
  EXPECT_EQ(ids({{"to", ""}}), V{});
  const auto row = ok("list_payments", {{"business_id", biz}, {"customer_id", bob}})[0];
  EXPECT_EQ(row["invoice_number"], "INV-0002");
  EXPECT_EQ(row["customer_name"], "Bob");
  EXPECT_EQ(row["currency"], "USD");
}

using Credits = DocumentsTest;

TEST_F(Credits, ApplyChecksInOrder) {
  auto cn = input("credit_note", alice, {line("Refund", "1", "20.00")});
  const auto draft_credit = save(cn);
  cn["status"] = "sent";
  const auto credit = save(cn);
  const auto invoice = sent_invoice("15.00");
  auto euro_in = input("invoice", alice);
  euro_in.update({{"currency", "EUR"}, {"status", "sent"}});
  const auto euro = save(euro_in);

  // Takes the credit note first and the invoice second. Each call below breaks one rule more than
  // it needs to or just one, and the text shows which check answers.
  auto apply = [&](std::int64_t c, std::int64_t i, std::int64_t amount) {
    return fails("apply_credit", {{"business_id", biz}, {"credit_note_id", c}, {"invoice_id", i}, {"amount", amount}});
  };
  // Neither document exists, yet the amount is reported: it is checked before anything is looked
  // up.
  EXPECT_EQ(apply(99999, 99999, 0), "Amount must be greater than zero");
  // The two ids are the wrong way round. A document of the wrong kind counts as not found, in
  // either place.
  EXPECT_EQ(apply(invoice, credit, 100), "not found");
  EXPECT_EQ(apply(credit, credit, 100), "not found");
  EXPECT_EQ(apply(draft_credit, invoice, 100), "Finalise the credit note before applying it");
  EXPECT_EQ(apply(credit, euro, 100), "Credit note and invoice currencies differ");
  EXPECT_EQ(apply(credit, invoice, 2001), "Amount exceeds the credit remaining");  // both limits: credit first
  // 2000 is exactly the credit that remains, which is allowed, but the invoice is only 15.00. So
  // the second limit answers.
  EXPECT_EQ(apply(credit, invoice, 2000), "Amount exceeds the invoice balance");
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", credit}, {"invoice_id", invoice}, {"amount", 1500}});
  EXPECT_EQ(get(invoice)["balance"], 0);
  const auto application = one("SELECT id, date FROM credit_applications");
  EXPECT_EQ(application["date"], today_text);

  // Removing the application gives both sides their amount back: the invoice owes 15.00 again and
  // the note has its full 20.00. A second removal finds no row and fails instead of giving it back
  // twice.
  ok("remove_credit_application", {{"id", application["id"]}});
  EXPECT_EQ(get(invoice)["balance"], 1500);
  EXPECT_EQ(get(credit)["balance"], 2000);
  EXPECT_EQ(fails("remove_credit_application", {{"id", application["id"]}}), "database error: Query returned no rows");
}

}  // namespace
}  // namespace tally::app
