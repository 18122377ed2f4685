// The updater end to end against an HTTPS server on loopback, with a certificate authority that
// only these tests trust and packages signed by the minisign tool.
#include "tally/app/updater/updater.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tally::app::updater {
namespace {

using namespace testing;

// What is installed when a test begins. Refusal tests compare the file with this text to show that
// it was not replaced.
const std::string old_program = "#!/bin/sh\necho 1.0.1\n";

// Each test gets its own folder, keys, certificates and server, so nothing one test publishes can
// reach another.
class UpdaterTest : public ::testing::Test {
protected:
  // The order matters: the script needs its folder, and the server needs both the `www` folder and
  // the certificate that the script makes.
  void SetUp() override {
    fs::create_directories(fixtures() / "www");
    fs::create_directories(install_dir());
    fs::create_directories(temp());
    run({"sh", (testdata / "make_fixtures.sh").string(), fixtures().string()});
    server_ = std::make_unique<HttpsServer>(fixtures() / "www", fixtures() / "server.pem", fixtures() / "server.key");
    write_file(installed(), old_program);
    fs::permissions(installed(), fs::perms(0755));
    // Downloads go to the system's temporary folder; point it here to see what is left behind.
    ::setenv("TMPDIR", temp().c_str(), 1);
  }
  // Without this, TMPDIR would go on naming a folder that is deleted along with the fixture. The
  // next test's `dir_` is created before its `SetUp` runs, so it would look for that missing
  // folder.
  void TearDown() override { ::unsetenv("TMPDIR"); }

  fs::path fixtures() const { return dir_.path / "fixtures"; }
  // Kept apart from the other folders so that its listing shows nothing but what an install puts
  // there.
  fs::path install_dir() const { return dir_.path / "opt"; }
  fs::path installed() const { return install_dir() / "tallyvane"; }
  fs::path temp() const { return dir_.path / "tmp"; }

  // A complete, working configuration. Tests copy it and change a single field, so a failure can
  // be traced to that field. The size limits are left at their defaults.
  UpdaterConfig config() const {
    return {.endpoint = server_->url("/latest.json"),
            .public_key = to_base64(read_file(fixtures() / "release.pub")),
            .current_version = "1.0.1",
            .install_path = installed(),
            .ca_file = (fixtures() / "ca.pem").string()};
  }

  // The defaults describe a release that is newer than 1.0.1 and installs. Tests name only the
  // members they change, and designated initialisers must follow the order of declaration here.
  struct Release {
    std::string version = "1.0.2";
    std::string package = "#!/bin/sh\necho 1.0.2\n";
    std::string key = "release";
    bool legacy = false;
    std::string changed_after_signing;  // appended to the package once it is signed
    std::string comment;                // the signed claim; empty: "tallyvane <version> <this platform>"
  };

  // Puts a package and "latest.json" naming it on the server.
  void publish(const Release& r) {
    auto file = fixtures() / "www" / ("tallyvane-" + r.version);
    write_file(file, r.package);
    // An empty comment gets the claim that the installer expects, so a test that does not care
    // about the claim passes that check.
    auto comment = r.comment.empty() ? "tallyvane " + r.version + " " + std::string(platform_key()) : r.comment;
    auto sig = sign(fixtures(), r.key, file, r.legacy, comment);
    // Has to come after signing: the signature then belongs to the shorter package while the
    // server hands out the longer one.
    if (!r.changed_after_signing.empty()) write_file(file, r.package + r.changed_after_signing);
    // The package is listed under linux-x86_64, so an update is offered only where `platform_key`
    // returns that name.
    nlohmann::json manifest = {
        {"version", r.version},
        {"notes", "Faster reports"},
        {"pub_date", "2025-03-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", server_->url("/tallyvane-" + r.version)}, {"signature", to_base64(sig)}}}}}};
    write_file(fixtures() / "www" / "latest.json", manifest.dump());
  }

  // Publishes `r`, which the check offers, and expects installing it to fail with `error`, leaving
  // the installed program as it was and nothing behind.
  void expect_install_refused(const Release& r, const std::string& error, const std::string& what,
                              std::optional<UpdaterConfig> cfg = std::nullopt) {
    // The update must be offered first, which shows that the refusal comes from the install and
    // not from the check. A failed `ASSERT` returns from this helper alone, so a calling loop goes
    // on to its next case.
    publish(r);
    const UpdaterConfig used = cfg.value_or(config());
    auto found = check(used);
    ASSERT_TRUE(found && found->has_value()) << what;
    // No progress function is passed, so these calls also cover installing without one.
    auto installed_now = download_and_install(used, **found, nullptr);
    ASSERT_FALSE(installed_now) << what;
    EXPECT_EQ(installed_now.error(), error) << what;
    EXPECT_EQ(read_file(installed()), old_program) << what;
    expect_no_leftovers();
  }

  // Nothing but the installed program beside it, and no download left in the temporary folder.
  void expect_no_leftovers() const {
    // Listing the whole folder would also reveal a temporary file left beside the program by the
    // replacement step.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install_dir())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tallyvane"});
    EXPECT_TRUE(fs::is_empty(temp()));
  }

  // Declared before `server_` so that it is destroyed after it: the server stops before the folder
  // it serves is deleted.
  TempDir dir_;
  std::unique_ptr<HttpsServer> server_;
};

