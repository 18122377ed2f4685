// Businesses, settings, the number preview, bootstrap and reference data, driven through
// dispatch_command against a real database in a temporary data folder.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "commands/files.hpp"
#include "hostile_logos.hpp"
#include "tally/app/restore_gate.hpp"
#include "tally/books/settings.hpp"
#include "tally/core/date.hpp"
#include "test_support.hpp"

namespace tally::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class CoreCommands : public testing::CommandTest {
protected:
  json rows(std::string_view sql) {
    auto conn = t.app->state().db->lock();
    return store::testing::rows(*conn, sql);
  }
  void exec(const std::string& sql) {
    auto conn = t.app->state().db->lock();
    auto done = conn->execute_batch(sql);
    ASSERT_TRUE(done) << done.error().text();
  }
  std::int64_t create(json input, bool apply_preset = false) {
    return ok("create_business", {{"input", std::move(input)}, {"apply_preset", apply_preset}}).get<std::int64_t>();
  }
  std::string write_file(const std::string& name, std::size_t size, char fill = 'x') {
    return put_file(name, std::string(size, fill));
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string put_file(const std::string& name, const std::string& bytes) {
    fs::path p = src.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // A chosen copy of a logo fixture of the PDF engine's tests.
  std::string logo_fixture(const std::string& fixture, const std::string& name) {
    std::ifstream in(fs::path(TALLY_SOURCE_DIR) / "packages/tally-pdf/testdata" / fixture, std::ios::binary);
    std::string path = put_file(name, {std::istreambuf_iterator<char>(in), {}});
    t.host.chosen.insert(path);
    return path;
  }

  testing::TempDir src;  // the user's own files, outside the data folder
};

TEST_F(CoreCommands, BootstrapOnAFreshInstall) {
  json want = {{"app_settings", json::object()},
               {"businesses", json::array()},
               {"data_dir", t.dir.path().string()},
               {"database_damaged", false},
               {"platform", "linux"},
               {"version", "1.0.1"}};
  json got = ok("bootstrap", {{"ignored", 1}});
  EXPECT_EQ(got.dump(), want.dump());
}

TEST_F(CoreCommands, BootstrapServesActiveBusinessesAndEveryAppSetting) {
  std::int64_t a = create({{"name", "A"}, {"currency", "USD"}, {"locale", "en-US"}});
  std::int64_t b = create({{"name", "B"}, {"currency", "USD"}, {"locale", "en-US"}});
  ok("archive_business", {{"business_id", a}});
  ok("set_app_setting", {{"key", "unknown_to_the_page"}, {"value", {{"x", 1}}}});
  exec("INSERT INTO settings (business_id, key, value) VALUES (0, 'broken', 'not json')");

  json boot = ok("bootstrap");
  ASSERT_EQ(boot["businesses"].size(), 1u);
  EXPECT_EQ(boot["businesses"][0]["id"], b);
  EXPECT_EQ(boot["businesses"][0]["extra_ids"], json::array());  // parsed, not text
  // The archived business stays the active one in the setting until the page moves it.
  EXPECT_EQ(boot["app_settings"]["active_business_id"], a);
  EXPECT_EQ(boot["app_settings"]["unknown_to_the_page"], json({{"x", 1}}));
  EXPECT_TRUE(boot["app_settings"]["broken"].is_null());
}

TEST_F(CoreCommands, ReferenceData) {
  json ref = ok("reference_data");
  std::vector<std::string> keys;
  for (auto& [k, v] : ref.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"currencies", "date_formats", "document_languages", "fonts", "locales",
                                            "payment_methods", "presets", "smtp_presets", "theme_defaults",
                                            "themes"}));
  EXPECT_EQ(ref["currencies"].size(), 68u);
  EXPECT_EQ(ref["locales"].size(), 25u);
  EXPECT_EQ(ref["presets"].size(), 42u);
  EXPECT_EQ(ref["smtp_presets"].size(), 7u);
  EXPECT_EQ(ref["themes"].size(), 8u);
  EXPECT_EQ(ref["date_formats"].size(), 9u);
  EXPECT_EQ(ref["document_languages"].size(), 5u);
  EXPECT_EQ(ref["fonts"].size(), 6u);
  EXPECT_EQ(ref["payment_methods"].size(), 9u);

