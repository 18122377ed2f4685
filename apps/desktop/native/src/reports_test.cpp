// The dashboard and the report command through dispatch_command on a real database file with a
// fixed today: the figures and the series, every report kind with its order and shape, periods,
// other businesses, and sums that leave the 64-bit range.
#include <algorithm>
#include <chrono>
#include <thread>
#include <limits>

#include <gtest/gtest.h>

#include "documents_test_support.hpp"
#include "tally/books/kept_refresh.hpp"
#include "tally/books/payments.hpp"
#include "tally/books/report_cache.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
using testing::day;

// A document row written directly, with exactly the stored figures a case needs.
struct Doc {
  // Tests fill these fields by name, and designated initialisers must follow the order of
  // declaration. A field moved here breaks the calls that use it out of order.
  std::int64_t business = 0;  // 0: Acme
  const char* kind = "invoice";
  const char* status = "sent";
  std::int64_t customer = 0;  // 0: Alice
  const char* currency = "USD";
  const char* issue = "2025-03-01";
  // Left unset, both dates are stored as NULL: an invoice without a due date, a quote without a
  // limit.
  std::optional<std::string> due = std::nullopt;
  std::optional<std::string> valid_until = std::nullopt;
  // Amounts are whole numbers in the currency's smallest unit. What is still owed is `total` less
  // `paid` and `credited`; these are stored as given and need not agree with any payment or line.
  std::int64_t total = 0;
  std::int64_t tax_total = 0;
  std::int64_t paid = 0;
  std::int64_t credited = 0;
  // The taxes of the document as JSON text. It goes into the column unchecked, so a test can store
  // a broken one.
  const char* breakdown = "[]";
};

// Writes rows straight into the tables, past the commands and their checks, and reads the answers
// through commands. A test therefore decides each stored figure itself, including combinations the
// commands might not produce.
class Figures : public testing::DocumentsTest {
protected:
  // Today for the tests of this fixture, unless one of them sets another in a narrower scope. The
  // due dates, months and age limits below are chosen around it.
  books::ScopedToday march_15{day("2025-03-15")};
  // Numbers the documents N-1, N-2 and so on, so no two made in a test share a number.
  int numbers = 0;

  // Returns the new row's id. A business or customer of 0 stands for Acme and Alice, so a document
  // of another business has to name a customer of that business as well.
  std::int64_t doc(const Doc& d) {
    return insert("INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, due_date, "
                  "valid_until, currency, tax_total, total, paid_total, credited_total, breakdown_json) "
                  "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)",
                  {d.business ? d.business : biz, d.kind, "N-" + std::to_string(++numbers), d.status,
                   d.customer ? d.customer : alice, d.issue, d.due, d.valid_until, d.currency, d.tax_total, d.total,
                   d.paid, d.credited, d.breakdown});
  }
  // Adds the payment row only and leaves the document's `paid_total` alone. A test that needs both
  // the money received and the balance must also set `.paid`.
  std::int64_t payment(std::int64_t document, const char* date, std::int64_t amount, std::int64_t business = 0) {
    return insert("INSERT INTO payments (business_id, document_id, date, amount) VALUES (?1,?2,?3,?4)",
                  {business ? business : biz, document, date, amount});
  }
  // The quantity is text, so it can hold decimals or something that is no number. Lines of a
  // document all get position 0, and no test may depend on their position.
  void line(std::int64_t document, const char* name, const char* quantity, std::int64_t amount) {
    insert("INSERT INTO document_lines (document_id, position, name, quantity, amount) VALUES (?1, 0, ?2, ?3, ?4)",
           {document, name, quantity, amount});
  }
  // `tax` is the part of `amount` that is tax, not an addition to it. Without a category the
  // column is NULL.
  std::int64_t expense(const char* date, std::int64_t amount, std::int64_t tax = 0, const char* currency = "USD",
                       std::optional<std::int64_t> category = std::nullopt, std::int64_t business = 0) {
    return insert("INSERT INTO expenses (business_id, date, amount, tax_amount, currency, category_id) "
                  "VALUES (?1,?2,?3,?4,?5,?6)",
                  {business ? business : biz, date, amount, tax, currency, category});
  }
  std::int64_t customer(const char* name, std::int64_t business = 0) {
    return insert("INSERT INTO customers (business_id, name) VALUES (?1, ?2)", {business ? business : biz, name});
  }

  // `more` is merged over the arguments, so it can add a currency or replace the business.
  json dashboard(json more = json::object()) {
    json args{{"business_id", biz}};
    args.update(more);
    return ok("dashboard", std::move(args));
  }
  // Takes the whole of 2025 unless told otherwise, so documents dated 2024 stay outside by
  // default.
  json report(const char* kind, const char* from = "2025-01-01", const char* to = "2025-12-31") {
    return ok("report", {{"business_id", biz}, {"kind", kind}, {"from", from}, {"to", to}});
  }
  // Returns the error text of a report that must fail.
  std::string report_fails(const char* kind, const char* from = "2025-01-01", const char* to = "2025-12-31") {
    return fails("report", {{"business_id", biz}, {"kind", kind}, {"from", from}, {"to", to}});
  }

  // Keeps the order of the rows, so comparing ids also checks the sorting.
  static std::vector<std::int64_t> ids(const json& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r["id"].get<std::int64_t>());
    return out;
  }
  static json months(const json& dashboard) {
    json out = json::array();
    for (const auto& m : dashboard["monthly"]) out.push_back(m["month"]);
    return out;
  }
};

using Dashboard = Figures;
using Reports = Figures;

TEST_F(Dashboard, AnEmptyBusinessIsAllZeros) {
  // The months are written out, not computed, so a mistake in the month arithmetic cannot hide in
  // the expectation. A month without figures still has its entry of zeros.
  const json zero_month = [] {
    json all = json::array();
    for (const char* m : {"2024-04", "2024-05", "2024-06", "2024-07", "2024-08", "2024-09", "2024-10", "2024-11",
                          "2024-12", "2025-01", "2025-02", "2025-03"})
      all.push_back({{"month", m}, {"invoiced", 0}, {"received", 0}, {"expenses", 0}});
    return all;
  }();
  // The whole object is compared, so a key that is missing or added fails the test as much as a
  // wrong value.
  json expected{{"currency", "USD"},        {"currencies", json::array()},  {"received_month", 0},
                {"received_year", 0},       {"invoiced_month", 0},          {"outstanding", 0},
                {"overdue", 0},             {"overdue_count", 0},           {"draft_count", 0},
                {"open_quotes", 0},         {"expenses_month", 0},          {"monthly", zero_month},
                {"top_customers", json::array()}, {"recent", json::array()}, {"overdue_list", json::array()},
                {"recurring_upcoming", json::array()}};
  EXPECT_EQ(dashboard(), expected);

  // With a currency, a business that does not exist is no error; without, its currency is missing.
  expected["currency"] = "GBP";
  EXPECT_EQ(ok("dashboard", {{"business_id", 999}, {"currency", "GBP"}}), expected);
  EXPECT_EQ(fails("dashboard", {{"business_id", 999}}), "not found");
}

