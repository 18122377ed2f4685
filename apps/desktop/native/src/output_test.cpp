// Document output through dispatch_command on a real database: the design setting and logo,
// suggested names, saved and opened PDFs (read back with poppler's tools), previews, statements.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "documents_test_support.hpp"
#include "hostile_logos.hpp"
#include "tally/app/design_setting.hpp"
#include "tally/app/document_pdf.hpp"
#include "tally/app/file_names.hpp"
#include "tally/app/mail_services.hpp"
#include "tally/books/businesses.hpp"
#include "tally/books/document_read.hpp"
#include "tally/books/stored_files.hpp"
#include "tally/books/typed_limits.hpp"
#include "tally/pdf/document_data.hpp"
#include "tally/pdf/engine.hpp"

namespace tally::app::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A bound for a command that hangs, not an expected duration; waits end as soon as the answer or
// signal comes.
constexpr auto render_timeout = std::chrono::seconds(180);

// Standard error is merged into the output, so a tool that cannot run leaves its message in the
// text a failing expectation prints. The exit status is not looked at, and a pipe that cannot be
// opened gives an empty string.
std::string run_tool(const std::string& command) {
  std::string output;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
    pclose(p);
  }
  return output;
}
// -layout keeps words of one printed row on one line, and the final "-" sends the text to standard
// output, where run_tool reads it. The quotes keep a path with spaces in one piece.
std::string pdf_text(const fs::path& file) { return run_tool("pdftotext -layout '" + file.string() + "' -"); }
// Reads the number after "Pages:" in pdfinfo's output; stoi skips the padding before it. Output
// without that label, such as an error message, gives -1.
int pdf_pages(const fs::path& file) {
  const std::string info = run_tool("pdfinfo '" + file.string() + "'");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

class OutputTest : public DocumentsTest {
protected:
  // Compiles can take a while on a busy machine; the fixture's ok/fails wait only 10 s.
  Reply call(std::string_view name, json args) {
    // The box collects the answer that dispatch_command hands to its callback. The command's own
    // result says just whether it was taken up, so both that and the arrival of an answer are
    // expected separately.
    ReplyBox box;
    EXPECT_TRUE(dispatch_command(*t.app, name, std::move(args), box.fn())) << name;
    auto reply = box.wait(render_timeout);
    EXPECT_TRUE(reply) << name << " did not answer";
    // Without an answer the test has already failed; an empty reply lets the caller carry on to
    // its own expectations instead of reading an absent value.
    return reply.value_or(Reply{});
  }
  // For commands that must succeed. The value is returned after a failure too, so the comparisons
  // that follow show what came back.
  json rendered(std::string_view name, json args) {
    Reply r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.value.dump();
    return r.value;
  }
  // For commands that must be refused. Errors are normally plain text; a value of another type is
  // dumped so that the comparison still has something to show.
  std::string refused(std::string_view name, json args) {
    Reply r = call(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << " succeeded";
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }

  // Written straight into the table, so a test can have names with slashes, line breaks or nothing
  // in them without passing through the customer command.
  std::int64_t customer(const std::string& name, const char* currency = "USD") {
    return insert("INSERT INTO customers (business_id, name, currency) VALUES (?1, ?2, ?3)", {biz, name, currency});
  }
  // A sent invoice with the given number, customer and lines.
  std::int64_t numbered(const char* kind, const char* number, std::int64_t customer_id, json lines = json::array()) {
    // The fixture's input is completed here: a number set by the test keeps file names
    // predictable. The kind is the caller's, so quotes are made this way as well.
    json in = input(kind, customer_id, std::move(lines));
    in["number"] = number;
    in["status"] = "sent";
    return save(in);
  }
  // Registers the path with the test host as one picked in a dialog, which the save commands
  // require. The folder is created but the file is not, so a file found there later was written by
  // the command or by the test itself.
  fs::path chosen(const std::string& name) {
    fs::path p = t.dir.path() / "out" / name;
    fs::create_directories(p.parent_path());
    t.host.chosen.insert(p.string());
    return p;
  }
  // Goes through the command that stores settings, for the fixture's main business, so
  // load_theme_config later reads the value as the application would have left it.
  void store_design(json value) { ok("set_setting", {{"business_id", biz}, {"key", "theme"}, {"value", value}}); }
};

// ---- design setting and logo ----------------------------------------------------------------

TEST_F(OutputTest, DesignSettingIsTakenWholeOrNotAtAll) {
  struct Case {
    const char* stored;  // JSON text; nullptr: no setting
    const char* theme;
    const char* primary;
  };
  // A member of the wrong type discards the whole setting: with "size" as text, the valid elegant
  // theme and #7c2d12 beside it are lost too, and the defaults apply. The order counts, since the
  // last row's value is what remains stored for the final check.
  const Case cases[] = {
      {nullptr, "classic", "#1e40af"},
      {R"("modern")", "classic", "#1e40af"},                            // not an object or array
      {R"({"theme":"modern"})", "modern", "#1e40af"},                   // the preset's colours are not copied
      {R"({"theme":"elegant","primary":"#7c2d12"})", "elegant", "#7c2d12"},
      {R"({"theme":"elegant","primary":"#7c2d12","size":"11"})", "classic", "#1e40af"},  // one bad member
      {R"({"theme":"bold","labels":{"total":7}})", "classic", "#1e40af"},
  };
  for (const Case& c : cases) {
    if (c.stored) store_design(json::parse(c.stored));
    else insert("DELETE FROM settings WHERE key='theme'", {});
    const pdf::ThemeConfig cfg = load_theme_config(*t.app->state().db, biz);
    EXPECT_EQ(cfg.theme, c.theme) << (c.stored ? c.stored : "none");
    EXPECT_EQ(cfg.primary, c.primary) << (c.stored ? c.stored : "none");
    // No row sets the text colour, so each one must end with the default, whichever theme it
    // chose.
    EXPECT_EQ(cfg.text_color, "#1f2937");
  }
  // The stored value is left as it was.
  EXPECT_EQ(one("SELECT value FROM settings WHERE business_id=?1 AND key='theme'", {biz})["value"],
            R"({"labels":{"total":7},"theme":"bold"})");
}

// An absent or empty document theme keeps the business's. A name that is not known, which includes
// "Bold" because case counts, gives classic and not the business's theme: "nope" over modern ends
// as classic.
TEST_F(OutputTest, DocumentThemeReplacesOnlyTheLayout) {
  struct Case {
    const char* business;
    std::optional<std::string_view> document;
    const char* want;
  };
  const Case cases[] = {
      {"elegant", std::nullopt, "elegant"}, {"elegant", "", "elegant"},   {"classic", "bold", "bold"},
      {"classic", "Bold", "classic"},       {"modern", "nope", "classic"}, {"custom", "custom", "custom"},
  };
  for (const Case& c : cases) {
    pdf::ThemeConfig business;
    business.theme = c.business;
    // Values that belong to the business, so that a theme bringing its own colours or font along
    // would be noticed.
    business.primary = "#123456";
    business.font = "Lato";
    const pdf::ThemeConfig got = apply_document_theme(business, c.document);
    EXPECT_EQ(got.theme, c.want) << c.business << " / " << c.document.value_or("none");
    EXPECT_EQ(got.primary, "#123456");
    EXPECT_EQ(got.font, "Lato");
  }
}

// A path counts by where it really leads: a link to a file within the folder is accepted, while
// one that leads out of it is not.
TEST_F(OutputTest, LogoOnlyFromInsideTheFilesFolder) {
  const fs::path files = t.dir.path() / "files";
  fs::create_directories(files / "logos");
  std::ofstream(files / "logos" / "a.png") << "PNGBYTES";
  // Lies one level above the files folder and holds readable bytes, so a refusal is due to its
  // place and not to a failed read.
  std::ofstream(t.dir.path() / "outside.png") << "SECRET";
  fs::create_symlink(t.dir.path() / "outside.png", files / "logos" / "link.png");
  fs::create_symlink(files / "logos" / "a.png", files / "logos" / "inside-link.png");

  EXPECT_EQ(load_business_logo(t.dir.path(), json{{"logo_path", "logos/a.png"}}),
            std::vector<std::uint8_t>({'P', 'N', 'G', 'B', 'Y', 'T', 'E', 'S'}));
  EXPECT_TRUE(load_business_logo(t.dir.path(), json{{"logo_path", "logos/inside-link.png"}}));
  // One row for each reason to give no logo: values that are not text, an empty path, ways out of
  // the folder by "..", by an absolute path and by a link, a file that is gone, and a folder.
  // "logos/../logos/a.png" is refused although it leads back to a file that loads.
  const json none[] = {nullptr, 7, "", "../outside.png", "logos/../logos/a.png", (t.dir.path() / "outside.png").string(),
                       "logos/link.png", "logos/deleted.png", "logos"};
  for (const json& path : none)
    EXPECT_FALSE(load_business_logo(t.dir.path(), json{{"logo_path", path}})) << path.dump();
  // A business without the member at all is treated like one whose path is null.
  EXPECT_FALSE(load_business_logo(t.dir.path(), json::object()));
}

// A stored logo larger than a logo may be chosen (an older build or another program left it) is
// left out by its size: nothing of it is read, on every render it would have been read whole.
TEST_F(OutputTest, ALogoLargerThanTheChoiceAllowsIsLeftOutUnread) {
  const fs::path logos = t.dir.path() / "files" / "logos";
  fs::create_directories(logos);
  // Sizes on both sides of the bound: exactly the limit still loads, one byte more does not. The
  // third is so large that reading it would be noticed.
  const std::pair<const char*, std::uintmax_t> sizes[] = {
      {"limit.png", books::max_logo_bytes}, {"over.png", books::max_logo_bytes + 1}, {"gib.png", std::uintmax_t{1} << 30}};
  for (const auto& [name, size] : sizes) {
    std::ofstream(logos / name).close();
    fs::resize_file(logos / name, size);  // sparse: nothing is written
  }
  const auto limit = load_business_logo(t.dir.path(), json{{"logo_path", "logos/limit.png"}});
  ASSERT_TRUE(limit);
  // The file holds nothing but zero bytes and is returned whole, which shows that loading judges
  // place and size and leaves the image format to later steps.
  EXPECT_EQ(limit->size(), books::max_logo_bytes);
  EXPECT_FALSE(load_business_logo(t.dir.path(), json{{"logo_path", "logos/over.png"}}));
  EXPECT_FALSE(load_business_logo(t.dir.path(), json{{"logo_path", "logos/gib.png"}}));
}

// ---- file names -------------------------------------------------------------------------------

TEST(FileNames, SanitizeKeepsLettersAndNumbersOfAnyScript) {
  // Replacement goes by character, not by byte: "€" gives one hyphen, while two stray bytes give
  // two because each is an error of its own. Runs of spaces inside a name stay; those at the ends
  // go, so "INV-0042 - " ends in its hyphen.
  const std::pair<const char*, const char*> cases[] = {
      {"Invoice INV-0042 - Smith & Co", "Invoice INV-0042 - Smith - Co"},
      {"Invoice INV-0042 - Café Ünal", "Invoice INV-0042 - Café Ünal"},
      {"a/b\\c:d\ne\tf\"g", "a-b-c-d-e-f-g"},
      {"Ελένη Δ_1.5 ²Ⅻ", "Ελένη Δ_1.5 ²Ⅻ"},  // Greek letters, No and Nl numbers
      {"株式会社 東京", "株式会社 東京"},
      {"  Invoice  - Smith  ", "Invoice  - Smith"},
      {"€100 (net)!", "-100 -net--"},
      {"Invoice INV-0042 - ", "Invoice INV-0042 -"},
      {"\xff\xfe", "--"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(sanitize_file_name(in), want) << in;
}

// A short name gets just its extension; longer ones are cut so that the extension still fits
// within the limit.
TEST(FileNames, PdfNameFitsTheFileSystemWithoutSplittingACharacter) {
  EXPECT_EQ(pdf_file_name("Statement Acme & Co. 2024-01-01 to 2024-12-31"),
            "Statement Acme - Co. 2024-01-01 to 2024-12-31.pdf");
  for (std::string_view unit : {"a", "é", "東", "𐐀"}) {  // one to four bytes
    std::string long_name;
    while (long_name.size() < 600) long_name += unit;
    const std::string name = pdf_file_name(long_name);
    EXPECT_LE(name.size(), max_file_name_bytes) << unit;
    // Backing up to a character's start costs at most unit.size() - 1 bytes, three for the
    // four-byte letter. A name much shorter than the limit would mean that more was cut than
    // needed.
    EXPECT_GT(name.size(), max_file_name_bytes - 4 - unit.size()) << unit;
    ASSERT_TRUE(name.ends_with(".pdf"));
    const std::string stem = name.substr(0, name.size() - 4);
    EXPECT_EQ(stem.size() % unit.size(), 0u) << unit;  // whole characters only
    // Sanitising the stem again must change nothing: half a character at its end would turn into a
    // hyphen, and a space left there would be trimmed.
    EXPECT_EQ(sanitize_file_name(stem), stem) << unit;
  }
}

// The name is made of the document's title, its number and the customer, then sanitised as one
// text. The title follows the kind and the customer's language, hence "Facture" for Alice.
TEST_F(OutputTest, SuggestedPdfNames) {
  const std::int64_t smith = customer("Smith & Co");
  const std::int64_t cafe = customer("Café Ünal");
  const std::int64_t slash = customer("A/B\\C:D\nE");
  // With no name the text ends in " - "; trimming takes the last space, which gives "INV-0045
  // -.pdf".
  const std::int64_t nameless = customer("");
  struct Case {
    std::int64_t id;
    const char* want;
  };
  const Case cases[] = {
      {numbered("invoice", "INV-0042", smith), "Invoice INV-0042 - Smith - Co.pdf"},
      {numbered("invoice", "INV-0043", cafe), "Invoice INV-0043 - Café Ünal.pdf"},
      {numbered("invoice", "INV-0044", slash), "Invoice INV-0044 - A-B-C-D-E.pdf"},
      {numbered("invoice", "INV-0045", nameless), "Invoice INV-0045 -.pdf"},
      {numbered("quote", "QUO-7", smith), "Quote QUO-7 - Smith - Co.pdf"},
      {numbered("invoice", "FACT-1", alice), "Facture FACT-1 - Alice.pdf"},  // Alice's documents are French
  };
  for (const Case& c : cases) EXPECT_EQ(ok("suggested_pdf_name", {{"business_id", biz}, {"id", c.id}}), c.want);
  // Another business's document, and none at all.
  EXPECT_EQ(fails("suggested_pdf_name", {{"business_id", other_biz}, {"id", cases[0].id}}), "not found");
  EXPECT_EQ(fails("suggested_pdf_name", {{"business_id", biz}, {"id", 9999}}), "not found");
  // A missing id is an error in the arguments, reported with the command's name, and differs from
  // an id that matches no document.
  EXPECT_EQ(fails("suggested_pdf_name", {{"business_id", biz}}),
            "invalid args `id` for command `suggested_pdf_name`: command suggested_pdf_name missing required key id");
}

// ---- saving and opening ------------------------------------------------------------------------

TEST_F(OutputTest, SavedPdfHoldsTheDocumentAndLogsTheSave) {
  const std::int64_t smith = customer("Smith & Co");
  // Three at 40.00 make 120.00, 20 % VAT adds 24.00, and the total is 144.00: the three amounts
  // looked for in the PDF's text below.
  const std::int64_t quote = numbered("quote", "QUO-0009", smith, {line("Design work", "3", "40.00", {std::to_string(vat)})});
  const fs::path file = chosen("quote.pdf");
  // The path already exists, so the save has to replace a file and not just create one.
  std::ofstream(file) << "an older file that is replaced";
  // A successful save answers null; the result is the file itself.
  EXPECT_EQ(rendered("save_document_pdf", {{"business_id", biz}, {"id", quote}, {"path", file.string()}}), nullptr);
  const std::string text = pdf_text(file);
  for (const char* want : {"QUO-0009", "Smith & Co", "Design work", "$120.00", "$24.00", "$144.00"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;

  // Entity "invoice" for a quote too; it shows in the quote's activity.
  const json entry = one("SELECT * FROM activity_log WHERE action='pdf_saved'");
  EXPECT_EQ(entry["entity"], "invoice");
  EXPECT_EQ(entry["entity_id"], quote);
  EXPECT_EQ(entry["detail"], file.string());
  bool listed = false;
  // The activity is copied into a variable of its own first: looping directly over a member of the
  // temporary that get returns could leave the loop with a dangling reference.
  const json activity = get(quote)["activity"];
  for (const json& a : activity) listed |= a["action"] == "pdf_saved";
  EXPECT_TRUE(listed) << activity.dump();
}

// A document's PDF reads its customer's row alone, not the customer's figures over all their
// documents: the template data is the one the full read model gives.
TEST_F(OutputTest, PdfDataIsTheSameWithoutTheCustomersFigures) {
  const std::int64_t smith = customer("Smith & Co");
  // An earlier invoice makes the customer's total differ from the second invoice's own, so the two
  // cannot be confused.
  numbered("invoice", "INV-0001", smith, {line("Earlier work", "2", "50.00", {std::to_string(vat)})});
  const std::int64_t id = numbered("invoice", "INV-0002", smith, {line("Design work", "3", "40.00", {std::to_string(vat)})});
  AppState& state = t.app->state();
  auto job = prepare_document_pdf(state, biz, id);
  ASSERT_TRUE(job) << job.error().text();
  // The full read model is loaded for comparison: it carries the customer's figures and the
  // activity that the job's document must not have.
  const json full = books::load_document_locked(*state.db, biz, id).value();
  // 2 x 50.00 and 20 % make 120.00; 3 x 40.00 and 20 % make 144.00. Together that is 264.00, held
  // in cents.
  ASSERT_EQ(full["customer"]["total_invoiced"], 26400);  // both invoices, VAT included
  EXPECT_FALSE(job->document["customer"].contains("total_invoiced"));
  ASSERT_FALSE(full["activity"].empty());  // nor does the PDF read the document's activity
  EXPECT_FALSE(job->document.contains("activity"));
  const json business = books::load_business(*state.db, biz).value();
  // Built with the job's own theme configuration, so the document read is the one thing that
  // differs between the two sides.
  const auto data = pdf::document_data(full, business, job->cfg);
  ASSERT_TRUE(data);
  EXPECT_EQ(pdf::template_data_to_json(job->data), pdf::template_data_to_json(*data));
}

// Every stored member that a PDF prints, written through the commands, read back as the PDF reads
// it and turned into template data: a column lost or renamed in a read (a member that reads as
// absent) fails here instead of disappearing from every PDF. Three documents, as each kind prints
// members of its own: an overdue invoice with a payment and a credit, a tax-inclusive quote, and
// the credit note.
TEST_F(OutputTest, EveryPrintedMemberReachesTheTemplateData) {
  // Each printed field gets a value of its own, so a field printed in another's place shows up as
  // well as one that is lost. The German locale reaches the amounts of all three documents,
  // whatever their language.
  ok("update_business", {{"business_id", biz},
                         {"input",
                          {{"name", "Atelier Lumiere"}, {"legal_name", "Atelier Lumiere SARL"},
                           {"email", "hello@atelier.example"}, {"phone", "+33 1 23 45 67 89"},
                           {"website", "atelier.example"}, {"address_line1", "12 Rue de la Paix"},
                           {"address_line2", "Batiment B"}, {"city", "Paris"}, {"region", "IDF"},
                           {"postal_code", "75002"}, {"country", "FR"}, {"tax_id_label", "SIRET"},
                           {"tax_id", "123 456 789"}, {"extra_ids", {{{"label", "RCS"}, {"value", "Paris B 123"}}}},
                           {"currency", "EUR"}, {"locale", "de-DE"}, {"date_format", "D MMM YYYY"},
                           {"payment_details", "IBAN FR76 0000"}, {"default_footer", "Business footer"}}}});
  // Billing and shipping addresses differ in each line, down to the country, so that one cannot
  // stand in for the other. The customer's language is German, yet each document below names its
  // own.
  const json customer_id =
      ok("save_customer", {{"business_id", biz},
                           {"input",
                            {{"name", "Jana Novak"}, {"company", "Novak GmbH"}, {"email", "jana@novak.example"},
                             {"phone", "+49 30 1234"}, {"tax_id", "DE999"}, {"billing_line1", "Hauptstrasse 1"},
                             {"billing_line2", "Hof 2"}, {"billing_city", "Berlin"}, {"billing_region", "BE"},
                             {"billing_postal_code", "10115"}, {"billing_country", "DE"},
                             {"shipping_line1", "Lager 3"}, {"shipping_line2", "Tor 4"}, {"shipping_city", "Potsdam"},
                             {"shipping_region", "BB"}, {"shipping_postal_code", "14467"}, {"shipping_country", "AT"},
                             {"currency", "EUR"}, {"language", "de"}}}});
  const std::int64_t jana = customer_id.get<std::int64_t>();

  // The first line is 2.5 x 80.00 = 200.00 less 5 %, so 190.00; the second is 100.00 less a fixed
  // 10.00, so 90.00. Between them they cover both kinds of discount, two tax rates and a line
  // without description or unit.
  json invoice = input("invoice", jana,
                       {{{"name", "Design"}, {"description", "Logo and letterhead"}, {"quantity", "2.5"}, {"unit", "h"},
                         {"unit_price", "80.00"}, {"discount", {{"kind", "percent"}, {"value", "5"}}},
                         {"tax_ids", {std::to_string(vat)}}},
                        {{"name", "Print"}, {"quantity", "1"}, {"unit_price", "100.00"},
                         {"discount", {{"kind", "amount"}, {"value", "10"}}}, {"tax_ids", {std::to_string(reduced)}}}});
  // update writes these members over the fixture's defaults and keeps the lines. The due date lies
  // in the past, which is what earns the invoice its overdue stamp once a balance is left.
  invoice.update({{"number", "INV-RT-1"}, {"status", "sent"}, {"issue_date", "2025-05-01"}, {"due_date", "2025-05-31"},
                  {"reference", "PO-77"}, {"currency", "EUR"}, {"price_mode", "exclusive"}, {"reverse_charge", true},
                  {"discount", {{"kind", "percent"}, {"value", "10"}}}, {"notes", "Invoice notes"},
                  {"terms", "Invoice terms"}, {"footer", "Invoice footer"}, {"theme", "elegant"}, {"language", "fr"}});
  const std::int64_t invoice_id = save(invoice);
  // Amounts here are in cents: 5000 is the 50.00 shown as paid.
  pay(invoice_id, 5000);
  // Linked to the invoice by credit_for_id, which prints as "Zu Rechnung". It is marked tax-exempt
  // although its line names a tax, so its total stays at 20.00.
  json note = input("credit_note", jana, {line("Refund", "1", "20.00", {std::to_string(vat)})});
  note.update({{"number", "CN-RT-1"}, {"status", "sent"}, {"issue_date", "2025-05-10"}, {"currency", "EUR"},
               {"credit_for_id", invoice_id}, {"reference", "Claim 9"}, {"tax_exempt", true}, {"language", "de"}});
  const std::int64_t note_id = save(note);
  // Linking a credit note does not apply it: this command moves 10.00 of its 20.00 to the invoice,
  // the amount printed as "Crédité".
  ok("apply_credit", {{"business_id", biz}, {"credit_note_id", note_id}, {"invoice_id", invoice_id}, {"amount", 1000}});
  // The quote has no theme and no footer of its own, so it also shows the fallbacks: the classic
  // layout and the business's footer.
  json quote = input("quote", jana, {line("Photos", "3", "50.00", {std::to_string(vat)})});
  quote.update({{"number", "QUO-RT-1"}, {"status", "draft"}, {"issue_date", "2025-06-01"}, {"valid_until", "2025-07-01"},
                {"currency", "EUR"}, {"price_mode", "inclusive"}, {"language", "en"}});
  const std::int64_t quote_id = save(quote);

  // The logo reaches the job beside the template data.
  const fs::path logo = chosen("logo.png");
  // Copied to a path registered by chosen, so the logo command meets it as a file picked in a
  // dialog.
  fs::copy_file(fs::path(TALLY_SOURCE_DIR) / "packages/tally-pdf/testdata/logo.png", logo);
  ok("set_business_logo", {{"business_id", biz}, {"source_path", logo.string()}});
  std::ifstream logo_file(logo, std::ios::binary);
  // Read as binary and to the end; the empty braces stand for the end-of-stream iterator.
  const std::vector<std::uint8_t> logo_bytes{std::istreambuf_iterator<char>(logo_file), {}};

  // The business as every document prints it: locale de-DE for the amounts, "D MMM YYYY" for the
  // dates, the legal name beside the name, the country named (no home country for the sender).
  const json business = json::parse(R"json({"name":"Atelier Lumiere","lines":["Atelier Lumiere SARL","12 Rue de la Paix",
      "Batiment B","75002 Paris, IDF","France"],"contact":["hello@atelier.example","+33 1 23 45 67 89","atelier.example"],
      "ids":["SIRET: 123 456 789","RCS: Paris B 123"]})json");
  // These blocks are the same for the three documents, so they are kept once and added to each
  // expected value inside the loop.
  const json customer_lines = {"Novak GmbH", "Hauptstrasse 1", "Hof 2", "10115 Berlin, BE", "Germany"};
  const json customer_contact = {"jana@novak.example", "+49 30 1234"};
  const json shipping_lines = {"Lager 3", "Tor 4", "14467 Potsdam, BB", "Austria"};
  struct Case {
    std::int64_t id;
    const char* theme;
    const char* want;  // the template data without its column heads and page labels, which no member sets
  };
  const Case cases[] = {
      // 2.5 h at 80.00 less 5 % and 100.00 less 10.00: 280.00, less 10 %: 252.00; reverse charge, so
      // no tax; 50.00 paid and 10.00 credited leave 192.00, overdue since 31 May.
      {invoice_id, "elegant", R"json({"kind":"invoice","lang":"fr","title":"Facture","number":"INV-RT-1",
        "stamp":{"text":"EN RETARD","color":"#dc2626"},
        "customer":{"heading":"Facturer à","name":"Jana Novak","ids":["N° TVA: DE999"]},"shipping":{"heading":"Livrer à"},
        "meta":[{"label":"N° de facture","value":"INV-RT-1"},{"label":"Date d'émission","value":"1 mai 2025"},
          {"label":"Date d'échéance","value":"31 mai 2025"},{"label":"Référence","value":"PO-77"},
          {"label":"Montant dû","value":"192,00\u00a0€"}],
        "show":{"discount_col":true,"tax_col":true,"unit":false},
        "lines":[{"name":"Design","description":"Logo and letterhead","qty":"2,5","unit":"h","price":"80,00\u00a0€",
            "discount":"5%","tax":"VAT (20%)","amount":"190,00\u00a0€"},
          {"name":"Print","description":null,"qty":"1","unit":"","price":"100,00\u00a0€","discount":"10,00\u00a0€",
            "tax":"Reduced (7.5%)","amount":"90,00\u00a0€"}],
        "totals":[{"label":"Sous-total","value":"280,00\u00a0€","strong":false},
          {"label":"Remise (10%)","value":"\u221228,00\u00a0€","strong":false},
          {"label":"Total","value":"252,00\u00a0€","strong":false},
          {"label":"Montant payé","value":"\u221250,00\u00a0€","strong":false},
          {"label":"Crédité","value":"\u221210,00\u00a0€","strong":false},
          {"label":"Solde dû","value":"192,00\u00a0€","strong":true}],
        "tax_note":"Autoliquidation : TVA due par le preneur.",
        "notes":{"label":"Notes","text":"Invoice notes"},"terms":{"label":"Conditions générales","text":"Invoice terms"},
        "payment":{"label":"Coordonnées de paiement","text":"IBAN FR76 0000"},"footer":"Invoice footer"})json"},
      // Prices include the tax: 150.00 holds 25.00 of VAT. No footer of its own: the business's.
      {quote_id, "classic", R"json({"kind":"quote","lang":"en","title":"Quote","number":"QUO-RT-1",
        "stamp":{"text":"DRAFT","color":"#9ca3af"},
        "customer":{"heading":"Bill To","name":"Jana Novak","ids":["Tax ID: DE999"]},"shipping":{"heading":"Ship To"},
        "meta":[{"label":"Quote No.","value":"QUO-RT-1"},{"label":"Issue Date","value":"1 June 2025"},
          {"label":"Valid Until","value":"1 July 2025"}],
        "show":{"discount_col":false,"tax_col":false,"unit":false},
        "lines":[{"name":"Photos","description":null,"qty":"3","unit":"","price":"50,00\u00a0€","discount":"",
            "tax":"VAT (20%)","amount":"150,00\u00a0€"}],
        "totals":[{"label":"Subtotal","value":"150,00\u00a0€","strong":false},
          {"label":"Total","value":"150,00\u00a0€","strong":true},
          {"label":"Total includes VAT (20%)","value":"25,00\u00a0€","strong":false}],
        "tax_note":null,"notes":null,"terms":null,
        "payment":{"label":"Payment Details","text":"IBAN FR76 0000"},"footer":"Business footer"})json"},
      {note_id, "classic", R"json({"kind":"credit_note","lang":"de","title":"Gutschrift","number":"CN-RT-1","stamp":null,
        "customer":{"heading":"Rechnung an","name":"Jana Novak","ids":["USt-IdNr.: DE999"]},
        "shipping":{"heading":"Lieferung an"},
        "meta":[{"label":"Gutschriftnr.","value":"CN-RT-1"},{"label":"Rechnungsdatum","value":"10 Mai 2025"},
          {"label":"Zu Rechnung","value":"INV-RT-1"},{"label":"Referenz","value":"Claim 9"}],
        "show":{"discount_col":false,"tax_col":false,"unit":false},
        "lines":[{"name":"Refund","description":null,"qty":"1","unit":"","price":"20,00\u00a0€","discount":"",
            "tax":"VAT (20%)","amount":"20,00\u00a0€"}],
        "totals":[{"label":"Zwischensumme","value":"20,00\u00a0€","strong":false},
          {"label":"Gesamt","value":"20,00\u00a0€","strong":true}],
        "tax_note":"Steuerbefreit.","notes":null,"terms":null,"payment":null,"footer":"Business footer"})json"},
  };
  for (const Case& c : cases) {
    auto job = prepare_document_pdf(t.app->state(), biz, c.id);
    ASSERT_TRUE(job) << job.error().text();
    // The theme is part of the job's configuration and not of the template data, so it is compared
    // on its own.
    EXPECT_EQ(job->cfg.theme, c.theme);
    EXPECT_EQ(job->logo, logo_bytes);
    json want = json::parse(c.want);
    want["business"] = business;
    want["customer"]["lines"] = customer_lines;
    want["customer"]["contact"] = customer_contact;
    want["shipping"]["lines"] = shipping_lines;
    json got = pdf::template_data_to_json(job->data);
    // Column heads and page labels are taken out here because the expected values leave them out;
    // otherwise the size comparison below could not hold.
    got.erase("columns");
    got.erase("labels");
    for (const auto& [member, value] : want.items()) EXPECT_EQ(got[member], value) << want["number"] << " " << member;
    // The loop goes through the expected members alone. Comparing the counts also catches a member
    // that the template data has and the expectation does not.
    EXPECT_EQ(got.size(), want.size()) << got.dump();
  }
}

// Three ways a save fails: a path nobody chose, a folder that does not exist, and a document of
// another business. Each must leave no file behind and no entry in the log.
TEST_F(OutputTest, SavingWritesOnlyWhereTheUserChoseAndReportsFileErrors) {
  const std::int64_t id = sent_invoice("10.00");
  const fs::path unpicked = t.dir.path() / "unpicked.pdf";
  EXPECT_EQ(refused("save_document_pdf", {{"business_id", biz}, {"id", id}, {"path", unpicked.string()}}),
            "Choose the file in a dialog first");
  EXPECT_FALSE(fs::exists(unpicked));
  const std::string missing_folder = (t.dir.path() / "no-such-folder" / "x.pdf").string();
  // Registered by hand because chosen would create the folder, and its absence is the point of
  // this case.
  t.host.chosen.insert(missing_folder);
  EXPECT_EQ(refused("save_document_pdf", {{"business_id", biz}, {"id", id}, {"path", missing_folder}}),
            "File error: No such file or directory");
  // Same unusable path as before, yet the answer is "not found": the document is looked up before
  // the file is written.
  EXPECT_EQ(refused("save_document_pdf", {{"business_id", other_biz}, {"id", id}, {"path", missing_folder}}), "not found");
  // The log entry records a finished save, so after nothing but refusals there is none.
  EXPECT_TRUE(rows("SELECT * FROM activity_log WHERE action='pdf_saved'").empty());
}

// Follows opened_files_folder through the command: the folder is made, reused, narrowed when it is
// too open, and refused when it is a link.
TEST_F(OutputTest, OpenedPdfLandsInTheUsersPrivateFolder) {
  store::testing::TempDir runtime;
  // Points the runtime folder at a temporary one that the test's user owns, which base_folder then
  // prefers. Declared after that folder, so it is destroyed before it.
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  const std::int64_t id = numbered("invoice", "INV-0100", customer("Smith & Co"));
  const json path = rendered("open_document_pdf", {{"business_id", biz}, {"id", id}});
  const fs::path want = runtime.path() / "Tallyvane" / "Invoice INV-0100 - Smith - Co.pdf";
  EXPECT_EQ(path, want.string());
  EXPECT_NE(pdf_text(want).find("INV-0100"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((runtime.path() / "Tallyvane").c_str(), &st), 0);
  // Owner access alone: no bit for group or others, whatever the umask of the test run.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The host was asked to open exactly one file, under the same path that the command answered.
  EXPECT_EQ(t.host.opened, std::vector<std::string>{want.string()});
  // Opening again replaces the same file.
  EXPECT_EQ(rendered("open_document_pdf", {{"business_id", biz}, {"id", id}}), path);

  // A link planted in the file's place is not followed.
  fs::remove(want);
  const fs::path target = runtime.path() / "victim";
  // The target does not exist yet, so a write that followed the link would create it; that is what
  // the check after the refusal looks for.
  fs::create_symlink(target, want);
  EXPECT_EQ(refused("open_document_pdf", {{"business_id", biz}, {"id", id}}), "File error: Too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(target));

  // A folder left wide open is narrowed; a link in the folder's place is refused.
  fs::remove(want);
  // With mode 0777, the bits in 077 are set and the folder is changed back to 0700 instead of
  // being refused, since it still belongs to the user.
  fs::permissions(runtime.path() / "Tallyvane", fs::perms::all);
  rendered("open_document_pdf", {{"business_id", biz}, {"id", id}});
  ASSERT_EQ(::stat((runtime.path() / "Tallyvane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(runtime.path() / "Tallyvane");
  fs::create_directory(runtime.path() / "elsewhere");
  // The link leads to a real folder of the same user, so following it would succeed; the refusal
  // comes from examining the link itself.
  fs::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "Tallyvane");
  EXPECT_EQ(refused("open_document_pdf", {{"business_id", biz}, {"id", id}}), "File error: Not a directory");
}

// A logo that cannot be used costs the document its logo and nothing else: saving and previewing
// both still succeed.
TEST_F(OutputTest, UnusableLogoRendersWithoutIt) {
  const std::int64_t id = numbered("invoice", "INV-0200", alice);
  // Stored logos that no longer pass (kept before logos were checked, or changed on disk): a text
  // named .png, a broken SVG, a 30000 x 30000 PNG, an SVG of 100,000 nested groups and a 1 GiB
  // file (sparse).
  const fs::path testdata = fs::path(TALLY_SOURCE_DIR) / "packages/tally-pdf/testdata/logos";
  const fs::path logos = t.dir.path() / "files" / "logos";
  fs::create_directories(logos);
  for (const char* name : {"text.png", "broken.svg", "30000x30000.png"}) fs::copy_file(testdata / name, logos / name);
  {
    // The stream lives in a block of its own so that it is closed, and the file complete, before a
    // render reads it.
    std::ofstream nested(logos / "nested.svg");
    nested << R"(<svg xmlns="http://www.w3.org/2000/svg">)";
    for (int i = 0; i < 100'000; ++i) nested << "<g>";
    for (int i = 0; i < 100'000; ++i) nested << "</g>";
    nested << "</svg>";
  }
  std::ofstream(logos / "gib.png").close();
  fs::resize_file(logos / "gib.png", std::uintmax_t{1} << 30);
  // Beside the broken files, the list has an empty path, one that leads out of the folder and one
  // whose file is gone, so a logo dropped while loading and one dropped later are both covered.
  for (const char* logo : {"", "../tallyvane.db", "logos/deleted.png", "logos/text.png", "logos/broken.svg",
                           "logos/30000x30000.png", "logos/nested.svg", "logos/gib.png"}) {
    // Set directly in the table, since these are states the command for choosing a logo is not
    // meant to produce.
    insert("UPDATE businesses SET logo_path=?1 WHERE id=?2", {logo, biz});
    const fs::path file = chosen("logo.pdf");
    EXPECT_EQ(rendered("save_document_pdf", {{"business_id", biz}, {"id", id}, {"path", file.string()}}), nullptr) << logo;
    EXPECT_NE(pdf_text(file).find("INV-0200"), std::string::npos) << logo;
    // The preview is checked next to the saved file because it draws the same document as images;
    // a short invoice gives one page.
    EXPECT_EQ(rendered("preview_document", {{"business_id", biz}, {"id", id}}).size(), 1u) << logo;
  }
}

// Such lengths are written with SQL after the invoice has been saved, which goes round the limits
// on new input.
TEST_F(OutputTest, StoredTextsOfAnyLengthStillRender) {
  // Stored before texts were bounded: 1 MB of notes, a 10,000-character customer name without a
  // space and a unit as long. The document prints them cut, in a few pages.
  const std::int64_t id = numbered("invoice", "INV-0300", alice, json::array({line("Fuel", "1", "5.00")}));
  // 1 << 20 is 1,048,576 characters without a space, so nothing in the notes offers a place to
  // break a line.
  insert("UPDATE documents SET notes=?1 WHERE id=?2", {std::string(1 << 20, 'n'), id});
  insert("UPDATE customers SET name=?1 WHERE id=?2", {std::string(10'000, 'C'), alice});
  insert("UPDATE document_lines SET unit=?1 WHERE document_id=?2", {std::string(10'000, 'u'), id});
  const fs::path file = chosen("long-texts.pdf");
  EXPECT_EQ(rendered("save_document_pdf", {{"business_id", biz}, {"id", id}, {"path", file.string()}}), nullptr);
  EXPECT_NE(pdf_text(file).find("INV-0300"), std::string::npos);
  // A bound and not an exact count, as the layout may shift a little; notes printed in full would
  // need far more pages than this.
  EXPECT_LE(pdf_pages(file), 6);
}

// A German business's legal footer (company, seat, register court and number, managing
// directors, VAT id, tax number, bank, terms) is taken, as the business's default and as a
// document's own, reaches the template data whole and is printed whole.
TEST_F(OutputTest, ARealLegalFooterReachesTheTemplateDataAndThePdfWhole) {
  const std::string footer =
      "Muster Handelsgesellschaft mbH · Sitz der Gesellschaft: Musterstraße 12, 80331 München · "
      "Registergericht: Amtsgericht München, HRB 123456 · Geschäftsführer: Dr. Maximilian Mustermann, "
      "Sabine Beispielfrau · USt-IdNr.: DE123456789 · Steuernummer: 143/123/45678 · Bankverbindung: "
      "Musterbank München, IBAN: DE89 3704 0044 0532 0130 00, BIC: COBADEFFXXX · Zahlbar binnen 14 Tagen, "
      "ohne Abzüge.";
  // Counts characters, not bytes: "ß", "ü" and "·" take two bytes each in UTF-8 but count as one.
  // Fixing the number keeps a later edit of the text from quietly making this case easier.
  ASSERT_EQ(books::text_length(footer), 388u);
  // The business is read, changed in one field and sent back, so its other fields keep their
  // values.
  json business = ok("get_business", {{"business_id", biz}});
  business["default_footer"] = footer;
  ok("update_business", {{"business_id", biz}, {"input", business}});
  json own = input("invoice", alice);
  // The added sentence makes the document's footer differ from the business's, so printing the
  // default in its place would fail.
  own["footer"] = footer + " Es gilt deutsches Recht.";
  const std::pair<std::int64_t, std::string> cases[] = {
      {numbered("invoice", "INV-0400", alice), footer},  // the business's default
      {save(own), own["footer"].get<std::string>()},     // the document's own
  };
  for (const auto& [id, want] : cases) {
    auto job = prepare_document_pdf(t.app->state(), biz, id);
    ASSERT_TRUE(job) << job.error().text();
    EXPECT_EQ(pdf::template_data_to_json(job->data)["footer"], want);
  }
  // The template data's bound lets it through, and it fits the bottom margin to its last words.
  const fs::path file = chosen("footer.pdf");
  EXPECT_EQ(rendered("save_document_pdf", {{"business_id", biz}, {"id", cases[0].first}, {"path", file.string()}}), nullptr);
  std::string text = pdf_text(file);
  // The footer wraps when printed, and pdftotext then puts line breaks and padding where the text
  // had one space. Without either on both sides, the whole footer can be searched for as one run.
  std::erase_if(text, [](char c) { return c == '\n' || c == ' '; });
  std::string words = footer;
  std::erase_if(words, [](char c) { return c == '\n' || c == ' '; });
  EXPECT_NE(text.find(words), std::string::npos) << pdf_text(file);
}

// ---- previews ----------------------------------------------------------------------------------

void expect_data_urls(const json& urls) {
  for (const json& url : urls) {
    // ASSERT leaves this helper and not the calling test, which goes on with its own checks.
    ASSERT_TRUE(url.is_string());
    const std::string& s = url.get_ref<const std::string&>();
    constexpr std::string_view prefix = "data:image/png;base64,";
    ASSERT_TRUE(s.starts_with(prefix)) << s.substr(0, 40);
    // Base64 writes groups of four characters, padded at the end, so another remainder means a
    // truncated URL.
    EXPECT_EQ((s.size() - prefix.size()) % 4, 0u);
    EXPECT_TRUE(s.substr(prefix.size(), 11) == "iVBORw0KGgo");  // the PNG signature
  }
}

TEST_F(OutputTest, LongDocumentPreviewsTwentyPagesAndSavesThemAll) {
  json lines = json::array();
  // 1100 one-line items at 1.00 each, enough for well over the twenty pages a preview is expected
  // to give.
  for (int i = 0; i < 1100; ++i) lines.push_back(line(("Item " + std::to_string(i)).c_str(), "1", "1.00"));
  const std::int64_t id = numbered("invoice", "INV-LONG", alice, lines);
  const fs::path file = chosen("long.pdf");
  rendered("save_document_pdf", {{"business_id", biz}, {"id", id}, {"path", file.string()}});
  // The saved file has every page; 25 is a lower bound that stays clear of the preview's twenty.
  EXPECT_GE(pdf_pages(file), 25);
  // Extra keys (the page's cache keys) change nothing.
  const json urls = rendered("preview_document", {{"business_id", biz}, {"id", id}, {"v", "x"}, {"p", 1}, {"s", "sent"}});
  ASSERT_TRUE(urls.is_array());
  // The preview stops at twenty pages and still succeeds: the caller gets the first ones, not an
  // error.
  EXPECT_EQ(urls.size(), 20u);
  expect_data_urls(urls);

  const json short_one = rendered("preview_document", {{"business_id", biz}, {"id", sent_invoice("5.00")}});
  EXPECT_EQ(short_one.size(), 1u);
  EXPECT_EQ(refused("preview_document", {{"business_id", biz}, {"id", 424242}}), "not found");
}

// Compares whole images: equal data URLs mean the same drawing, so each option is tested by
// whether it changes the French classic preview.
TEST_F(OutputTest, ThemePreviewLanguageAndTheme) {
  insert("UPDATE businesses SET locale='fr-FR' WHERE id=?1", {biz});
  // update replaces top-level members, so a "config" in extra takes the place of the whole classic
  // one. The single URL is wrapped in an array for the shared check.
  const auto preview = [&](json extra) {
    json args{{"business_id", biz}, {"config", {{"theme", "classic"}}}};
    args.update(extra);
    json url = rendered("preview_theme", std::move(args));
    expect_data_urls(json::array({url}));
    return url.is_string() ? url.get<std::string>() : std::string();
  };
  // No language is given, so this one comes from the business's fr-FR locale and serves as the
  // reference for the rest.
  const std::string french = preview(json::object());
  EXPECT_EQ(preview({{"language", "fr"}}), french);  // the locale's language
  EXPECT_NE(preview({{"language", "en"}}), french);  // an explicit language wins
  EXPECT_EQ(preview({{"kind", "invoice"}}), french);
  EXPECT_NE(preview({{"kind", "statement"}}), french);
  EXPECT_EQ(preview({{"config", {{"theme", "no-such-theme"}}}}), french);  // drawn as classic
  // The counterpart of the unknown theme: a known name does change the drawing, so the equality
  // above does not come from the theme being ignored.
  EXPECT_NE(preview({{"config", {{"theme", "bold"}}}}), french);

  EXPECT_EQ(refused("preview_theme", {{"business_id", 999}, {"config", json::object()}}), "not found");
  // Here a wrong type is an error naming the argument, whereas the same member in a stored setting
  // makes reading fall back to the defaults.
  EXPECT_EQ(refused("preview_theme", {{"business_id", biz}, {"config", {{"size", "11"}}}}),
            "invalid args `config` for command `preview_theme`: invalid type: string \"11\", expected f64");
}

// Fired once, waited for with a bound that only ends a test that has already failed.
class Signal {
public:
  void fire() {
    std::lock_guard lock(mutex_);
    // Set under the mutex that wait holds while it tests the flag, so a wake-up cannot slip in
    // between that test and going to sleep.
    fired_ = true;
    cv_.notify_all();
  }
  bool wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The condition covers a signal fired before the wait began and wake-ups without cause. The
    // result is the flag itself: false means that the time ran out.
    return cv_.wait_for(lock, bound, [this] { return fired_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool fired_ = false;
};

// The engine's drawing gate held: a probe that reaches it fires `reached` and waits until this
// is gone.
struct HeldDrawing {
  // Shared with the gate's closure, since a probe may still be inside it when this object is gone;
  // the signals live until the last holder lets go.
  std::shared_ptr<Signal> reached = std::make_shared<Signal>();
  std::shared_ptr<Signal> release = std::make_shared<Signal>();
  HeldDrawing() {
    // The captures copy the pointers and leave out this, so the closure does not depend on the
    // object's lifetime.
    pdf::set_logo_drawing_gate([reached = reached, release = release] {
      reached->fire();
      release->wait(render_timeout);
    });
  }
  ~HeldDrawing() {
    // The gate is taken away before the held probe is let go, so drawings that start afterwards do
    // not meet it.
    pdf::set_logo_drawing_gate({});
    release->fire();
  }
  // A copy would clear the gate and release the probe when it is destroyed, while the original
  // still counts on holding both.
  HeldDrawing(const HeldDrawing&) = delete;
  HeldDrawing& operator=(const HeldDrawing&) = delete;
};

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A logo that costs seconds to draw is left out of the previews, and of the saved PDF, once the
// probe has drawn its page in a process of its own; while that drawing goes on, another business's
// preview is answered. The drawing is held at the engine's gate until then.
TEST_F(OutputTest, ALogoSlowToDrawIsLeftOutAndNoOtherPreviewWaitsForIt) {
  const std::int64_t ours = numbered("invoice", "INV-0500", alice);
  const std::int64_t dora = insert("INSERT INTO customers (business_id, name) VALUES (?1, 'Dora')", {other_biz});
  json their_invoice = input("invoice", dora);
  their_invoice["status"] = "sent";
  // Saved with the command itself because the invoice belongs to the other business, not to the
  // fixture's usual one.
  const std::int64_t theirs = ok("save_document", {{"business_id", other_biz}, {"input", their_invoice}}).get<std::int64_t>();
  // Stored and also passed to the theme preview, so both routes draw with the same logo height.
  const json design = {{"logo_height", 40}};
  store_design(design);

  // What each answer is without a logo.
  const json our_preview = rendered("preview_document", {{"business_id", biz}, {"id", ours}});
  const json our_design = rendered("preview_theme", {{"business_id", biz}, {"config", design}});
  const json their_preview = rendered("preview_document", {{"business_id", other_biz}, {"id", theirs}});
  const fs::path plain_file = chosen("plain.pdf");
  rendered("save_document_pdf", {{"business_id", biz}, {"id", ours}, {"path", plain_file.string()}});

  struct Route {
    const char* command;
    json args;
    // A reference, not a copy: the answers above outlive the routes.
    const json& without_logo;
  };
  const Route routes[] = {{"preview_document", {{"business_id", biz}, {"id", ours}}, our_preview},
                          {"preview_theme", {{"business_id", biz}, {"config", design}}, our_design}};
  const std::pair<const char*, std::string> logos[] = {{"dashes", pdf::test::dashed_zigzag_svg()},
                                                       {"patterns", pdf::test::nested_patterns_svg()}};
  const fs::path logos_dir = t.dir.path() / "files" / "logos";
  fs::create_directories(logos_dir);
  for (const auto& [name, svg] : logos) {
    for (const Route& route : routes) {
      const std::string what = std::string(name) + " through " + route.command;
      // Bytes of its own for each route, so that each route probes.
      const std::string file = std::string(name) + "-" + route.command + ".svg";
      // The drawing is the same for both routes; the trailing XML comment changes the bytes alone.
      std::ofstream(logos_dir / file) << svg << "<!-- " << route.command << " -->";
      insert("UPDATE businesses SET logo_path=?1 WHERE id=?2", {"logos/" + file, biz});

      // Declared outside the block because its answer is awaited after the gate has been released
      // at the block's end.
      ReplyBox slow;
      {
        HeldDrawing held;
        // Fired by the gate, or by the answer should it come without a probe reaching the gate.
        ASSERT_TRUE(dispatch_command(*t.app, route.command, route.args,
                                     [reached = held.reached, inner = slow.fn()](bool ok, ReplyValue value) {
                                       // The answer is recorded before the signal fires. If the
                                       // answer is what wakes the test, the count is then already
                                       // 1 and the check below fails, instead of passing by
                                       // chance.
                                       inner(ok, std::move(value));
                                       reached->fire();
                                     }));
        ASSERT_TRUE(held.reached->wait(render_timeout)) << what;
        EXPECT_EQ(slow.count(), 0u) << what << ": answered without a probe drawing its logo";
        // Has to finish while the first command is still held. If it queued behind that drawing,
        // it would run into the time bound instead of giving the usual preview.
        EXPECT_EQ(rendered("preview_document", {{"business_id", other_biz}, {"id", theirs}}), their_preview) << what;
      }
      const auto reply = slow.wait(render_timeout);
      ASSERT_TRUE(reply) << what;
      EXPECT_TRUE(reply->ok) << what << ": " << reply->value.dump().substr(0, 200);
      // Success without the logo: the slow drawing leads neither to an error nor to a different
      // page.
      EXPECT_EQ(reply->value, route.without_logo) << what;
    }
    // The verdict holds for the saved PDF too.
    const fs::path file = chosen(std::string(name) + ".pdf");
    rendered("save_document_pdf", {{"business_id", biz}, {"id", ours}, {"path", file.string()}});
    // Byte for byte the file saved before any logo was set, so the saved PDF leaves the logo out
    // as well.
    EXPECT_EQ(file_bytes(file), file_bytes(plain_file)) << name;
  }
}

// ---- statements --------------------------------------------------------------------------------

class StatementTest : public OutputTest {
protected:
  json statement(json args) { return ok("statement_data", {{"business_id", biz}, {"args", std::move(args)}}); }
  // The whole of 2025 unless told otherwise. Currency and language are left out, which makes these
  // calls rely on the customer's currency.
  static json period(std::int64_t customer_id, const char* from = "2025-01-01", const char* to = "2025-12-31") {
    return {{"customer_id", customer_id}, {"from", from}, {"to", to}};
  }
  // One line of quantity 1 without tax, so the price is the document's total and the balances can
  // be added up by hand. An invoice is due on its issue date, which later appears as its
  // description.
  std::int64_t doc(const char* kind, const char* number, const char* date, const char* price, const char* status = "sent",
                   const char* currency = "USD") {
    json in = input(kind, carol, {line("Work", "1", price)});
    in["number"] = number;
    in["issue_date"] = date;
    in["currency"] = currency;
    if (std::string_view(kind) == "invoice") in["due_date"] = date;
    in["status"] = status;
    return save(in);
  }
  void SetUp() override {
    // The base class comes first: the customer below needs the database and business it prepares.
    OutputTest::SetUp();
    carol = customer("Carol", "USD");
  }
  std::int64_t carol = 0;
};

// Shows the order of the checks: the start date, the end date, their order, and then the customer.
// With both dates bad, the message is about the first; with a reversed period for an unknown
// customer, it is about the period.
TEST_F(StatementTest, PeriodArgumentsAreCheckedBeforeAnyRead) {
  struct Case {
    json args;
    const char* error;
  };
  // Dates need two-digit months and must exist: "2024-1-05" and 30 February are both refused. An
  // empty date leaves the message with nothing after its last space.
  const Case cases[] = {
      {period(carol, "2024-02-30"), "Invalid date 2024-02-30"},
      {period(carol, "2024-1-05"), "Invalid date 2024-1-05"},
      {period(carol, "", "junk"), "Invalid date "},
      {period(carol, "2024-01-01", "2024-13-01"), "Invalid date 2024-13-01"},
      {period(carol, "2024-12-31", "2024-01-01"), "Start date is after end date"},
      {period(99999, "2024-12-31", "2024-01-01"), "Start date is after end date"},
      {period(99999), "not found"},
      {json::array({carol, nullptr, "2024-01-01", "2024-12-31"}),
       "invalid args `args` for command `statement_data`: invalid length 4, expected struct StatementArgs with 5 elements"},
      {json::array({carol, nullptr, "2024-01-01", "2024-12-31", nullptr, 1}),
       "invalid args `args` for command `statement_data`: invalid length 6, expected fewer elements in array"},
      {{{"customer_id", carol}, {"to", "2024-12-31"}}, "invalid args `args` for command `statement_data`: missing field `from`"},
      {"2024", "invalid args `args` for command `statement_data`: invalid type: string \"2024\", expected struct StatementArgs"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fails("statement_data", {{"business_id", biz}, {"args", c.args}}), c.error) << c.args.dump();
  // The one-day period is valid, and the array form reads currency second.
  EXPECT_EQ(statement(period(carol, "2025-03-03", "2025-03-03"))["statement"]["lines"], json::array());
  EXPECT_EQ(ok("statement_data", {{"business_id", biz}, {"args", json::array({carol, "EUR", "2025-01-01", "2025-12-31", "fr"})}})
                ["currency"],
            "EUR");
  // The customer exists but belongs to the first business, and the answer does not tell that apart
  // from an unknown id.
  EXPECT_EQ(fails("statement_data", {{"business_id", other_biz}, {"args", period(carol)}}), "not found");
}

// Amounts are in cents. The documents are entered out of order and mixed with ones that must not
// count, so the result depends on the rules for dates, kinds, status and currency.
TEST_F(StatementTest, MovementsBalancesAndOrder) {
  const std::int64_t old = doc("invoice", "INV-1", "2024-12-20", "100.00");
  // The invoice falls before the period and its payment within it: one goes into the opening
  // balance, the other is a line.
  pay(old, 4000, "2025-01-10");
  // INV-3 is entered before INV-2 on the same day, so an order that followed entry would be
  // visible.
  doc("invoice", "INV-3", "2025-02-01", "50.00");
  doc("invoice", "INV-2", "2025-02-01", "20.00");
  doc("credit_note", "CN-1", "2025-02-01", "5.00");
  // A draft is not owed yet; its 999.00 would stand out in any total that took it in.
  doc("invoice", "INV-D", "2025-02-02", "999.00", "draft");
  const std::int64_t voided = doc("invoice", "INV-V", "2025-01-05", "30.00");
  ok("add_payment", {{"business_id", biz}, {"document_id", voided},
                     {"input", {{"date", "2025-01-06"}, {"amount", 1000}, {"method", "bank_transfer"}, {"reference", "T-9"}}}});
  // Voided in storage, past the check that refuses to void a paid invoice: its payment still counts.
  insert("UPDATE documents SET status='void' WHERE id=?1", {voided});
  // A quote, an invoice in another currency and one dated after the period: each is left out for a
  // reason of its own.
  doc("quote", "QUO-1", "2025-02-03", "70.00");
  doc("invoice", "INV-E", "2025-02-04", "80.00", "sent", "EUR");
  doc("invoice", "INV-LATE", "2026-01-01", "60.00");

  const json got = statement(period(carol, "2025-01-01", "2025-12-31"));
  EXPECT_EQ(got["currency"], "USD");
  const json& s = got["statement"];
  EXPECT_EQ(s["from"], "2025-01-01");
  EXPECT_EQ(s["to"], "2025-12-31");
  EXPECT_EQ(s["opening_balance"], 10000);  // INV-1 before the period
  std::vector<std::string> order;
  // Kind and reference together identify each line. The payment on INV-1 has no reference, which
  // leaves "payment " with its space.
  for (const json& l : s["lines"]) order.push_back(l["kind"].get<std::string>() + " " + l["reference"].get<std::string>());
  // By date first: the payments of 6 and 10 January, then 1 February, where invoices come by
  // number ahead of the credit note.
  EXPECT_EQ(order, (std::vector<std::string>{"payment T-9", "payment ", "invoice INV-2", "invoice INV-3", "credit_note CN-1"}));
  EXPECT_EQ(s["lines"][0]["description"], "INV-V|bank_transfer");  // paid on an invoice now void
  // The opening 10000 less the payment of 1000. After it come 5000, 7000, 12000 and 11500, the
  // last being the closing balance.
  EXPECT_EQ(s["lines"][0]["balance"], 9000);
  EXPECT_EQ(s["lines"][1]["description"], "INV-1|");
  EXPECT_EQ(s["lines"][2]["description"], "2025-02-01");  // an invoice's due date
  EXPECT_EQ(s["lines"][4]["credit"], 500);
  // Debits are the invoices for 20.00 and 50.00; credits are payments of 10.00 and 40.00 and the
  // credit note's 5.00. 10000 + 7000 - 5500 gives the closing 11500.
  EXPECT_EQ(s["total_debits"], 7000);
  EXPECT_EQ(s["total_credits"], 5500);
  EXPECT_EQ(s["closing_balance"], 11500);
  EXPECT_EQ(s["lines"][4]["balance"], 11500);

  // Currency matched exactly: lower case and empty find nothing; EUR finds its own invoice.
  const json lower = statement({{"customer_id", carol}, {"currency", "usd"}, {"from", "2024-01-01"}, {"to", "2026-12-31"}});
  EXPECT_EQ(lower["currency"], "usd");
  EXPECT_EQ(lower["statement"]["lines"], json::array());
  EXPECT_EQ(lower["statement"]["closing_balance"], 0);
  // An empty currency is still an explicit one: it comes back as it was given, and the customer's
  // USD does not replace it.
  EXPECT_EQ(statement({{"customer_id", carol}, {"currency", ""}, {"from", "2024-01-01"}, {"to", "2026-12-31"}})["currency"], "");
  EXPECT_EQ(statement({{"customer_id", carol}, {"currency", "EUR"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}})
                ["statement"]["closing_balance"],
            8000);
}

// With no currency in the arguments, the customer's own is used. A customer with no documents gets
// a complete statement of zeros, not an error.
TEST_F(StatementTest, CurrencyComesFromTheCustomer) {
  const std::int64_t euro = customer("Euro GmbH", "EUR");
  EXPECT_EQ(statement(period(euro))["currency"], "EUR");
  const json none = statement(period(carol));
  EXPECT_EQ(none["currency"], "USD");
  EXPECT_EQ(none["statement"], json::parse(R"({"closing_balance":0,"from":"2025-01-01","lines":[],"opening_balance":0,
                                               "to":"2025-12-31","total_credits":0,"total_debits":0})"));
}

// 1234.50 invoiced less 234.50 paid leaves 1000.00; the three amounts are then looked for in the
// PDF's text.
TEST_F(StatementTest, SavedAndPreviewedStatements) {
  const std::int64_t inv = doc("invoice", "INV-77", "2025-03-01", "1234.50");
  pay(inv, 23450, "2025-03-10");
  // Renamed after the documents exist, to get a name with a character that file names replace but
  // the printed statement keeps.
  insert("UPDATE customers SET name='Acme & Co.' WHERE id=?1", {carol});
  const json args = period(carol, "2025-01-01", "2025-12-31");
  EXPECT_EQ(ok("suggested_statement_name", {{"business_id", biz}, {"args", args}}),
            "Statement Acme - Co. 2025-01-01 to 2025-12-31.pdf");
  // Names are not checked for dates; saving is.
  const json empty_from = period(carol, "", "2025-12-31");
  // The empty start date leaves two spaces in a row, which stay because trimming touches the ends
  // alone.
  EXPECT_EQ(ok("suggested_statement_name", {{"business_id", biz}, {"args", empty_from}}),
            "Statement Acme - Co.  to 2025-12-31.pdf");
  EXPECT_EQ(fails("suggested_statement_name", {{"business_id", biz}, {"args", period(4242)}}), "not found");

  const fs::path file = chosen("statement.pdf");
  EXPECT_EQ(refused("save_statement_pdf", {{"business_id", biz}, {"args", empty_from}, {"path", file.string()}}), "Invalid date ");
  const std::string unpicked = (t.dir.path() / "elsewhere.pdf").string();
  EXPECT_EQ(refused("save_statement_pdf", {{"business_id", biz}, {"args", args}, {"path", unpicked}}),
            "Choose the file in a dialog first");
  // Counted before and after: saving a statement adds no entry to the log, whereas saving a
  // document's PDF does.
  const auto activity_before = rows("SELECT * FROM activity_log").size();
  EXPECT_EQ(rendered("save_statement_pdf", {{"business_id", biz}, {"args", args}, {"path", file.string()}}), nullptr);
  const std::string text = pdf_text(file);
  for (const char* want : {"Statement", "Acme & Co.", "INV-77", "$1,234.50", "$234.50", "$1,000.00"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  EXPECT_EQ(rows("SELECT * FROM activity_log").size(), activity_before);

  const json pages = rendered("preview_statement", {{"business_id", biz}, {"args", args}});
  ASSERT_TRUE(pages.is_array());
  EXPECT_EQ(pages.size(), 1u);
  expect_data_urls(pages);
  // A customer without movements still gets a page.
  EXPECT_EQ(rendered("preview_statement", {{"business_id", biz}, {"args", period(bob)}}).size(), 1u);
}

// ---- e-mail's PDFs ---------------------------------------------------------------------------

TEST_F(StatementTest, MailAttachesDocumentOutputsPdfs) {
  // E-mail gets its PDFs through this set of functions, so they are called directly here, without
  // a command or a chosen path.
  const PdfSources sources = document_output_pdf_sources();
  const std::int64_t inv = doc("invoice", "INV-M1", "2025-03-01", "10.00");
  EXPECT_EQ(sources.document_pdf_name(t.app->state(), biz, inv).value(), "Invoice INV-M1 - Carol.pdf");
  const auto pdf = sources.render_document_pdf(t.app->state(), biz, inv);
  ASSERT_TRUE(pdf) << pdf.error().text();
  EXPECT_TRUE(pdf->bytes.starts_with("%PDF-"));
  EXPECT_EQ(pdf->file_name, "Invoice INV-M1 - Carol.pdf");
  // The document comes back along with the bytes, so a caller has its number and details without
  // reading it again.
  EXPECT_EQ(pdf->document["number"], "INV-M1");

  StatementArgs args{.customer_id = carol, .currency = std::nullopt, .from = "2025-01-01", .to = "2025-12-31"};
  const auto figures = sources.statement_figures(t.app->state(), biz, args);
  ASSERT_TRUE(figures);
  // The one invoice of 10.00, in cents. The figures are available without rendering the PDF.
  EXPECT_EQ(figures->closing_balance, 1000);
  EXPECT_EQ(figures->currency, "USD");
  const auto statement_pdf = sources.render_statement_pdf(t.app->state(), biz, args);
  ASSERT_TRUE(statement_pdf) << statement_pdf.error().text();
  EXPECT_TRUE(statement_pdf->bytes.starts_with("%PDF-"));
  EXPECT_EQ(statement_pdf->file_name, "Statement Carol 2025-01-01 to 2025-12-31.pdf");
  args.from = "2025-13-01";
  // The date check in load_statement_data reaches e-mail with its text unchanged, through
  // prepare_statement_pdf and render_statement_pdf.
  EXPECT_EQ(sources.render_statement_pdf(t.app->state(), biz, args).error().text(), "Invalid date 2025-13-01");

  // The compose proposal names the attachment.
  EXPECT_EQ(ok("compose_document_email", {{"business_id", biz}, {"id", inv}})["attachment"], "Invoice INV-M1 - Carol.pdf");
}

}  // namespace
}  // namespace tally::app::testing
