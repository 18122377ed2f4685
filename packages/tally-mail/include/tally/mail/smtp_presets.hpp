// The built-in mail-provider presets offered on the e-mail settings screen. Read-only; the page
// tells the "custom" row apart by its empty host.
#pragma once

#include <cstdint>
#include <string_view>

namespace tally::mail {

// The members are views that own nothing. The rows below point at string literals, which live as
// long as the program, whereas a row filled from a temporary string would dangle.
struct SmtpPreset {
  std::string_view id;
  std::string_view name;
  std::string_view host;
  std::uint16_t port;
  // SmtpConfig reads "tls" as TLS from the first byte, "none" as plain and any other word as
  // STARTTLS. A misspelt "tls" would therefore select STARTTLS without an error.
  std::string_view security;  // "starttls" or "tls"
  std::string_view help;
};

// In these rows port 465 goes with "tls" and port 587 with "starttls", so change the two members
// together.
inline constexpr SmtpPreset smtp_presets[] = {
    {"gmail", "Gmail / Google Workspace", "smtp.gmail.com", 587, "starttls",
     "Turn on 2-Step Verification, create an app password at https://myaccount.google.com/apppasswords "
     "and use it as the password."},
    {"outlook", "Outlook / Microsoft 365", "smtp.office365.com", 587, "starttls",
     "Your admin may need to enable 'Authenticated SMTP' for your mailbox. Use an app password if MFA is on."},
    {"zoho", "Zoho Mail", "smtp.zoho.com", 465, "tls",
     "EU accounts use smtp.zoho.eu and India accounts smtp.zoho.in. Use an app-specific password if "
     "two-factor sign-in is on."},
    {"icloud", "iCloud Mail", "smtp.mail.me.com", 587, "starttls",
     "Create an app-specific password at https://appleid.apple.com and use your full iCloud email address "
     "as the username."},
    {"fastmail", "Fastmail", "smtp.fastmail.com", 465, "tls",
     "Create an app password in Settings \u2192 Privacy & Security."},
    {"yahoo", "Yahoo Mail", "smtp.mail.yahoo.com", 465, "tls", "Generate an app password in Account Security."},
    {"custom", "Other SMTP server", "", 587, "starttls", "Use the SMTP settings from your email or hosting provider."},
};

}  // namespace tally::mail