// The last day of a month and a December are the awkward cases: stepping back from January 31
// meets months without a 31st, and from December the series stays within one year.
TEST_F(Dashboard, TheSeriesEndsWithTodaysMonth) {
  struct Case {
    const char* today;
    const char* first;
    const char* last;
  };
  for (auto [today, first, last] : {Case{"2025-03-15", "2024-04", "2025-03"}, Case{"2025-01-31", "2024-02", "2025-01"},
                                    Case{"2024-12-01", "2024-01", "2024-12"}}) {
    // Replaces the fixture's today until the end of this round of the loop.
    books::ScopedToday fixed(day(today));
    const json m = months(dashboard());
    ASSERT_EQ(m.size(), 12u) << today;
    EXPECT_EQ(m.front(), first) << today;
    EXPECT_EQ(m.back(), last) << today;
    // "YYYY-MM" texts sort in the order of time, so comparing them as strings is enough.
    EXPECT_TRUE(std::is_sorted(m.begin(), m.end())) << today;
  }
}

// The rows differ in one respect each: currency, status, kind, or a date on either side of a
// limit. Amounts are spread out so that a row counted wrongly shows in the sum.
TEST_F(Dashboard, MoneyIsScopedByCurrencyWhileCountsCoverAll) {
  const auto inv1 = doc({.issue = "2025-03-01", .due = "2025-03-15", .total = 1000, .paid = 200});  // due today
  const auto inv2 = doc({.customer = bob, .issue = "2025-02-01", .due = "2025-03-14", .total = 500, .paid = 499});
  const auto inv3 = doc({.currency = "GBP", .issue = "2025-03-02", .due = "2025-01-01", .total = 7000, .paid = 50});
  const auto inv6 = doc({.issue = "2024-12-10", .due = "2025-01-09", .total = 3000, .paid = 100});
  doc({.status = "void", .issue = "2025-03-03", .due = "2025-01-01", .total = 9999});
  doc({.status = "draft", .issue = "2025-03-03", .due = "2025-01-01", .total = 8888});
  doc({.kind = "quote", .status = "draft", .issue = "2025-03-04"});
  doc({.kind = "credit_note", .status = "draft", .issue = "2025-03-04"});
  doc({.kind = "quote", .issue = "2025-03-05", .valid_until = "2025-03-15"});  // open until today
  doc({.kind = "quote", .issue = "2025-03-05", .valid_until = "2025-03-14"});
  doc({.kind = "quote", .status = "accepted", .issue = "2025-03-05"});
  doc({.kind = "quote", .issue = "2025-03-06"});  // open without a limit
  payment(inv2, "2025-03-05", 499);
  payment(inv1, "2025-04-02", 200);  // next month: this month and year, but no month of the series
  payment(inv6, "2025-01-20", 100);
  payment(inv3, "2025-03-06", 50);
  expense("2025-03-10", 300);
  expense("2025-02-10", 40);
  expense("2025-04-01", 5);
  expense("2025-03-11", 77, 0, "GBP");
  expense("2025-03-12", 11, 0, "EUR");  // a currency of expenses only is not among `currencies`

  const json usd = dashboard();
  EXPECT_EQ(usd["currency"], "USD");
  // 499 from March 5 and the 200 dated April 2 make 699: the month has a first day here but no
  // last one. The GBP payment is left out.
  EXPECT_EQ(usd["received_month"], 699);
  // The 100 of January 20 comes on top: 699 + 100.
  EXPECT_EQ(usd["received_year"], 799);
  // Only `inv1`. The other March invoices are in GBP, void or a draft.
  EXPECT_EQ(usd["invoiced_month"], 1000);
  // In order: `inv1` 1000 - 200, `inv2` 500 - 499 and `inv6` 3000 - 100.
  EXPECT_EQ(usd["outstanding"], 800 + 1 + 2900);
  EXPECT_EQ(usd["overdue"], 1 + 2900);  // due yesterday with a balance of 1 is overdue; due today is not
  EXPECT_EQ(usd["overdue_count"], 3);    // every currency
  // One draft of each kind: invoice, quote and credit note.
  EXPECT_EQ(usd["draft_count"], 3);
  // The quote that runs out today and the one without a limit. The one that ended yesterday, the
  // accepted one and the draft do not count.
  EXPECT_EQ(usd["open_quotes"], 2);
  // 300 and the 5 dated April 1, as with the payments. The February 40 is too early.
  EXPECT_EQ(usd["expenses_month"], 305);
  // Only months with some figure are collected, so the comparison below also proves that the other
  // eight are zero.
  json monthly = json::object();
  for (const auto& m : usd["monthly"])
    if (m["invoiced"] != 0 || m["received"] != 0 || m["expenses"] != 0) monthly[m["month"].get<std::string>()] = m;
  // The April rows are missing here, so March shows 499 and 300 where the figures for the month
  // say 699 and 305.
  EXPECT_EQ(monthly, json::parse(R"({
    "2024-12": {"month":"2024-12","invoiced":3000,"received":0,"expenses":0},
    "2025-01": {"month":"2025-01","invoiced":0,"received":100,"expenses":0},
    "2025-02": {"month":"2025-02","invoiced":500,"received":0,"expenses":40},
    "2025-03": {"month":"2025-03","invoiced":1000,"received":499,"expenses":300}})"));
  // `inv6` of December 2024 adds nothing to Alice's 1000 although the series includes it, while
  // Bob's invoice of February 2025 counts.
  EXPECT_EQ(usd["top_customers"], json::parse(R"([{"id":)" + std::to_string(alice) + R"(,"name":"Alice","total":1000},
                                                   {"id":)" + std::to_string(bob) + R"(,"name":"Bob","total":500}])"));
  // Sorted first, so the test does not depend on the order in which the currencies are sent.
  auto currencies = usd["currencies"].get<std::vector<std::string>>();
  std::sort(currencies.begin(), currencies.end());
  EXPECT_EQ(currencies, (std::vector<std::string>{"GBP", "USD"}));
  // Twelve documents exist, and the list stops at eight.
  EXPECT_EQ(usd["recent"].size(), 8u);
  EXPECT_EQ(usd["recent"][0]["issue_date"], "2025-03-06");
  // Newest issue date first, in whatever currency. `inv3` leads with 2025-03-02 although its due
  // date is the earliest of the three.
  EXPECT_EQ(ids(usd["overdue_list"]), (std::vector<std::int64_t>{inv3, inv2, inv6}));
  EXPECT_EQ(usd["overdue_list"][0]["display_status"], "overdue");

  // The same rows asked in GBP: the amounts change to those of `inv3`, its payment and the expense
  // of 77, while the three counts stay as they were.
  const json gbp = dashboard({{"currency", "GBP"}});
  for (auto [key, value] : {std::pair{"received_month", 50}, {"received_year", 50}, {"invoiced_month", 7000},
                            {"outstanding", 6950}, {"overdue", 6950}, {"expenses_month", 77}, {"overdue_count", 3},
                            {"draft_count", 3}, {"open_quotes", 2}})
    EXPECT_EQ(gbp[key], value) << key;
  EXPECT_EQ(gbp["recent"], usd["recent"]);
  EXPECT_EQ(gbp["overdue_list"], usd["overdue_list"]);
}

