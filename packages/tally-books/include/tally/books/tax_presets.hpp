// The built-in country presets: the currency, formats, tax-number label and usual tax rates a
// business in each country starts from. Read-only; the order is the order the page shows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tally::books {

// Holds constant arrays of tax rows, one array per country, and a table of presets that view those
// arrays, with a lookup by country code. find_tax_preset returns a pointer into the table, so
// nothing is copied and the result stays valid for the whole program. insert_business reads the
// label, price mode and tax rows of the preset it finds. It stores the rows in array order and
// marks the first one as the default, so the order inside an array decides more than how a list
// looks.
struct PresetTax {
  std::string_view name;
  // Kept as text so that values such as 9.975 or -10.6667 reach the insert digit for digit, with
  // no binary rounding on the way.
  std::string_view rate;  // a decimal percentage as text; withholding taxes are negative
  // False in every row below; insert_business binds it as 1 or 0.
  bool compound;
};

// One entry of tax_presets. Its members are views of string literals and of a static array, so
// copying a preset copies no text. An entry built from temporary strings would be left with
// dangling views.
struct TaxPreset {
  std::string_view code;  // two-letter country code, or "OTHER"
  std::string_view name;
  // insert_business stores the currency and locale of its input, not these two, so they take
  // effect only when the caller has put them into the input.
  std::string_view currency;
  std::string_view locale;
  // A fallback: insert_business uses it only when the typed label is absent or blank.
  std::string_view tax_id_label;
  // "exclusive" in every entry, which is also what insert_business falls back to without a preset.
  std::string_view price_mode;
  // The length travels with the span, so arrays of different sizes fit one type; it is empty for
  // "OTHER".
  std::span<const PresetTax> taxes;
};

