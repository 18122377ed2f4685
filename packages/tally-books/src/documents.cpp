// The document save path, the live calculation and the totals refresh.
#include "tally/books/documents.hpp"

#include <algorithm>
#include <cctype>

#include "tally/books/document_numbering.hpp"
#include "tally/books/records.hpp"
#include "tally/books/tax_rates.hpp"
#include "tally/core/date.hpp"
#include "tally/core/money.hpp"
#include "tally/core/text.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using namespace tally::store;

namespace {

bool is_date_text(std::string_view text) { return core::CivilDate::parse(core::trim(text)).has_value(); }

// A discount whose value is zero is no discount.
std::pair<std::optional<std::string>, std::optional<std::string>> discount_columns(const std::optional<Discount>& d) {
  if (!d || d->value.is_zero()) return {std::nullopt, std::nullopt};
  return {std::string(enum_text(d->kind)), decimal_to_text(d->value)};
}

}  // namespace

std::optional<core::Decimal> read_amount_text(std::string_view text) {
  auto strict = core::parse_decimal_strict(core::trim(text));
  if (strict) return *strict;
  // "1e30" is a number, only too large: read leniently it would be 130.
  if (strict.error() == core::DecimalError::overflow) return std::nullopt;
  return core::try_parse_decimal_lenient(text);
}

core::Decimal parse_amount_text(std::string_view text) { return read_amount_text(text).value_or(core::Decimal{}); }

std::expected<void, DbError> check_line_amounts(const DocumentInput& input) {
  for (const LineDoc& line : input.lines) {
    if (!read_amount_text(line.quantity))
      return std::unexpected(DbError::message("Quantity " + std::string(core::trim(line.quantity)) + " is too large"));
    if (!read_amount_text(line.unit_price))
      return std::unexpected(DbError::message("Unit price " + std::string(core::trim(line.unit_price)) + " is too large"));
  }
  return {};
}

std::string decimal_to_text(const core::Decimal& value) { return value.to_string(); }

std::vector<core::CalcTaxRate> collect_used_tax_rates(std::span<const core::CalcTaxRate> rates,
                                                      const std::set<std::string, std::less<>>& used) {
  std::vector<core::CalcTaxRate> kept;
  for (const auto& rate : rates)
    if (used.contains(rate.id)) kept.push_back(rate);
  return kept;
}

std::string taxes_snapshot_json(std::span<const core::CalcTaxRate> rates) {
  std::string out = "[";
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":";
    write_json_string(out, rates[i].id);
    out += ",\"name\":";
    write_json_string(out, rates[i].name);
    out += ",\"rate\":";
    write_json_string(out, decimal_to_text(rates[i].rate));
    out += ",\"compound\":";
    out += rates[i].compound ? "true" : "false";
    out += '}';
  }
  return out + "]";
}

std::string tax_breakdown_json(std::span<const core::TaxBreakdownEntry> breakdown) {
  std::string out = "[";
  for (std::size_t i = 0; i < breakdown.size(); ++i) {
    const auto& e = breakdown[i];
    if (i) out += ',';
    out += "{\"tax_id\":";
    write_json_string(out, e.tax_id);
    out += ",\"name\":";
    write_json_string(out, e.name);
    out += ",\"rate\":";
    write_json_string(out, decimal_to_text(e.rate));
    out += ",\"compound\":";
    out += e.compound ? "true" : "false";
    out += ",\"base\":" + std::to_string(e.base);
    out += ",\"amount\":" + std::to_string(e.amount);
    out += '}';
  }
  return out + "]";
}

std::string tax_ids_json(std::span<const std::string> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, ids[i]);
  }
  return out + "]";
}

std::expected<core::CalcInput, DbError> build_calc_input(Connection& conn, std::int64_t business_id,
                                                         const DocumentInput& input) {
  // A number too large for the decimal type would otherwise be read as 0 and stored so.
  if (auto amounts = check_line_amounts(input); !amounts) return std::unexpected(amounts.error());
  auto business = sql::first_row(conn, "SELECT price_mode, tax_rounding FROM businesses WHERE id=?1", {business_id});
  if (!business) return std::unexpected(business.error());
  if (!*business) return std::unexpected(sql::no_rows());
  auto rates = load_calc_tax_rates(conn, business_id);
  if (!rates) return std::unexpected(rates.error());

  core::CalcInput calc;
  // The calculation takes its decimals from the code as stored (trimmed, upper case), so that the
  // totals of " jpy " are those of JPY.
  calc.currency = core::ascii_upper(core::trim(input.currency));
  calc.lines.reserve(input.lines.size());
  for (const LineDoc& line : input.lines) {
    calc.lines.push_back({.tax_ids = line.tax_ids,
                          .quantity = parse_amount_text(line.quantity),
                          .unit_price = parse_amount_text(line.unit_price),
                          .discount = line.discount});
  }
  calc.tax_rates = std::move(*rates);
  calc.discount = input.discount;
  calc.tax_inclusive = input.price_mode ? *input.price_mode == PriceMode::inclusive
                                        : sql::as_text(**business, "price_mode") == "inclusive";
  calc.per_document = input.tax_rounding ? *input.tax_rounding == TaxRounding::per_document
                                         : sql::as_text(**business, "tax_rounding") == "per_document";
  calc.no_tax = input.tax_exempt || input.reverse_charge;
  return calc;
}