// The list is cut to eight, but the count covers all ten.
TEST_F(Dashboard, TheNewestEightOfTenOverdueInvoices) {
  std::vector<std::int64_t> made;
  for (int i = 1; i <= 10; ++i) {
    // The day is padded to two digits, since the dates are compared as text.
    const std::string issue = "2025-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    made.push_back(doc({.issue = issue.c_str(), .due = "2025-02-01", .total = 100}));
  }
  const json d = dashboard();
  EXPECT_EQ(d["overdue_count"], 10);
  // Walking backwards from the last one made gives January 10 down to January 3.
  EXPECT_EQ(ids(d["overdue_list"]), std::vector<std::int64_t>(made.rbegin(), made.rbegin() + 8));
}

// The dashboard is kept between calls: every write, through a command, straight on the
// process's connection or from another connection (another process), is in the next answer.
TEST_F(Dashboard, AWriteFromAnyConnectionIsInTheNextAnswer) {
  const auto inv = doc({.issue = "2025-03-01", .due = "2025-03-10", .total = 1000});
  EXPECT_EQ(dashboard()["outstanding"], 1000);
  // Asked twice with no write in between, so the second answer may be the kept one and must not
  // differ.
  EXPECT_EQ(dashboard()["outstanding"], 1000);

  // A second connection to the same file stands for another process. Its writes do not pass
  // through the application, which has to notice them from the database.
  auto other = store::Connection::open(t.dir.path() / "tallyvane.db");
  ASSERT_TRUE(other);
  ASSERT_TRUE(store::execute(*other, "UPDATE documents SET total=1500 WHERE id=?1", {inv}));
  json d = dashboard();
  EXPECT_EQ(d["outstanding"], 1500);
  EXPECT_EQ(d["overdue_list"][0]["total"], 1500);

  // This write touches no document or payment, yet the dashboard also lists profiles, so an answer
  // kept before it is out of date too.
  ASSERT_TRUE(store::execute(*other, "INSERT INTO recurring_profiles (business_id, customer_id, name, frequency, "
                                     "start_date, active, template) VALUES (?1, ?2, 'R', 'monthly', '2025-04-01', 1, '{}')",
                             {biz, alice}));
  EXPECT_EQ(dashboard()["recurring_upcoming"].size(), 1u);

  ok("add_payment", {{"business_id", biz}, {"document_id", inv}, {"input", {{"date", "2025-03-12"}, {"amount", 500}}}});
  d = dashboard();
  // 1500 less the payment of 500.
  EXPECT_EQ(d["outstanding"], 1000);
  EXPECT_EQ(d["received_month"], 500);

  insert("UPDATE documents SET status='void' WHERE id=?1", {inv});
  d = dashboard();
  EXPECT_EQ(d["outstanding"], 0);
  EXPECT_EQ(d["overdue_list"], json::array());
  // USD is the business's own currency, so naming it must give the same answer as leaving it out.
  EXPECT_EQ(dashboard({{"currency", "USD"}}), d);
}

// By bytes the order is A, Aa, C, D, E, F, b. "Aa" is paused and drops out, and "b" comes sixth
// and is cut off, because small letters sort after capitals.
TEST_F(Dashboard, TheFirstFiveActiveProfilesByName) {
  for (auto [name, active] : {std::pair{"F", 1}, {"b", 1}, {"A", 1}, {"E", 1}, {"C", 1}, {"D", 1}, {"Aa", 0}})
    insert("INSERT INTO recurring_profiles (business_id, customer_id, name, frequency, start_date, active, template) "
           "VALUES (?1, ?2, ?3, 'monthly', '2025-04-01', ?4, '{}')",
           {biz, alice, name, active});
  json names = json::array();
  const json d = dashboard();
  for (const auto& p : d["recurring_upcoming"]) names.push_back(p["name"]);
  EXPECT_EQ(names, json({"A", "C", "D", "E", "F"}));
}

// Each limit is tested with the last day inside it and the first day beyond.
TEST_F(Reports, AgingBucketsAtTheDayBorders) {
  struct Case {
    std::optional<std::string> due;
    const char* bucket;
  };
  // Counted back from 2025-03-15: February 13 is 30 days ago and February 12 is 31, January 14 is
  // 60 and January 13 is 61, December 15 is 90 and December 14 is 91. A missing due date, or one
  // that is not in the expected form, counts as current.
  const Case cases[] = {
      {"2025-03-15", "current"}, {"2025-04-30", "current"}, {std::nullopt, "current"}, {"15/03/2025", "current"},
      {"2025-03-14", "d1_30"},   {"2025-02-13", "d1_30"},   {"2025-02-12", "d31_60"},  {"2025-01-14", "d31_60"},
      {"2025-01-13", "d61_90"},  {"2024-12-15", "d61_90"},  {"2024-12-14", "d90_plus"},
  };
  // Names run from "C00" to "C10". With the padded number the report's order by name equals the
  // order of `cases`, so row i belongs to case i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "C" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    // Each balance is different, 99 + i after the payment of 1, so rows that changed places would
    // be noticed.
    doc({.customer = customer(name.c_str()), .due = cases[i].due, .total = 100 + static_cast<std::int64_t>(i), .paid = 1});
  }
  // Never counted: no balance, drafts, void invoices, quotes, credit notes.
  const auto excluded = customer("Excluded");
  doc({.customer = excluded, .due = "2025-01-01", .total = 100, .paid = 100});
  // Paid in part and credited in part, 60 + 40, which also leaves nothing to pay.
  doc({.customer = excluded, .due = "2025-01-01", .total = 100, .paid = 60, .credited = 40});
  doc({.status = "draft", .customer = excluded, .due = "2025-01-01", .total = 100});
  doc({.status = "void", .customer = excluded, .due = "2025-01-01", .total = 100});
  doc({.kind = "quote", .customer = excluded, .due = "2025-01-01", .total = 100});
  doc({.kind = "credit_note", .customer = excluded, .due = "2025-01-01", .total = 100});

  const json rows = report("aging");
  // The excluded customer would add a row of its own, so the number of rows already rules it out.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::int64_t balance = 99 + static_cast<std::int64_t>(i);
    // Id and name are copied from the answer itself; what is compared is the currency, the buckets
    // and the total.
    json want{{"customer_id", rows[i]["customer_id"]}, {"customer_name", rows[i]["customer_name"]},
              {"currency", "USD"}, {"current", 0}, {"d1_30", 0}, {"d31_60", 0}, {"d61_90", 0}, {"d90_plus", 0},
              {"total", balance}};
    // The balance stands whole in one bucket, and the other four stay 0.
    want[cases[i].bucket] = balance;
    EXPECT_EQ(rows[i], want) << (cases[i].due ? *cases[i].due : "no due date");
  }
  // The period plays no part.
  EXPECT_EQ(report("aging", "2030-01-01", "1999-01-01"), rows);
}

