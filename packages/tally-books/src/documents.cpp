// The document save path, the live calculation and the totals refresh.
#include "tally/books/documents.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "tally/books/customers.hpp"
#include "tally/books/document_numbering.hpp"
#include "tally/books/document_sent.hpp"
#include "tally/books/tax_rates.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/core/date.hpp"
#include "tally/core/money.hpp"
#include "tally/core/text.hpp"
#include "tally/records/records.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using records::enum_text;
using records::enum_from_text;
using records::to_compact_json;

using namespace tally::store;

namespace {

// Blanks around a date are allowed, which is why upsert_document trims the issue date before it
// parses and stores it.
bool is_date_text(std::string_view text) { return core::CivilDate::parse(core::trim(text)).has_value(); }

// A discount whose value is zero is no discount.
std::pair<std::optional<std::string>, std::optional<std::string>> discount_columns(const std::optional<Discount>& d) {
  // Both columns are empty together, so no kind is stored without its value.
  if (!d || d->value.is_zero()) return {std::nullopt, std::nullopt};
  return {std::string(enum_text(d->kind)), decimal_to_text(d->value)};
}

}  // namespace

// The strict reading is tried first, and the lenient one takes over for texts it refuses for
// reasons other than size. An empty result therefore covers a number that is too large, which
// check_line_amounts turns into a message.
std::optional<core::Decimal> read_amount_text(std::string_view text) {
  auto strict = core::parse_decimal_strict(core::trim(text));
  if (strict) return *strict;
  // "1e30" is a number, only too large: read leniently it would be 130.
  if (strict.error() == core::DecimalError::overflow) return std::nullopt;
  return core::try_parse_decimal_lenient(text);
}

// Unreadable amounts become 0 without a word, so what is to be stored must have passed
// check_line_amounts first; build_calc_input sees to that for a save.
core::Decimal parse_amount_text(std::string_view text) { return read_amount_text(text).value_or(core::Decimal{}); }

// Stops at the first text over its limit, the document's own texts before those of the lines.
// Texts listed without a limit take the default of first_too_long.
[[nodiscard]] std::expected<void, DbError> check_document_texts(const DocumentInput& input) {
  if (auto e = first_too_long({{"Number", input.number},
                               {"Reference", input.reference},
                               {"Notes", input.notes, max_long_text},
                               {"Terms", input.terms, max_long_text},
                               {"Footer", input.footer, max_footer_text}}))
    return std::unexpected(*e);
  for (const LineDoc& line : input.lines) {
    if (auto e = first_too_long({{"Item name", line.name},
                                 {"Description", line.description, max_long_text},
                                 {"Unit", line.unit, max_label_text}}))
      return std::unexpected(*e);
  }
  return {};
}

// The message quotes the trimmed text as it was typed, because there is no decimal value to print.
// The first bad line ends the check, its quantity before its unit price.
[[nodiscard]] std::expected<void, DbError> check_line_amounts(const DocumentInput& input) {
  for (const LineDoc& line : input.lines) {
    if (!read_amount_text(line.quantity))
      return std::unexpected(DbError::message("Quantity " + std::string(core::trim(line.quantity)) + " is too large"));
    if (!read_amount_text(line.unit_price))
      return std::unexpected(DbError::message("Unit price " + std::string(core::trim(line.unit_price)) + " is too large"));
  }
  return {};
}

std::string decimal_to_text(const core::Decimal& value) { return value.to_string(); }

// The result keeps the order of the rates, not that of the ids. An id without a rate is passed
// over, so the snapshot can hold fewer entries than the lines name.
std::vector<core::CalcTaxRate> collect_used_tax_rates(std::span<const core::CalcTaxRate> rates,
                                                      const std::set<std::string, std::less<>>& used) {
  std::vector<core::CalcTaxRate> kept;
  for (const auto& rate : rates)
    if (used.contains(rate.id)) kept.push_back(rate);
  return kept;
}

// Fills the taxes_json column with the rates as they stand at the save, so a later change to a
// rate leaves the document's copy alone until it is saved again.
std::string taxes_snapshot_json(const std::vector<core::CalcTaxRate>& rates) { return to_compact_json(rates); }

std::string tax_breakdown_json(const std::vector<core::TaxBreakdownEntry>& breakdown) {
  return to_compact_json(breakdown);
}

std::string tax_ids_json(const std::vector<std::string>& ids) { return to_compact_json(ids); }