std::expected<std::int64_t, DbError> refresh_document_totals(Connection& conn, std::int64_t document_id) {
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

std::expected<std::int64_t, DbError> upsert_document(Connection& conn, std::int64_t business_id,
                                                     std::optional<std::int64_t> id, const DocumentInput& input) {
  auto calc_input = build_calc_input(conn, business_id, input);
  if (!calc_input) return std::unexpected(calc_input.error());
  auto calc = core::calculate_document(*calc_input);
  if (!calc) return std::unexpected(DbError::message(std::string(core::calc_error_text(calc.error()))));

  const std::string issue_date(core::trim(input.issue_date));
  const auto issue = core::CivilDate::parse(issue_date);
  if (!issue) return std::unexpected(DbError::message("Invalid date: " + input.issue_date));

  std::set<std::string, std::less<>> used_ids;
  for (const LineDoc& line : input.lines) used_ids.insert(line.tax_ids.begin(), line.tax_ids.end());
  const auto kept_rates = collect_used_tax_rates(calc_input->tax_rates, used_ids);

  std::string language;
  if (auto given = core::trim_to_optional(input.language)) {
    language = std::move(*given);
  } else {
    auto row = sql::first_row(conn, "SELECT language FROM customers WHERE id=?1", {input.customer_id});
    std::optional<std::string> stored;
    if (row && *row) stored = sql::as_text(**row, "language");
    language = stored.value_or("en");
  }

  auto [discount_kind, discount_value] = discount_columns(input.discount);
  const char* price_mode = calc_input->tax_inclusive ? "inclusive" : "exclusive";
  const char* tax_rounding = calc_input->per_document ? "per_document" : "per_line";
  const auto given_number = core::trim_to_optional(input.number);
  const auto given_status = core::trim_to_optional(input.status);
  const std::string currency = core::ascii_upper(core::trim(input.currency));
  const std::string taxes_json = taxes_snapshot_json(kept_rates);
  const std::string breakdown_json = tax_breakdown_json(calc->tax_breakdown);

  std::int64_t doc_id = 0;
  if (id) {
    auto stored = sql::first_row(conn, "SELECT kind, status FROM documents WHERE id=?1 AND business_id=?2",
                                 {*id, business_id});
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return std::unexpected(DbError::not_found());
    const std::string kind = sql::as_text(**stored, "kind").value_or("");
    const std::string stored_status = sql::as_text(**stored, "status").value_or("draft");
    if (stored_status == "void") return std::unexpected(DbError::message("A void document cannot be edited"));
    if (given_number) {
      auto used = count_number_uses(conn, business_id, kind, *given_number, *id);
      if (!used) return std::unexpected(used.error());
      if (*used) return std::unexpected(DbError::message("Number " + *given_number + " is already used"));
    }
    const std::string status = given_status.value_or(stored_status);
    auto updated = execute(
        conn,
        "UPDATE documents SET number=COALESCE(?3, number), status=?4, customer_id=?5, issue_date=?6, "
        "due_date=?7, valid_until=?8, reference=?9, currency=?10, price_mode=?11, tax_rounding=?12, "
        "tax_exempt=?13, reverse_charge=?14, discount_kind=?15, discount_value=?16, notes=?17, terms=?18, "
        "footer=?19, theme=?20, language=?21, taxes_json=?22, breakdown_json=?23, subtotal=?24, "
        "discount_total=?25, tax_total=?26, total=?27, credit_for_id=?28, updated_at=datetime('now'), "
        "sent_at=CASE WHEN ?4='sent' AND sent_at IS NULL THEN datetime('now') ELSE sent_at END "
        "WHERE id=?1 AND business_id=?2",
        {*id, business_id, given_number, status, input.customer_id, issue_date, core::trim_to_optional(input.due_date),
         core::trim_to_optional(input.valid_until), core::trim_to_optional(input.reference), currency, price_mode, tax_rounding,
         input.tax_exempt ? 1 : 0, input.reverse_charge ? 1 : 0, discount_kind, discount_value,
         core::trim_to_optional(input.notes), core::trim_to_optional(input.terms), core::trim_to_optional(input.footer),
         core::trim_to_optional(input.theme), language, taxes_json, breakdown_json, calc->subtotal, calc->discount,
         calc->tax_total, calc->total, input.credit_for_id});
    if (!updated) return std::unexpected(updated.error());
    if (auto gone = execute_with_id(conn, "DELETE FROM document_lines WHERE document_id=?1", *id); !gone)
      return std::unexpected(gone.error());
    if (auto logged = log_activity(conn, business_id, kind, *id, "updated", ""); !logged)
      return std::unexpected(logged.error());
    doc_id = *id;
  } else {
    if (given_number) {
      auto used = count_number_uses(conn, business_id, input.kind, *given_number, std::nullopt);
      if (!used) return std::unexpected(used.error());
      if (*used) return std::unexpected(DbError::message("Number " + *given_number + " is already used"));
    }
    auto next = next_document_number(conn, business_id, input.kind, *issue);
    if (!next) return std::unexpected(next.error());
    std::optional<std::int64_t> consumed;
    std::string number;
    if (!given_number) {
      number = next->number;
      consumed = next->counter;
    } else {
      number = *given_number;
      if (number == next->number) consumed = next->counter;
    }
    if (consumed) {
      if (auto advanced = advance_number_sequence(conn, business_id, input.kind, *consumed); !advanced)
        return std::unexpected(advanced.error());
    }
    const std::string status = given_status.value_or("draft");
    auto inserted = execute(
        conn,
        "INSERT INTO documents (business_id, kind, number, status, customer_id, issue_date, due_date, "
        "valid_until, reference, currency, price_mode, tax_rounding, tax_exempt, reverse_charge, discount_kind, "
        "discount_value, notes, terms, footer, theme, language, taxes_json, breakdown_json, subtotal, "
        "discount_total, tax_total, total, credit_for_id, recurring_profile_id, sent_at) VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, "
        "?26, ?27, ?28, ?29, CASE WHEN ?4='sent' THEN datetime('now') ELSE NULL END)",
        {business_id, input.kind, number, status, input.customer_id, issue_date, core::trim_to_optional(input.due_date),
         core::trim_to_optional(input.valid_until), core::trim_to_optional(input.reference), currency, price_mode, tax_rounding,
         input.tax_exempt ? 1 : 0, input.reverse_charge ? 1 : 0, discount_kind, discount_value,
         core::trim_to_optional(input.notes), core::trim_to_optional(input.terms), core::trim_to_optional(input.footer),
         core::trim_to_optional(input.theme), language, taxes_json, breakdown_json, calc->subtotal, calc->discount,
         calc->tax_total, calc->total, input.credit_for_id, input.recurring_profile_id});
    if (!inserted) return std::unexpected(inserted.error());
    doc_id = conn.last_insert_rowid();
    if (auto logged = log_activity(conn, business_id, input.kind, doc_id, "created", number); !logged)
      return std::unexpected(logged.error());
  }

  for (std::size_t i = 0; i < input.lines.size(); ++i) {
    const LineDoc& line = input.lines[i];
    const core::CalcLine& amounts = calc->lines[i];
    auto [line_discount_kind, line_discount_value] = discount_columns(line.discount);
    auto inserted = execute(
        conn,
        "INSERT INTO document_lines (document_id, position, item_id, name, description, quantity, unit, "
        "unit_price, discount_kind, discount_value, tax_ids, amount, tax_total, total) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {doc_id, static_cast<std::int64_t>(i), line.item_id, std::string(core::trim(line.name)),
         core::trim_to_optional(line.description), decimal_to_text(parse_amount_text(line.quantity)),
         core::trim_to_optional(line.unit), decimal_to_text(parse_amount_text(line.unit_price)), line_discount_kind,
         line_discount_value, tax_ids_json(line.tax_ids), amounts.amount, amounts.tax_total, amounts.total});
    if (!inserted) return std::unexpected(inserted.error());
  }

  if (auto refreshed = refresh_document_totals(conn, doc_id); !refreshed) return std::unexpected(refreshed.error());
  return doc_id;
}