// Two customers share a name to show that rows are kept apart by id, and one has invoices in two
// currencies, which gives two rows.
TEST_F(Reports, AgingRowsByNameThenIdThenCurrency) {
  const auto same1 = customer("Same");
  const auto same2 = customer("Same");
  const auto lower = customer("adam");
  const auto zed = customer("Zed");
  // Written in mixed order, so a result in the order of insertion fails.
  for (auto [who, currency, total] : {std::tuple{lower, "USD", 1}, {same2, "USD", 2}, {zed, "USD", 3}, {same1, "USD", 4},
                                      {zed, "EUR", 5}, {same1, "USD", 6}})
    doc({.customer = who, .currency = currency, .due = "2025-03-01", .total = total});
  json order = json::array();
  for (const auto& r : report("aging")) order.push_back({r["customer_id"], r["currency"], r["total"]});
  // The two invoices of `same1` add up to 4 + 6 = 10. "adam" comes last because small letters sort
  // after capitals.
  EXPECT_EQ(order, json({{same1, "USD", 10}, {same2, "USD", 2}, {zed, "EUR", 5}, {zed, "USD", 3}, {lower, "USD", 1}}));
}

// The first and last day of the period both count, and the days just outside do not.
TEST_F(Reports, SalesByCustomerCountsFinalisedInvoicesOfThePeriod) {
  doc({.issue = "2025-01-01", .total = 1000, .tax_total = 100, .paid = 300});
  doc({.issue = "2025-01-31", .total = 500, .tax_total = 50, .credited = 500});
  doc({.customer = bob, .issue = "2025-01-15", .total = 2000});
  doc({.customer = bob, .currency = "EUR", .issue = "2025-01-15", .total = 10});
  doc({.issue = "2024-12-31", .total = 7});
  doc({.issue = "2025-02-01", .total = 7});
  doc({.status = "draft", .issue = "2025-01-10", .total = 7});
  doc({.status = "void", .issue = "2025-01-10", .total = 7});
  doc({.kind = "credit_note", .issue = "2025-01-10", .total = 7});
  // Belongs to another business although its date and status would fit.
  doc({.business = other_biz, .customer = customer("Theirs", other_biz), .issue = "2025-01-10", .total = 7});
  const auto row = [](std::int64_t id, const char* name, const char* currency, int invoices, int net, int tax,
                      int total, int paid) {
    return json{{"customer_id", id}, {"customer_name", name}, {"currency", currency}, {"invoices", invoices},
                {"net", net},        {"tax", tax},            {"total", total},       {"paid", paid}};
  };
  // Alice has 1000 + 500 in total and 150 in tax, so 1350 net. The credit of 500 lowers neither
  // the total nor raises the paid amount. The largest total comes first with the currencies mixed,
  // and Bob has one row for each currency.
  EXPECT_EQ(report("sales_by_customer", "2025-01-01", "2025-01-31"),
            json({row(bob, "Bob", "USD", 1, 2000, 0, 2000, 0), row(alice, "Alice", "USD", 2, 1350, 150, 1500, 300),
                  row(bob, "Bob", "EUR", 1, 10, 0, 10, 0)}));
}

// Quantities are added as decimals and written without trailing zeros. Lines are grouped by the
// exact name and the currency, so "Widget" and "widget" are two items.
TEST_F(Reports, SalesByItemSumsQuantitiesExactly) {
  const auto inv = doc({.issue = "2025-03-01"});
  line(inv, "Widget", "2.50", 250);
  line(inv, "Widget", "1", 100);
  line(inv, "widget", "1", 100);
  line(inv, "", "3", 50);
  line(inv, "Bad", "abc", 30);  // counts as 0 but still counts its line and amount
  line(inv, "Half", "0.5", 10);
  // 0.5 and -0.5 cancel out. The item must still be listed, with quantity "0", amount 0 and its
  // two lines.
  line(inv, "Half", "-0.5", -10);
  line(inv, "Bolt", "1.000", 5);
  line(inv, "Bolt", "2", 5);
  const auto eur = doc({.currency = "EUR", .issue = "2025-03-01"});
  line(eur, "Widget", "4", 400);
  // Not counted: credit notes, drafts, invoices outside the period.
  line(doc({.kind = "credit_note", .issue = "2025-03-01"}), "Widget", "9", 900);
  line(doc({.status = "draft", .issue = "2025-03-01"}), "Widget", "9", 900);
  line(doc({.issue = "2025-04-01"}), "Widget", "9", 900);

  const auto row = [](const char* name, const char* currency, const char* quantity, int amount, int lines) {
    return json{{"name", name}, {"currency", currency}, {"quantity", quantity}, {"amount", amount}, {"lines", lines}};
  };
  // Sorted by amount, largest first. Widget in USD is 2.50 + 1 = "3.5", Bolt is 1.000 + 2 = "3",
  // and a line with an empty name is shown as "(no name)".
  EXPECT_EQ(report("sales_by_item", "2025-03-01", "2025-03-31"),
            json({row("Widget", "EUR", "4", 400, 1), row("Widget", "USD", "3.5", 350, 2),
                  row("widget", "USD", "1", 100, 1), row("(no name)", "USD", "3", 50, 1), row("Bad", "USD", "0", 30, 1),
                  row("Bolt", "USD", "3", 10, 2), row("Half", "USD", "0", 0, 2)}));
}

