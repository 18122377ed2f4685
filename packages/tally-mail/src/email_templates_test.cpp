/*
 * Checks how the text of a mail is chosen and filled in. The fixture opens a fresh database for
 * each test, and the override tests write the raw "email_templates" setting of business 1, then
 * compare email_template with builtin_email_template. Expected values are thus mostly taken from
 * the built-in texts, which the first test pins down by subject and body size. Placeholder
 * substitution is tested apart from the database, on literal texts.
 */
#include "tally/mail/email_templates.hpp"

#include <gtest/gtest.h>

#include "db_test_support.hpp"
#include "tally/books/settings.hpp"

namespace tally::mail {
namespace {

using nlohmann::json;

// `dir` must be declared before `database`: members are destroyed in reverse order, so the
// database is closed before its directory goes.
class Templates : public ::testing::Test {
protected:
  store::testing::TempDir dir;
  store::Db database{store::testing::open_app_db(dir.path() / "t.db")};

  // Writes by SQL so that a test can store text that is not JSON. Replacing the row allows
  // repeated calls within one test. The lock ends with this function, before email_template reads
  // the database. A failed ASSERT leaves only this helper, not the calling test.
  void store(const char* text) {
    auto conn = database.lock();
    ASSERT_TRUE(store::execute(*conn, "INSERT OR REPLACE INTO settings (business_id, key, value) VALUES (1, 'email_templates', ?1)",
                            {text}));
  }
};

TEST_F(Templates, BuiltIns) {
  // `body_bytes` counts UTF-8 bytes, not characters: the em dash in the quote takes 3 of its 209.
  // Any edit of a built-in body that alters its length must be matched here.
  struct Case { const char* kind; std::size_t body_bytes; const char* subject; };
  const Case cases[] = {
      {"invoice", 165, "Invoice {document_number} from {business_name}"},
      {"quote", 209, "Quote {document_number} from {business_name}"},
      {"credit_note", 115, "Credit note {document_number} from {business_name}"},
      {"reminder", 249, "Reminder: invoice {document_number} is overdue"},
      {"statement", 142, "Account statement from {business_name}"},
      {"Invoice", 165, "Invoice {document_number} from {business_name}"},  // kinds are case-sensitive
      {"receipt", 165, "Invoice {document_number} from {business_name}"},
  };
  for (const auto& c : cases) {
    const EmailTemplate t = email_template(database, 1, c.kind);  // no setting row
    EXPECT_EQ(t.subject, c.subject) << c.kind;
    EXPECT_EQ(t.body.size(), c.body_bytes) << c.kind;
    // The built-in bodies use bare LF and end without a newline.
    EXPECT_EQ(t.body.find('\r'), std::string::npos);
    EXPECT_FALSE(t.body.ends_with("\n"));
  }
  EXPECT_NE(builtin_email_template("quote").body.find("questions \u2014 we'd"), std::string::npos);
  EXPECT_TRUE(builtin_email_template("invoice").body.starts_with("Hi {customer_name},\n\nPlease find attached"));
}

TEST_F(Templates, Overrides) {
  // Each entry has a different flaw: a blank body, a number, a boolean with a null, a kind without
  // built-in texts, and a value that is no object. A flaw in one member or kind must not affect
  // the others.
  store(R"({"invoice":{"subject":"  Bill {document_number}  ","body":" \n\t "},
            "quote":{"subject":5,"body":"Q body"},
            "reminder":{"subject":true,"body":null,"extra":"x"},
            "receipt":{"body":"Receipt body"},
            "statement":"not an object"})");
  // A null subject or body means that the built-in text is expected.
  struct Case { const char* kind; const char* subject; const char* body; };
  const EmailTemplate invoice = builtin_email_template("invoice");
  const Case cases[] = {
      {"invoice", "  Bill {document_number}  ", nullptr},  // kept with its blanks; a blank body keeps the built-in
      {"quote", nullptr, "Q body"},                         // a number is no subject
      {"reminder", nullptr, nullptr},
      {"receipt", nullptr, "Receipt body"},                 // found under its own name, the rest from "invoice"
      {"statement", nullptr, nullptr},
      {"credit_note", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // For "receipt" this yields the invoice texts, so the expected result mixes the invoice
    // subject with the stored body.
    const EmailTemplate built_in = builtin_email_template(c.kind);
    const EmailTemplate t = email_template(database, 1, c.kind);
    EXPECT_EQ(t.subject, c.subject ? c.subject : built_in.subject) << c.kind;
    EXPECT_EQ(t.body, c.body ? c.body : built_in.body) << c.kind;
  }
  // The row was written for business 1 only, so business 2 must still see the built-in texts.
  EXPECT_EQ(email_template(database, 2, "invoice"), invoice);  // another business
}

TEST_F(Templates, UnreadableSettingsFallBack) {
  // The values fail at different depths: text that does not parse, JSON that is a string, an array
  // or null, and lastly a proper object whose "invoice" entry is an array.
  for (const char* stored : {"not json", "\"text\"", "[1,2]", "null", "{\"invoice\":[\"Subject\"]}"}) {
    store(stored);
    EXPECT_EQ(email_template(database, 1, "invoice"), builtin_email_template("invoice")) << stored;
  }
}

TEST(RenderTemplate, Placeholders) {
  // `empty` is a known name with no text, so its placeholder disappears, whereas the unknown
  // {period} stays.
  const TemplateVariables vars{{"document_number", "INV-7"}, {"customer_name", "Ana"}, {"empty", ""},
                               {"total", "$5.00"}};
  struct Case { const char* text; const char* want; };
  const Case cases[] = {
      {"Invoice {document_number} / {document_number}", "Invoice INV-7 / INV-7"},
      {"{Customer_Name} { customer_name } {period}", "{Customer_Name} { customer_name } {period}"},
      {"Hi {customer_name}{empty}!", "Hi Ana!"},
      {"due on {empty}.", "due on ."},
      {"{{total}}", "{$5.00}"},
      {"no braces", "no braces"},
      {"", ""},
  };
  // In "{{total}}" the match starts at 1: the outer brace is copied, "$5.00" is added, `pos`
  // becomes 8 and the last brace follows as the tail, giving "{$5.00}".
  for (const auto& c : cases) EXPECT_EQ(render_template(c.text, vars), c.want) << c.text;
  // Inserted text is not scanned again for the same placeholder.
  EXPECT_EQ(render_template("{a}", {{"a", "{a}{a}"}}), "{a}{a}");
}

}  // namespace
}  // namespace tally::mail
