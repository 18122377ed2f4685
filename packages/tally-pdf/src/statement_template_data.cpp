// Template data of customer statements.
#include "tally/pdf/statement_template_data.hpp"

#include "json_fields.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/format_context.hpp"
#include "tally/pdf/party_blocks.hpp"
#include "template_rows.hpp"

namespace tally::pdf {
namespace {

using namespace detail;
using nlohmann::json;

std::string language_asked(const StatementDocument& statement) {
  if (statement.language) return *statement.language;
  return std::string(text_member(statement.customer, "language").value_or("en"));
}

TemplateData statement_row(const core::StatementLine& line, const FormatContext& context) {
  std::string type;
  std::string detail;
  if (line.kind == "credit_note") {
    type = context.label("credit_note");
  } else if (line.kind == "invoice") {
    // The statement lists an invoice's due date as its description.
    type = context.label("invoice");
    if (!line.description.empty()) detail = context.label("due_date") + " " + context.date(line.description);
  } else {
    // A payment's description is "<invoice number>|<method>"; only the invoice is printed.
    type = context.label("payment");
    detail = context.label("for_invoice") + " " + line.description.substr(0, line.description.find('|'));
  }
  TemplateData row = TemplateData::object();
  row["date"] = context.date(line.date.to_string());
  row["type"] = std::move(type);
  row["reference"] = line.reference;
  row["detail"] = std::move(detail);
  row["debit"] = line.debit != 0 ? context.money(line.debit) : "";
  row["credit"] = line.credit != 0 ? context.money(line.credit) : "";
  row["balance"] = context.money(line.balance);
  return row;
}

}  // namespace

TemplateData statement_template_data(const StatementDocument& document, const json& business,
                                     const ThemeConfig& config, core::CivilDate today) {
  const core::CustomerStatement& statement = document.statement;
  const std::string lang(core::find_locale(language_asked(document)).lang);
  const FormatContext context = build_format_context(business, lang, document.currency, config);

  TemplateData rows = TemplateData::array();
  for (const core::StatementLine& line : statement.lines) rows.push_back(statement_row(line, context));

  const std::string from = context.date(statement.from.to_string());
  const std::string period = from + " \u2013 " + context.date(statement.to.to_string());

  TemplateData meta = TemplateData::array();
  meta.push_back(label_value(context.label("statement_period"), period));
  meta.push_back(label_value(context.label("date"), context.date(today.to_string())));
  meta.push_back(label_value(context.label("amount_due"), context.money(statement.closing_balance)));

  TemplateData columns = TemplateData::object();
  for (std::string_view key : {"date", "type", "reference", "debit", "credit", "balance"})
    columns[std::string(key)] = context.label(key);

  TemplateData summary = TemplateData::array();
  summary.push_back(totals_row(context.label("opening_balance"), context.money(statement.opening_balance), false));
  summary.push_back(totals_row(context.label("total_invoiced"), context.money(statement.total_debits), false));
  summary.push_back(totals_row(context.label("total_received"),
                               std::string(minus_sign) + context.money(statement.total_credits), false));
  summary.push_back(totals_row(context.label("closing_balance"), context.money(statement.closing_balance), true));

  TemplateData table = TemplateData::object();
  table["columns"] = std::move(columns);
  table["from_label"] = from;
  table["opening_label"] = context.label("opening_balance");
  table["opening"] = context.money(statement.opening_balance);
  table["rows"] = std::move(rows);
  table["summary"] = std::move(summary);

  // Payment details only ask for money while something is owed.
  TemplateData payment = nullptr;
  if (const auto details = present_text(business, "payment_details"); details && statement.closing_balance > 0)
    payment = note(context.label("payment_details"), *details);
  TemplateData footer = nullptr;
  if (const auto text = present_text(business, "default_footer")) footer = *text;

  TemplateData show = TemplateData::object();
  show["discount_col"] = false;
  show["tax_col"] = false;
  show["unit"] = false;

  TemplateData data = TemplateData::object();
  data["kind"] = "statement";
  data["lang"] = lang;
  data["title"] = context.label("statement");
  data["number"] = period;
  data["stamp"] = nullptr;
  data["business"] = business_block(business);
  data["customer"] = customer_block(document.customer, context.resolved_labels, home_country_of(business));
  data["shipping"] = nullptr;
  data["meta"] = std::move(meta);
  data["columns"] = TemplateData::object();
  data["show"] = std::move(show);
  data["lines"] = TemplateData::array();
  data["totals"] = TemplateData::array();
  data["tax_note"] = nullptr;
  data["notes"] = nullptr;
  data["terms"] = nullptr;
  data["payment"] = std::move(payment);
  data["footer"] = std::move(footer);
  data["labels"] = page_labels(context);
  data["statement"] = std::move(table);
  return data;
}

TemplateData statement_template_data(const StatementDocument& statement, const json& business,
                                     const ThemeConfig& config) {
  return statement_template_data(statement, business, config, core::today_local());
}

}  // namespace tally::pdf