// Both the save and the live calculation get their input here, so the totals shown while editing
// follow the same settings as those stored. It reads the database and writes nothing.
[[nodiscard]] std::expected<core::CalcInput, DbError> build_calc_input(Connection& conn, std::int64_t business_id,
                                                         const DocumentInput& input) {
  // A number too large for the decimal type would otherwise be read as 0 and stored so.
  if (auto amounts = check_line_amounts(input); !amounts) return std::unexpected(amounts.error());
  auto business = sql::first_row(conn, "SELECT price_mode, tax_rounding FROM businesses WHERE id=?1", {business_id});
  if (!business) return std::unexpected(business.error());
  // Two layers are tested: the outer one holds a database error, the inner one is empty when no
  // such business exists. Without the second test the settings below would be read from an empty
  // optional.
  if (!*business) return std::unexpected(sql::no_rows());
  auto rates = load_calc_tax_rates(conn, business_id);
  if (!rates) return std::unexpected(rates.error());

  core::CalcInput calc;
  // The calculation takes its decimals from the code as stored (trimmed, upper case), so that the
  // totals of " jpy " are those of JPY.
  calc.currency = core::ascii_upper(core::trim(input.currency));
  calc.lines.reserve(input.lines.size());
  // The order of the lines must be kept, as insert_lines pairs the calculated lines with the input
  // by index.
  for (const LineDoc& line : input.lines) {
    calc.lines.push_back({.tax_ids = line.tax_ids,
                          .quantity = parse_amount_text(line.quantity),
                          .unit_price = parse_amount_text(line.unit_price),
                          .discount = line.discount});
  }
  calc.tax_rates = std::move(*rates);
  calc.discount = input.discount;
  // A price mode on the document wins over the one of the business. A stored setting other than
  // "inclusive", or none at all, means exclusive prices.
  calc.tax_inclusive = input.price_mode ? *input.price_mode == PriceMode::inclusive
                                        : sql::as_text(**business, "price_mode") == "inclusive";
  // The rounding is chosen the same way: the document first, then the business, and per line if
  // neither says per_document.
  calc.per_document = input.tax_rounding ? *input.tax_rounding == TaxRounding::per_document
                                         : sql::as_text(**business, "tax_rounding") == "per_document";
  // Either flag alone turns tax off. Both are still stored separately, so the document can tell
  // the two reasons apart.
  calc.no_tax = input.tax_exempt || input.reverse_charge;
  return calc;
}

// paid_total and credited_total are cached sums, taken anew from their tables here, so this has to
// run after a change to payments or credits or the displayed balance goes stale. Payments of 30
// and 40 give 70; COALESCE is needed because SUM over no rows is NULL. A credit note adds up what
// it has given, by credit_note_id, and other kinds what they have received, by invoice_id.
[[nodiscard]] std::expected<std::int64_t, DbError> refresh_document_totals(Connection& conn, std::int64_t document_id) {
  return execute_with_id(
      conn,
      "UPDATE documents SET "
      "paid_total = (SELECT COALESCE(SUM(amount), 0) FROM payments WHERE document_id=?1), "
      "credited_total = CASE WHEN kind='credit_note' "
      "THEN (SELECT COALESCE(SUM(amount), 0) FROM credit_applications WHERE credit_note_id=?1) "
      "ELSE (SELECT COALESCE(SUM(amount), 0) FROM credit_applications WHERE invoice_id=?1) END "
      "WHERE id=?1",
      document_id);
}

