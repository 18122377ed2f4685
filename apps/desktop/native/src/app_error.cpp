// Texts of the commands' errors.
#include "tally/app/app_error.hpp"

namespace tally::app {

// The mail and message kinds give their detail bare, a database error supplies its own text, and
// the others get a prefix. The final return covers a kind_ value outside the listed cases.
std::string AppError::text() const {
  switch (kind_) {
    case Kind::database: return db_.text();
    case Kind::pdf_template: return "PDF template error: " + detail_;
    case Kind::pdf_export: return "PDF export error: " + detail_;
    case Kind::mail: return detail_;
    case Kind::mail_send: return "Could not send email: " + detail_;
    case Kind::file: return "File error: " + detail_;
    case Kind::message: return detail_;
  }
  return detail_;
}

nlohmann::json app_error_to_invoke_error(AppError err) { return nlohmann::json(err.text()); }

}  // namespace tally::app
