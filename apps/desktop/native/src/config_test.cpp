// The compiled-in configuration against the files that must say the same.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tally/app/config.hpp"

namespace tally::app {
namespace {

// app_version comes from project() in CMakeLists.txt; the page's and the PDF helper's packages
// and the lock file's entries for them are written by hand and by npm, and must follow.
TEST(Config, TheNodePackagesHaveTheProgramsVersion) {
  const std::filesystem::path root = TALLY_SOURCE_DIR;
  struct Case {
    const char* file;
    nlohmann::json::json_pointer version;
  };
  const Case cases[] = {
      {"apps/desktop/package.json", nlohmann::json::json_pointer("/version")},
      {"package-lock.json", nlohmann::json::json_pointer("/packages/apps~1desktop/version")},
      {"packages/tally-pdf/package.json", nlohmann::json::json_pointer("/version")},
      {"package-lock.json", nlohmann::json::json_pointer("/packages/packages~1tally-pdf/version")},
  };
  for (const auto& [file, pointer] : cases) {
    std::ifstream in(root / file);
    ASSERT_TRUE(in) << file;
    const auto package = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(package.contains(pointer)) << file << " has no " << pointer.to_string();
    EXPECT_EQ(package.at(pointer), app_version)
        << file << " and project() in CMakeLists.txt name different versions";
  }
}

}  // namespace
}  // namespace tally::app