namespace {

// A document names rows of its own business only: another business's customer would show a
// balance it does not owe and could no longer be deleted. A credited invoice that has been
// deleted since is no refusal, as links may outlive the document they name.
[[nodiscard]] std::expected<void, DbError> check_references(Connection& conn, std::int64_t business_id, const DocumentInput& input) {
  // An error while looking and a customer not found are separate results, so a database failure is
  // not reported as an absent customer.
  auto own_customer = business_has_customer(conn, business_id, input.customer_id);
  if (!own_customer) return std::unexpected(own_customer.error());
  if (!*own_customer) return std::unexpected(DbError::not_found());
  if (input.credit_for_id) {
    auto credited = sql::first_row(conn, "SELECT business_id FROM documents WHERE id=?1", {*input.credit_for_id});
    if (!credited) return std::unexpected(credited.error());
    if (*credited && (**credited)["business_id"] != business_id) return std::unexpected(DbError::not_found());
  }
  return {};
}

// The values a save writes to the document row besides its identity (business, kind, number):
// what it stores of the input and of the calculation.
struct SavedContent {
  std::string issue_date;
  std::string currency;
  std::string language;
  std::string taxes_json;
  std::string breakdown_json;
  // This and the next member point at string literals picked in upsert_document, so nothing needs
  // to own them.
  const char* price_mode;
  const char* tax_rounding;
};

// The columns an insert and an update both write, in their bind order from ?4 on (?4 is the
// status).
std::vector<std::pair<std::string_view, Param>> shared_columns(std::string_view status, const DocumentInput& input,
                                                               const SavedContent& saved, const core::CalcResult& calc) {
  auto [discount_kind, discount_value] = discount_columns(input.discount);
  // The position in this list sets the parameter: entry 0 is ?4 and the 25th, credit_for_id, is
  // ?28. Both statements are built from the list, so a column added here reaches insert and update
  // alike. paid_total and credited_total are left out because refresh_document_totals writes them.
  return {{"status", status},
          {"customer_id", input.customer_id},
          {"issue_date", saved.issue_date},
          {"due_date", core::trim_to_optional(input.due_date)},
          {"valid_until", core::trim_to_optional(input.valid_until)},
          {"reference", core::trim_to_optional(input.reference)},
          {"currency", saved.currency},
          {"price_mode", saved.price_mode},
          {"tax_rounding", saved.tax_rounding},
          {"tax_exempt", input.tax_exempt ? 1 : 0},
          {"reverse_charge", input.reverse_charge ? 1 : 0},
          {"discount_kind", discount_kind},
          {"discount_value", discount_value},
          {"notes", core::trim_to_optional(input.notes)},
          {"terms", core::trim_to_optional(input.terms)},
          {"footer", core::trim_to_optional(input.footer)},
          {"theme", core::trim_to_optional(input.theme)},
          {"language", saved.language},
          {"taxes_json", saved.taxes_json},
          {"breakdown_json", saved.breakdown_json},
          {"subtotal", calc.subtotal},
          {"discount_total", calc.discount},
          {"tax_total", calc.tax_total},
          {"total", calc.total},
          {"credit_for_id", input.credit_for_id}};
}

// Three leading parameters (?1 to ?3), then the shared columns; their names and parameters.
std::pair<std::vector<std::string_view>, std::vector<Param>> split_columns(
    Param first, Param second, Param third, std::vector<std::pair<std::string_view, Param>> columns) {
  // The two lists are offset by three: names[0] belongs to params[3], which is ?4. The callers
  // number their placeholders with i + 4 for that reason.
  std::vector<std::string_view> names;
  std::vector<Param> params{std::move(first), std::move(second), std::move(third)};
  for (auto& [name, value] : columns) {
    names.push_back(name);
    params.push_back(std::move(value));
  }
  return {std::move(names), std::move(params)};
}

// The language given, else the customer's, else English.
std::string document_language(Connection& conn, const DocumentInput& input) {
  if (auto given = core::trim_to_optional(input.language)) return std::move(*given);
  // A failed query or an absent customer does not stop the save here; either way the language
  // falls back to "en".
  auto row = sql::first_row(conn, "SELECT language FROM customers WHERE id=?1", {input.customer_id});
  std::optional<std::string> stored;
  if (row && *row) stored = sql::as_text(**row, "language");
  return stored.value_or("en");
}

// An edit passes its own id as excluded_id, since a document keeping its number would otherwise
// clash with itself; an insert has no id to leave out. Without a number there is nothing to
// compare, and the check passes.
[[nodiscard]] std::expected<void, DbError> refuse_used_number(Connection& conn, std::int64_t business_id, std::string_view kind,
                                                const std::optional<std::string>& number,
                                                std::optional<std::int64_t> excluded_id) {
  if (!number) return {};
  auto used = count_number_uses(conn, business_id, kind, *number, excluded_id);
  if (!used) return std::unexpected(used.error());
  if (*used) return std::unexpected(DbError::message("Number " + *number + " is already used"));
  return {};
}

// An edit: the stored kind and, unless one is given, the stored status are kept; a void document
// is refused. Its old lines go; the caller writes the new ones.
[[nodiscard]] std::expected<void, DbError> update_document(Connection& conn, std::int64_t business_id, std::int64_t id,
                                             std::optional<DocumentStatus> status, const DocumentInput& input,
                                             const SavedContent& saved, const core::CalcResult& calc) {
  // The business is part of the condition, so a document of another business counts as not found.
  // The row is read and the refusals are made before the first write.
  auto stored = sql::first_row(conn, "SELECT kind, status FROM documents WHERE id=?1 AND business_id=?2",
                               {id, business_id});
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::unexpected(DbError::not_found());
  // The stored kind is a text the schema checks; numbering and the log take it as it is.
  const std::string kind = sql::as_text(**stored, "kind").value_or("");
  // A status this program does not know is kept as it is when none is given.
  const std::string stored_status = sql::as_text(**stored, "status").value_or("draft");
  // The stored status is tested, not the new one, so giving draft or sent cannot bring a void
  // document back.
  if (enum_from_text<DocumentStatus>(stored_status) == DocumentStatus::void_)
    return std::unexpected(DbError::message("A void document cannot be edited"));
  const auto given_number = core::trim_to_optional(input.number);
  if (auto free = refuse_used_number(conn, business_id, kind, given_number, id); !free)
    return std::unexpected(free.error());

  const std::string_view status_text = status ? enum_text(*status) : std::string_view(stored_status);
  // Here ?1 is the id, ?2 the business and ?3 the number. Without a given number ?3 is NULL, and
  // COALESCE below leaves the stored number in place.
  auto [names, params] = split_columns(id, business_id, given_number, shared_columns(status_text, input, saved, calc));
  std::string sql = "UPDATE documents SET number=COALESCE(?3, number)";
  // Appends ", status=?4, customer_id=?5" and so on. The names come from shared_columns, not from
  // input, so joining them into the statement is possible; the values are bound.
  for (std::size_t i = 0; i < names.size(); ++i) sql += ", " + std::string(names[i]) + "=?" + std::to_string(i + 4);
  sql += ", updated_at=datetime('now') WHERE id=?1 AND business_id=?2";
  if (auto updated = execute(conn, sql, params); !updated) return std::unexpected(updated.error());
  // The status that now holds is the given one or else the stored one. The update above has
  // already written 'sent' but no sent_at, which mark_sent adds unless there is a stamp. It has to
  // be status_change: follow_up asks for a draft and would match nothing any more.
  if ((status ? status : enum_from_text<DocumentStatus>(stored_status)) == DocumentStatus::sent) {
    if (auto sent = mark_sent(conn, business_id, id, SentBy::status_change); !sent) return sent;
  }
  // The lines are replaced as a whole, not compared. They must go before upsert_document calls
  // insert_lines, or old and new lines would stand side by side.
  if (auto gone = execute_with_id(conn, "DELETE FROM document_lines WHERE document_id=?1", id); !gone)
    return std::unexpected(gone.error());
  return log_activity(conn, business_id, kind, id, "updated", "");
}

// A new document: the number given or the next free one (moving the counter on when that one
// is taken), a draft unless a status is given. Its id.
[[nodiscard]] std::expected<std::int64_t, DbError> insert_document(Connection& conn, std::int64_t business_id, KindAndStatus as,
                                                     core::CivilDate issue, const DocumentInput& input,
                                                     const SavedContent& saved, const core::CalcResult& calc) {
  const std::string_view kind = enum_text(as.kind);
  const auto given_number = core::trim_to_optional(input.number);
  if (auto free = refuse_used_number(conn, business_id, kind, given_number, std::nullopt); !free)
    return std::unexpected(free.error());
  // The next number is worked out even when one was given, because the comparison below needs it.
  auto next = next_document_number(conn, business_id, kind, issue);
  if (!next) return std::unexpected(next.error());
  // A number typed by hand consumes the counter only when it is the one the counter would give.
  const std::string number = given_number.value_or(next->number);
  // If the counter would give "INV-7", typing "INV-7" moves it on just as leaving the field empty
  // does, while typing "INV-90" leaves it where it is.
  if (number == next->number) {
    if (auto advanced = advance_number_sequence(conn, business_id, kind, next->counter); !advanced)
      return std::unexpected(advanced.error());
  }

  const std::string_view status = enum_text(as.status.value_or(DocumentStatus::draft));
  // The leading three differ from those of an update: ?1 is the business, ?2 the kind and ?3 the
  // number. An insert has no id yet.
  auto [names, params] = split_columns(business_id, kind, number, shared_columns(status, input, saved, calc));
  // Added after the shared columns, so it is the last parameter, ?29, which params.size() names
  // below. An update does not write this column, so an edit keeps the link.
  params.emplace_back(input.recurring_profile_id);
  std::string sql = "INSERT INTO documents (business_id, kind, number";
  std::string values = "?1, ?2, ?3";
  // Names and placeholders grow in the same loop, so that the two lists of the INSERT stay in
  // step.
  for (std::size_t i = 0; i < names.size(); ++i) {
    sql += ", " + std::string(names[i]);
    values += ", ?" + std::to_string(i + 4);
  }
  sql += ", recurring_profile_id) VALUES (" + values + ", ?" + std::to_string(params.size()) + ")";
  if (auto inserted = execute(conn, sql, params); !inserted) return std::unexpected(inserted.error());
  // Has to be read before anything else is inserted on this connection; the log entry further down
  // could change it.
  const std::int64_t id = conn.last_insert_rowid();
  // The insert writes the status but not sent_at, so a document created as sent gets its stamp
  // here.
  if (as.status == DocumentStatus::sent) {
    if (auto sent = mark_sent(conn, business_id, id, SentBy::status_change); !sent) return std::unexpected(sent.error());
  }
  if (auto logged = log_activity(conn, business_id, kind, id, "created", number); !logged)
    return std::unexpected(logged.error());
  return id;
}

// The lines in their order, with their calculated amounts.
[[nodiscard]] std::expected<void, DbError> insert_lines(Connection& conn, std::int64_t document_id, const DocumentInput& input,
                                          const core::CalcResult& calc) {
  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const LineDoc& line = input.lines[i];
    // Relies on the calculation giving one line for each input line in the same order; the index
    // is not tested.
    const core::CalcLine& amounts = calc.lines[i];
    auto [discount_kind, discount_value] = discount_columns(line.discount);
    // Quantity and price are stored as the decimals the calculation used, not as typed, so the
    // stored text and the amounts agree. Positions start at 0 and follow the order of the input.
    auto inserted = execute(
        conn,
        "INSERT INTO document_lines (document_id, position, item_id, name, description, quantity, unit, "
        "unit_price, discount_kind, discount_value, tax_ids, amount, tax_total, total) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {document_id, static_cast<std::int64_t>(i), line.item_id, std::string(core::trim(line.name)),
         core::trim_to_optional(line.description), decimal_to_text(parse_amount_text(line.quantity)),
         core::trim_to_optional(line.unit), decimal_to_text(parse_amount_text(line.unit_price)), discount_kind,
         discount_value, tax_ids_json(line.tax_ids), amounts.amount, amounts.tax_total, amounts.total});
    if (!inserted) return std::unexpected(inserted.error());
  }
  return {};
}

}  // namespace

