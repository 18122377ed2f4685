// TemplateData: the one record the templates read as `d`. Every text in it is final (formatted and
// translated); the templates only choose where and how to show it. The document, statement and
// sample builders fill it; the engine writes it as the JSON input "data" of "main.typ".
//
// The templates check nothing: a key they need that is missing, or null where null is not
// allowed, stops the compilation with a template error. Writing the record through
// template_data_to_json therefore always gives every key of its kind:
//
//   key          C++ member                       JSON                     statements
//   kind         kind                             "invoice", "quote", "credit_note", "statement"
//   lang         lang                             "en" "es" "pt" "fr" "de"
//   title        title                            text
//   number       number                           text, may be empty       the period
//   stamp        optional<Stamp>                  object or null           null
//   business     Party (no heading)               object
//   customer     Party (with heading)             object
//   shipping     optional<Shipping>               object or null           null
//   meta         vector<MetaRow>                  array
//   columns      optional<ColumnHeads>            object; {} when absent   {}
//   show         ShowFlags                        object                   all false
//   lines        vector<LineRow>                  array                    []
//   totals       vector<TotalsRow>                array                    []
//   tax_note     optional<string>                 text or null
//   notes/terms  optional<Note>                   object or null           null
//   payment      optional<Note>                   object or null
//   footer       optional<string>                 text or null (lines split at "\n")
//   labels       LabelSet                         object: page, of, from
//   statement    optional<StatementPart>          object; key left out when absent (documents)
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tally::pdf {

// The sender (business) and the recipient (customer). Only the customer's block has a heading,
// stored in the case the user typed; the templates capitalise it.
struct Party {
  std::optional<std::string> heading;  // written only when set
  std::string name;
  std::vector<std::string> lines;    // address lines, top to bottom
  std::vector<std::string> contact;  // e-mail, phone, website
  std::vector<std::string> ids;      // "Label: value"
  bool operator==(const Party&) const = default;
};

struct Shipping {
  std::string heading;
  std::vector<std::string> lines;  // never empty: no lines means no shipping block
  bool operator==(const Shipping&) const = default;
};

struct Stamp {
  std::string text;   // as printed, e.g. "OVERDUE"
  std::string color;  // "#" and six hexadecimal digits
  bool operator==(const Stamp&) const = default;
};

struct MetaRow {
  std::string label;
  std::string value;
  bool operator==(const MetaRow&) const = default;
};

struct ColumnHeads {
  std::string item, qty, unit, unit_price, discount, tax, amount;
  bool operator==(const ColumnHeads&) const = default;
};

struct ShowFlags {
  bool discount_col = false;
  bool tax_col = false;
  bool unit = false;
  bool operator==(const ShowFlags&) const = default;
};

struct LineRow {
  std::string name;
  std::optional<std::string> description;  // null when empty after trimming
  std::string qty, unit, price, discount, tax, amount;
  bool operator==(const LineRow&) const = default;
};

struct TotalsRow {
  std::string label;
  std::string value;
  bool strong = false;  // the emphasised row: total, balance due
  bool operator==(const TotalsRow&) const = default;
};

struct Note {
  std::string label;  // section title
  std::string text;   // not empty; lines split at "\n"
  bool operator==(const Note&) const = default;
};

struct LabelSet {
  std::string page;  // "Page"
  std::string of;    // "of"
  std::string from;  // heading over the sender block in some themes
  bool operator==(const LabelSet&) const = default;
};

struct StatementColumns {
  std::string date, type, reference, debit, credit, balance;
  bool operator==(const StatementColumns&) const = default;
};

struct StatementRow {
  std::string date, type, reference;
  std::string detail;         // empty when there is nothing to add, never null
  std::string debit, credit;  // empty when zero
  std::string balance;
  bool operator==(const StatementRow&) const = default;
};

struct StatementPart {
  StatementColumns columns;
  std::string from_label;     // the period's first day, shown in the opening row
  std::string opening_label;  // the words of the opening row
  std::string opening;        // the opening balance
  std::vector<StatementRow> rows;
  std::vector<TotalsRow> summary;
  bool operator==(const StatementPart&) const = default;
};

struct TemplateData {
  std::string kind;  // "invoice", "quote", "credit_note" or "statement"
  std::string lang;
  std::string title;
  std::string number;
  std::optional<Stamp> stamp;
  Party business;
  Party customer;
  std::optional<Shipping> shipping;
  std::vector<MetaRow> meta;
  std::optional<ColumnHeads> columns;  // absent for statements: written as {}
  ShowFlags show;
  std::vector<LineRow> lines;
  std::vector<TotalsRow> totals;
  std::optional<std::string> tax_note;
  std::optional<Note> notes;
  std::optional<Note> terms;
  std::optional<Note> payment;
  std::optional<std::string> footer;
  LabelSet labels;
  std::optional<StatementPart> statement;  // statements only
  bool operator==(const TemplateData&) const = default;
};

// The record as the templates read it; key order carries no meaning.
nlohmann::json template_data_to_json(const TemplateData& data);

}  // namespace tally::pdf
