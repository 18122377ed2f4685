// The fixed words printed on documents and statements, in five languages, from the embedded
// labels.json, and the resolution of one rendering's labels with the business's overrides.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tally::core {

using LabelMap = std::map<std::string, std::string, std::less<>>;    // label key → text
using LabelTable = std::map<std::string, LabelMap, std::less<>>;     // language → labels

// The embedded labels.json, byte for byte.
std::string_view labels_json();

// The parsed table: parsed once on first use (concurrent first callers wait), then shared.
const LabelTable& load_labels();

// The labels of one rendering: English, overlaid with the language that find_locale gives for
// `document_language`, overlaid with each override whose text is not blank after trimming
// (used as entered, untrimmed).
LabelMap resolve_labels(std::string_view document_language, const LabelMap& overrides = {});

// The text under `key`, or the key itself when there is none.
std::string label_text(const LabelMap& labels, std::string_view key);

}  // namespace tally::core
