// Composing the proposed message of a document (invoice, quote, credit note, or a payment
// reminder) or a customer statement: recipients from the customer, subject and body from the
// business's template with the variables filled in the business's formats. Composition only reads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tally/books/document_view.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"
#include "tally/mail/email_templates.hpp"

namespace tally::mail {

struct ComposedEmail {
  std::string to;       // the customer's e-mail as stored, "" when none
  std::string cc;       // the customer's copy addresses as stored, "" when none
  std::string subject;
  std::string body;
  std::optional<std::string> attachment;  // the PDF's file name, documents only

  // The reply object, members in ascending byte order; `attachment` only when present.
  nlohmann::json to_json() const;
};

// The nine variables of a document message from the document's read model and the business row.
// Missing or mistyped values give "" (texts, dates) or the zero amount, never a failure.
TemplateVariables document_email_variables(const nlohmann::json& document, const nlohmann::json& business);
// The same over the document's view.
TemplateVariables document_email_variables(const books::DocumentView& document, const nlohmann::json& business);

// What a statement message needs of the statement.
struct StatementFigures {
  std::string currency;             // the statement's currency
  std::int64_t closing_balance = 0; // minor units
  nlohmann::json customer;          // the customer row
  nlohmann::json business;          // the business row
};

// The four variables of a statement message for the period from..to ("YYYY-MM-DD" texts).
TemplateVariables statement_email_variables(const StatementFigures& statement, const std::string& from,
                                            const std::string& to);

// The document's message without its attachment name: reads the document and the business (each
// under the lock by itself) and the template of kind "reminder" or the document's kind.
[[nodiscard]] std::expected<ComposedEmail, store::DbError> compose_document_message(store::Db& db, std::int64_t business_id,
                                                                   std::int64_t document_id, bool reminder);

// The statement's message from its figures and the "statement" template.
ComposedEmail compose_statement_message(store::Db& db, std::int64_t business_id, const StatementFigures& statement,
                                        const std::string& from, const std::string& to);

}  // namespace tally::mail
