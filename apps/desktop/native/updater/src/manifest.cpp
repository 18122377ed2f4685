// Reading "latest.json" and deciding whether it offers a newer version.
#include "tally/app/updater/manifest.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "tally/app/updater/version.hpp"

namespace tally::app::updater {

// Chosen at compile time, so a target without a key stops the build instead of failing at each
// update check.
std::string_view platform_key() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
#error "no update platform key for this target"
#endif
}

[[nodiscard]] std::expected<std::optional<UpdateInfo>, std::string> read_manifest(std::string_view body,
                                                                    std::string_view current,
                                                                    std::string_view platform) {
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected("The update manifest is not valid JSON");
  // The order matters: `contains` is false for anything but an object, and it keeps
  // `doc["version"]` from inserting a null member when the key is absent.
  if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string())
    return std::unexpected("The update manifest has no version");

  auto version = doc["version"].get<std::string>();
  auto offered = parse_version(version);
  if (!offered) return std::unexpected("The update manifest has an invalid version \"" + version + "\"");
  auto running = parse_version(current);
  if (!running) return std::unexpected(running.error());
  // Decided before the platforms are looked at: running 1.2.0 against an offered 1.2.0 answers
  // none, even if the manifest has no package for this platform.
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;

  // The two branches differ in value category, so this yields a temporary copy, which the const
  // reference keeps alive until the function returns; `package` below points into it. A missing
  // member becomes null and fails the object test.
  const auto& platforms = doc.contains("platforms") ? doc["platforms"] : nlohmann::json();
  if (!platforms.is_object() || !platforms.contains(platform))
    return std::unexpected("The update manifest has no package for " + std::string(platform));
  const auto& package = platforms[std::string(platform)];
  if (!package.is_object() || !package.contains("url") || !package["url"].is_string() ||
      !package.contains("signature") || !package["signature"].is_string())
    return std::unexpected("The update manifest's package for " + std::string(platform) + " has no url or signature");

  UpdateInfo info{.version = version,
                  .notes = {},
                  .date = std::nullopt,
                  .url = package["url"].get<std::string>(),
                  .signature = package["signature"].get<std::string>()};
  // Refused while checking, so an update with such an address is never offered.
  if (!info.url.starts_with("https://"))
    return std::unexpected("The update package's address is not HTTPS: " + info.url);
  // Notes and date are optional: a value of the wrong type is treated like a missing one and does
  // not block the update.
  if (doc.contains("notes") && doc["notes"].is_string()) info.notes = doc["notes"].get<std::string>();
  if (doc.contains("pub_date") && doc["pub_date"].is_string()) info.date = doc["pub_date"].get<std::string>();
  return info;
}

}  // namespace tally::app::updater
