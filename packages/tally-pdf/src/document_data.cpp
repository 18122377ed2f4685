// Template data of invoices, quotes and credit notes.
#include "tally/pdf/document_data.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "template_rows.hpp"
#include "tally/books/document_view.hpp"
#include "tally/books/party_view.hpp"
#include "tally/core/locale.hpp"
#include "tally/pdf/party_blocks.hpp"

namespace tally::pdf {
namespace {

using namespace detail;
using nlohmann::json;

// The separator goes before each part except the first, so an empty list gives "" and a single
// part gives itself. {"1", "2"} with "," gives "1,2". Empty parts are kept and still get a
// separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    // Compares addresses, not texts: a later part equal to the first, as in {"1", "1"}, must still
    // get its separator. front() is not reached for an empty list, because the loop body does not
    // run.
    if (&part != &parts.front()) out += separator;
    out += part;
  }
  return out;
}

// Tax id -> its label, from the tax rates the document's lines use; a later entry for the same
// id wins.
std::map<std::string, std::string, std::less<>> tax_label_map(const books::DocumentView& document) {
  std::map<std::string, std::string, std::less<>> labels;
  for (const books::DocumentTaxView& tax : document.taxes)
    labels.insert_or_assign(tax.id, tax_label(tax.name, tax.rate));
  return labels;
}

// What one pass over the document's lines yields: the printable rows, plus the facts document_data
// needs afterwards to decide which optional columns to show.
struct Lines {
  std::vector<LineRow> rows;
  std::set<std::string> tax_sets;  // each line's tax ids joined in stored order
  // Becomes the discount column's flag as it stands; the unit flag below also needs
  // config.show_unit.
  bool any_discount = false;
  bool any_unit = false;
};

Lines line_rows(const books::DocumentView& document, const FormatContext& context) {
  const auto tax_labels = tax_label_map(document);
  Lines out;
  for (const books::DocumentLineView& line : document.lines) {
    // Uses the raw ids, before any label lookup, so an id without a label still tells two lines
    // apart. An untaxed line adds "", and the order counts: "1,2" and "2,1" are two entries.
    out.tax_sets.insert(join(line.tax_ids, ","));

    std::string discount;
    // A discount needs both its kind and its value; with one of them missing the cell stays empty
    // and the line does not turn the discount column on. A percent value is written without
    // trailing zeros, so "12.50" prints as "12.5%".
    if (line.discount_kind && line.discount_value) {
      if (*line.discount_kind == core::DiscountKind::amount)
        discount = format_money_text(context, *line.discount_value);
      else
        discount = plain_decimal(*line.discount_value) + "%";
      out.any_discount = out.any_discount || !discount.empty();
    }

    const std::string unit = present(line.unit).value_or("");
    out.any_unit = out.any_unit || !unit.empty();

    std::vector<std::string> taxes;
    // An id with no entry in the document's taxes is left out of the cell text, though it was
    // counted in tax_sets above. The tax column can therefore show with empty cells.
    for (const std::string& id : line.tax_ids)
      if (auto it = tax_labels.find(id); it != tax_labels.end()) taxes.push_back(it->second);

    // The amount is the stored one in minor units, not quantity times price worked out again. The
    // unit price is formatted from its decimal text and can keep more places than the currency
    // has: "2.345" prints as £2.345 beside an amount of £21.11.
    out.rows.push_back(LineRow{
        .name = std::string(core::trim(line.name.value_or(""))),
        .description = present(line.description),
        .qty = core::format_decimal(line.quantity, context.number_format, 4),
        .unit = unit,
        .price = format_money_text(context, line.unit_price),
        .discount = std::move(discount),
        .tax = join(taxes, ", "),
        .amount = context.money(line.amount),
    });
  }
  return out;
}

// "auto" shows the tax column only when the lines differ in their taxes (an untaxed line counts
// as a set of its own): one shared set says nothing per line that the totals do not already
// say. Two distinct sets always include a taxed one.
bool show_tax_column(std::string_view mode, const std::set<std::string>& tax_sets) {
  // Any mode other than "always" and "never" falls through to the "auto" rule, so an unknown word
  // in the theme does not fail.
  if (mode == "always") return true;
  if (mode == "never") return false;
  return tax_sets.size() >= 2;
}

// An empty kind equals neither enumerator, so a document of an unknown kind such as "receipt" gets
// the invoice number label.
std::string_view number_label_key(std::optional<books::DocumentKind> kind) {
  if (kind == books::DocumentKind::quote) return "quote_number";
  if (kind == books::DocumentKind::credit_note) return "credit_note_number";
  return "invoice_number";
}

}  // namespace

