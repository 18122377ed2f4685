// The e-mail templates: five kinds with built-in English texts, which a business may replace
// per kind and per half (subject, body) in its setting "email_templates", and the placeholder
// substitution. A placeholder is "{name}"; one without a variable stays in the text as written.
//
//   email_template(db, 1, "reminder").subject   -> "Reminder: invoice {document_number} is overdue"
//   render_template("Hi {customer_name},", {{"customer_name", "Ana"}})  -> "Hi Ana,"
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "tally/store/db.hpp"

namespace tally::mail {

struct EmailTemplate {
  std::string subject;
  std::string body;  // lines separated by "\n"
  bool operator==(const EmailTemplate&) const = default;
};

// The built-in pair of a kind: "quote", "credit_note", "reminder" and "statement" have their own;
// every other kind, "invoice" included, takes the invoice texts.
EmailTemplate builtin_email_template(std::string_view kind);

// The effective template of a kind for a business: a custom subject or body that is text and not
// blank after trimming replaces the built-in one, kept as stored. Never fails: an unreadable
// setting counts as no custom texts.
EmailTemplate email_template(store::Db& db, std::int64_t business_id, std::string_view kind);

using TemplateVariables = std::map<std::string, std::string>;

// Replaces every "{name}" of a variable by its value, left to right, without scanning inserted
// text again for the same placeholder.
std::string render_template(std::string_view text, const TemplateVariables& variables);

}  // namespace tally::mail