// Several statements write here one after another, and an edit deletes its old lines midway, so
// the caller must hold a transaction, as save_document does. The kind in saved_as counts for a new
// document only; an edit keeps the stored one.
[[nodiscard]] std::expected<std::int64_t, DbError> upsert_document(Connection& conn, std::int64_t business_id,
                                                     std::optional<std::int64_t> id, KindAndStatus saved_as,
                                                     const DocumentInput& input) {
  // The calculation, the date and the references are settled before the first write, so input
  // refused by them has changed nothing.
  auto calc_input = build_calc_input(conn, business_id, input);
  if (!calc_input) return std::unexpected(calc_input.error());
  auto calc = core::calculate_document(*calc_input);
  if (!calc) return std::unexpected(DbError::message(std::string(core::calc_error_text(calc.error()))));

  // The trimmed text is what gets parsed and stored. The parsed date serves the numbering of a new
  // document.
  const std::string issue_date(core::trim(input.issue_date));
  const auto issue = core::CivilDate::parse(issue_date);
  if (!issue) return std::unexpected(DbError::message("Invalid date: " + input.issue_date));
  if (auto checked = check_references(conn, business_id, input); !checked) return std::unexpected(checked.error());

  // The snapshot keeps only the rates the lines use.
  std::set<std::string, std::less<>> used_ids;
  // A set, so a rate used on several lines appears once in the snapshot.
  for (const LineDoc& line : input.lines) used_ids.insert(line.tax_ids.begin(), line.tax_ids.end());
  const SavedContent saved{
      .issue_date = issue_date,
      .currency = core::ascii_upper(core::trim(input.currency)),
      .language = document_language(conn, input),
      .taxes_json = taxes_snapshot_json(collect_used_tax_rates(calc_input->tax_rates, used_ids)),
      .breakdown_json = tax_breakdown_json(calc->tax_breakdown),
      .price_mode = calc_input->tax_inclusive ? "inclusive" : "exclusive",
      .tax_rounding = calc_input->per_document ? "per_document" : "per_line",
  };

  std::int64_t doc_id = 0;
  // An id means an edit, none a new document. Both leave the row without its new lines, which need
  // doc_id and therefore come after.
  if (id) {
    if (auto updated = update_document(conn, business_id, *id, saved_as.status, input, saved, *calc); !updated)
      return std::unexpected(updated.error());
    doc_id = *id;
  } else {
    auto inserted = insert_document(conn, business_id, saved_as, *issue, input, saved, *calc);
    if (!inserted) return std::unexpected(inserted.error());
    doc_id = *inserted;
  }
  if (auto lines = insert_lines(conn, doc_id, input, *calc); !lines) return std::unexpected(lines.error());
  // A new document gets its sums set from tables that hold nothing for it yet; an edited one has
  // its payments and credits added up again.
  if (auto refreshed = refresh_document_totals(conn, doc_id); !refreshed) return std::unexpected(refreshed.error());
  return doc_id;
}