std::vector<TotalsRow> tax_rows(const std::vector<books::TaxAmountView>& breakdown, bool tax_inclusive,
                                const FormatContext& context) {
  std::vector<TotalsRow> rows;
  for (const books::TaxAmountView& entry : breakdown) {
    // Drops a row that says nothing: amount 0 with a rate that is missing or zero. Amount 0 at
    // rate "20" stays, so a zero-value taxed document still names its tax. plain_decimal brings
    // "0.00" to "0" first, which lets a text comparison do.
    if (entry.amount == 0 && !(entry.rate && plain_decimal(*entry.rate) != "0")) continue;
    std::string label = tax_label(entry.name, entry.rate.value_or("0"));
    // With inclusive prices the tax is already inside the total, so the label reads "Total
    // includes VAT (20%)" and can't be taken for a further charge.
    if (tax_inclusive) label = context.label("total_includes_tax") + " " + label;
    rows.push_back(TotalsRow{.label = std::move(label), .value = context.money(entry.amount), .strong = false});
  }
  return rows;
}

// Looks the status up in a small table and returns no stamp for a status that is not in it, such
// as partial or sent, or for an empty one. The text comes from the label map under the status's
// own word, so it follows the document's language and the theme's overrides.
std::optional<Stamp> status_stamp(std::optional<books::DisplayStatus> status, const core::LabelMap& labels) {
  struct Colour {
    books::DisplayStatus status;
    std::string_view color;
  };
  constexpr Colour colours[] = {{books::DisplayStatus::overdue, "#dc2626"},
                                {books::DisplayStatus::draft, "#9ca3af"},
                                {books::DisplayStatus::paid, "#16a34a"},
                                {books::DisplayStatus::void_, "#6b7280"}};
  for (const Colour& c : colours)
    if (c.status == status)
      return Stamp{.text = core::label_text(labels, records::enum_text(c.status)), .color = std::string(c.color)};
  return std::nullopt;
}

// Reads the JSON into a typed view and hands it to the overload below, which does all the
// building. The temporary view lives until that call returns.
[[nodiscard]] std::expected<TemplateData, core::CalcError> document_data(const json& document, const json& business,
                                                           const ThemeConfig& config) {
  return document_data(books::document_view(document), business, config);
}

