// Reading and writing SmtpConfig.
#include "tally/mail/smtp_config.hpp"

namespace tally::mail {

[[nodiscard]] records::Read<SmtpConfig> read_smtp_config(const nlohmann::json& value) {
  return records::read_record<SmtpConfig>(value);
}

std::string stored_smtp_config_text(const SmtpConfig& config) { return records::to_compact_json(config); }

// Parses the stored text instead of converting the config a second way, so this value and the
// stored one hold the same fields.
nlohmann::json smtp_config_json(const SmtpConfig& config) {
  return nlohmann::json::parse(stored_smtp_config_text(config));
}

}  // namespace tally::mail
