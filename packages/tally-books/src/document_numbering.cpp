// Document numbering over number_sequences and the numbering.* settings.
#include "tally/books/document_numbering.hpp"

#include <nlohmann/json.hpp>

#include "tally/books/document_input.hpp"
#include "tally/core/numbering.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"

namespace tally::books {

using namespace tally::store;

// Picks the next free number for a document by expanding the kind's pattern with a counter and
// checking the result against the stored documents. The pattern comes from the business's setting,
// or from the built-in default for the kind. The search only reads: it hands back the number with
// the counter that made it, and the sequence moves on only when that counter is passed to
// advance_number_sequence.
std::string_view default_number_pattern(std::string_view kind) {
  // A kind this build does not know numbers as an invoice.
  switch (records::enum_from_text<DocumentKind>(kind).value_or(DocumentKind::invoice)) {
    case DocumentKind::quote: return "QUO-{####}";
    case DocumentKind::credit_note: return "CN-{####}";
    case DocumentKind::invoice: break;
  }
  return "INV-{####}";
}

[[nodiscard]] std::expected<std::string, DbError> parse_json_text_setting(std::string_view stored) {
  // With exceptions off, malformed JSON yields a discarded value, which is not a string and so
  // ends in the same error.
  const auto value = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (!value.is_string()) return std::unexpected(DbError::data("the setting is not a JSON string"));
  return value.get<std::string>();
}

namespace {

[[nodiscard]] std::expected<std::string, DbError> number_pattern(Connection& conn, std::int64_t business_id, std::string_view kind) {
  auto row = sql::first_row(conn, "SELECT value FROM settings WHERE business_id=?1 AND key=?2",
                            {business_id, "numbering." + std::string(kind)});
  if (!row) return std::unexpected(row.error());
  if (*row) {
    if (auto text = sql::as_text(**row, "value")) {
      // A missing row, a non-text value or a setting that does not parse falls through to the
      // default pattern; only a failed query is an error.
      if (auto pattern = parse_json_text_setting(*text)) return std::move(*pattern);
    }
  }
  return std::string(default_number_pattern(kind));
}

}  // namespace

[[nodiscard]] std::expected<NextNumber, DbError> next_document_number(Connection& conn, std::int64_t business_id,
                                                        std::string_view kind, core::CivilDate date) {
  auto pattern = number_pattern(conn, business_id, kind);
  if (!pattern) return std::unexpected(pattern.error());

  auto seq = sql::first_row(conn, "SELECT next_value FROM number_sequences WHERE business_id=?1 AND kind=?2",
                            {business_id, kind});
  if (!seq) return std::unexpected(seq.error());
  // Stays 1 when the kind has no sequence row yet or its value is not an integer.
  std::int64_t counter = 1;
  if (*seq) {
    if (auto v = sql::as_i64((**seq)["next_value"])) counter = *v;
  }

  // The search must end while the connection lock is held: a pattern whose expansion does not
  // change with the counter can never produce a free number once its one number is taken, and
  // any other pattern gets a bounded number of tries.
  std::string previous;
  for (int tries = 0; tries < number_search_limit; ++tries, ++counter) {
    std::string number = core::expand_number_pattern(*pattern, counter, date);
    if (tries > 0 && number == previous) break;
    auto used = count_number_uses(conn, business_id, kind, number, std::nullopt);
    if (!used) return std::unexpected(used.error());
    // The counter can be ahead of the stored one: with 5 stored and the numbers for 5 and 6 taken,
    // this returns 7, and advancing with it stores 8.
    if (!*used) return NextNumber{std::move(number), counter};
    previous = std::move(number);
    // Leaves before the loop's increment would overflow the signed counter.
    if (counter == INT64_MAX) break;
  }
  return std::unexpected(DbError::message("No free document number can be made from the number format \"" +
                                          *pattern + "\". Change the format in the numbering settings."));
}

[[nodiscard]] std::expected<bool, DbError> count_number_uses(Connection& conn, std::int64_t business_id, std::string_view kind,
                                               std::string_view number, std::optional<std::int64_t> excluded_id) {
  // Without IFNULL, a null ?4 would make the comparison NULL for every row, and a taken number
  // would count as free.
  auto count = sql::one_i64(
      conn, "SELECT COUNT(*) FROM documents WHERE business_id=?1 AND kind=?2 AND number=?3 AND id != IFNULL(?4, -1)",
      {business_id, kind, number, excluded_id});
  if (!count) return std::unexpected(count.error());
  return *count > 0;
}

[[nodiscard]] std::expected<void, DbError> advance_number_sequence(Connection& conn, std::int64_t business_id,
                                                     std::string_view kind, std::int64_t counter) {
  const std::int64_t next = counter == INT64_MAX ? counter : counter + 1;
  // MAX keeps the sequence from going back: with 12 stored, counter 7 offers 8 and 12 stays.
  auto done = execute(conn,
                      "INSERT INTO number_sequences (business_id, kind, next_value) VALUES (?1, ?2, ?3) "
                      "ON CONFLICT(business_id, kind) DO UPDATE SET next_value = MAX(next_value, excluded.next_value)",
                      {business_id, kind, next});
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace tally::books
