#include "tally/mail/mailbox.hpp"

#include <gtest/gtest.h>

namespace tally::mail {
namespace {

TEST(SplitAddresses, Separators) {
  struct Case { const char* text; std::vector<std::string> want; };
  const Case cases[] = {
      {"a@x.com, b@y.com; c@z.com\nd@w.com", {"a@x.com", "b@y.com", "c@z.com", "d@w.com"}},
      {"  a@x.com ;\r\n b@y.com ,", {"a@x.com", "b@y.com"}},  // CR goes with the trimming
      {" , ;\n  \u00A0", {}},
      {"", {}},
      {"a@x.com\rb@y.com", {"a@x.com\rb@y.com"}},  // a lone CR separates nothing
      {"Ann <a@x.com>", {"Ann <a@x.com>"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_addresses(c.text), c.want) << c.text;
}

TEST(ParseMailbox, AcceptsAndRefuses) {
  struct Case { const char* address; bool ok; };
  const Case cases[] = {
      {"jane@example.com", true},
      {"  jane.doe+tag@mail.example.co.uk  ", true},
      {"o'brien@example.ie", true},
      {"\"john doe\"@example.com", true},
      {"\"a@b\"@example.com", true},               // split at the last "@", quoted local part
      {"a@b@example.com", false},                  // the local part "a@b" is no dot-atom
      {"j\u00F6rg@b\u00FCcher.de", true},          // RFC 6532 local part, internationalised domain
      {"info@\u00FC.de", true},                    // a label that starts with a non-ASCII letter passes through IDNA
      {"info@\u4F8B\u3048.\u30C6\u30B9\u30C8", true},
      {"user@[192.168.0.1]", true},
      {"user@[IPv6:::1]", true},
      {"", false},
      {"jane", false},
      {"@example.com", false},
      {"jane@", false},
      {".jane@example.com", false},
      {"jane.@example.com", false},
      {"ja..ne@example.com", false},
      {"jane@-example.com", false},
      {"jane@example..com", false},
      {"jane@exa mple.com", false},
      {"Jane <jane@example.com>", false},          // recipients carry no display names
      {"ja\r\nne@example.com", false},
      {"\"unterminated@example.com", false},
      {"jane@ex[ample].com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_mailbox(std::nullopt, c.address).has_value(), c.ok) << c.address;
}

TEST(ParseMailbox, Lengths) {
  const std::string local64(64, 'a'), local65(65, 'a');
  const std::string label63(63, 'b'), label64(64, 'b');
  EXPECT_TRUE(parse_mailbox(std::nullopt, local64 + "@x.com"));
  EXPECT_FALSE(parse_mailbox(std::nullopt, local65 + "@x.com"));
  EXPECT_TRUE(parse_mailbox(std::nullopt, "a@" + label63 + ".com"));
  EXPECT_FALSE(parse_mailbox(std::nullopt, "a@" + label64 + ".com"));
  std::string domain;
  while (domain.size() < 250) domain += "abcdefghi.";
  EXPECT_TRUE(parse_mailbox(std::nullopt, "a@" + domain + "com"));     // 253 bytes
  EXPECT_FALSE(parse_mailbox(std::nullopt, "a@" + domain + "co.uk"));  // 255 bytes
}

TEST(ParseMailbox, KeepsTheEntryAsTyped) {
  auto box = parse_mailbox(std::optional<std::string_view>("  Jane Doe "), " jane@b\u00FCcher.de ");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->address, "jane@b\u00FCcher.de");  // trimmed, not converted to its ASCII form
  EXPECT_EQ(box->name, "Jane Doe");
  EXPECT_EQ(parse_mailbox(std::optional<std::string_view>(" \t"), "a@x.com")->name, std::nullopt);

  // The failure names the address exactly as it was passed, blanks included.
  auto bad = parse_mailbox(std::nullopt, " not an address ");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), MailError::invalid("Invalid email address:  not an address "));
  EXPECT_EQ(parse_mailbox(std::nullopt, "").error().text, "Invalid email address: ");
}

}  // namespace
}  // namespace tally::mail
