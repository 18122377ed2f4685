// Built-in templates, the business's overrides and placeholder substitution.
#include "tally/mail/email_templates.hpp"

#include "tally/core/text.hpp"
#include "tally/books/settings.hpp"

namespace tally::mail {
namespace {

// Views over the literals below; builtin_email_template copies them into strings that the caller
// owns.
struct Builtin {
  std::string_view kind;
  std::string_view subject;
  std::string_view body;
};

// In the order of the kinds; the first row is the fallback of every other kind.
constexpr Builtin builtins[] = {
    {"invoice", "Invoice {document_number} from {business_name}",
     "Hi {customer_name},\n\nPlease find attached invoice {document_number} for {amount_due}, due on {due_date}.\n\n"
     "Thank you for your business.\n\nKind regards,\n{business_name}"},
    {"quote", "Quote {document_number} from {business_name}",
     "Hi {customer_name},\n\nPlease find attached quote {document_number} for {total}, valid until {valid_until}.\n\n"
     "Let us know if you have any questions \u2014 we'd be happy to get started.\n\nKind regards,\n{business_name}"},
    {"credit_note", "Credit note {document_number} from {business_name}",
     "Hi {customer_name},\n\nPlease find attached credit note {document_number} for {total}.\n\nKind regards,\n"
     "{business_name}"},
    {"reminder", "Reminder: invoice {document_number} is overdue",
     "Hi {customer_name},\n\nThis is a friendly reminder that invoice {document_number} for {amount_due} was due on "
     "{due_date}. The invoice is attached for your convenience.\n\nIf you've already paid, please ignore this "
     "message.\n\nKind regards,\n{business_name}"},
    {"statement", "Account statement from {business_name}",
     "Hi {customer_name},\n\nPlease find attached your account statement for {period}. The balance due is "
     "{amount_due}.\n\nKind regards,\n{business_name}"},
};

}  // namespace

EmailTemplate builtin_email_template(std::string_view kind) {
  // The match is exact and case-sensitive, so "Invoice" finds no row and reaches the fallback,
  // which happens to hold the same texts as "invoice".
  for (const Builtin& b : builtins)
    if (b.kind == kind) return {std::string(b.subject), std::string(b.body)};
  return {std::string(builtins[0].subject), std::string(builtins[0].body)};
}

// Starts from the built-in texts and replaces subject and body separately, so an override may give
// just one of them. No failure is reported: a query error or a setting of the wrong shape leaves
// the built-in texts in force.
EmailTemplate email_template(store::Db& db, std::int64_t business_id, std::string_view kind) {
  EmailTemplate out = builtin_email_template(kind);
  auto stored = books::get_setting(db, business_id, "email_templates");
  // The order matters: the first test covers a failed read, the second an absent value, and only
  // then may the JSON be looked at.
  if (!stored || !*stored || !(*stored)->is_object()) return out;
  const nlohmann::json& all = **stored;
  // Looked up under the kind as asked, also for a kind without built-in texts of its own.
  const auto entry = all.find(std::string(kind));
  if (entry == all.end() || !entry->is_object()) return out;
  // The blank test works on the trimmed text, but the text is stored untrimmed: "  Bill  " keeps
  // its blanks, and " \n\t " leaves the target alone.
  const auto take = [&](const char* member, std::string& target) {
    const auto it = entry->find(member);
    if (it == entry->end() || !it->is_string()) return;
    const std::string& text = it->get_ref<const std::string&>();
    if (!core::trim(text).empty()) target = text;
  };
  take("subject", out.subject);
  take("body", out.body);
  return out;
}

// Makes one pass per variable over the result of the passes before it. Names must match exactly,
// including case and blanks, and a placeholder without a variable stays in the text.
std::string render_template(std::string_view text, const TemplateVariables& variables) {
  std::string out(text);
  for (const auto& [name, value] : variables) {
    const std::string placeholder = "{" + name + "}";
    std::string next;
    std::size_t pos = 0;
    // The search runs on `out` while the result grows in `next`, so an inserted value is not
    // searched in this pass. With a = "{a}{a}", the text "{a}" matches once at 0, `pos` becomes 3
    // and the loop ends.
    for (std::size_t found; (found = out.find(placeholder, pos)) != std::string::npos; pos = found + placeholder.size()) {
      next.append(out, pos, found - pos);
      next += value;
    }
    // A match moves `pos` past at least the two braces, so 0 means there was none and `out` can
    // stay as it is.
    if (pos == 0) continue;
    next.append(out, pos);
    out = std::move(next);
  }
  return out;
}

}  // namespace tally::mail