  EXPECT_EQ(ref["currencies"][0], json({{"code", "USD"}, {"exponent", 2}, {"name", "US Dollar"}, {"symbol", "$"}}));
  EXPECT_TRUE(ref["locales"][0]["indian"].is_boolean());
  EXPECT_TRUE(ref["locales"][0]["symbol_before"].is_boolean());
  EXPECT_EQ(ref["presets"][41]["code"], "OTHER");
  EXPECT_EQ(ref["presets"][41]["taxes"], json::array());
  EXPECT_EQ(ref["presets"][11]["taxes"][3], json({{"compound", false}, {"name", "IRPF -15%"}, {"rate", "-15"}}));
  EXPECT_EQ(ref["smtp_presets"][2]["port"], 465);
  EXPECT_EQ(ref["smtp_presets"][6]["host"], "");
  EXPECT_EQ(ref["themes"][4]["font"], "IBM Plex Serif");
  EXPECT_EQ(ref["document_languages"][1], json({{"code", "es"}, {"name", "Espa\u00f1ol"}}));
  EXPECT_EQ(ref["date_formats"][8], "YYYY-MM-DD");
  EXPECT_EQ(ref["payment_methods"][7], "pix");
  EXPECT_EQ(ref["fonts"][5], "Noto Serif");
  EXPECT_EQ(ref["theme_defaults"].dump(),
            R"({"accent":"#0ea5e9","font":"Inter","heading_font":"Inter","labels":{},"logo_height":16.0,)"
            R"("margin":"normal","paper":"a4","primary":"#1e40af","show_amount_due_meta":true,)"
            R"("show_item_description":true,"show_logo":true,"show_page_numbers":true,)"
            R"("show_payment_details":true,"show_shipping":true,"show_status_stamp":true,"show_unit":false,)"
            R"("size":10.0,"tax_column":"auto","text_color":"#1f2937","theme":"classic"})");

  EXPECT_EQ(ok("reference_data").dump(), ref.dump());
}

TEST_F(CoreCommands, CreateWithPresetSeedsTaxesCategoriesActivityAndActiveBusiness) {
  std::int64_t id = create({{"name", "  Acme Ltd  "},
                            {"country", "gb"},
                            {"currency", "gbp"},
                            {"locale", "en-GB"},
                            {"tax_id_label", "   "},
                            {"legal_name", ""},
                            {"extra_ids", {{{"label", "CRN"}, {"value", "123"}}, 7}}},
                           true);
  json biz = ok("get_business", {{"business_id", id}});
  EXPECT_EQ(biz["name"], "Acme Ltd");
  EXPECT_TRUE(biz["legal_name"].is_null());
  EXPECT_EQ(biz["country"], "gb");
  EXPECT_EQ(biz["currency"], "GBP");
  EXPECT_EQ(biz["tax_id_label"], "VAT Reg. No.");
  EXPECT_EQ(biz["price_mode"], "exclusive");
  EXPECT_EQ(biz["tax_rounding"], "per_line");
  EXPECT_EQ(biz["date_format"], "D MMM YYYY");
  EXPECT_EQ(biz["payment_terms_days"], 30);
  EXPECT_EQ(biz["quote_validity_days"], 30);
  EXPECT_EQ(biz["extra_ids"], json::parse(R"([{"label":"CRN","value":"123"},7])"));
  EXPECT_TRUE(biz["archived_at"].is_null());

  EXPECT_EQ(rows("SELECT name, rate, compound, is_default, sort FROM tax_rates ORDER BY id"),
            json::parse(R"([{"compound":0,"is_default":1,"name":"VAT 20%","rate":"20","sort":0},
                            {"compound":0,"is_default":0,"name":"VAT 5%","rate":"5","sort":1},
                            {"compound":0,"is_default":0,"name":"VAT 0%","rate":"0","sort":2}])"));
  json categories = rows("SELECT name FROM expense_categories ORDER BY id");
  ASSERT_EQ(categories.size(), 8u);
  EXPECT_EQ(categories[1]["name"], "Software & Subscriptions");
  EXPECT_EQ(categories[7]["name"], "Other");
  EXPECT_EQ(rows("SELECT business_id, entity, entity_id, action, detail FROM activity_log"),
            json::parse(R"([{"action":"created","business_id":)" + std::to_string(id) +
                        R"(,"detail":"  Acme Ltd  ","entity":"business","entity_id":)" + std::to_string(id) + "}]"));
  EXPECT_EQ(ok("bootstrap")["app_settings"]["active_business_id"], id);

  // A second business leaves the active one alone.
  create({{"name", "Second"}, {"currency", "USD"}, {"locale", "en-US"}});
  EXPECT_EQ(ok("bootstrap")["app_settings"]["active_business_id"], id);
}

TEST_F(CoreCommands, CreateWithoutPresetAndFallbacks) {
  struct Case { json input; bool apply; std::size_t taxes; json label; const char* date_format; };
  const Case cases[] = {
      // apply_preset false: no taxes even for a preset country; the label still falls back.
      {{{"name", "A"}, {"country", "ES"}, {"currency", "EUR"}, {"locale", "es-ES"}}, false, 0, "NIF", nullptr},
      // A blank before the code finds no preset.
      {{{"name", "B"}, {"country", " GB"}, {"currency", "GBP"}, {"locale", "de-DE"}}, true, 0, nullptr, nullptr},
      // OTHER has a preset row without taxes.
      {{{"name", "C"}, {"country", "OTHER"}, {"currency", "USD"}, {"locale", "xx-YY"}}, true, 0, "Tax ID", nullptr},
      {{{"name", "D"}, {"currency", "USD"}, {"locale", "en-US"}, {"date_format", " DD.MM.YYYY "}}, true, 0, nullptr,
       "DD.MM.YYYY"},
  };
  for (const Case& c : cases) {
    std::int64_t id = create(c.input, c.apply);
    json biz = ok("get_business", {{"business_id", id}});
    EXPECT_EQ(rows("SELECT id FROM tax_rates WHERE business_id=" + std::to_string(id)).size(), c.taxes) << c.input;
    EXPECT_EQ(rows("SELECT id FROM expense_categories WHERE business_id=" + std::to_string(id)).size(), 8u);
    EXPECT_EQ(biz["tax_id_label"], c.label) << c.input;
    EXPECT_EQ(biz["price_mode"], "exclusive");
    if (c.date_format) {
      EXPECT_EQ(biz["date_format"], c.date_format);
    }
  }
  // The date format comes from the locale's row; an unknown locale takes the first row's.
  EXPECT_EQ(rows("SELECT date_format FROM businesses WHERE name='B'")[0]["date_format"], "DD.MM.YYYY");
  EXPECT_EQ(rows("SELECT date_format FROM businesses WHERE name='C'")[0]["date_format"], "MMM D, YYYY");
  EXPECT_EQ(rows("SELECT country FROM businesses WHERE name='B'")[0]["country"], "GB");
}

TEST_F(CoreCommands, CreateRefusesBadInput) {
  EXPECT_EQ(fails("create_business", {{"input", json::object()}, {"apply_preset", false}}), "Business name is required");
  EXPECT_EQ(fails("create_business", {{"input", {{"name", " \u3000 "}}}, {"apply_preset", true}}),
            "Business name is required");
  EXPECT_EQ(fails("create_business", {{"apply_preset", true}}),
            "invalid args `input` for command `create_business`: command create_business missing required key input");
  EXPECT_EQ(fails("create_business", {{"input", {{"name", "A"}}}}),
            "invalid args `apply_preset` for command `create_business`: command create_business missing required key "
            "apply_preset");
  EXPECT_EQ(rows("SELECT id FROM businesses").size(), 0u);
}

TEST_F(CoreCommands, CreateLeavesNothingBehindWhenAnyStepFails) {
  // Each trigger makes a different later step fail: the seeds, the activity entry, the setting.
  const char* tables[] = {"expense_categories", "activity_log", "settings"};
  for (const char* table : tables) {
    std::string trigger = std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    exec(trigger);
    EXPECT_EQ(fails("create_business", {{"input", {{"name", "A"}, {"country", "US"}}}, {"apply_preset", true}}),
              "database error: refused")
        << table;
    exec("DROP TRIGGER refuse;");
    EXPECT_EQ(rows("SELECT id FROM businesses").size(), 0u) << table;
    EXPECT_EQ(rows("SELECT id FROM tax_rates").size(), 0u) << table;
    EXPECT_EQ(rows("SELECT id FROM expense_categories").size(), 0u) << table;
    EXPECT_EQ(rows("SELECT id FROM activity_log").size(), 0u) << table;
    EXPECT_EQ(rows("SELECT key FROM settings").size(), 0u) << table;
  }
  // The connection is still usable afterwards.
  EXPECT_GT(create({{"name", "A"}}), 0);
}

TEST_F(CoreCommands, FirstActiveBusinessReplacesAStaleActiveSetting) {
  std::int64_t a = create({{"name", "A"}});
  exec("UPDATE businesses SET archived_at = datetime('now')");
  std::int64_t b = create({{"name", "B"}});
  EXPECT_NE(a, b);
  EXPECT_EQ(ok("bootstrap")["app_settings"]["active_business_id"], b);
}

TEST_F(CoreCommands, UpdateBusiness) {
  std::int64_t id = create({{"name", "A"},
                            {"currency", "USD"},
                            {"locale", "en-US"},
                            {"date_format", "DD/MM/YYYY"},
                            {"price_mode", "inclusive"},
                            {"payment_terms_days", 14},
                            {"logo_path", "logos/x.png"},
                            {"tax_id_label", "EIN"}});
  ok("update_business", {{"business_id", id},
                         {"input",
                          {{"id", id},
                           {"created_at", "whatever"},
                           {"name", " B "},
                           {"currency", "eur"},
                           {"locale", "fr-FR"},
                           {"date_format", ""},
                           {"city", "  "},
                           {"extra_ids", json::array()}}}});
  json biz = ok("get_business", {{"business_id", id}});
  EXPECT_EQ(biz["name"], "B");
  EXPECT_EQ(biz["currency"], "EUR");
  EXPECT_EQ(biz["locale"], "fr-FR");
  EXPECT_EQ(biz["date_format"], "DD/MM/YYYY");  // empty keeps the stored value
  EXPECT_EQ(biz["price_mode"], "inclusive");    // absent keeps it too
  EXPECT_EQ(biz["payment_terms_days"], 14);
  EXPECT_TRUE(biz["logo_path"].is_null());     // every other member replaces its column
  EXPECT_TRUE(biz["tax_id_label"].is_null());
  EXPECT_TRUE(biz["city"].is_null());
  EXPECT_EQ(rows("SELECT id FROM activity_log").size(), 1u);  // only the creation is logged

  EXPECT_EQ(fails("update_business", {{"business_id", id}, {"input", {{"name", ""}}}}), "Business name is required");
  EXPECT_EQ(fails("update_business", {{"business_id", id + 100}, {"input", {{"name", "X"}}}}), "not found");
  EXPECT_EQ(fails("update_business", {{"business_id", id}, {"input", {{"name", nullptr}}}}),
            "invalid args `input` for command `update_business`: invalid type: null, expected a string");
}

TEST_F(CoreCommands, GetAndArchiveBusiness) {
  std::int64_t a = create({{"name", "A"}});
  EXPECT_EQ(fails("get_business", {{"business_id", a + 1}}), "not found");
  EXPECT_EQ(fails("archive_business", {{"business_id", a}}), "You can't archive your only business");
  // Refused by the count whichever id is given.
  EXPECT_EQ(fails("archive_business", {{"business_id", a + 50}}), "You can't archive your only business");

  std::int64_t b = create({{"name", "B"}});
  EXPECT_EQ(fails("archive_business", {{"business_id", b + 50}}), "not found");
  ok("archive_business", {{"business_id", a}});
  json boot = ok("bootstrap");
  ASSERT_EQ(boot["businesses"].size(), 1u);
  EXPECT_EQ(boot["businesses"][0]["id"], b);
  // An archived business is still readable.
  EXPECT_FALSE(ok("get_business", {{"business_id", a}})["archived_at"].is_null());
  EXPECT_EQ(fails("archive_business", {{"business_id", b}}), "You can't archive your only business");
}

TEST_F(CoreCommands, BusinessLogo) {
  std::int64_t id = create({{"name", "A"}});
  const fs::path files = t.dir.path() / "files";

  std::string jpg = logo_fixture("logos/logo.jpg", "Logo.JPG");
  json rel = ok("set_business_logo", {{"business_id", id}, {"source_path", jpg}});
  ASSERT_TRUE(rel.is_string());
  const std::string stored = rel.get<std::string>();
  EXPECT_TRUE(stored.starts_with("logos/business-" + std::to_string(id) + "-")) << stored;
  EXPECT_TRUE(stored.ends_with(".jpg")) << stored;
  EXPECT_EQ(fs::file_size(files / stored), fs::file_size(jpg));
  EXPECT_EQ(ok("get_business", {{"business_id", id}})["logo_path"], stored);

  // Without an extension it is taken for a PNG.
  std::string plain = logo_fixture("logo.png", "logo");
  EXPECT_TRUE(ok("set_business_logo", {{"business_id", id}, {"source_path", plain}}).get<std::string>().ends_with(".png"));

  std::string bmp = write_file("logo.bmp", 3);
  t.host.chosen.insert(bmp);
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", bmp}}),
            "Logo must be a PNG, JPG, SVG, WebP or GIF image");