namespace detail {
// In this array and those below, the first row becomes the default rate when insert_business
// applies the preset. It stores the rows without running validate_tax_input, so each rate here
// must itself keep to -100 < rate <= 100.
inline constexpr PresetTax us_taxes[] = {
    {"Sales Tax", "8", false},
};
inline constexpr PresetTax gb_taxes[] = {
    {"VAT 20%", "20", false},
    {"VAT 5%", "5", false},
    {"VAT 0%", "0", false},
};
// Stored in this order, GST gets sort 0 and the default flag, and QST gets sort 7.
inline constexpr PresetTax ca_taxes[] = {
    {"GST", "5", false},
    {"HST (ON)", "13", false},
    {"HST (NS)", "14", false},
    {"HST (NB/NL/PE)", "15", false},
    {"PST (BC)", "7", false},
    {"PST (MB)", "7", false},
    {"PST (SK)", "6", false},
    {"QST", "9.975", false},
};
inline constexpr PresetTax au_taxes[] = {
    {"GST", "10", false},
    {"GST Free", "0", false},
};
inline constexpr PresetTax nz_taxes[] = {
    {"GST", "15", false},
};
inline constexpr PresetTax ie_taxes[] = {
    {"VAT 23%", "23", false},
    {"VAT 13.5%", "13.5", false},
    {"VAT 9%", "9", false},
    {"VAT 0%", "0", false},
};
inline constexpr PresetTax de_taxes[] = {
    {"MwSt. 19%", "19", false},
    {"MwSt. 7%", "7", false},
};
// Not ordered by rate: 20, 10 and 13 get the sort values 0, 1 and 2.
inline constexpr PresetTax at_taxes[] = {
    {"USt. 20%", "20", false},
    {"USt. 10%", "10", false},
    {"USt. 13%", "13", false},
};
inline constexpr PresetTax ch_taxes[] = {
    {"MWST 8.1%", "8.1", false},
    {"MWST 2.6%", "2.6", false},
    {"MWST 3.8%", "3.8", false},
};
// The name may use a decimal comma because it is only shown, but the rate needs a dot to read as a
// number: "TVA 5,5%" has the rate 5.5.
inline constexpr PresetTax fr_taxes[] = {
    {"TVA 20%", "20", false},
    {"TVA 10%", "10", false},
    {"TVA 5,5%", "5.5", false},
    {"TVA 2,1%", "2.1", false},
};
inline constexpr PresetTax be_taxes[] = {
    {"TVA 21%", "21", false},
    {"TVA 12%", "12", false},
    {"TVA 6%", "6", false},
};
// The withholding row stands last on purpose of the default rule: placed first, -15 would become
// the default rate.
inline constexpr PresetTax es_taxes[] = {
    {"IVA 21%", "21", false},
    {"IVA 10%", "10", false},
    {"IVA 4%", "4", false},
    {"IRPF -15%", "-15", false},
};
inline constexpr PresetTax pt_taxes[] = {
    {"IVA 23%", "23", false},
    {"IVA 13%", "13", false},
    {"IVA 6%", "6", false},
};
inline constexpr PresetTax it_taxes[] = {
    {"IVA 22%", "22", false},
    {"IVA 10%", "10", false},
    {"IVA 4%", "4", false},
};
inline constexpr PresetTax nl_taxes[] = {
    {"BTW 21%", "21", false},
    {"BTW 9%", "9", false},
};
inline constexpr PresetTax za_taxes[] = {
    {"VAT", "15", false},
};
inline constexpr PresetTax ng_taxes[] = {
    {"VAT", "7.5", false},
    {"WHT -5%", "-5", false},
};
inline constexpr PresetTax ke_taxes[] = {
    {"VAT", "16", false},
};
inline constexpr PresetTax gh_taxes[] = {
    {"VAT", "15", false},
    {"NHIL", "2.5", false},
    {"GETFund", "2.5", false},
};
inline constexpr PresetTax ug_taxes[] = {
    {"VAT", "18", false},
};
inline constexpr PresetTax tz_taxes[] = {
    {"VAT", "18", false},
};
inline constexpr PresetTax rw_taxes[] = {
    {"VAT", "18", false},
};
inline constexpr PresetTax zm_taxes[] = {
    {"VAT", "16", false},
};
inline constexpr PresetTax bw_taxes[] = {
    {"VAT", "14", false},
};
inline constexpr PresetTax na_taxes[] = {
    {"VAT", "15", false},
};
inline constexpr PresetTax eg_taxes[] = {
    {"VAT", "14", false},
};
// CGST 9 and SGST 9 together make the 18 of IGST. They are separate rows because the split pair
// and the single rate are alternatives on a document.
inline constexpr PresetTax in_taxes[] = {
    {"CGST 9%", "9", false},
    {"SGST 9%", "9", false},
    {"IGST 18%", "18", false},
    {"GST 5%", "5", false},
    {"GST 12%", "12", false},
    {"GST 28%", "28", false},
};
inline constexpr PresetTax pk_taxes[] = {
    {"Sales Tax", "18", false},
};
inline constexpr PresetTax sg_taxes[] = {
    {"GST", "9", false},
};
inline constexpr PresetTax my_taxes[] = {
    {"Service Tax", "8", false},
    {"Sales Tax", "10", false},
};
inline constexpr PresetTax ph_taxes[] = {
    {"VAT", "12", false},
};
inline constexpr PresetTax ae_taxes[] = {
    {"VAT", "5", false},
};
inline constexpr PresetTax sa_taxes[] = {
    {"VAT", "15", false},
};
inline constexpr PresetTax br_taxes[] = {
    {"ISS 5%", "5", false},
    {"ISS 2%", "2", false},
    {"ICMS 18%", "18", false},
};
// The two withholding rows follow the positive rates, so the default stays at 16.
inline constexpr PresetTax mx_taxes[] = {
    {"IVA 16%", "16", false},
    {"IVA 8% (frontera)", "8", false},
    {"Ret. ISR -10%", "-10", false},
    {"Ret. IVA -10.6667%", "-10.6667", false},
};
inline constexpr PresetTax ar_taxes[] = {
    {"IVA 21%", "21", false},
    {"IVA 10,5%", "10.5", false},
};
inline constexpr PresetTax co_taxes[] = {
    {"IVA 19%", "19", false},
    {"IVA 5%", "5", false},
};
inline constexpr PresetTax cl_taxes[] = {
    {"IVA", "19", false},
};
inline constexpr PresetTax pe_taxes[] = {
    {"IGV", "18", false},
};
inline constexpr PresetTax jm_taxes[] = {
    {"GCT", "15", false},
};
inline constexpr PresetTax tt_taxes[] = {
    {"VAT", "12.5", false},
};
}  // namespace detail