TEST_F(UpdaterTest, NewerVersionIsOfferedAndInstalls) {
  // Big enough for several progress reports.
  std::string package = "#!/bin/sh\necho 1.0.2\n" + std::string(3 << 20, '#');
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The first round leaves the new program installed. Putting the old one back makes the second
    // round prove its own replacement.
    write_file(installed(), old_program);
    publish({.version = "1.0.2", .package = package, .legacy = legacy});

    auto found = check(config());
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    // A reference into `found`, which therefore has to stay alive until the install below has
    // returned.
    const UpdateInfo& update = **found;
    EXPECT_EQ(update.version, "1.0.2");
    EXPECT_EQ(update.notes, "Faster reports");
    EXPECT_EQ(update.date, "2025-03-01T10:00:00Z");
    EXPECT_EQ(update.url, server_->url("/tallyvane-1.0.2"));

    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    auto ok = download_and_install(config(), update,
                                   [&](std::uint64_t d, std::optional<std::uint64_t> t) { progress.emplace_back(d, t); });
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(read_file(installed()), package);
    // The mode was set to 0755 in `SetUp`, and the replacement has to carry it over or the program
    // could no longer be started.
    EXPECT_EQ(fs::status(installed()).permissions() & fs::perms::all, fs::perms(0755));
    // At least two reports are required before the loop and `back` look at them. Strict growth
    // means that no amount is reported twice.
    ASSERT_GE(progress.size(), 2u);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    // The last report must give the full size both as the amount received and as the total: 21
    // bytes of script and 3,145,728 of padding make 3,145,749.
    EXPECT_EQ(progress.back().first, package.size());
    EXPECT_EQ(progress.back().second, package.size());
    expect_no_leftovers();
  }
}

TEST_F(UpdaterTest, OnlyANewerVersionIsOffered) {
  struct Case { const char* version; bool offered; };
  // The installed version is 1.0.1. A pre-release sorts below its own release, so 1.0.1-rc.1 is
  // older, but 1.0.2-beta is still above 1.0.1 and is offered. In 0.9.12 the first number decides,
  // however large the last one is.
  constexpr Case cases[] = {{"1.0.1", false}, {"1.0.0", false}, {"0.9.12", false}, {"1.0.1-rc.1", false},
                            {"1.0.2", true},  {"1.1.0", true},  {"2.0.0", true},   {"1.0.2-beta", true}};
  for (auto [version, offered] : cases) {
    publish({.version = version});
    auto found = check(config());
    // An older or equal version must give a successful, empty answer; an error here would mean
    // that the manifest was not understood.
    ASSERT_TRUE(found) << version << ": " << found.error();
    EXPECT_EQ(found->has_value(), offered) << version;
  }
}

TEST_F(UpdaterTest, PackagesThatDoNotVerifyAreRefusedAndNothingIsReplaced) {
  struct Case { const char* name; Release release; const char* error; };
  // Both signature kinds are tried for each fault, since they take different branches in
  // `verify_minisign`. The signed comment is correct in all four, so it plays no part in the
  // refusal.
  const Case cases[] = {
      {"signed by another key", {.key = "other"}, "The update was signed with a different key than this build trusts"},
      {"legacy, another key", {.key = "other", .legacy = true},
       "The update was signed with a different key than this build trusts"},
      {"changed after signing", {.changed_after_signing = "rm -rf ~\n"},
       "The update's signature does not match its contents"},
      {"legacy, changed after signing", {.legacy = true, .changed_after_signing = "x"},
       "The update's signature does not match its contents"},
  };
  for (const auto& c : cases) expect_install_refused(c.release, c.error, c.name);
}

