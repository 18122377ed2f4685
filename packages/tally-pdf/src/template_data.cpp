// Writing TemplateData as the JSON object that "main.typ" reads as `d`.
#include "tally/pdf/template_data.hpp"

namespace tally::pdf {

namespace {

using nlohmann::json;

// The writer runs only when a value is present, so it can use its argument without a check. The
// lambdas passed in below name json in their return because a bare braced list gives a lambda no
// return type to deduce.
template <class T, class Fn>
json optional_json(const std::optional<T>& value, Fn&& write) {
  return value ? write(*value) : json(nullptr);
}

// Absent text becomes null, while a text that is present but empty stays "".
json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

json party_json(const Party& p) {
  json out = {{"name", p.name}, {"lines", p.lines}, {"contact", p.contact}, {"ids", p.ids}};
  // Without a heading the key is left out, not written as null, so a reader has to test whether it
  // exists.
  if (p.heading) out["heading"] = *p.heading;
  return out;
}

json note_json(const Note& n) { return {{"label", n.label}, {"text", n.text}}; }

json totals_json(const std::vector<TotalsRow>& rows) {
  // Started as an array so that a document without rows gives []; a json built by default would be
  // null.
  json out = json::array();
  for (const TotalsRow& r : rows) out.push_back({{"label", r.label}, {"value", r.value}, {"strong", r.strong}});
  return out;
}

// The limits in text_bounds.cpp match whole key names. The headings under "columns" are therefore
// cut as labels, but "from_label" and "opening_label" are not the key "label" and get the longer
// one-line limit.
json statement_json(const StatementPart& s) {
  json rows = json::array();
  for (const StatementRow& r : s.rows)
    rows.push_back({{"date", r.date},
                    {"type", r.type},
                    {"reference", r.reference},
                    {"detail", r.detail},
                    {"debit", r.debit},
                    {"credit", r.credit},
                    {"balance", r.balance}});
  const StatementColumns& c = s.columns;
  return {{"columns",
           {{"date", c.date},
            {"type", c.type},
            {"reference", c.reference},
            {"debit", c.debit},
            {"credit", c.credit},
            {"balance", c.balance}}},
          {"from_label", s.from_label},
          {"opening_label", s.opening_label},
          {"opening", s.opening},
          {"rows", std::move(rows)},
          {"summary", totals_json(s.summary)}};
}

}  // namespace

// Builds the repeated parts first, then the whole object in one nested list. The key names also
// decide how long a text may be: bounded_template_texts cuts a "label" to the label limit, a
// "text" or "description" to the long one and a "value" to one line, so renaming a key can change
// its limit.
json template_data_to_json(const TemplateData& d) {
  json meta = json::array();
  for (const MetaRow& m : d.meta) meta.push_back({{"label", m.label}, {"value", m.value}});
  json lines = json::array();
  for (const LineRow& l : d.lines)
    lines.push_back({{"name", l.name},
                     {"description", text_or_null(l.description)},
                     {"qty", l.qty},
                     {"unit", l.unit},
                     {"price", l.price},
                     {"discount", l.discount},
                     {"tax", l.tax},
                     {"amount", l.amount}});
  // Stays an empty object when there are no column heads, so "columns" is present as {} and not as
  // null.
  json columns = json::object();
  if (d.columns) {
    const ColumnHeads& c = *d.columns;
    columns = {{"item", c.item},       {"qty", c.qty}, {"unit", c.unit},     {"unit_price", c.unit_price},
               {"discount", c.discount}, {"tax", c.tax}, {"amount", c.amount}};
  }
  // The arrays and the columns built above are moved in here and must not be read afterwards.
  // Optional parts in this list keep their key and hold null when absent.
  json out = {
      {"kind", d.kind},
      {"lang", d.lang},
      {"title", d.title},
      {"number", d.number},
      {"stamp", optional_json(d.stamp, [](const Stamp& s) { return json{{"text", s.text}, {"color", s.color}}; })},
      {"business", party_json(d.business)},
      {"customer", party_json(d.customer)},
      {"shipping",
       optional_json(d.shipping, [](const Shipping& s) { return json{{"heading", s.heading}, {"lines", s.lines}}; })},
      {"meta", std::move(meta)},
      {"columns", std::move(columns)},
      {"show", {{"discount_col", d.show.discount_col}, {"tax_col", d.show.tax_col}, {"unit", d.show.unit}}},
      {"lines", std::move(lines)},
      {"totals", totals_json(d.totals)},
      {"tax_note", text_or_null(d.tax_note)},
      {"notes", optional_json(d.notes, note_json)},
      {"terms", optional_json(d.terms, note_json)},
      {"payment", optional_json(d.payment, note_json)},
      {"footer", text_or_null(d.footer)},
      {"labels", {{"page", d.labels.page}, {"of", d.labels.of}, {"from", d.labels.from}}},
  };
  // Unlike the optional parts above, the statement adds its key only when there is one.
  if (d.statement) out["statement"] = statement_json(*d.statement);
  return out;
}

}  // namespace tally::pdf
