/*
 * Checks how entries become a statement: sorting, the opening balance from entries before the
 * period, the running balance on each line, the totals and the overflow error. Tests build entries
 * with the helper entry, pass them to build_statement in arrival order and read the lines back in
 * statement order. Amounts are plain 64-bit integers; a debit raises the balance and a credit
 * lowers it. The overflow test examines the error, while the others unwrap the result with
 * value(), which throws if the build failed.
 */
#include "tally/core/statement.hpp"

#include <gtest/gtest.h>

namespace tally::core {
namespace {

using enum StatementKind;

CivilDate d(std::string_view text) { return CivilDate::parse(text).value(); }

// Debit comes before credit, and both are int64_t, so swapped arguments compile and merely flip
// the sign of the balance.
StatementEntry entry(const char* date, StatementKind kind, const char* reference, int64_t debit, int64_t credit,
                     const char* description = "") {
  return {.date = d(date), .kind = kind, .reference = reference, .description = description, .debit = debit, .credit = credit};
}

// Keeps the line order and repeated references, so a comparison checks sorting and filtering
// together.
std::vector<std::string> references(const CustomerStatement& s) {
  std::vector<std::string> out;
  for (const auto& line : s.lines) out.push_back(line.reference);
  return out;
}

TEST(BuildStatement, NoEntries) {
  const auto s = build_statement({}, d("2025-01-01"), d("2025-01-31")).value();
  EXPECT_EQ(s.opening_balance, 0);
  EXPECT_TRUE(s.lines.empty());
  EXPECT_EQ(s.total_debits, 0);
  EXPECT_EQ(s.total_credits, 0);
  EXPECT_EQ(s.closing_balance, 0);
  EXPECT_EQ(s.from, d("2025-01-01"));
  EXPECT_EQ(s.to, d("2025-01-31"));
}

TEST(BuildStatement, OpeningBalancePeriodLinesAndTotals) {
  // Entries arrive out of date order. The two from December give 10000 - 4000 = 6000 as the
  // opening balance; the period then runs 6000 + 5000 = 11000, - 500 = 10500, - 2000 = 8500. Both
  // bounds are inclusive: 1 January and 31 January each yield a line.
  const auto s = build_statement(
      {
          entry("2025-02-01", invoice, "INV-9", 99900, 0),  // the day after the period: counts nowhere
          entry("2025-01-31", payment, "INV-3", 0, 2000, "INV-3 · bank"),
          entry("2024-12-20", invoice, "INV-1", 10000, 0),
          entry("2024-12-28", payment, "INV-1", 0, 4000),
          entry("2025-01-01", invoice, "INV-3", 5000, 0, "due 2025-01-31"),
          entry("2025-01-15", credit_note, "CN-1", 0, 500),
      },
      d("2025-01-01"), d("2025-01-31")).value();
  EXPECT_EQ(s.opening_balance, 6000);
  // ASSERT, because the indexed checks below need three lines to exist.
  ASSERT_EQ(references(s), (std::vector<std::string>{"INV-3", "CN-1", "INV-3"}));
  EXPECT_EQ(s.lines[0].balance, 11000);
  EXPECT_EQ(s.lines[0].description, "due 2025-01-31");
  EXPECT_EQ(s.lines[1].balance, 10500);
  EXPECT_EQ(s.lines[2].balance, 8500);
  // Two lines carry the reference INV-3, so kind and description are what prove that the payment
  // came last.
  EXPECT_EQ(s.lines[2].kind, StatementKind::payment);
  EXPECT_EQ(s.lines[2].description, "INV-3 · bank");
  EXPECT_EQ(s.total_debits, 5000);
  EXPECT_EQ(s.total_credits, 2500);
  EXPECT_EQ(s.closing_balance, 8500);
}

TEST(BuildStatement, EverythingBeforeThePeriodOrFromAfterTo) {
  // build_statement takes its vector by value and moves strings out of it, so this const vector is
  // copied per call and can serve twice.
  const std::vector<StatementEntry> entries = {entry("2024-05-01", invoice, "INV-1", 700, 0),
                                               entry("2024-06-01", payment, "INV-1", 0, 200)};
  auto s = build_statement(entries, d("2025-01-01"), d("2025-12-31")).value();
  EXPECT_TRUE(s.lines.empty());
  EXPECT_EQ(s.opening_balance, 500);
  EXPECT_EQ(s.closing_balance, 500);

  // Both entries are dated before from and so enter the opening balance. No date can be on or
  // after from and also on or before to here, hence no lines and a closing balance equal to the
  // opening one.
  s = build_statement(entries, d("2024-06-02"), d("2024-01-01")).value();  // from after to
  EXPECT_TRUE(s.lines.empty());
  EXPECT_EQ(s.opening_balance, 500);
  EXPECT_EQ(s.closing_balance, 500);
}

TEST(StatementOrder, SameDayInvoiceFirstThenCreditNoteThenReference) {
  struct Case { std::vector<StatementEntry> arrival; std::vector<std::string> want; };
  // Each row gives entries in arrival order and the wanted lines as kind:reference. References
  // compare byte by byte, not as numbers: "INV-10" precedes "INV-2" because '1' is below '2'. Kind
  // is compared before reference, which is why credit note "Z" comes ahead of payment "z".
  const Case cases[] = {
      {{entry("2025-03-01", payment, "INV-7", 0, 10000), entry("2025-03-01", invoice, "INV-7", 10000, 0)},
       {"invoice:INV-7", "payment:INV-7"}},
      {{entry("2025-03-01", credit_note, "CN-1", 0, 1), entry("2025-03-01", invoice, "INV-9", 1, 0)},
       {"invoice:INV-9", "credit_note:CN-1"}},
      {{entry("2025-03-01", payment, "INV-0010", 0, 1), entry("2025-03-01", payment, "INV-0009", 0, 1)},
       {"payment:INV-0009", "payment:INV-0010"}},
      {{entry("2025-03-01", invoice, "INV-2", 1, 0), entry("2025-03-01", invoice, "INV-10", 1, 0),
        entry("2025-03-01", invoice, "INV-1", 1, 0)},
       {"invoice:INV-1", "invoice:INV-10", "invoice:INV-2"}},
      // Byte order puts "é" (0xC3) after "z".
      {{entry("2025-03-01", payment, "é", 0, 1), entry("2025-03-01", payment, "z", 0, 1),
        entry("2025-03-01", credit_note, "Z", 0, 1), entry("2025-03-01", invoice, "a", 1, 0)},
       {"invoice:a", "credit_note:Z", "payment:z", "payment:é"}},
      // The date comes before the kind.
      {{entry("2025-03-02", invoice, "A", 1, 0), entry("2025-03-01", payment, "Z", 0, 1)},
       {"payment:Z", "invoice:A"}},
  };
  for (const auto& c : cases) {
    const auto s = build_statement(c.arrival, d("2025-01-01"), d("2025-12-31")).value();
    std::vector<std::string> got;
    for (const auto& line : s.lines) got.push_back(std::string(statement_kind_text(line.kind)) + ":" + line.reference);
    EXPECT_EQ(got, c.want);
  }
}

TEST(StatementOrder, EqualEntriesKeepTheirArrivalOrder) {
  std::vector<StatementEntry> entries;
  // Date, kind and reference are the same in all 20, so they tie in the sort; the description,
  // which the comparison ignores, records the arrival number.
  for (int i = 0; i < 20; ++i) entries.push_back(entry("2025-03-01", payment, "INV-5", 0, 1, std::to_string(i).c_str()));
  // Placed among the ties, this entry has to move to the front without disturbing the order of
  // those around it.
  entries.insert(entries.begin() + 7, entry("2025-02-01", payment, "INV-5", 0, 1, "earlier"));
  const auto s = build_statement(entries, d("2025-01-01"), d("2025-12-31")).value();
  ASSERT_EQ(s.lines.size(), 21u);
  EXPECT_EQ(s.lines[0].description, "earlier");
  // The offset of 1 skips the "earlier" line.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.lines[i + 1].description, std::to_string(i));
}

TEST(BuildStatement, BalancesAtTheEdgeOfTheRangeAreExact) {
  // The credit comes first, so the balance drops to -INT64_MAX and returns to 0, while each total
  // reaches exactly INT64_MAX. A limit one unit tighter would fail here.
  const auto s = build_statement({entry("2025-03-01", credit_note, "A", 0, INT64_MAX),
                                  entry("2025-03-02", invoice, "B", INT64_MAX, 0)},
                                 d("2025-01-01"), d("2025-12-31"))
                     .value();
  EXPECT_EQ(s.lines[0].balance, -INT64_MAX);
  EXPECT_EQ(s.lines[1].balance, 0);
  EXPECT_EQ(s.total_debits, INT64_MAX);
  EXPECT_EQ(s.total_credits, INT64_MAX);
  EXPECT_EQ(s.closing_balance, 0);
}

// A sum that leaves the 64-bit range fails; a wrapped balance would print as a plausible figure.
TEST(BuildStatement, OverflowIsAnErrorNotAWrappedFigure) {
  // In the last row the balance goes -INT64_MAX, 0, -1 and stays in range, but total credits would
  // be INT64_MAX + 1. This shows that the totals are checked separately from the balance.
  const std::vector<std::vector<StatementEntry>> cases = {
      // running balance, in the period
      {entry("2025-03-01", invoice, "A", INT64_MAX, 0), entry("2025-03-02", invoice, "B", 1, 0)},
      // opening balance, before the period
      {entry("2024-03-01", invoice, "A", INT64_MAX, 0), entry("2024-03-02", invoice, "B", INT64_MAX, 0)},
      // 0 − INT64_MIN
      {entry("2025-03-03", credit_note, "B", 0, INT64_MIN)},
      // total credits only: the balance stays in range while the credits' sum does not
      {entry("2025-03-01", payment, "A", 0, INT64_MAX), entry("2025-03-02", invoice, "B", INT64_MAX, 0),
       entry("2025-03-03", payment, "C", 0, 1)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto s = build_statement(cases[i], d("2025-01-01"), d("2025-12-31"));
    // Reading error() from a result that holds a value is undefined, so the test must stop here;
    // the index tells which row failed.
    ASSERT_FALSE(s.has_value()) << i;
    EXPECT_EQ(s.error(), CalcError::overflow) << i;
  }
}

}  // namespace
}  // namespace tally::core