// The manifest is not signed: an old build signed with the release key, offered as a newer
// version, or another platform's build must not install. Only the signed comment can tell, and it
// must be the claim "tallyvane <version> <platform>" exactly.
TEST_F(UpdaterTest, TheSignedCommentMustBeExactlyTheOfferedVersionAndThisPlatform) {
  const std::string platform(platform_key());
  // The version is compared before the platform, so a comment that is wrong in both would get this
  // message.
  const std::string other_version = "The update's signature is for another version than 2024.12.1";
  const std::string other_platform = "The update's signature is for another platform than " + platform;
  const std::string not_the_claim = "The update's signature does not say \"tallyvane 2024.12.1 " + platform + "\"";
  struct Case { std::string comment; std::string error; };
  // Two cases differ from the claim by a suffix only, "-rc.1" and "-musl", so comparing beginnings
  // would not be enough. A trailing space counts as a third separator, a tab does not count as
  // one, and the last case has no space at all; none of these has the claim's shape, so they get
  // the general message.
  const Case cases[] = {
      {"tallyvane 1.0.0 " + platform, other_version},
      {"tallyvane 2024.12.1-rc.1 " + platform, other_version},
      {"tallyvane 2024.12.1 linux-aarch64", other_platform},
      {"tallyvane 2024.12.1 " + platform + "-musl", other_platform},
      {"tallyvane 1.0.0 " + platform + " built 2024.12.1", not_the_claim},
      {"tallyvane 2024.12.1 " + platform + " ", not_the_claim},
      {"Tallyvane 2024.12.1 " + platform, not_the_claim},
      {"tallyvane\t2024.12.1 " + platform, not_the_claim},
      {"timestamp:1700000000\tfile:tallyvane\thashed", not_the_claim},
  };
  for (const auto& c : cases) expect_install_refused({.version = "2024.12.1", .comment = c.comment}, c.error, c.comment);
  // The same version with the exact claim installs, which shows that the comment alone caused the
  // refusals above.
  publish({.version = "2024.12.1", .comment = "tallyvane 2024.12.1 " + platform});
  auto found = check(config());
  ASSERT_TRUE(found && found->has_value());
  auto r = download_and_install(config(), **found, nullptr);
  EXPECT_TRUE(r) << r.error();
}

TEST_F(UpdaterTest, ManifestAndPackageSizesAreCapped) {
  publish({});
  auto small = config();
  // Far less than the manifest needs, since that carries a whole base64 signature.
  small.max_manifest_bytes = 64;
  EXPECT_EQ(check(small).error(), "The update manifest is larger than 64 bytes");

  // Starts again from the full configuration; with the 64-byte limit still set, the check would
  // fail before any package was requested.
  small = config();
  small.max_package_bytes = 1024;
  // The package is 3,010 bytes, 10 for the first line and 3,000 of padding, against a limit of
  // 1,024. Its signature is valid, so only the size can stop it.
  expect_install_refused({.package = "#!/bin/sh\n" + std::string(3000, '#')},
                         "The update package is larger than 1024 bytes", "package", small);
}