// Codes must be unique, since the lookup returns the first match. The {} of the last entry is an
// empty span: a business created with "OTHER" gets the label "Tax ID" but no tax rates.
inline constexpr TaxPreset tax_presets[] = {
    {"US", "United States", "USD", "en-US", "EIN", "exclusive", detail::us_taxes},
    {"GB", "United Kingdom", "GBP", "en-GB", "VAT Reg. No.", "exclusive", detail::gb_taxes},
    {"CA", "Canada", "CAD", "en-CA", "GST/HST No.", "exclusive", detail::ca_taxes},
    {"AU", "Australia", "AUD", "en-AU", "ABN", "exclusive", detail::au_taxes},
    {"NZ", "New Zealand", "NZD", "en-NZ", "GST No.", "exclusive", detail::nz_taxes},
    {"IE", "Ireland", "EUR", "en-IE", "VAT No.", "exclusive", detail::ie_taxes},
    {"DE", "Germany", "EUR", "de-DE", "USt-IdNr.", "exclusive", detail::de_taxes},
    {"AT", "Austria", "EUR", "de-AT", "UID-Nr.", "exclusive", detail::at_taxes},
    {"CH", "Switzerland", "CHF", "de-CH", "MWST-Nr.", "exclusive", detail::ch_taxes},
    {"FR", "France", "EUR", "fr-FR", "N° TVA", "exclusive", detail::fr_taxes},
    {"BE", "Belgium", "EUR", "fr-BE", "N° TVA", "exclusive", detail::be_taxes},
    {"ES", "Spain", "EUR", "es-ES", "NIF", "exclusive", detail::es_taxes},
    {"PT", "Portugal", "EUR", "pt-PT", "NIF", "exclusive", detail::pt_taxes},
    {"IT", "Italy", "EUR", "en-GB", "P. IVA", "exclusive", detail::it_taxes},
    {"NL", "Netherlands", "EUR", "en-GB", "BTW-nr", "exclusive", detail::nl_taxes},
    {"ZA", "South Africa", "ZAR", "en-ZA", "VAT No.", "exclusive", detail::za_taxes},
    {"NG", "Nigeria", "NGN", "en-NG", "TIN", "exclusive", detail::ng_taxes},
    {"KE", "Kenya", "KES", "en-KE", "KRA PIN", "exclusive", detail::ke_taxes},
    {"GH", "Ghana", "GHS", "en-GB", "TIN", "exclusive", detail::gh_taxes},
    {"UG", "Uganda", "UGX", "en-GB", "TIN", "exclusive", detail::ug_taxes},
    {"TZ", "Tanzania", "TZS", "en-GB", "TIN", "exclusive", detail::tz_taxes},
    {"RW", "Rwanda", "RWF", "en-GB", "TIN", "exclusive", detail::rw_taxes},
    {"ZM", "Zambia", "ZMW", "en-GB", "TPIN", "exclusive", detail::zm_taxes},
    {"BW", "Botswana", "BWP", "en-GB", "TIN", "exclusive", detail::bw_taxes},
    {"NA", "Namibia", "NAD", "en-ZA", "VAT No.", "exclusive", detail::na_taxes},
    {"EG", "Egypt", "EGP", "en-GB", "Tax Reg. No.", "exclusive", detail::eg_taxes},
    {"IN", "India", "INR", "en-IN", "GSTIN", "exclusive", detail::in_taxes},
    {"PK", "Pakistan", "PKR", "en-GB", "NTN", "exclusive", detail::pk_taxes},
    {"SG", "Singapore", "SGD", "en-SG", "GST Reg. No.", "exclusive", detail::sg_taxes},
    {"MY", "Malaysia", "MYR", "en-SG", "SST No.", "exclusive", detail::my_taxes},
    {"PH", "Philippines", "PHP", "en-PH", "TIN", "exclusive", detail::ph_taxes},
    {"AE", "United Arab Emirates", "AED", "en-GB", "TRN", "exclusive", detail::ae_taxes},
    {"SA", "Saudi Arabia", "SAR", "en-GB", "VAT No.", "exclusive", detail::sa_taxes},
    {"BR", "Brazil", "BRL", "pt-BR", "CNPJ", "exclusive", detail::br_taxes},
    {"MX", "Mexico", "MXN", "es-MX", "RFC", "exclusive", detail::mx_taxes},
    {"AR", "Argentina", "ARS", "es-AR", "CUIT", "exclusive", detail::ar_taxes},
    {"CO", "Colombia", "COP", "es-CO", "NIT", "exclusive", detail::co_taxes},
    {"CL", "Chile", "CLP", "es-CL", "RUT", "exclusive", detail::cl_taxes},
    {"PE", "Peru", "PEN", "es-ES", "RUC", "exclusive", detail::pe_taxes},
    {"JM", "Jamaica", "JMD", "en-US", "TRN", "exclusive", detail::jm_taxes},
    {"TT", "Trinidad and Tobago", "TTD", "en-US", "BIR No.", "exclusive", detail::tt_taxes},
    {"OTHER", "Other / Custom", "USD", "en-US", "Tax ID", "exclusive", {}},
};

// Codes compare with ASCII letters folded and nothing else normalised: "gb" finds GB, " GB" finds
// nothing.
constexpr const TaxPreset* find_tax_preset(std::string_view code) {
  // Written out instead of calling std::tolower, which is not constexpr and depends on the C
  // locale.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const TaxPreset& preset : tax_presets) {
    // Comparing lengths first keeps both index accesses below in range. It also means that an
    // empty code finds nothing, as no preset has an empty code.
    if (preset.code.size() != code.size()) continue;
    bool equal = true;
    // The loop stops at the first difference: "gx" against "GB" agrees at index 0, fails at index
    // 1, and the search moves to the next preset.
    for (std::size_t i = 0; i < code.size() && equal; ++i) equal = lower(preset.code[i]) == lower(code[i]);
    // The loop variable is a reference, so this is the address of the table entry and not of a
    // local copy.
    if (equal) return &preset;
  }
  // Null is the normal answer for an unknown code, so callers must test it before reading a
  // member, as insert_business does.
  return nullptr;
}

}  // namespace tally::books