TEST_F(Reports, SalesByItemTiesComeInNameOrder) {
  const auto inv = doc({.issue = "2025-03-01"});
  std::vector<std::string> names;
  // Made from 24 down to 0 with equal amounts, so only a sort by name can bring them into the
  // expected order.
  for (int i = 24; i >= 0; --i) {
    names.push_back("Item " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    line(inv, names.back().c_str(), "1", 100);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> got;
  for (const auto& r : report("sales_by_item")) got.push_back(r["name"]);
  EXPECT_EQ(got, names);
}

// Amounts are reported as stored, with the tax still in them: 1000 + 500 = 1500 and, beside it,
// 100 + 50 = 150. March 31 counts and April 1 does not.
TEST_F(Reports, ExpensesByCategory) {
  const auto travel = insert("INSERT INTO expense_categories (business_id, name) VALUES (?1, 'Travel')", {biz});
  expense("2025-03-01", 1000, 100, "USD", travel);
  expense("2025-03-31", 500, 50, "USD", travel);
  expense("2025-03-02", 700, 0, "EUR", travel);
  expense("2025-03-03", 200, 20);
  expense("2025-04-01", 9999);
  expense("2025-03-03", 9999, 0, "USD", std::nullopt, other_biz);
  EXPECT_EQ(report("expenses_by_category", "2025-03-01", "2025-03-31"), json::parse(R"([
    {"category":"Travel","currency":"USD","count":2,"amount":1500,"tax":150},
    {"category":"Travel","currency":"EUR","count":1,"amount":700,"tax":0},
    {"category":"Uncategorised","currency":"USD","count":1,"amount":200,"tax":20}])"));
}

TEST_F(Reports, PaymentsOfThePeriodNewestFirst) {
  const auto inv = doc({.issue = "2025-03-01", .total = 1000});
  const auto voided = doc({.status = "void", .issue = "2025-03-01", .total = 1000});
  const auto first = payment(inv, "2025-03-10", 100);
  const auto on_to = payment(inv, "2025-03-31", 200);
  const auto same_day = payment(voided, "2025-03-10", 300);  // any status counts
  payment(inv, "2025-04-01", 400);
  // A document of the other business, for a payment inside the period that must not show up.
  const auto theirs_doc = doc({.business = other_biz, .customer = customer("Theirs", other_biz), .total = 5});
  payment(theirs_doc, "2025-03-15", 5, other_biz);

  const json rows = report("payments", "2025-03-01", "2025-03-31");
  // The latest date comes first. The two payments of March 10 come with the higher id first, so
  // `same_day` precedes `first`.
  EXPECT_EQ(ids(rows), (std::vector<std::int64_t>{on_to, same_day, first}));
  const json& r = rows[0];
  EXPECT_EQ(r["invoice_number"], one("SELECT number FROM documents WHERE id=?1", {inv})["number"]);
  EXPECT_EQ(r["currency"], "USD");
  EXPECT_EQ(r["customer_name"], "Alice");
  EXPECT_EQ(r["customer_id"], alice);
  EXPECT_EQ(r["amount"], 200);
  EXPECT_EQ(report("payments", "2025-05-01", "2025-05-31"), json::array());

  // Written straight from the rows, the reply is byte for byte the dump of the rows' objects.
  insert("INSERT INTO payments (business_id, document_id, date, amount, method, reference, notes) "
         "VALUES (?1, ?2, '2025-03-20', 7, 'card', 'Réf «7»', 'line\nbreak \"quoted\"')",
         {biz, inv});
  // The raw reply text is taken here, since parsing it would hide differences in escaping or key
  // order. The inserted payment has a line break, quotes and accented letters for this purpose.
  const auto reply = t.call("report", {{"business_id", biz}, {"kind", "payments"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}});
  ASSERT_TRUE(reply && reply->ok);
  auto built = books::query_payments(*t.app->state().db, biz, "2025-01-01", "2025-12-31", std::nullopt);
  ASSERT_TRUE(built);
  // The whole year includes the April payment: 100, 200, 300, 400 and 7. The other business's
  // payment is not among them.
  EXPECT_EQ(built->size(), 5u);
  EXPECT_EQ(reply->text, ReplyValue(std::move(*built)).dump());
}

// Credit notes are subtracted from the money but added to the number of documents.
TEST_F(Reports, TaxSummaryAndProfitLossNetCreditNotes) {
  doc({.issue = "2025-03-01", .total = 60000, .tax_total = 10000,
       .breakdown = R"([{"tax_id":"1","name":"VAT","rate":"20","compound":false,"base":50000,"amount":10000}])"});
  doc({.kind = "credit_note", .issue = "2025-03-31", .total = 12000, .tax_total = 2000,
       .breakdown = R"([{"tax_id":"1","name":"VAT","rate":"20","compound":false,"base":10000,"amount":2000}])"});
  expense("2025-03-15", 12000, 2000);
  // The base is 50000 - 10000 = 40000 and the tax 10000 - 2000 = 8000, which makes 48000 gross
  // from two documents.
  EXPECT_EQ(report("tax_summary", "2025-03-01", "2025-03-31"), json::parse(R"({"from":"2025-03-01","to":"2025-03-31",
    "rows":[{"currency":"USD","name":"VAT","rate":"20","taxable":40000,"tax":8000}],
    "totals":[{"currency":"USD","net":40000,"tax":8000,"gross":48000,"documents":2}]})"));
  // Income and expenses are both without tax: 40000 from the documents, and 12000 - 2000 = 10000
  // from the expense.
  EXPECT_EQ(report("profit_loss", "2025-03-01", "2025-03-31"),
            json::parse(R"([{"currency":"USD","income":40000,"expenses":10000,"profit":30000}])"));
}

// The rows come from the breakdowns, the totals from the stored figures of the documents. A
// document whose breakdown gives no row therefore still counts in the totals.
TEST_F(Reports, TaxSummaryRowsByCurrencyNameAndRateText) {
  doc({.issue = "2025-03-01", .total = 1150, .tax_total = 150,
       .breakdown = R"([{"name":"GST","rate":"5","base":1000,"amount":50},{"name":"GST","rate":"10","base":1000,"amount":100}])"});
  doc({.kind = "credit_note", .issue = "2025-03-02", .total = 110, .tax_total = 10,
       .breakdown = R"([{"name":"Levy","rate":"10","base":100,"amount":10}])"});  // only credited: negative
  // "20.00" and "20" are equal as numbers but not as text, and each gets its own row.
  doc({.currency = "EUR", .issue = "2025-03-03", .total = 120, .tax_total = 20,
       .breakdown = R"([{"name":"GST","rate":"20.00","base":100,"amount":20},{"name":"GST","rate":"20","base":0,"amount":0}])"});
  doc({.issue = "2025-03-04", .total = 300, .breakdown = "[]"});                      // no taxes: totals only
  doc({.issue = "2025-03-05", .total = 400, .tax_total = 40, .breakdown = "oops"});  // unreadable: totals only
  // Neither entry is dropped. The 7 is no object, and the other has a value of the wrong type in
  // each field; both count as an empty name, rate "0" and zero amounts, and so share one row.
  doc({.issue = "2025-03-06", .total = 1, .breakdown = R"([7, {"name": 3, "base": 1.5, "amount": "2"}])"});
  doc({.status = "draft", .issue = "2025-03-06", .total = 999, .breakdown = R"([{"name":"GST","rate":"5","base":1,"amount":1}])"});
  doc({.kind = "quote", .issue = "2025-03-06", .total = 999, .breakdown = R"([{"name":"GST","rate":"5","base":1,"amount":1}])"});
  expense("2025-03-10", 500, 0, "GBP");  // expenses only: no income, a loss

  const auto row = [](const char* currency, const char* name, const char* rate, int taxable, int tax) {
    return json{{"currency", currency}, {"name", name}, {"rate", rate}, {"taxable", taxable}, {"tax", tax}};
  };
  const json summary = report("tax_summary", "2025-03-01", "2025-03-31");
  // Rates sort as text, so "10" comes before "5". The Levy is found only on a credit note, which
  // makes its figures negative.
  EXPECT_EQ(summary["rows"], json({row("EUR", "GST", "20", 0, 0), row("EUR", "GST", "20.00", 100, 20),
                                   row("USD", "", "0", 0, 0), row("USD", "GST", "10", 1000, 100),
                                   row("USD", "GST", "5", 1000, 50), row("USD", "Levy", "10", -100, -10)}));
  // Net in USD is 1000 - 100 + 300 + 360 + 1 = 1561, and tax is 150 - 10 + 40 = 180. The 40 comes
  // from the document whose breakdown cannot be read.
  EXPECT_EQ(summary["totals"], json::parse(R"([
    {"currency":"EUR","net":100,"tax":20,"gross":120,"documents":1},
    {"currency":"USD","net":1561,"tax":180,"gross":1741,"documents":5}])"));
  // GBP has an expense but no document: it is missing from the tax summary and appears here with a
  // loss.
  EXPECT_EQ(report("profit_loss", "2025-03-01", "2025-03-31"), json::parse(R"([
    {"currency":"EUR","income":100,"expenses":0,"profit":100},
    {"currency":"GBP","income":0,"expenses":500,"profit":-500},
    {"currency":"USD","income":1561,"expenses":0,"profit":1561}])"));
}

TEST_F(Reports, TaxSummaryReadsBreakdownsAsTheirJsonValues) {
  // A key given twice counts with its last value; nested values are neither texts nor numbers.
  doc({.issue = "2025-03-01", .total = 10,
       .breakdown = R"([{"name":"First","name":"Last","rate":{"r":"9"},"base":5,"amount":1}])"});
  // An object where a list is expected gives no entry of that name.
  doc({.issue = "2025-03-01", .total = 10, .breakdown = R"({"name":"Object"})"});
  // Text after the closing bracket makes the whole breakdown unreadable, including the entry
  // before it.
  doc({.issue = "2025-03-01", .total = 10, .breakdown = R"([{"name":"Trailing","base":1}] x)"});
  // The inner list is an element that is no object. It is not searched for entries.
  doc({.issue = "2025-03-01", .total = 10, .breakdown = R"([[{"name":"Nested","base":1}]])"});
  // The byte \xff is not valid UTF-8. The name survives with the replacement character in its
  // place.
  doc({.issue = "2025-03-01", .total = 10, .breakdown = "[{\"name\":\"T\xff\",\"base\":1,\"amount\":1}]"});
  // This base is 2^63, one more than a signed 64-bit integer can hold, so it counts as 0. The
  // amount beside it is still used.
  doc({.issue = "2025-03-01", .total = 10, .breakdown = R"([{"name":"Big","base":9223372036854775808,"amount":-2}])"});
  doc({.issue = "2025-03-01", .total = 10,
       .breakdown = R"([7, null, {"name":"Dup","base":1,"base":2,"amount":1,"name":"Dup2","compound":true}])"});
  const auto row = [](const char* name, int taxable, int tax) {
    return json{{"currency", "USD"}, {"name", name}, {"rate", "0"}, {"taxable", taxable}, {"tax", tax}};
  };
  const json summary = report("tax_summary");
  // The row without a name comes from elements that are no objects, such as the 7 and the null.
  // "Object", "Trailing" and "Nested" must not appear.
  EXPECT_EQ(summary["rows"], json({row("", 0, 0), row("Big", 0, -2), row("Dup2", 2, 1), row("Last", 5, 1),
                                   row("T\xEF\xBF\xBD", 1, 1)}));
  // All seven documents count, whatever their breakdowns yielded.
  EXPECT_EQ(summary["totals"][0]["documents"], 7);
}

TEST_F(Reports, AnEmptyPeriodAndOtherBusinessesShowNothing) {
  // Everything of another business, in the period.
  const auto theirs = customer("Theirs", other_biz);
  // Due long ago, with tax and an open balance, so it would show in several reports if the
  // business were not checked.
  const auto inv = doc({.business = other_biz, .customer = theirs, .issue = "2025-03-01", .due = "2025-01-01", .total = 500,
                        .tax_total = 100, .breakdown = R"([{"name":"VAT","rate":"20","base":400,"amount":100}])"});
  line(inv, "Widget", "1", 400);
  payment(inv, "2025-03-02", 100, other_biz);
  expense("2025-03-03", 50, 0, "USD", std::nullopt, other_biz);

  // The tax summary is an object that repeats the period even when it has nothing to show; the
  // other kinds answer with an empty list.
  EXPECT_EQ(report("tax_summary"), json::parse(R"({"from":"2025-01-01","to":"2025-12-31","rows":[],"totals":[]})"));
  for (const char* kind : {"profit_loss", "aging", "sales_by_customer", "sales_by_item", "expenses_by_category", "payments"})
    EXPECT_EQ(report(kind), json::array()) << kind;
  // A business that does not exist gives an empty list here, where the dashboard without a
  // currency fails with "not found".
  EXPECT_EQ(ok("report", {{"business_id", 999}, {"kind", "aging"}, {"from", ""}, {"to", ""}}), json::array());
}

// The sales and aging reports are kept between calls: a kept reply is the bytes a fresh
// computation sends, and every write (through a command, straight on the process's connection,
// or from another connection) is in the next answer.
TEST_F(Reports, AKeptReportIsTheFreshReplyUntilAnyWrite) {
  const auto inv = doc({.issue = "2025-03-01", .due = "2025-03-01", .total = 1000, .tax_total = 100});
  line(inv, "Widget \xc3\xa9", "1.50", 600);
  line(inv, "Bad \xff", "2", 300);  // not UTF-8: written with the replacement character, as every reply is
  line(inv, "", "1", 100);
  // Computes the report without the cache and writes it out as a reply would be, replacing invalid
  // UTF-8.
  const auto fresh = [&](std::string_view kind) {
    auto value = books::report(*t.app->state().db, biz, kind, "2025-01-01", "2025-12-31");
    EXPECT_TRUE(value);
    return std::get<json>(*value).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // Goes through the application's own cache and returns the reply's text, so the comparison with
  // `fresh` is one of bytes.
  const auto kept = [&](std::string_view kind) {
    auto value = books::kept_report(*t.app->state().db, *t.app->state().report_cache, biz, kind, "2025-01-01", "2025-12-31");
    EXPECT_TRUE(value);
    return std::get<store::JsonText>(*value).text;
  };
  const auto kinds = {"aging", "sales_by_customer", "sales_by_item"};
  for (const char* kind : kinds) {
    const std::string first = kept(kind);
    EXPECT_EQ(first, fresh(kind)) << kind;
    // The second request comes with nothing changed, so it may be served from the cache and must
    // give the same text.
    EXPECT_EQ(kept(kind), first) << kind;
  }
  // Shows that something was really kept; without this the comparisons would pass with a cache
  // that stores nothing.
  EXPECT_GT(t.app->state().report_cache->kept_bytes(), 0u);
  EXPECT_EQ(report("sales_by_item"), json::parse(kept("sales_by_item")));

  auto other = store::Connection::open(t.dir.path() / "tallyvane.db");
  ASSERT_TRUE(other);
  // Changes the lines and the invoice total separately, since the sales by item read the first and
  // aging the second.
  ASSERT_TRUE(store::execute(*other, "UPDATE document_lines SET amount=700 WHERE amount=600", {}));
  ASSERT_TRUE(store::execute(*other, "UPDATE documents SET total=1200 WHERE id=?1", {inv}));
  for (const char* kind : kinds) EXPECT_EQ(kept(kind), fresh(kind)) << kind;
  EXPECT_EQ(report("sales_by_item")[0]["amount"], 700);
  EXPECT_EQ(report("aging")[0]["total"], 1200);

  ok("add_payment", {{"business_id", biz}, {"document_id", inv}, {"input", {{"date", "2025-03-12"}, {"amount", 500}}}});
  // 1200 less the payment of 500.
  EXPECT_EQ(report("aging")[0]["total"], 700);
  EXPECT_EQ(report("sales_by_customer")[0]["paid"], 500);

  line(inv, "Widget \xc3\xa9", "1", 50);
  // 1.50 + 1, written by the process's own connection without a command.
  EXPECT_EQ(report("sales_by_item")[0]["quantity"], "2.5");
  insert("UPDATE documents SET status='void' WHERE id=?1", {inv});
  for (const char* kind : kinds) EXPECT_EQ(report(kind), json::array()) << kind;
}

// Replies kept before a write are computed again on a reading connection of their own
// (kept_refresh.hpp): what it keeps is the bytes a fresh computation gives, and a write while it
// computes, by this connection, another one or a restore's copy, is never answered stale.
class KeptRefresh : public Figures {
protected:
  std::int64_t inv = 0;
  const char* kinds[3] = {"aging", "sales_by_customer", "sales_by_item"};

  void SetUp() override {
    Figures::SetUp();
    inv = doc({.issue = "2025-03-01", .due = "2025-03-01", .total = 1000});
    line(inv, "Widget", "1", 600);
    line(inv, "Gadget", "2", 400);
    // A round computes again what was asked before, so each reply has to be asked once to be there
    // for it.
    for (const char* kind : kinds) report(kind);
    dashboard();
  }
  std::string fresh(std::string_view kind) {
    auto value = books::report(*t.app->state().db, biz, kind, "2025-01-01", "2025-12-31");
    EXPECT_TRUE(value);
    return value ? store::dump_json(std::get<json>(*value)) : "";
  }
  // An empty cache of its own forces a real computation and leaves the application's cache
  // untouched.
  json fresh_dashboard() {
    books::DashboardCache none;
    auto value = books::dashboard(*t.app->state().db, none, biz, std::nullopt);
    EXPECT_TRUE(value);
    return value.value_or(json());
  }
  // Must match the keys the application uses, or the lookups below find nothing. Aging depends on
  // today and not on the period, so it is kept under the day with empty dates; the sales reports
  // are kept under their period without a day.
  static books::ReportCache::Key key(std::int64_t business, std::string_view kind) {
    if (kind == "aging") return {business, "aging", "", "", "2025-03-15"};
    return {business, std::string(kind), "2025-01-01", "2025-12-31", ""};
  }
  // The dashboard was asked without a currency, yet it is kept under the business's own, USD.
  books::DashboardCache::Key dashboard_key() const { return {biz, "USD", "2025-03-15"}; }
  // The lock is held for this one statement only, so a caller can use the database again straight
  // away.
  store::Connection::ContentVersion version() {
    auto v = t.app->state().db->lock()->content_version();
    EXPECT_TRUE(v);
    return v.value_or(store::Connection::ContentVersion{});
  }
  // A connection separate from the application's. It throws on failure because the ASSERT macros
  // cannot be used in a function that returns a value.
  store::Db reader() {
    auto conn = books::open_kept_reader(t.dir.path() / "tallyvane.db");
    if (!conn) throw std::runtime_error(conn.error().text());
    return store::Db(std::move(*conn));
  }
  // For the rounds a test runs itself: the application's own would take their place at times.
  void no_background_rounds() { t.app->state().db->lock()->on_commit(nullptr); }
  // Runs one round and returns how many replies it kept. `stopping` is asked before each reply,
  // which also lets a test act between two of them.
  [[nodiscard]] std::expected<std::size_t, store::DbError> refresh(store::Db& from, const std::function<bool()>& stopping) {
    auto& state = t.app->state();
    return books::refresh_kept(*state.db, from, *state.report_cache, *state.dashboard_cache, stopping);
  }
};

TEST_F(KeptRefresh, WhatItKeepsIsTheFreshReply) {
  no_background_rounds();
  // The two writes make the replies kept in `SetUp` out of date.
  insert("UPDATE document_lines SET amount=650 WHERE amount=600", {});
  insert("UPDATE documents SET total=1050 WHERE id=?1", {inv});
  store::Db from = reader();
  ASSERT_TRUE(refresh(from, [] { return false; }));
  // Taken after the round. The lookups succeed only if the replies were kept for exactly this
  // content, not for the one before the writes.
  const auto now = version();
  auto& state = t.app->state();
  for (const char* kind : kinds) {
    const auto kept = state.report_cache->find(key(biz, kind), now);
    ASSERT_TRUE(kept) << kind;
    EXPECT_EQ(*kept, fresh(kind)) << kind;
  }
  const auto dashboard = state.dashboard_cache->find(dashboard_key(), now);
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(*dashboard, fresh_dashboard());
  EXPECT_EQ((*dashboard)["outstanding"], 1050);
  EXPECT_EQ(json::parse(*state.report_cache->find(key(biz, "sales_by_item"), now))[0]["amount"], 650);
  // Nothing left to compute for this content.
  EXPECT_EQ(refresh(from, [] { return false; }), 0u);
}

// Three ways of writing, each at two moments of a round. If the round kept a reply under the
// content after the write, while it had computed it from the snapshot before, the comparison with
// a fresh one would fail.
TEST_F(KeptRefresh, AWriteWhileItComputesIsNeverAnsweredStale) {
  no_background_rounds();
  auto other = store::Connection::open(t.dir.path() / "tallyvane.db");
  ASSERT_TRUE(other);
  auto& db = *t.app->state().db;
  // Each one adds `n` to the lines and to the invoice total, so what they do to the figures is the
  // same and only the route differs.
  const std::function<void(std::int64_t)> writes[] = {
      [&](std::int64_t n) {
        ASSERT_TRUE(store::execute(*db.lock(), "UPDATE document_lines SET amount=amount+?1", {n}));
        ASSERT_TRUE(store::execute(*db.lock(), "UPDATE documents SET total=total+?1", {n}));
      },
      [&](std::int64_t n) {
        ASSERT_TRUE(store::execute(*other, "UPDATE document_lines SET amount=amount+?1", {n}));
        ASSERT_TRUE(store::execute(*other, "UPDATE documents SET total=total+?1", {n}));
      },
      [&](std::int64_t n) {  // as a restore writes a backup's content into the connection
        auto copy = store::Connection::open_temporary();
        ASSERT_TRUE(copy);
        // Copies the content out, changes the copy and then copies it back over the live
        // connection, so the new content arrives without an UPDATE on that connection.
        ASSERT_TRUE(store::copy_database(*db.lock(), *copy));
        ASSERT_TRUE(store::execute(*copy, "UPDATE document_lines SET amount=amount+?1", {n}));
        ASSERT_TRUE(store::execute(*copy, "UPDATE documents SET total=total+?1", {n}));
        ASSERT_TRUE(store::copy_database(*copy, *db.lock()));
      },
  };
  store::Db from = reader();
  std::int64_t added = 0;
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    // Every reply is out of date when the round starts; the write comes after its snapshot, at
    // the first reply (nothing kept) and then at the second (one kept for the content before it).
    for (int at : {1, 2}) {
      // Without this write the replies could still be current from the step before, and the round
      // would have nothing to compute.
      writes[0](1);
      ++added;
      int asked = 0;
      auto kept = refresh(from, [&] {
        // The count picks the reply before which the write happens. Returning false lets the round
        // go on, so if it ends early, it is because of the write.
        if (++asked == at) writes[i](10);
        return false;
      });
      added += 10;
      ASSERT_TRUE(kept) << i;
      // Writing before the first reply leaves 0 kept, writing before the second leaves 1: what was
      // computed after the write is not kept.
      EXPECT_EQ(*kept, static_cast<std::size_t>(at - 1)) << i;
      for (const char* kind : kinds) {
        auto answered = books::kept_report(db, *t.app->state().report_cache, biz, kind, "2025-01-01", "2025-12-31");
        ASSERT_TRUE(answered);
        EXPECT_EQ(std::get<store::JsonText>(*answered).text, fresh(kind)) << i << " " << kind;
      }
      // Each pass adds 1 + 10 to the total of 1000, so after the first one 1011 is outstanding.
      EXPECT_EQ(dashboard()["outstanding"], 1000 + added) << i;
    }
  }
}

// Through the application: a write, then a pause, and the replies asked before it are kept for
// the new content without being asked again.
TEST_F(KeptRefresh, AfterAWriteTheyAreComputedAgainInTheBackground) {
  ok("add_payment", {{"business_id", biz}, {"document_id", inv}, {"input", {{"date", "2025-03-12"}, {"amount", 300}}}});
  auto& state = t.app->state();
  // Taken after the payment. The background work must reach this version.
  const auto now = version();
  bool kept = false;
  // Waits at most 500 times 20 ms, ten seconds. It looks with `holds` and does not ask for the
  // reports, since asking would itself compute and keep them.
  for (int tries = 0; tries < 500 && !kept; ++tries) {
    kept = state.dashboard_cache->holds(dashboard_key(), now) &&
           std::ranges::all_of(kinds, [&](const char* kind) { return state.report_cache->holds(key(biz, kind), now); });
    if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(*state.report_cache->find(key(biz, "aging"), now), fresh("aging"));
  // 1000 less the payment of 300.
  EXPECT_EQ(json::parse(*state.report_cache->find(key(biz, "aging"), now))[0]["total"], 700);
  EXPECT_EQ(*state.dashboard_cache->find(dashboard_key(), now), fresh_dashboard());
}

TEST_F(Reports, AnyOtherKindIsUnknownBeforeTheDatabaseIsAsked) {
  // With the table gone from its name, a report that reads documents fails with a database error.
  // An unknown kind that still gets its own message was refused before any such query.
  insert("ALTER TABLE documents RENAME TO documents_elsewhere", {});
  EXPECT_EQ(report_fails("aging"), "database error: no such table: documents");
  // The kind must match exactly: a capital letter or a trailing space makes it unknown.
  for (const char* kind : {"Tax_summary", "tax_summary ", "", "PAYMENTS", "sales"})
    EXPECT_EQ(report_fails(kind), "Unknown report") << kind;
  EXPECT_EQ(fails("report", {{"business_id", biz}, {"kind", "aging"}, {"from", ""}}),
            "invalid args `to` for command `report`: command report missing required key to");
}

// The sums have to be checked while adding, since a wrapped total would look like an ordinary
// negative amount.
TEST_F(Reports, SumsBeyondTheIntegerRangeFailInsteadOfWrapping) {
  // This is 2^62, or 4611686018427387904, the same number as the base in the breakdown. One of
  // them fits; two make 2^63, one more than the largest value.
  constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max() / 2 + 1;
  for (int i = 0; i < 2; ++i) {
    const auto id = doc({.issue = "2025-03-01", .due = "2025-03-01", .total = big,
                         .breakdown = R"([{"name":"VAT","rate":"20","base":4611686018427387904,"amount":1}])"});
    line(id, "Widget", "1", big);
  }
  // Two expenses of that size, so the category report overflows as well, though it reads no
  // documents.
  expense("2025-03-02", big);
  expense("2025-03-03", big);
  for (const char* kind : {"tax_summary", "profit_loss", "aging", "sales_by_customer", "sales_by_item", "expenses_by_category"})
    EXPECT_EQ(report_fails(kind), "database error: integer overflow") << kind;
  EXPECT_EQ(fails("dashboard", {{"business_id", biz}}), "database error: integer overflow");
}

}  // namespace
}  // namespace tally::app