TEST_F(UpdaterTest, CheckFailuresAreClearTexts) {
  publish({});
  const std::string closed = "https://127.0.0.1:" + std::to_string(closed_port()) + "/latest.json";
  // The port is that of the running server, so the expected refusal is about the scheme and not
  // about a server that cannot be reached.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server_->port()) + "/latest.json";
  struct Case { std::string name; std::string endpoint; std::string manifest; std::string ca_file; std::string error; };
  const std::string ca = (fixtures() / "ca.pem").string();
  // The rows go from the configuration through the manifest's content to the connection. For the
  // certificate row an empty `ca_file` leaves out the tests' own authority, and the same server is
  // then no longer accepted.
  const Case cases[] = {
      {"not configured", "", "", ca, "Updates are not configured in this build"},
      {"manifest not JSON", server_->url("/latest.json"), "<html>Not here</html>", ca,
       "The update manifest is not valid JSON"},
      {"manifest without version", server_->url("/latest.json"), R"({"notes":"x"})", ca,
       "The update manifest has no version"},
      {"no package for this platform", server_->url("/latest.json"),
       R"({"version":"1.0.2","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})", ca,
       "The update manifest has no package for linux-x86_64"},
      {"package over plain HTTP", server_->url("/latest.json"),
       R"({"version":"1.0.2","platforms":{"linux-x86_64":{"url":"http://127.0.0.1/p","signature":"s"}}})", ca,
       "The update package's address is not HTTPS: http://127.0.0.1/p"},
      {"unreachable", closed, "", ca, "Could not reach the update server: "},
      {"plain HTTP endpoint", plain, "", ca, "The update address is not HTTPS: " + plain},
      {"redirect to plain HTTP", server_->url("/goto?" + plain), "", ca,
       "The update server redirected to an address that is not HTTPS"},
      {"certificate not trusted", server_->url("/latest.json"), "", "",
       "Could not reach the update server: SSL certificate problem"},
      {"missing manifest", server_->url("/nothing.json"), "", ca, "The update server answered with HTTP status 404"},
  };
  for (const auto& c : cases) {
    // An empty text leaves the file from the row before in place. That is harmless, because the
    // rows without a manifest of their own fail before this file would be read.
    if (!c.manifest.empty()) write_file(fixtures() / "www" / "latest.json", c.manifest);
    auto cfg = config();
    cfg.endpoint = c.endpoint;
    cfg.ca_file = c.ca_file;
    auto r = check(cfg);
    ASSERT_FALSE(r) << c.name;
    // Only the beginning is compared, because connection errors continue with details from the
    // network library that can vary.
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
  }
}

TEST_F(UpdaterTest, AnUnconfiguredBuildNeitherChecksNorInstalls) {
  publish({});
  auto cfg = config();
  // The endpoint stays set, so this shows that a missing key alone is enough to switch updates
  // off.
  cfg.public_key.clear();
  EXPECT_EQ(check(cfg).error(), "Updates are not configured in this build");
  // Built by hand because `check` gives none in this configuration. The signature is not a real
  // one, but the missing key is reported before it would be looked at.
  UpdateInfo update{.version = "1.0.2", .notes = {}, .date = {}, .url = server_->url("/tallyvane-1.0.2"),
                    .signature = "x"};
  EXPECT_EQ(download_and_install(cfg, update, nullptr).error(), "Updates are not configured in this build");
  EXPECT_EQ(read_file(installed()), old_program);
}

TEST_F(UpdaterTest, PluginCommandsAnswerJsonAndReportProgress) {
  // One object for the whole test, because the offer it remembers between commands is part of what
  // is tested.
  Updater updater(config());
  std::vector<nlohmann::json> events;
  auto emit = [&](std::string_view event, const nlohmann::json& payload) {
    EXPECT_EQ(event, "updater-progress");
    events.push_back(payload);
  };

  // The same version as the installed one, so the check answers null and no offer is held. The
  // install command then checks once more by itself before it says that there is no update.
  publish({.version = "1.0.1"});
  EXPECT_EQ(updater.invoke("check", nlohmann::json::object(), emit).value(), nullptr);
  EXPECT_EQ(updater.invoke("download_and_install", nlohmann::json::object(), emit).error(), "No update is available");

  const std::string package = "#!/bin/sh\necho 1.0.3\n";
  publish({.version = "1.0.3", .package = package});
  // From here on the commands carry the plugin prefix, while those above did not, so both
  // spellings are covered.
  auto offered = updater.invoke("plugin:updater|check", nlohmann::json::object(), emit);
  ASSERT_TRUE(offered) << offered.error();
  EXPECT_EQ(*offered, (nlohmann::json{{"version", "1.0.3"}, {"notes", "Faster reports"}, {"date", "2025-03-01T10:00:00Z"}}));

  // Uses the offer held from the check just above. The reply is null, so the events are where the
  // caller learns about progress.
  auto installed_reply = updater.invoke("plugin:updater|download_and_install", nlohmann::json::object(), emit);
  ASSERT_TRUE(installed_reply) << installed_reply.error();
  EXPECT_EQ(*installed_reply, nullptr);
  EXPECT_EQ(read_file(installed()), package);
  // Keeps `back` from being called on an empty list, which would be undefined behaviour.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), (nlohmann::json{{"downloaded", package.size()}, {"total", package.size()}}));

  EXPECT_EQ(updater.invoke("plugin:updater|frobnicate", {}, emit).error(), "Command plugin:updater|frobnicate not found");
}

}  // namespace
}  // namespace tally::app::updater
