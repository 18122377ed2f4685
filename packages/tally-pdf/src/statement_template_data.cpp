// Template data of customer statements.
#include "tally/pdf/statement_template_data.hpp"

#include "tally/books/party_view.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/format_context.hpp"
#include "tally/pdf/party_blocks.hpp"
#include "template_rows.hpp"

namespace tally::pdf {
namespace {

using namespace detail;
using nlohmann::json;

// A language set on the statement wins even when it is an empty string, so only an unset one falls
// back to the customer's, and then to English.
std::string language_asked(const StatementDocument& statement, const books::CustomerView& customer) {
  if (statement.language) return *statement.language;
  return customer.language.value_or("en");
}

// Turns one calculated line into printed text. The kind decides the type label and how the line's
// description is read; the amounts are handled the same way for every kind.
StatementRow statement_row(const core::StatementLine& line, const FormatContext& context) {
  std::string type;
  std::string detail;
  switch (line.kind) {
    // A credit note's description is not printed, so its detail stays empty.
    case core::StatementKind::credit_note:
      type = context.label("credit_note");
      break;
    case core::StatementKind::invoice:
      // The statement lists an invoice's due date as its description.
      type = context.label("invoice");
      // Without a due date the label is left out too, so no bare "Due Date" appears.
      if (!line.description.empty()) detail = context.label("due_date") + " " + context.date(line.description);
      break;
    case core::StatementKind::payment:
      // A payment's description is "<invoice number>|<method>"; only the invoice is printed.
      type = context.label("payment");
      // "INV-0041|bank_transfer" is cut to "INV-0041". With no "|" in the text, find returns npos
      // and substr keeps the whole description.
      detail = context.label("for_invoice") + " " + line.description.substr(0, line.description.find('|'));
      break;
  }
  // A zero debit or credit becomes a blank cell, so a row shows only the side that moved. The
  // balance is always printed, zero included.
  return StatementRow{
      .date = context.date(line.date.to_string()),
      .type = std::move(type),
      .reference = line.reference,
      .detail = std::move(detail),
      .debit = line.debit != 0 ? context.money(line.debit) : "",
      .credit = line.credit != 0 ? context.money(line.credit) : "",
      .balance = context.money(line.balance),
  };
}

}  // namespace

// The current date comes in as an argument, so the same input gives the same record. The balances
// and totals are taken from the calculated statement; this function only formats them and picks
// labels.
TemplateData statement_template_data(const StatementDocument& document, const json& business_row,
                                     const ThemeConfig& config, core::CivilDate today) {
  const core::CustomerStatement& statement = document.statement;
  const books::BusinessView business = books::business_view(business_row);
  const books::CustomerView customer = books::customer_view(document.customer);
  // Reduces the request to the bare language of the locale found: "de-AT" becomes "de", and a
  // language without a locale, such as "it", ends up as "en".
  const std::string lang(core::find_locale(language_asked(document, customer)).lang);
  // The context joins three sources: labels in the chosen language, number and date formats of the
  // business, and the currency of the statement.
  const FormatContext context = build_format_context(business, lang, document.currency, config);

  std::vector<StatementRow> rows;
  for (const core::StatementLine& line : statement.lines) rows.push_back(statement_row(line, context));

  const std::string from = context.date(statement.from.to_string());
  const std::string period = from + " \u2013 " + context.date(statement.to.to_string());
  const std::string closing = context.money(statement.closing_balance);

  // Payment details only ask for money while something is owed.
  std::optional<Note> payment;
  // The balance must be strictly above zero: a settled account (0) or one in credit (below 0) gets
  // no payment note. Blank details give none either, and surrounding white space is trimmed.
  if (auto details = present(business.payment_details); details && statement.closing_balance > 0)
    payment = Note{.label = context.label("payment_details"), .text = std::move(*details)};
  std::optional<std::string> footer = present(business.default_footer);

  // The document parts (columns, lines, totals, notes) stay empty, since the figures go into the
  // statement part. The closing text is used twice, as amount due and as closing balance, so the
  // two cannot differ. Credits are summed as positive amounts, hence the minus sign put before the
  // received total: 500.00 + 1,830.00 − 2,025.00 gives a closing balance of 305.00.
  return TemplateData{
      .kind = "statement",
      .lang = lang,
      .title = context.label("statement"),
      .number = period,
      .stamp = std::nullopt,
      .business = business_block(business),
      .customer = customer_block(customer, context.resolved_labels, home_country_of(business)),
      .shipping = std::nullopt,
      .meta = {MetaRow{.label = context.label("statement_period"), .value = period},
               MetaRow{.label = context.label("date"), .value = context.date(today.to_string())},
               MetaRow{.label = context.label("amount_due"), .value = closing}},
      .columns = std::nullopt,
      .show = ShowFlags{},
      .lines = {},
      .totals = {},
      .tax_note = std::nullopt,
      .notes = std::nullopt,
      .terms = std::nullopt,
      .payment = std::move(payment),
      .footer = std::move(footer),
      .labels = page_labels(context),
      .statement = StatementPart{
          .columns = StatementColumns{.date = context.label("date"),
                                      .type = context.label("type"),
                                      .reference = context.label("reference"),
                                      .debit = context.label("debit"),
                                      .credit = context.label("credit"),
                                      .balance = context.label("balance")},
          .from_label = from,
          .opening_label = context.label("opening_balance"),
          .opening = context.money(statement.opening_balance),
          .rows = std::move(rows),
          .summary = {TotalsRow{.label = context.label("opening_balance"),
                                .value = context.money(statement.opening_balance),
                                .strong = false},
                      TotalsRow{.label = context.label("total_invoiced"),
                                .value = context.money(statement.total_debits),
                                .strong = false},
                      TotalsRow{.label = context.label("total_received"),
                                // Nothing received is a plain zero: "−0.00" reads as an amount owed back.
                                .value = statement.total_credits != 0
                                             ? std::string(minus_sign) + context.money(statement.total_credits)
                                             : context.money(0),
                                .strong = false},
                      TotalsRow{.label = context.label("closing_balance"), .value = closing, .strong = true}},
      },
  };
}

// Convenience form for callers that want the local date of today. Code that needs a repeatable
// result passes the date to the other overload.
TemplateData statement_template_data(const StatementDocument& statement, const json& business,
                                     const ThemeConfig& config) {
  return statement_template_data(statement, business, config, core::today_local());
}

}  // namespace tally::pdf
