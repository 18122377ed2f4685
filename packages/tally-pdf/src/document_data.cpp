// Template data of invoices, quotes and credit notes.
#include "tally/pdf/document_data.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "json_fields.hpp"
#include "template_rows.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/party_blocks.hpp"

namespace tally::pdf {
namespace {

using namespace detail;
using nlohmann::json;

const json& list_member(const json& record, std::string_view key) {
  static const json empty = json::array();
  const json* value = member(record, key);
  return value != nullptr && value->is_array() ? *value : empty;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (&part != &parts.front()) out += separator;
    out += part;
  }
  return out;
}

// Tax id -> its label, from the tax rates the document's lines use; a later entry for the same
// id wins.
std::map<std::string, std::string, std::less<>> tax_label_map(const json& document) {
  std::map<std::string, std::string, std::less<>> labels;
  for (const json& tax : list_member(document, "taxes_json")) {
    const auto id = text_member(tax, "id");
    const auto name = text_member(tax, "name");
    if (!id || !name) continue;
    labels.insert_or_assign(std::string(*id), tax_label(*name, text_member(tax, "rate").value_or("0")));
  }
  return labels;
}

struct Lines {
  std::vector<LineRow> rows;
  std::set<std::string> tax_sets;  // each line's tax ids joined in stored order
  bool any_discount = false;
  bool any_unit = false;
};

Lines line_rows(const json& document, const FormatContext& context) {
  const auto tax_labels = tax_label_map(document);
  Lines out;
  for (const json& line : list_member(document, "lines")) {
    std::vector<std::string> ids;
    for (const json& id : list_member(line, "tax_ids"))
      if (id.is_string()) ids.push_back(id.get<std::string>());
    out.tax_sets.insert(join(ids, ","));

    std::string discount;
    const auto discount_kind = text_member(line, "discount_kind");
    const auto discount_value = text_member(line, "discount_value");
    if (discount_kind && discount_value) {
      if (*discount_kind == "amount") discount = format_money_text(context, *discount_value);
      else if (*discount_kind == "percent") discount = plain_decimal(*discount_value) + "%";
      out.any_discount = out.any_discount || !discount.empty();
    }

    const std::string_view unit = present_text(line, "unit").value_or("");
    out.any_unit = out.any_unit || !unit.empty();

    std::vector<std::string> taxes;
    for (const std::string& id : ids)
      if (auto it = tax_labels.find(id); it != tax_labels.end()) taxes.push_back(it->second);

    const auto description = present_text(line, "description");
    out.rows.push_back(LineRow{
        .name = std::string(core::trim(text_member(line, "name").value_or(""))),
        .description = description ? std::optional<std::string>(*description) : std::nullopt,
        .qty = core::format_decimal(text_member(line, "quantity").value_or("1"), context.number_format, 4),
        .unit = std::string(unit),
        .price = format_money_text(context, text_member(line, "unit_price").value_or("0")),
        .discount = std::move(discount),
        .tax = join(taxes, ", "),
        .amount = context.money(int_member(line, "amount")),
    });
  }
  return out;
}

// "auto" shows the tax column only when the lines differ in their taxes (an untaxed line counts
// as a set of its own): one shared set says nothing per line that the totals do not already
// say. Two distinct sets always include a taxed one.
bool show_tax_column(std::string_view mode, const std::set<std::string>& tax_sets) {
  if (mode == "always") return true;
  if (mode == "never") return false;
  return tax_sets.size() >= 2;
}

std::string_view number_label_key(std::string_view kind) {
  if (kind == "quote") return "quote_number";
  if (kind == "credit_note") return "credit_note_number";
  return "invoice_number";
}

}  // namespace

std::vector<TotalsRow> tax_rows(const json& breakdown, bool tax_inclusive, const FormatContext& context) {
  std::vector<TotalsRow> rows;
  if (!breakdown.is_array()) return rows;
  for (const json& entry : breakdown) {
    const std::int64_t amount = int_member(entry, "amount");
    const auto rate = text_member(entry, "rate");
    if (amount == 0 && !(rate && plain_decimal(*rate) != "0")) continue;
    std::string label = tax_label(text_member(entry, "name").value_or(""), rate.value_or("0"));
    if (tax_inclusive) label = context.label("total_includes_tax") + " " + label;
    rows.push_back(TotalsRow{.label = std::move(label), .value = context.money(amount), .strong = false});
  }
  return rows;
}

std::optional<Stamp> status_stamp(std::string_view status, const core::LabelMap& labels) {
  struct Colour {
    std::string_view status;
    std::string_view color;
  };
  constexpr Colour colours[] = {
      {"overdue", "#dc2626"}, {"draft", "#9ca3af"}, {"paid", "#16a34a"}, {"void", "#6b7280"}};
  for (const Colour& c : colours)
    if (c.status == status) return Stamp{.text = core::label_text(labels, c.status), .color = std::string(c.color)};
  return std::nullopt;
}

