// Composing document and statement messages.
#include "tally/mail/compose.hpp"

#include "tally/core/date.hpp"
#include "tally/core/locale.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/document_view.hpp"

namespace tally::mail {
namespace {

using nlohmann::json;

// A missing member, one that is not a string and an empty string all come back as "". Use
// opt_text_member where a default must apply to the first two only.
std::string text_member(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps "missing" apart from "empty": value_or at the callers fills in only for an absent or
// non-string member, while a stored "" is passed on as it is.
std::optional<std::string> opt_text_member(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

// The formats of messages to customers: numbers and money after the business's locale, dates
// after its date format, month names in `lang`.
struct Formats {
  core::NumberFormat number;
  std::string date_pattern;
  std::string lang;

  // The two settings are looked up separately. A business without "locale" gets the formats of
  // "en-US", and its own "date_format", when present, wins over the pattern of the locale. `lang`
  // comes from the caller because it belongs to the customer or document, not to the business.
  Formats(const json& business, std::string lang_) : lang(std::move(lang_)) {
    const core::Locale& locale = core::find_locale(opt_text_member(business, "locale").value_or("en-US"));
    number = core::number_format_of_locale(locale);
    date_pattern = opt_text_member(business, "date_format").value_or(std::string(locale.date_format));
  }

  // An absent date and one that does not parse both give "", so the placeholder vanishes from the
  // message and composing goes on.
  std::string date(const std::optional<std::string>& text) const {
    if (!text) return {};
    const auto d = core::CivilDate::parse(*text);
    return d ? core::format_date(*d, date_pattern, lang) : std::string();
  }
};

}  // namespace

// The "attachment" member is left out altogether when there is none, rather than written as null.
json ComposedEmail::to_json() const {
  json out{{"to", to}, {"cc", cc}, {"subject", subject}, {"body", body}};
  if (attachment) out["attachment"] = *attachment;
  return out;
}

// For callers that hold the document as JSON. compose_document_message calls the other overload,
// since it already has the view for finding the kind.
TemplateVariables document_email_variables(const json& document, const json& business) {
  return document_email_variables(books::document_view(document), business);
}

// Both `total` and `balance` are offered, the latter as {amount_due}, so a template chooses which
// figure it quotes. Each name here is part of what stored templates may contain; after a rename,
// render_template would leave the old placeholder standing in the mail.
TemplateVariables document_email_variables(const books::DocumentView& document, const json& business) {
  const Formats formats(business, document.language.value_or("en"));
  // Only a document without a currency is shown in USD; the currency does not follow from the
  // locale of the business.
  const std::string currency = document.currency.value_or("USD");
  return {
      {"customer_name", text_member(document.customer, "name")},
      {"customer_company", text_member(document.customer, "company")},
      {"business_name", text_member(business, "name")},
      {"document_number", document.number.value_or("")},
      {"total", core::format_money(document.total, currency, formats.number)},
      {"amount_due", core::format_money(document.balance, currency, formats.number)},
      {"due_date", formats.date(document.due_date)},
      {"issue_date", formats.date(document.issue_date)},
      {"valid_until", formats.date(document.valid_until)},
  };
}

TemplateVariables statement_email_variables(const StatementFigures& statement, const std::string& from,
                                            const std::string& to) {
  // The customer's language names the months, also when it is empty.
  const Formats formats(statement.business, opt_text_member(statement.customer, "language").value_or("en"));
  // These are the only names a statement template can use. Another one, such as {document_number},
  // stays in the text as written. If one end of the period does not parse, its side of the dash is
  // empty.
  return {
      {"customer_name", text_member(statement.customer, "name")},
      {"business_name", text_member(statement.business, "name")},
      {"period", formats.date(from) + " \u2013 " + formats.date(to)},
      {"amount_due", core::format_money(statement.closing_balance, statement.currency, formats.number)},
  };
}

// Loads the document, then the business, and returns the database error of whichever fails first.
// Nothing after these two steps can return an error, because email_template falls back to built-in
// texts. `reminder` overrides the kind of the document.
[[nodiscard]] std::expected<ComposedEmail, store::DbError> compose_document_message(store::Db& db, std::int64_t business_id,
                                                                   std::int64_t document_id, bool reminder) {
  auto document = books::load_document_locked(db, business_id, document_id);
  if (!document) return std::unexpected(document.error());
  auto business = books::load_business(db, business_id);
  if (!business) return std::unexpected(business.error());

  const books::DocumentView view = books::document_view(*document);
  // An unknown kind asks for the template of its own name, which falls back as any other would.
  const std::string kind = reminder ? "reminder" : view.kind_text.value_or("invoice");
  const EmailTemplate templ = email_template(db, business_id, kind);
  const TemplateVariables variables = document_email_variables(view, *business);
  // A customer without an "email" text still gets a composed message, with `to` empty; it is
  // prepare_message that refuses an empty To list. The attachment is left unset here for both
  // kinds of message.
  return ComposedEmail{.to = text_member(view.customer, "email"),
                       .cc = text_member(view.customer, "cc_emails"),
                       .subject = render_template(templ.subject, variables),
                       .body = render_template(templ.body, variables),
                       .attachment = std::nullopt};
}

// Returns no error, unlike compose_document_message: the figures arrive already loaded, and a
// template that cannot be read is replaced by the built-in one.
ComposedEmail compose_statement_message(store::Db& db, std::int64_t business_id, const StatementFigures& statement,
                                        const std::string& from, const std::string& to) {
  const TemplateVariables variables = statement_email_variables(statement, from, to);
  const EmailTemplate templ = email_template(db, business_id, "statement");
  return ComposedEmail{.to = text_member(statement.customer, "email"),
                       .cc = text_member(statement.customer, "cc_emails"),
                       .subject = render_template(templ.subject, variables),
                       .body = render_template(templ.body, variables),
                       .attachment = std::nullopt};
}

}  // namespace tally::mail
