// Long texts and long documents through compile_document, each rendered once and printed with its
// page count: 10,000 plain lines (the figure the engine's 60 s limit is measured against), 10,000
// lines under column labels of 330 characters, the same with a unit of 330 characters on every
// line (the worst a stored document can hold there), 1 MB of notes, and a one-line invoice whose
// business, customer, unit and label texts are 330 characters each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tally/pdf/engine.hpp"

namespace {

using namespace tally::pdf;
using nlohmann::json;

json invoice() {
  std::ifstream in(std::filesystem::path(TALLY_PDF_TESTDATA) / "invoice.json");
  return json::parse(in);
}

json with_lines(json data, int count) {
  const json lines = data["lines"];
  data["lines"] = json::array();
  for (int i = 0; i < count; ++i) {
    json l = lines[static_cast<std::size_t>(i) % lines.size()];
    l["name"] = "Line " + std::to_string(i + 1);
    data["lines"].push_back(l);
  }
  return data;
}

// 330 characters without a space: the width of one unbreakable word.
std::string long_word(char c) { return std::string(330, c); }

json long_labels(json data) {
  for (auto& [key, head] : data["columns"].items()) head = long_word('H');
  data["show"]["unit"] = true;
  return data;
}

json long_parties(json data) {
  data["business"]["name"] = long_word('B');
  for (auto& line : data["business"]["lines"]) line = long_word('b');
  data["customer"]["name"] = long_word('C');
  for (auto& line : data["customer"]["lines"]) line = long_word('c');
  for (auto& row : data["meta"]) row["label"] = long_word('L');
  data["footer"] = long_word('F');
  data["labels"]["page"] = long_word('P');
  for (auto& l : data["lines"]) l["unit"] = long_word('u');
  return long_labels(data);
}

void render_once(benchmark::State& state, const json& data) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto compiled = compile_document(data, default_theme_config());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!compiled) {
      state.SkipWithError(pdf_error_text(compiled.error()).c_str());
      return;
    }
    state.counters["pages"] = static_cast<double>(compiled->page_count);
  }
}

void BM_Warm(benchmark::State& state) { render_once(state, invoice()); }
void BM_TenThousandPlainLines(benchmark::State& state) { render_once(state, with_lines(invoice(), 10'000)); }
void BM_TenThousandLinesLongLabels(benchmark::State& state) {
  render_once(state, long_labels(with_lines(invoice(), 10'000)));
}
void BM_TenThousandLinesLongUnits(benchmark::State& state) {
  json data = long_labels(with_lines(invoice(), 10'000));
  for (auto& l : data["lines"]) l["unit"] = long_word('u');
  render_once(state, data);
}
void BM_OneMegabyteOfNotes(benchmark::State& state) {
  json data = invoice();
  std::string notes;
  while (notes.size() < (1u << 20)) notes += "A sentence of the notes that goes on and on. ";
  data["notes"]["text"] = notes;
  render_once(state, data);
}
void BM_OneLineLongTexts(benchmark::State& state) { render_once(state, long_parties(with_lines(invoice(), 1))); }

BENCHMARK(BM_Warm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TenThousandPlainLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TenThousandLinesLongLabels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TenThousandLinesLongUnits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneMegabyteOfNotes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLineLongTexts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