  // An SVG padded with blanks after its root element to exactly 5 MB, and one byte more.
  const std::string small_svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
  std::string limit = put_file("limit.svg", small_svg + std::string(5 * 1024 * 1024 - small_svg.size(), ' '));
  std::string over = put_file("over.svg", small_svg + std::string(5 * 1024 * 1024 + 1 - small_svg.size(), ' '));
  t.host.chosen.insert(limit);
  t.host.chosen.insert(over);
  EXPECT_TRUE(ok("set_business_logo", {{"business_id", id}, {"source_path", limit}}).is_string());
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", over}}), "Logo must be smaller than 5 MB");

  std::string missing = (src.path() / "missing.png").string();
  t.host.chosen.insert(missing);
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", missing}}),
            "File error: No such file or directory");

  // The file must decode as what its name says, within 25 megapixels; an SVG must refer to
  // nothing outside itself, nest at most 100 levels deep and hold at most 10,000 elements and
  // 1,000 characters of text in 200 text elements. Nothing refused is kept.
  const std::size_t kept = std::distance(fs::directory_iterator(files / "logos"), fs::directory_iterator());
  const json logo_before = ok("get_business", {{"business_id", id}})["logo_path"];
  std::string nested = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
  for (int i = 0; i < 100'000; ++i) nested += "<g>";
  for (int i = 0; i < 100'000; ++i) nested += "</g>";
  nested += "</svg>";
  // What the engine would typeset for minutes: one text of 1,000,000 characters, 201 text
  // elements, 10,001 elements.
  const std::string svg_open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">)";
  const std::string long_text = svg_open + "<text x=\"0\" y=\"20\">" + std::string(1'000'000, 'a') + "</text></svg>";
  std::string spans = svg_open + "<text>";
  for (int i = 0; i < 200; ++i) spans += "<tspan>a</tspan>";
  spans += "</text></svg>";
  std::string shapes = svg_open;
  for (int i = 0; i < 10'000; ++i) shapes += "<rect width=\"1\" height=\"1\"/>";
  shapes += "</svg>";
  struct Refusal {
    std::string path;
    const char* text;
  };
  const Refusal refusals[] = {
      {logo_fixture("logos/text.png", "text.png"), "Logo file is not a valid PNG image"},
      {logo_fixture("logo.png", "png-named.svg"), "Logo file is not a valid SVG image"},
      {logo_fixture("logo.svg", "svg-named.gif"), "Logo file is not a valid GIF image"},
      {logo_fixture("logos/broken.svg", "broken.svg"), "Logo file is not a valid SVG image"},
      {logo_fixture("logos/external.svg", "external.svg"), "Logo SVG must not refer to other files or web addresses"},
      {logo_fixture("logos/30000x30000.png", "huge.png"), "Logo must be smaller than 25 megapixels"},
      {put_file("nested.svg", nested), "Logo SVG must not nest more than 100 levels deep"},
      {put_file("long-text.svg", long_text), "Logo SVG must not hold more than 1,000 characters of text"},
      {put_file("spans.svg", spans), "Logo SVG must not have more than 200 text elements"},
      {put_file("shapes.svg", shapes), "Logo SVG must not have more than 10,000 elements"},
  };
  for (const auto& [path, text] : refusals) {
    t.host.chosen.insert(path);
    EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", path}}), text) << path;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(files / "logos"), fs::directory_iterator()), kept);
  EXPECT_EQ(ok("get_business", {{"business_id", id}})["logo_path"], logo_before);

  // A path the user did not pick is refused before the file is looked at.
  std::string unpicked = write_file("unpicked.png", 3);
  std::size_t stored_before = std::distance(fs::directory_iterator(files / "logos"), fs::directory_iterator());
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", unpicked}}), not_chosen_message);
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", ""}}), not_chosen_message);
  EXPECT_EQ(std::distance(fs::directory_iterator(files / "logos"), fs::directory_iterator()), stored_before);

  // Removing the logo clears the path and keeps the file.
  EXPECT_TRUE(ok("set_business_logo", {{"business_id", id}, {"source_path", nullptr}}).is_null());
  EXPECT_TRUE(ok("get_business", {{"business_id", id}})["logo_path"].is_null());
  EXPECT_TRUE(fs::exists(files / stored));
  EXPECT_TRUE(ok("set_business_logo", {{"business_id", id}}).is_null());
}

// A logo is never written through a link from files/logos to a folder outside files/, where no
// document would find it; a link that keeps it inside files/ is the data folder's own.
TEST_F(CoreCommands, ALogoIsNeverWrittenThroughALinkOutOfTheFilesFolder) {
  const std::int64_t id = create({{"name", "A"}});
  const fs::path files = t.dir.path() / "files";
  const std::string png = logo_fixture("logo.png", "logo.png");
  const fs::path outside = src.path() / "elsewhere";
  fs::create_directories(outside);
  fs::create_directories(files);
  fs::create_directory_symlink(outside, files / "logos");
  EXPECT_EQ(fails("set_business_logo", {{"business_id", id}, {"source_path", png}}),
            "The logos folder (files/logos) leads outside the data folder");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(ok("get_business", {{"business_id", id}})["logo_path"].is_null());

  fs::remove(files / "logos");
  fs::create_directories(files / "kept");
  fs::create_directory_symlink(files / "kept", files / "logos");
  const json rel = ok("set_business_logo", {{"business_id", id}, {"source_path", png}});
  ASSERT_TRUE(rel.is_string());
  EXPECT_TRUE(ok("read_file_data_url", {{"rel_path", rel}}).get<std::string>().starts_with("data:image/png;base64,"));
}

// Nothing planted under the names the next logo may get (the seconds around now) is opened: not a
// link to a file outside, symbolic or hard (that file would be overwritten with the logo), nor a
// pipe (whose open would wait for ever for a reader). The logo takes the next free name.
TEST_F(CoreCommands, ALogoTakesTheNextFreeNameOverWhateverIsPlantedUnderItsName) {
  const std::int64_t id = create({{"name", "A"}});
  const fs::path logos = t.dir.path() / "files" / "logos";
  fs::create_directories(logos);
  const std::string png = logo_fixture("logo.png", "logo.png");
  const fs::path outside = put_file("outside.txt", "not a logo");

  enum class Planted { symbolic_link, hard_link, pipe };
  for (const Planted kind : {Planted::symbolic_link, Planted::hard_link, Planted::pipe}) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::set<std::string> planted;
    for (auto second = now - 1; second <= now + 5; ++second) {
      const std::string rel = "logos/business-" + std::to_string(id) + "-" + std::to_string(second) + ".png";
      const fs::path at = t.dir.path() / "files" / rel;
      if (kind == Planted::symbolic_link) fs::create_symlink(outside, at);
      if (kind == Planted::hard_link) fs::create_hard_link(outside, at);
      if (kind == Planted::pipe) {
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
      }
      planted.insert(rel);
    }
    const int what = static_cast<int>(kind);
    const auto reply = t.call("set_business_logo", {{"business_id", id}, {"source_path", png}});
    if (!reply || !reply->ok) {
      ADD_FAILURE() << what << ": " << (reply ? reply->value.dump() : "no answer");
    } else {
      const std::string rel = reply->value.get<std::string>();
      EXPECT_FALSE(planted.contains(rel)) << what << ": " << rel;
      EXPECT_EQ(fs::file_size(t.dir.path() / "files" / rel), fs::file_size(png)) << what;
    }
    EXPECT_EQ(slurp(outside), "not a logo") << what;
    for (const auto& e : fs::directory_iterator(logos)) fs::remove(e.path());
  }
}

// Choosing a logo reads and decodes it off the main thread, which answers bootstrap meanwhile (a
// restore's hold of the gate keeps the choice waiting, so "meanwhile" is certain rather than a
// race). An SVG's pictures count together: eight of 25 megapixels each, 33 KB of file and each
// within the bound alone, are refused, and nothing is kept.
TEST_F(CoreCommands, ALogoIsCheckedOffTheMainThreadAndItsPicturesCountTogether) {
  const std::int64_t id = create({{"name", "A"}});
  std::ifstream in(fs::path(TALLY_SOURCE_DIR) / "packages/tally-pdf/testdata/logos/5000x5000.png", std::ios::binary);
  const std::string picture = data_url("image/png", std::string{std::istreambuf_iterator<char>(in), {}});
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">)";
  for (int i = 0; i < 8; ++i) svg += R"(<image width="100" height="40" href=")" + picture + R"("/>)";
  const std::string path = put_file("pictures.svg", svg + "</svg>");
  t.host.chosen.insert(path);

  auto restoring = t.app->state().restore_gate->enter_alone(std::chrono::milliseconds(0));
  ASSERT_TRUE(restoring);
  testing::ReplyBox choice;
  ASSERT_TRUE(dispatch_command(*t.app, "set_business_logo", {{"business_id", id}, {"source_path", path}}, choice.fn()));
  const auto boot = t.call("bootstrap");
  ASSERT_TRUE(boot && boot->ok);
  EXPECT_EQ(choice.count(), 0u);

  restoring.reset();
  const auto refused = choice.wait();
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "Logo SVG must not embed more than 25 megapixels of images in all");
  EXPECT_TRUE(ok("get_business", {{"business_id", id}})["logo_path"].is_null());
  EXPECT_FALSE(fs::exists(t.dir.path() / "files" / "logos"));
}

// A logo whose data goes on past what its sizes need is answered from its sizes, in words that
// say what is wrong: a progressive JPEG whose last scan repeats 2,000 times (before: decoded for
// tens of seconds and kept, which the engine then refuses to draw), a 10 x 10 PNG whose image
// data would inflate to gigabytes (before: refused as not a PNG after half a minute; it is one,
// and the engine draws it), and a picture three images down (before: "must not nest more than 100
// levels deep").
TEST_F(CoreCommands, ALogoWhoseDataLiesIsAnsweredFromItsSizesInWordsThatSayWhatIsWrong) {
  const std::int64_t id = create({{"name", "A"}});
  std::ifstream in(fs::path(TALLY_SOURCE_DIR) / "packages/tally-pdf/testdata/logo.png", std::ios::binary);
  std::string deep = R"(<image href=")" + data_url("image/png", std::string{std::istreambuf_iterator<char>(in), {}}) + R"("/>)";
  for (int level = 1; level < 3; ++level)
    deep = R"(<image href=")" + data_url("image/svg+xml", R"(<svg xmlns="http://www.w3.org/2000/svg">)" + deep + "</svg>") +
           R"("/>)";
  const auto text = [](const pdf::test::Bytes& b) { return std::string(b.begin(), b.end()); };
  struct Case {
    const char* name;
    std::string bytes;
    const char* refusal;  // null: kept
  };
  const Case cases[] = {
      {"scans.jpg", text(pdf::test::progressive_jpeg(5000, 5000, 2000)), "Logo JPG images must not have more than 100 scans"},
      {"lying.png", text(pdf::test::lying_png(4'900'000)), nullptr},
      {"deep.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="40">)" + deep + "</svg>",
       "Logo SVG must not embed images more than 2 levels deep"},
  };
  for (const auto& [name, bytes, refusal] : cases) {
    const std::string path = put_file(name, bytes);
    t.host.chosen.insert(path);
    const auto reply = t.call("set_business_logo", {{"business_id", id}, {"source_path", path}});
    ASSERT_TRUE(reply) << name;
    if (refusal) {
      EXPECT_FALSE(reply->ok) << name;
      EXPECT_EQ(reply->value, refusal) << name;
    } else {
      EXPECT_TRUE(reply->ok) << name << ": " << reply->value;
      EXPECT_EQ(ok("get_business", {{"business_id", id}})["logo_path"], reply->value) << name;
    }
  }
}