// Looks at the input alone and needs no connection, so save_document can run it before taking the
// lock. The first failing test gives the message.
[[nodiscard]] std::expected<KindAndStatus, DbError> check_document_input(const DocumentInput& input) {
  const auto kind = enum_from_text<DocumentKind>(input.kind);
  if (!kind) return std::unexpected(DbError::message("Unknown document type"));
  if (input.customer_id < 1) return std::unexpected(DbError::message("Choose a customer"));
  if (!is_date_text(input.issue_date)) return std::unexpected(DbError::message("Invalid date: " + input.issue_date));
  // Both dates are optional, and one made of blanks counts as not given. The issue date above has
  // no such exception.
  for (const auto* date : {&input.due_date, &input.valid_until}) {
    if (*date && !core::trim(**date).empty() && !is_date_text(**date))
      return std::unexpected(DbError::message("Invalid date: " + **date));
  }
  // The length after trimming is the whole test: " eur " passes and is later stored as EUR.
  if (core::trim(input.currency).size() != 3) return std::unexpected(DbError::message("Invalid currency"));
  if (auto texts = check_document_texts(input); !texts) return std::unexpected(texts.error());
  // Only an editing status may be saved; voiding, accepting and the rest go through the status
  // change with its own checks (a void saved here would keep its payments and credits).
  std::optional<DocumentStatus> status;
  // No status is a valid answer and stays empty: an edit then keeps the stored one and a new
  // document becomes a draft.
  if (auto text = core::trim_to_optional(input.status)) {
    status = enum_from_text<DocumentStatus>(*text);
    // An unknown word gives an empty optional, which equals neither value, so it is refused along
    // with void, accepted and the others.
    if (status != DocumentStatus::draft && status != DocumentStatus::sent)
      return std::unexpected(DbError::message("Invalid status"));
  }
  return KindAndStatus{.kind = *kind, .status = status};
}

