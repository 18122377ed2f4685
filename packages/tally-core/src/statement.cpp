// Statement balancing.
#include "tally/core/statement.hpp"

#include <algorithm>

namespace tally::core {
namespace {

int kind_rank(const std::string& kind) {
  if (kind == "invoice") return 0;
  if (kind == "credit_note") return 1;
  return 2;
}

// Two's-complement wrap instead of signed overflow: the sums stay plain 64-bit arithmetic
// without undefined behaviour, even for amounts no real statement reaches.
int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapping_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

bool statement_entry_before(const StatementEntry& a, const StatementEntry& b) {
  if (a.date != b.date) return a.date < b.date;
  if (const int ra = kind_rank(a.kind), rb = kind_rank(b.kind); ra != rb) return ra < rb;
  // std::string compares as unsigned bytes (char_traits<char>::lt), a prefix first.
  return a.reference < b.reference;
}

CustomerStatement build_statement(std::vector<StatementEntry> entries, CivilDate from, CivilDate to) {
  std::stable_sort(entries.begin(), entries.end(), statement_entry_before);

  CustomerStatement statement{.from = from, .to = to};
  for (const StatementEntry& e : entries)
    if (e.date < from) statement.opening_balance = wrapping_sub(wrapping_add(statement.opening_balance, e.debit), e.credit);

  int64_t balance = statement.opening_balance;
  for (StatementEntry& e : entries) {
    if (e.date < from || e.date > to) continue;
    balance = wrapping_sub(wrapping_add(balance, e.debit), e.credit);
    statement.total_debits = wrapping_add(statement.total_debits, e.debit);
    statement.total_credits = wrapping_add(statement.total_credits, e.credit);
    statement.lines.push_back(StatementLine{.date = e.date,
                                            .kind = std::move(e.kind),
                                            .reference = std::move(e.reference),
                                            .description = std::move(e.description),
                                            .debit = e.debit,
                                            .credit = e.credit,
                                            .balance = balance});
  }
  statement.closing_balance = balance;
  return statement;
}

}  // namespace tally::core