// Works in stages: format context, balance, line rows, totals, meta rows, free texts, then one
// record that takes them over. The balance comes first because it is the step that can return an
// error here, before any row is built.
[[nodiscard]] std::expected<TemplateData, core::CalcError> document_data(const books::DocumentView& document,
                                                                         const json& business_row,
                                                                         const ThemeConfig& config) {
  const books::BusinessView business = books::business_view(business_row);
  // A document without a kind prints as an invoice; an unknown kind names its own template and
  // title.
  const std::string kind = document.kind_text.value_or("invoice");
  // Stays empty when the document has a kind text that is not known. Such a document is neither
  // invoice nor credit note below: it gets no due date, payment or balance rows, while its text
  // still serves as kind and title.
  const std::optional<books::DocumentKind> kind_word =
      document.kind_text ? document.kind : std::optional(books::DocumentKind::invoice);
  // Reduces the stored language to one that has labels: "de-AT" gives "de", and "it" falls back to
  // "en".
  const std::string lang(core::find_locale(document.language.value_or("en")).lang);
  const FormatContext context = build_format_context(business, lang, document.currency.value_or("USD"), config);
  const auto home_country = home_country_of(business);
  const books::CustomerView customer = books::customer_view(document.customer);

  const bool invoice = kind_word == books::DocumentKind::invoice;
  const bool credit_note = kind_word == books::DocumentKind::credit_note;
  const std::int64_t total = document.total;
  const std::int64_t paid = document.paid_total;
  const std::int64_t credited = document.credited_total;
  // True from the first minor unit paid or credited, and also when the invoice is fully settled.
  // It moves the emphasis from Total to Balance Due, so the same flag must drive both rows.
  const bool settled_in_part = invoice && (paid >= 1 || credited >= 1);
  const bool amount_due_row = invoice && config.show_amount_due_meta;
  // Checked: stored totals are 64-bit, and a difference that wraps would print a wrong figure.
  std::int64_t balance = 0;
  // The balance is worked out just when a row will print it, so a quote with extreme totals still
  // builds. Both steps must fit in 64 bits, as the second starts from the first's result: 31236 −
  // 0 credited − 1000 paid = 30236, printed as $302.36. An overpaid invoice gives a negative
  // balance, which is no error.
  if ((settled_in_part || amount_due_row) &&
      (__builtin_sub_overflow(total, credited, &balance) || __builtin_sub_overflow(balance, paid, &balance)))
    return std::unexpected(core::CalcError::overflow);

  Lines lines = line_rows(document, context);

  // Totals: the taxes come before the total when prices exclude them, after it ("Total
  // includes …") when prices include them.
  std::vector<TotalsRow> totals;
  // Rows print in the order they are added, so the calls below fix the layout. This helper takes
  // finished label text, whereas add_meta further down takes a label key.
  auto add_total = [&](std::string label, std::string value, bool strong = false) {
    totals.push_back(TotalsRow{.label = std::move(label), .value = std::move(value), .strong = strong});
  };
  // Expects a positive amount and puts minus_sign before the formatted money. A negative balance
  // does not pass through here and gets the sign that context.money gives it.
  auto deduction = [&](std::int64_t amount) { return std::string(minus_sign) + context.money(amount); };
  add_total(context.label("subtotal"), context.money(document.subtotal));
  if (const std::int64_t discount = document.discount_total; discount != 0) {
    std::string label = context.label("discount");
    // A percent discount names its rate, so "10.0" reads "Discount (10%)"; an amount discount
    // keeps the plain label, since the row's value already says it.
    if (document.discount_kind == core::DiscountKind::percent && document.discount_value)
      label += " (" + plain_decimal(*document.discount_value) + "%)";
    add_total(std::move(label), deduction(discount));
  }
  const bool inclusive = document.price_mode == books::PriceMode::inclusive;
  std::vector<TotalsRow> taxes = tax_rows(document.breakdown, inclusive, context);
  if (!inclusive) totals.insert(totals.end(), taxes.begin(), taxes.end());
  // Total is the strong row unless a Balance Due row follows, which leaves exactly one strong row
  // in the list.
  add_total(context.label("total"), context.money(total), !settled_in_part);
  if (inclusive) totals.insert(totals.end(), taxes.begin(), taxes.end());
  if (invoice) {
    if (paid >= 1) add_total(context.label("amount_paid"), deduction(paid));
    if (credited >= 1) add_total(context.label("credited"), deduction(credited));
    if (settled_in_part) add_total(context.label("balance_due"), context.money(balance), true);
  }

  const std::string number = present(document.number).value_or("");
  std::vector<MetaRow> meta;
  auto add_meta = [&](std::string_view label, std::string value) {
    meta.push_back(MetaRow{.label = context.label(label), .value = std::move(value)});
  };
  add_meta(number_label_key(kind_word), number);
  // This row is added even without a date, with an empty value. Text that does not parse as a
  // date, such as "31/12/2024", prints as stored.
  add_meta("issue_date", context.date(document.issue_date.value_or("")));
  if (const auto due = present(document.due_date); invoice && due) add_meta("due_date", context.date(*due));
  if (const auto valid = present(document.valid_until); kind_word == books::DocumentKind::quote && valid)
    add_meta("valid_until", context.date(*valid));
  // Left empty for other kinds. The reference test below relies on that: a present reference
  // differs from an empty optional, so an invoice or quote shows its reference.
  const std::optional<std::string> credited_invoice = credit_note ? document.credit_for_number : std::nullopt;
  if (credited_invoice) add_meta("for_invoice", *credited_invoice);
  // A credit note made from an invoice carries that invoice's number as its reference; the
  // "for invoice" row already says it.
  if (const auto reference = present(document.reference); reference && reference != credited_invoice)
    add_meta("reference", *reference);
  // Shown even when nothing has been paid, and as zero once the invoice is settled; the balance
  // above is computed for this case too.
  if (amount_due_row) add_meta("amount_due", context.money(balance));

  std::optional<std::string> tax_note;
  // One note at most: when both flags are set, the reverse charge wins.
  if (document.reverse_charge) tax_note = context.label("reverse_charge");
  else if (document.tax_exempt) tax_note = context.label("tax_exempt");

  // Blank text counts as absent, so the template gets no heading over an empty block.
  auto note = [&](const std::optional<std::string>& stored, std::string_view label) -> std::optional<Note> {
    const auto text = present(stored);
    if (!text) return std::nullopt;
    return Note{.label = context.label(label), .text = *text};
  };
  std::optional<std::string> footer = present(document.footer);
  // A document footer of spaces alone also falls back to the business's default.
  if (!footer) footer = present(business.default_footer);

  // Quotes and credit notes are never paid or overdue; only their draft and void states stamp.
  const bool stamped = invoice || document.display_status == books::DisplayStatus::draft ||
                       document.display_status == books::DisplayStatus::void_;

  // Moving lines.rows leaves the flags and tax_sets in lines intact for the show member. A credit
  // note gets no payment details, and statement stays empty for the document kinds built here.
  return TemplateData{
      .kind = kind,
      .lang = lang,
      .title = context.label(kind),
      .number = number,
      .stamp = stamped ? status_stamp(document.display_status, context.resolved_labels) : std::nullopt,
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
      .notes = note(document.notes, "notes"),
      .terms = note(document.terms, "terms"),
      .payment = credit_note ? std::nullopt : note(business.payment_details, "payment_details"),
      .footer = std::move(footer),
      .labels = page_labels(context),
      .statement = std::nullopt,
  };
}

}  // namespace tally::pdf