// The way in for a save: the input is checked first, then upsert_document runs under the lock.
[[nodiscard]] std::expected<std::int64_t, DbError> save_document(Db& db, std::int64_t business_id, std::optional<std::int64_t> id,
                                                   const DocumentInput& input) {
  auto checked = check_document_input(input);
  if (!checked) return std::unexpected(checked.error());
  // The lock is held until the function returns, so the whole transaction runs on the connection
  // without another holder of the lock in between.
  auto conn = db.lock();
  return with_transaction(*conn, [&] { return upsert_document(*conn, business_id, id, *checked, input); });
}

// Gives the totals for input still being edited. check_document_input is not called, so a customer
// or date need not be filled in yet; amounts that are too large are still refused by
// build_calc_input.
[[nodiscard]] std::expected<core::CalcResult, DbError> calc_document(Db& db, std::int64_t business_id, const DocumentInput& input) {
  // The lambda limits the lock to the reads: it is released when the lambda returns, and the
  // calculation below runs without holding up other users of the database.
  std::expected<core::CalcInput, DbError> calc_input = [&] {
    auto conn = db.lock();
    return build_calc_input(*conn, business_id, input);
  }();
  if (!calc_input) return std::unexpected(calc_input.error());
  auto result = core::calculate_document(*calc_input);
  if (!result) return std::unexpected(DbError::message(std::string(core::calc_error_text(result.error()))));
  return std::move(*result);
}

}  // namespace tally::books
