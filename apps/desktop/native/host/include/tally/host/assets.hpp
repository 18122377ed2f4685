// The page's build output, compiled into the executable (or, before the page is built, a small
// fallback page). Generated at build time from apps/desktop/dist/.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tally::host {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;  // "text/html; charset=utf-8"
  std::span<const std::uint8_t> bytes;
};

// Every embedded file.
std::span<const Asset> embedded_assets();

// The file at a request path ("/" is "/index.html"); nullptr when there is none. The query and
// fragment must already be removed.
const Asset* find_asset(std::string_view path);

// True when the embedded files are the fallback page, not the page's own build.
bool assets_are_fallback();

}  // namespace tally::host