std::expected<void, DbError> check_document_input(const DocumentInput& input) {
  if (input.kind != "invoice" && input.kind != "quote" && input.kind != "credit_note")
    return std::unexpected(DbError::message("Unknown document type"));
  if (input.customer_id < 1) return std::unexpected(DbError::message("Choose a customer"));
  if (!is_date_text(input.issue_date)) return std::unexpected(DbError::message("Invalid date: " + input.issue_date));
  for (const auto* date : {&input.due_date, &input.valid_until}) {
    if (*date && !core::trim(**date).empty() && !is_date_text(**date))
      return std::unexpected(DbError::message("Invalid date: " + **date));
  }
  if (core::trim(input.currency).size() != 3) return std::unexpected(DbError::message("Invalid currency"));
  // Only an editing status may be saved; voiding, accepting and the rest go through the status
  // change with its own checks (a void saved here would keep its payments and credits).
  if (auto status = core::trim_to_optional(input.status); status && *status != "draft" && *status != "sent")
    return std::unexpected(DbError::message("Invalid status"));
  return {};
}

std::expected<std::int64_t, DbError> save_document(Db& db, std::int64_t business_id, std::optional<std::int64_t> id,
                                                   const DocumentInput& input) {
  if (auto checked = check_document_input(input); !checked) return std::unexpected(checked.error());
  auto conn = db.lock();
  return with_transaction(*conn, [&] { return upsert_document(*conn, business_id, id, input); });
}

std::expected<core::CalcResult, DbError> calc_document(Db& db, std::int64_t business_id, const DocumentInput& input) {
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
