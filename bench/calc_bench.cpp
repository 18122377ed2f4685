// calculate_document on documents of 10, 100 and 1,000 lines: mixed simple and compound taxes,
// some line discounts and a document discount, in both rounding modes and both price modes.
// Target: 1,000 lines in under 0.5 ms on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "tally/core/calc.hpp"

namespace {

using namespace tally::core;

Decimal dec(const std::string& text) { return Decimal::parse(text).value(); }

CalcInput make_document(int lines, bool per_document, bool inclusive) {
  CalcInput in{.currency = "EUR",
               .tax_rates = {{"1", "VAT", dec("20"), false},
                             {"2", "Reduced VAT", dec("5.5"), false},
                             {"3", "Provincial", dec("9.975"), true},
                             {"4", "Withholding", dec("-15"), false}},
               .discount = Discount{DiscountKind::percent, dec("3.5")},
               .tax_inclusive = inclusive,
               .per_document = per_document};
  in.lines.reserve(static_cast<std::size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    CalcLineInput line{.quantity = dec(std::to_string(i % 9 + 1) + "." + std::to_string(i % 4 * 25)),
                       .unit_price = dec(std::to_string(i * 37 % 500) + "." + std::to_string(10 + i % 90))};
    switch (i % 4) {
      case 0: line.tax_ids = {"1"}; break;                 // simple
      case 1: line.tax_ids = {"2", "3"}; break;            // simple and compound
      case 2: line.tax_ids = {"3", "1", "4"}; break;       // compound listed first, a negative rate
      default: line.tax_ids = {"1", "1", "99"}; break;     // a repeat and an unknown id
    }
    if (i % 5 == 0) line.discount = Discount{DiscountKind::percent, dec("12.5")};
    if (i % 7 == 0) line.discount = Discount{DiscountKind::amount, dec("1.25")};
    in.lines.push_back(std::move(line));
  }
  return in;
}

void BM_CalculateDocument(benchmark::State& state) {
  const CalcInput in = make_document(static_cast<int>(state.range(0)), state.range(1) != 0, state.range(2) != 0);
  for (auto _ : state) {
    auto result = calculate_document(in);
    if (!result) state.SkipWithError("calculation failed");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel(std::string(state.range(1) ? "per_document" : "per_line") +
                 (state.range(2) ? ",inclusive" : ",exclusive"));
}

BENCHMARK(BM_CalculateDocument)
    ->ArgNames({"lines", "per_document", "inclusive"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
