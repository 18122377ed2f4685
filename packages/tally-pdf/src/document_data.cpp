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
  TemplateData rows = TemplateData::array();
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

    TemplateData row = TemplateData::object();
    row["name"] = core::trim(text_member(line, "name").value_or(""));
    const auto description = present_text(line, "description");
    row["description"] = description ? TemplateData(*description) : TemplateData(nullptr);
    row["qty"] = core::format_decimal(text_member(line, "quantity").value_or("1"), context.number_format, 4);
    row["unit"] = unit;
    row["price"] = format_money_text(context, text_member(line, "unit_price").value_or("0"));
    row["discount"] = discount;
    row["tax"] = join(taxes, ", ");
    row["amount"] = context.money(int_member(line, "amount"));
    out.rows.push_back(std::move(row));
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

TemplateData tax_rows(const json& breakdown, bool tax_inclusive, const FormatContext& context) {
  TemplateData rows = TemplateData::array();
  if (!breakdown.is_array()) return rows;
  for (const json& entry : breakdown) {
    const std::int64_t amount = int_member(entry, "amount");
    const auto rate = text_member(entry, "rate");
    if (amount == 0 && !(rate && plain_decimal(*rate) != "0")) continue;
    std::string label = tax_label(text_member(entry, "name").value_or(""), rate.value_or("0"));
    if (tax_inclusive) label = context.label("total_includes_tax") + " " + label;
    rows.push_back(totals_row(std::move(label), context.money(amount), false));
  }
  return rows;
}

TemplateData status_stamp(std::string_view status, const core::LabelMap& labels) {
  struct Stamp {
    std::string_view status;
    std::string_view color;
  };
  constexpr Stamp stamps[] = {
      {"overdue", "#dc2626"}, {"draft", "#9ca3af"}, {"paid", "#16a34a"}, {"void", "#6b7280"}};
  for (const Stamp& stamp : stamps) {
    if (stamp.status != status) continue;
    TemplateData object = TemplateData::object();
    object["text"] = core::label_text(labels, stamp.status);
    object["color"] = stamp.color;
    return object;
  }
  return nullptr;
}

std::expected<TemplateData, core::CalcError> document_data(const json& document, const json& business,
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

  TemplateData show = TemplateData::object();
  show["discount_col"] = lines.any_discount;
  show["tax_col"] = show_tax_column(config.tax_column, lines.tax_sets);
  show["unit"] = config.show_unit && lines.any_unit;

  TemplateData columns = TemplateData::object();
  columns["item"] = context.label("description");
  columns["qty"] = context.label("quantity");
  columns["unit"] = context.label("unit");
  columns["unit_price"] = context.label("unit_price");
  columns["discount"] = context.label("discount");
  columns["tax"] = context.label("tax");
  columns["amount"] = context.label("amount");

  // Totals: the taxes come before the total when prices exclude them, after it ("Total
  // includes …") when prices include them.
  TemplateData totals = TemplateData::array();
  totals.push_back(totals_row(context.label("subtotal"), context.money(int_member(document, "subtotal")), false));
  if (const std::int64_t discount = int_member(document, "discount_total"); discount != 0) {
    std::string label = context.label("discount");
    const auto value = text_member(document, "discount_value");
    if (text_member(document, "discount_kind") == "percent" && value) label += " (" + plain_decimal(*value) + "%)";
    totals.push_back(totals_row(std::move(label), std::string(minus_sign) + context.money(discount), false));
  }
  const bool inclusive = text_member(document, "price_mode") == "inclusive";
  const json& breakdown = list_member(document, "breakdown_json");
  if (!inclusive)
    for (auto& row : tax_rows(breakdown, false, context)) totals.push_back(std::move(row));
  totals.push_back(totals_row(context.label("total"), context.money(total), !settled_in_part));
  if (inclusive)
    for (auto& row : tax_rows(breakdown, true, context)) totals.push_back(std::move(row));
  if (invoice) {
    if (paid >= 1)
      totals.push_back(totals_row(context.label("amount_paid"), std::string(minus_sign) + context.money(paid), false));
    if (credited >= 1)
      totals.push_back(totals_row(context.label("credited"), std::string(minus_sign) + context.money(credited), false));
    if (settled_in_part) totals.push_back(totals_row(context.label("balance_due"), context.money(balance), true));
  }

  const std::string number(present_text(document, "number").value_or(""));
  TemplateData meta = TemplateData::array();
  meta.push_back(label_value(context.label(number_label_key(kind)), number));
  meta.push_back(label_value(context.label("issue_date"), context.date(text_member(document, "issue_date").value_or(""))));
  if (const auto due = present_text(document, "due_date"); invoice && due)
    meta.push_back(label_value(context.label("due_date"), context.date(*due)));
  if (const auto valid = present_text(document, "valid_until"); kind == "quote" && valid)
    meta.push_back(label_value(context.label("valid_until"), context.date(*valid)));
  const json* credit_for = member(document, "credit_for");
  const auto credited_invoice =
      credit_note && credit_for != nullptr ? text_member(*credit_for, "number") : std::nullopt;
  if (credited_invoice) meta.push_back(label_value(context.label("for_invoice"), std::string(*credited_invoice)));
  // A credit note made from an invoice carries that invoice's number as its reference; the
  // "for invoice" row already says it.
  if (const auto reference = present_text(document, "reference"); reference && reference != credited_invoice)
    meta.push_back(label_value(context.label("reference"), std::string(*reference)));
  if (amount_due_row) meta.push_back(label_value(context.label("amount_due"), context.money(balance)));

  TemplateData tax_note = nullptr;
  if (int_member(document, "reverse_charge") == 1) tax_note = context.label("reverse_charge");
  else if (int_member(document, "tax_exempt") == 1) tax_note = context.label("tax_exempt");

  auto note_of = [&](const json& record, std::string_view key, std::string_view label) -> TemplateData {
    const auto text = present_text(record, key);
    return text ? note(context.label(label), *text) : TemplateData(nullptr);
  };
  TemplateData footer = nullptr;
  if (const auto text = present_text(document, "footer")) footer = *text;
  else if (const auto fallback = present_text(business, "default_footer")) footer = *fallback;

  // Quotes and credit notes are never paid or overdue; only their draft and void states stamp.
  const std::string_view status = text_member(document, "display_status").value_or("");
  const bool stamped = invoice || status == "draft" || status == "void";

  TemplateData data = TemplateData::object();
  data["kind"] = kind;
  data["lang"] = lang;
  data["title"] = context.label(kind);
  data["number"] = number;
  data["stamp"] = stamped ? status_stamp(status, context.resolved_labels) : TemplateData(nullptr);
  data["business"] = business_block(business);
  data["customer"] = customer_block(customer, context.resolved_labels, home_country);
  data["shipping"] = shipping_block(customer, context.resolved_labels, home_country);
  data["meta"] = std::move(meta);
  data["columns"] = std::move(columns);
  data["show"] = std::move(show);
  data["lines"] = std::move(lines.rows);
  data["totals"] = std::move(totals);
  data["tax_note"] = std::move(tax_note);
  data["notes"] = note_of(document, "notes", "notes");
  data["terms"] = note_of(document, "terms", "terms");
  data["payment"] = credit_note ? TemplateData(nullptr) : note_of(business, "payment_details", "payment_details");
  data["footer"] = std::move(footer);
  data["labels"] = page_labels(context);
  return data;
}

}  // namespace tally::pdf