[[nodiscard]] std::expected<TemplateData, core::CalcError> document_data(const json& document, const json& business,
                                                           const ThemeConfig& config) {
  const std::string kind(text_member(document, "kind").value_or("invoice"));
  const std::string lang(core::find_locale(text_member(document, "language").value_or("en")).lang);
  const FormatContext context =
      build_format_context(business, lang, text_member(document, "currency").value_or("USD"), config);
  const auto home_country = home_country_of(business);
  static const json no_customer;
  const json* customer_member = member(document, "customer");
  const json& customer = customer_member != nullptr && customer_member->is_object() ? *customer_member : no_customer;

  const bool invoice = kind == "invoice";
  const bool credit_note = kind == "credit_note";
  const std::int64_t total = int_member(document, "total");
  const std::int64_t paid = int_member(document, "paid_total");
  const std::int64_t credited = int_member(document, "credited_total");
  const bool settled_in_part = invoice && (paid >= 1 || credited >= 1);
  const bool amount_due_row = invoice && config.show_amount_due_meta;
  // Checked: stored totals are 64-bit, and a difference that wraps would print a wrong figure.
  std::int64_t balance = 0;
  if ((settled_in_part || amount_due_row) &&
      (__builtin_sub_overflow(total, credited, &balance) || __builtin_sub_overflow(balance, paid, &balance)))
    return std::unexpected(core::CalcError::overflow);

  Lines lines = line_rows(document, context);

  // Totals: the taxes come before the total when prices exclude them, after it ("Total
  // includes …") when prices include them.
  std::vector<TotalsRow> totals;
  auto add_total = [&](std::string label, std::string value, bool strong = false) {
    totals.push_back(TotalsRow{.label = std::move(label), .value = std::move(value), .strong = strong});
  };
  auto deduction = [&](std::int64_t amount) { return std::string(minus_sign) + context.money(amount); };
  add_total(context.label("subtotal"), context.money(int_member(document, "subtotal")));
  if (const std::int64_t discount = int_member(document, "discount_total"); discount != 0) {
    std::string label = context.label("discount");
    const auto value = text_member(document, "discount_value");
    if (text_member(document, "discount_kind") == "percent" && value) label += " (" + plain_decimal(*value) + "%)";
    add_total(std::move(label), deduction(discount));
  }
  const bool inclusive = text_member(document, "price_mode") == "inclusive";
  std::vector<TotalsRow> taxes = tax_rows(list_member(document, "breakdown_json"), inclusive, context);
  if (!inclusive) totals.insert(totals.end(), taxes.begin(), taxes.end());
  add_total(context.label("total"), context.money(total), !settled_in_part);
  if (inclusive) totals.insert(totals.end(), taxes.begin(), taxes.end());
  if (invoice) {
    if (paid >= 1) add_total(context.label("amount_paid"), deduction(paid));
    if (credited >= 1) add_total(context.label("credited"), deduction(credited));
    if (settled_in_part) add_total(context.label("balance_due"), context.money(balance), true);
  }

  const std::string number(present_text(document, "number").value_or(""));
  std::vector<MetaRow> meta;
  auto add_meta = [&](std::string_view label, std::string value) {
    meta.push_back(MetaRow{.label = context.label(label), .value = std::move(value)});
  };
  add_meta(number_label_key(kind), number);
  add_meta("issue_date", context.date(text_member(document, "issue_date").value_or("")));
  if (const auto due = present_text(document, "due_date"); invoice && due) add_meta("due_date", context.date(*due));
  if (const auto valid = present_text(document, "valid_until"); kind == "quote" && valid)
    add_meta("valid_until", context.date(*valid));
  const json* credit_for = member(document, "credit_for");
  const auto credited_invoice =
      credit_note && credit_for != nullptr ? text_member(*credit_for, "number") : std::nullopt;
  if (credited_invoice) add_meta("for_invoice", std::string(*credited_invoice));
  // A credit note made from an invoice carries that invoice's number as its reference; the
  // "for invoice" row already says it.
  if (const auto reference = present_text(document, "reference"); reference && reference != credited_invoice)
    add_meta("reference", std::string(*reference));
  if (amount_due_row) add_meta("amount_due", context.money(balance));

  std::optional<std::string> tax_note;
  if (int_member(document, "reverse_charge") == 1) tax_note = context.label("reverse_charge");
  else if (int_member(document, "tax_exempt") == 1) tax_note = context.label("tax_exempt");

  auto note_of = [&](const json& record, std::string_view key, std::string_view label) -> std::optional<Note> {
    const auto text = present_text(record, key);
    if (!text) return std::nullopt;
    return Note{.label = context.label(label), .text = std::string(*text)};
  };
  std::optional<std::string> footer;
  if (const auto text = present_text(document, "footer")) footer = std::string(*text);
  else if (const auto fallback = present_text(business, "default_footer")) footer = std::string(*fallback);

  // Quotes and credit notes are never paid or overdue; only their draft and void states stamp.
  const std::string_view status = text_member(document, "display_status").value_or("");
  const bool stamped = invoice || status == "draft" || status == "void";

  return TemplateData{
      .kind = kind,
      .lang = lang,
      .title = context.label(kind),
      .number = number,
      .stamp = stamped ? status_stamp(status, context.resolved_labels) : std::nullopt,
      .business = business_block(business),
      .customer = customer_block(customer, context.resolved_labels, home_country),
      .shipping = shipping_block(customer, context.resolved_labels, home_country),
      .meta = std::move(meta),
      .columns = ColumnHeads{.item = context.label("description"),
                             .qty = context.label("quantity"),
                             .unit = context.label("unit"),
                             .unit_price = context.label("unit_price"),
                             .discount = context.label("discount"),
                             .tax = context.label("tax"),
                             .amount = context.label("amount")},
      .show = ShowFlags{.discount_col = lines.any_discount,
                        .tax_col = show_tax_column(config.tax_column, lines.tax_sets),
                        .unit = config.show_unit && lines.any_unit},
      .lines = std::move(lines.rows),
      .totals = std::move(totals),
      .tax_note = std::move(tax_note),
      .notes = note_of(document, "notes", "notes"),
      .terms = note_of(document, "terms", "terms"),
      .payment = credit_note ? std::nullopt : note_of(business, "payment_details", "payment_details"),
      .footer = std::move(footer),
      .labels = page_labels(context),
      .statement = std::nullopt,
  };
}

}  // namespace tally::pdf
