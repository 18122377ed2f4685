// The compiled-in configuration of the application.
#pragma once

#include <string_view>

#include "tally/app/version.hpp"  // app_version, generated from the CMake project's version

namespace tally::app {

inline constexpr std::string_view product_name = "Tallyvane";
inline constexpr std::string_view app_description =
    "Tallyvane \xE2\x80\x94 offline invoicing for small businesses";
// Names the per-user data folder; changing it moves every user's data out of sight.
inline constexpr std::string_view app_identifier = "app.tallyvane.desktop";

}  // namespace tally::app