TEST_F(CoreCommands, SetSettingRules) {
  std::int64_t id = create({{"name", "A"}});
  auto set = [&](const char* key, json value) {
    return t.call("set_setting", {{"business_id", id}, {"key", key}, {"value", std::move(value)}});
  };
  struct Case { const char* key; json value; const char* error; };  // error null: stored
  const Case cases[] = {
      {"smtp_password", "secret", "Use the email settings screen to store passwords"},
      {"smtp_password", nullptr, "Use the email settings screen to store passwords"},
      {"numbering.invoice", "INV", "The number format must include a counter such as {####}"},
      {"numbering.custom", "X-{YYYY}", "The number format must include a counter such as {####}"},
      {"numbering.invoice", "INV-{####}", nullptr},
      {"numbering.quote", "Q{#x", nullptr},     // only "{#" is looked for
      {"numbering.credit_note", {{"pattern", "CN"}}, nullptr},  // other kinds are not checked
      {"Numbering.invoice", "INV", nullptr},    // the prefix is case-sensitive
      {"smtp_password_fallback", json{{"protected", "x"}}, "Use the email settings screen to store passwords"},
      {"smtp_password2", "x", "Use the email settings screen to store passwords"},
      {"theme", {{"theme", "modern"}}, nullptr},
  };
  for (const Case& c : cases) {
    auto r = set(c.key, c.value);
    ASSERT_TRUE(r) << c.key;
    if (c.error) {
      EXPECT_FALSE(r->ok) << c.key;
      EXPECT_EQ(r->value, c.error) << c.key;
    } else {
      EXPECT_TRUE(r->ok && r->value.is_null()) << c.key << " " << r->value;
    }
  }
  json stored = rows("SELECT key, value FROM settings WHERE business_id=" + std::to_string(id) + " ORDER BY key");
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key='numbering.invoice'")[0]["value"], "\"INV-{####}\"");
  // A refused write keeps the stored value.
  EXPECT_FALSE(set("numbering.invoice", "none")->ok);
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key='numbering.invoice'")[0]["value"], "\"INV-{####}\"");

  // Password rows written by save_smtp (or plain ones from an older file) never reach the page.
  exec("INSERT INTO settings (business_id, key, value) VALUES (" + std::to_string(id) +
       ", 'smtp_password_fallback', '{\"protected\":\"x\"}'), (" + std::to_string(id) + ", 'smtp_password', '\"plain\"')");
  json settings = ok("get_settings", {{"business_id", id}});
  EXPECT_FALSE(settings.contains("smtp_password_fallback"));
  EXPECT_FALSE(settings.contains("smtp_password"));
  EXPECT_EQ(settings["theme"], json({{"theme", "modern"}}));
  EXPECT_EQ(settings.size(), 5u);
}

