/*
 * Checks the built-in SMTP preset table for its row order, port and security pairs and a few exact
 * texts.
 */
#include "tally/mail/smtp_presets.hpp"

#include <gtest/gtest.h>

namespace tally::mail {
namespace {

TEST(SmtpPresets, TableShape) {
  // Asserted, not expected, because the loop below indexes seven rows: a shorter table would be
  // read past its end.
  ASSERT_EQ(std::size(smtp_presets), 7u);
  constexpr const char* ids[] = {"gmail", "outlook", "zoho", "icloud", "fastmail", "yahoo", "custom"};
  for (std::size_t i = 0; i < 7; ++i) {
    const SmtpPreset& p = smtp_presets[i];
    EXPECT_EQ(p.id, ids[i]);
    // Implicit TLS on 465, STARTTLS on 587, and nothing else.
    EXPECT_TRUE((p.port == 465 && p.security == "tls") || (p.port == 587 && p.security == "starttls")) << p.id;
    EXPECT_FALSE(p.help.empty()) << p.id;
    // The settings screen recognises the custom row by its empty host.
    EXPECT_EQ(p.host.empty(), p.id == "custom") << p.id;
  }
}

// Rows are addressed by the positions TableShape pins: 1 is outlook, 2 zoho, 4 fastmail and 6
// custom.
TEST(SmtpPresets, SpotCells) {
  EXPECT_EQ(smtp_presets[1].name, "Outlook / Microsoft 365");
  EXPECT_EQ(smtp_presets[1].help,
            "Your admin may need to enable 'Authenticated SMTP' for your mailbox. Use an app password if MFA is on.");
  EXPECT_EQ(smtp_presets[2].port, 465);
  EXPECT_EQ(smtp_presets[4].help, "Create an app password in Settings \u2192 Privacy & Security.");
  EXPECT_EQ(smtp_presets[6].name, "Other SMTP server");
  EXPECT_EQ(smtp_presets[6].help, "Use the SMTP settings from your email or hosting provider.");
}

}  // namespace
}  // namespace tally::mail