TEST_F(CoreCommands, SettingsStorage) {
  // The application settings take any key unchecked.
  ok("set_app_setting", {{"key", "smtp_password"}, {"value", "x"}});
  ok("set_app_setting", {{"key", "numbering.invoice"}, {"value", "none"}});
  ok("set_app_setting", {{"key", "ui_language"}, {"value", "de"}});
  ok("set_app_setting", {{"key", "ui_language"}, {"value", "fr"}});
  EXPECT_EQ(rows("SELECT value FROM settings WHERE business_id=0 AND key='ui_language'"),
            json::parse(R"([{"value":"\"fr\""}])"));

  // Objects are stored compactly with their keys sorted.
  ok("set_setting", {{"business_id", 1}, {"key", "email_templates"}, {"value", json::parse(R"({"z":1,"a":[true,null]})")}});
  EXPECT_EQ(rows("SELECT value FROM settings WHERE key='email_templates'")[0]["value"], R"({"a":[true,null],"z":1})");

  // A stored null is present; a text that is not JSON reads as absent here and as null in the map.
  ok("set_setting", {{"business_id", 1}, {"key", "nothing"}, {"value", nullptr}});
  exec("INSERT INTO settings (business_id, key, value) VALUES (1, 'broken', '{oops')");
  store::Db& db = *t.app->state().db;
  auto null_value = books::get_setting(db, 1, "nothing");
  ASSERT_TRUE(null_value);
  ASSERT_TRUE(null_value->has_value());
  EXPECT_TRUE((*null_value)->is_null());
  EXPECT_FALSE(books::get_setting(db, 1, "broken")->has_value());
  EXPECT_FALSE(books::get_setting(db, 1, "absent")->has_value());
  json map = ok("get_settings", {{"business_id", 1}});
  EXPECT_TRUE(map.contains("broken") && map["broken"].is_null());

  // A value nested far deeper than any request may send, as a restored archive made elsewhere can
  // hold: it reads as a broken one, or stays its text in a row, and the back end lives.
  const std::string deep = std::string(65'000, '[') + std::string(65'000, ']');
  exec("INSERT INTO settings (business_id, key, value) VALUES (1, 'deep', '" + deep + "')");
  exec("INSERT INTO businesses (name, extra_ids) VALUES ('Deep', '" + deep + "')");
  EXPECT_FALSE(books::get_setting(db, 1, "deep")->has_value());
  EXPECT_TRUE(ok("get_settings", {{"business_id", 1}})["deep"].is_null());
  const json extra = ok("bootstrap", json::object())["businesses"].back()["extra_ids"];
  EXPECT_TRUE(extra.is_string() && extra == deep);  // not printed: it is 130,000 characters

  EXPECT_EQ(fails("set_setting", {{"business_id", 1}, {"key", "k"}}),
            "invalid args `value` for command `set_setting`: command set_setting missing required key value");
  EXPECT_EQ(fails("set_setting", {{"key", "k"}, {"value", 1}}),
            "invalid args `business_id` for command `set_setting`: command set_setting missing required key business_id");
}

TEST_F(CoreCommands, PreviewNumber) {
  const std::string year = std::to_string(core::today_local().year);
  EXPECT_EQ(ok("preview_number", {{"pattern", "INV-{YYYY}-{####}"}}), "INV-" + year + "-0042");
  EXPECT_EQ(ok("preview_number", {{"pattern", "{N}"}}), "42");
  EXPECT_EQ(ok("preview_number", {{"pattern", ""}}), "");
  EXPECT_EQ(ok("preview_number", {{"pattern", "NO-COUNTER"}}), "NO-COUNTER");
}

}  // namespace
}  // namespace tally::app
