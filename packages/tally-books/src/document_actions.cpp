// Status changes, deletion and derived documents.
#include "tally/books/document_actions.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "tally/books/document_read.hpp"
#include "tally/books/document_sent.hpp"
#include "tally/books/document_status.hpp"
#include "tally/books/documents.hpp"
#include "tally/books/today.hpp"
#include "tally/store/query.hpp"
#include "tally/store/sql_values.hpp"
#include "tally/store/transaction.hpp"

namespace tally::books {

using records::enum_from_text;
using records::enum_text;

using namespace tally::store;

namespace {

// The documents on the other side of a document's credit applications, in the order found.
[[nodiscard]] std::expected<std::vector<std::int64_t>, DbError> credit_counterparts(Connection& conn, std::int64_t id) {
  // A document can stand on either side of an application, so the same id is matched against both
  // columns and callers need not know whether it is an invoice or a credit note. UNION ALL keeps
  // repeats; the loop below drops them.
  auto rows = query_json_rows_by_id(conn,
                                    "SELECT invoice_id AS other FROM credit_applications WHERE credit_note_id=?1 "
                                    "UNION ALL SELECT credit_note_id FROM credit_applications WHERE invoice_id=?1",
                                    id);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::int64_t> ids;
  for (const auto& row : *rows) {
    // Two applications between invoice 7 and credit note 9 give two rows with 9, but 9 is kept
    // once, so its totals are refreshed once. The search is linear, which keeps the order in which
    // the rows came.
    if (auto other = sql::as_i64(row["other"]); other && std::find(ids.begin(), ids.end(), *other) == ids.end())
      ids.push_back(*other);
  }
  return ids;
}

// Recomputes the totals one document at a time and stops at the first failure. Callers collect the
// ids before they remove the applications and call this afterwards, since the removed rows can no
// longer tell which documents were affected.
[[nodiscard]] std::expected<void, DbError> refresh_all(Connection& conn, const std::vector<std::int64_t>& ids) {
  for (std::int64_t other : ids) {
    if (auto done = refresh_document_totals(conn, other); !done) return std::unexpected(done.error());
  }
  return {};
}

// Serves both a document and one of its lines, because both name the two members alike. A discount
// needs both its kind and its value; with either missing there is none. Any kind text other than
// "percent" is taken as an amount.
std::optional<Discount> discount_of(const nlohmann::json& row) {
  auto kind = sql::as_text(row, "discount_kind");
  auto value = sql::as_text(row, "discount_value");
  if (!kind || !value) return std::nullopt;
  return Discount{*kind == "percent" ? DiscountKind::percent : DiscountKind::amount, parse_amount_text(*value)};
}

// "converted" is set only by converting a quote.
constexpr std::array settable_statuses{DocumentStatus::draft, DocumentStatus::sent, DocumentStatus::void_,
                                       DocumentStatus::accepted, DocumentStatus::declined};

}  // namespace

// Checks the status text before taking the lock, then does the rest in one transaction: the
// document must exist in this business, voiding first releases its credits, and the new status,
// the sent mark and the activity entry follow.
[[nodiscard]] std::expected<void, DbError> set_document_status(Db& db, std::int64_t business_id, std::int64_t id,
                                                 std::string_view status_text) {
  const auto status = enum_from_text<DocumentStatus>(status_text);
  if (!status || std::ranges::find(settable_statuses, *status) == settable_statuses.end())
    return std::unexpected(DbError::message("Invalid status"));
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    // Matching the business as well makes another business's document answer as not found. The
    // kind is read for the activity entry at the end.
    auto doc = sql::first_row(*conn, "SELECT kind FROM documents WHERE id=?1 AND business_id=?2", {id, business_id});
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return std::unexpected(DbError::not_found());
    const std::string kind = sql::as_text(**doc, "kind").value_or("");

    // Voiding is refused while payments exist, but credit applications do not block it: they are
    // removed here and the totals on both sides are recomputed.
    if (*status == DocumentStatus::void_) {
      auto payments = sql::one_i64(*conn, "SELECT COUNT(*) FROM payments WHERE document_id=?1", {id});
      if (!payments) return std::unexpected(payments.error());
      if (*payments > 0)
        return std::unexpected(DbError::message("Delete the payments on this invoice before voiding it"));
      // This has to come before the DELETE, which removes the very rows the counterparts are found
      // through.
      auto others = credit_counterparts(*conn, id);
      if (!others) return std::unexpected(others.error());
      if (auto gone = execute_with_id(*conn, "DELETE FROM credit_applications WHERE invoice_id=?1 OR credit_note_id=?1", id);
          !gone)
        return std::unexpected(gone.error());
      // The document's own totals change too, so it joins the list at the front: voiding 7 with
      // counterparts 9 and 12 refreshes 7, 9, 12.
      others->insert(others->begin(), id);
      if (auto refreshed = refresh_all(*conn, *others); !refreshed) return refreshed;
    }

    // The enum's own text is stored rather than the caller's. SQLite's datetime('now') gives UTC.
    auto stored = execute(*conn, "UPDATE documents SET status=?3, updated_at=datetime('now') WHERE id=?1 AND business_id=?2",
                          {id, business_id, enum_text(*status)});
    if (!stored) return std::unexpected(stored.error());
    // Runs after the status is stored and inside the same transaction, so a failure here is
    // returned before the activity entry is written.
    if (*status == DocumentStatus::sent) {
      if (auto sent = mark_sent(*conn, business_id, id, SentBy::status_change); !sent) return sent;
    }
    return log_activity(*conn, business_id, kind, id, "status:" + std::string(enum_text(*status)), "");
  });
}

// Only invoices are guarded: they must be drafts and carry no money. Quotes and credit notes can
// be deleted in any status. Links and totals of other documents that depend on this one are put
// right in the same transaction.
[[nodiscard]] std::expected<void, DbError> delete_document(Db& db, std::int64_t business_id, std::int64_t id) {
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<void, DbError> {
    auto doc = sql::first_row(*conn, "SELECT kind, status, number FROM documents WHERE id=?1 AND business_id=?2",
                              {id, business_id});
    if (!doc) return std::unexpected(doc.error());
    if (!*doc) return std::unexpected(DbError::not_found());
    const std::string kind = sql::as_text(**doc, "kind").value_or("");
    // Kept now because the activity entry is written after the row is gone, and the number is what
    // still identifies the document there.
    const std::string number = sql::as_text(**doc, "number").value_or("");

    // The two checks are separate because the status alone does not prove that an invoice is free
    // of money. One payment and two applied credits add up to 3, and anything above 0 refuses the
    // deletion.
    if (kind_of(**doc) == DocumentKind::invoice) {
      if (status_of(**doc) != DocumentStatus::draft)
        return std::unexpected(DbError::message(
            "Only draft invoices can be deleted. Void it instead to keep your numbering intact."));
      // A draft may still carry money (an invoice moved back to draft); deleting it would take
      // the payments and applied credits with it without a trace.
      auto money = sql::one_i64(*conn,
                                "SELECT (SELECT COUNT(*) FROM payments WHERE document_id=?1) + "
                                "(SELECT COUNT(*) FROM credit_applications WHERE invoice_id=?1)",
                                {id});
      if (!money) return std::unexpected(money.error());
      if (*money > 0)
        return std::unexpected(DbError::message(
            "This invoice has payments or applied credits. Delete them before deleting the invoice."));
    }

    // Collected before the deletion for the refresh after it. An invoice that got this far has no
    // credits applied to it, so this matters chiefly for a credit note, whose invoices get their
    // balance back.
    auto others = credit_counterparts(*conn, id);
    if (!others) return std::unexpected(others.error());
    // Frees a quote that was converted into this document. Clearing converted_to_id lets
    // convert_quote make a new invoice instead of returning the deleted one's id, and a
    // "converted" quote goes back to "accepted"; a quote with another status keeps it.
    if (auto released = execute(*conn,
                                "UPDATE documents SET converted_to_id=NULL, status=CASE WHEN status='converted' "
                                "THEN 'accepted' ELSE status END WHERE converted_to_id=?1 AND business_id=?2",
                                {id, business_id});
        !released)
      return std::unexpected(released.error());
    if (auto gone = execute(*conn, "DELETE FROM documents WHERE id=?1 AND business_id=?2", {id, business_id}); !gone)
      return std::unexpected(gone.error());
    // Must follow the DELETE, so that the recomputed totals no longer count the deleted document.
    if (auto refreshed = refresh_all(*conn, *others); !refreshed) return refreshed;
    return log_activity(*conn, business_id, kind, id, "deleted", number);
  });
}

// Turns a loaded document into the input for a new draft of another or the same kind. Content,
// customer and tax settings are copied; the number, the dates and the links to other documents are
// not. The connection is needed only to look up the day counts for the new dates.
[[nodiscard]] std::expected<DocumentInput, DbError> document_input_from(Connection& conn, std::int64_t business_id,
                                                          const nlohmann::json& source, DocumentKind kind,
                                                          core::CivilDate today) {
  DocumentInput input;
  input.kind = std::string(enum_text(kind));
  // The null default makes an absent member read like a null one, so both end as customer 0.
  input.customer_id = sql::as_i64(source.value("customer_id", nlohmann::json())).value_or(0);
  input.status = "draft";
  input.issue_date = today.to_string();
  input.reference = sql::as_text(source, "reference");
  input.currency = sql::as_text(source, "currency").value_or("USD");
  // An empty optional never equals a text, so a missing or unknown value falls to exclusive prices
  // here and to rounding per line below.
  input.price_mode =
      sql::as_text(source, "price_mode") == "inclusive" ? PriceMode::inclusive : PriceMode::exclusive;
  input.tax_rounding =
      sql::as_text(source, "tax_rounding") == "per_document" ? TaxRounding::per_document : TaxRounding::per_line;
  input.tax_exempt = sql::as_i64(source.value("tax_exempt", nlohmann::json())) == 1;
  input.reverse_charge = sql::as_i64(source.value("reverse_charge", nlohmann::json())) == 1;
  input.discount = discount_of(source);
  input.notes = sql::as_text(source, "notes");
  input.terms = sql::as_text(source, "terms");
  input.footer = sql::as_text(source, "footer");
  input.theme = sql::as_text(source, "theme");
  input.language = sql::as_text(source, "language");

  // A source without a "lines" array gives a document with no lines rather than an error.
  if (auto lines = source.find("lines"); lines != source.end() && lines->is_array()) {
    for (const auto& src : *lines) {
      LineDoc line;
      line.item_id = sql::as_i64(src.value("item_id", nlohmann::json()));
      line.name = sql::as_text(src, "name").value_or("");
      line.description = sql::as_text(src, "description");
      // A line without a quantity counts as one and a line without a price costs "0". Both stay
      // texts here; nothing is calculated.
      line.quantity = sql::as_text(src, "quantity").value_or("1");
      line.unit = sql::as_text(src, "unit");
      line.unit_price = sql::as_text(src, "unit_price").value_or("0");
      line.discount = discount_of(src);
      // Elements that are not strings are skipped, while repeated ids are copied as they are.
      if (auto ids = src.find("tax_ids"); ids != src.end() && ids->is_array()) {
        for (const auto& tax_id : *ids)
          if (tax_id.is_string()) line.tax_ids.push_back(tax_id.get<std::string>());
      }
      input.lines.push_back(std::move(line));
    }
  }

  // The dates are counted from today, not taken from the source. With a validity of 30 days, a
  // quote made on 2025-01-15 is valid until 2025-02-14. A credit note matches neither branch and
  // gets neither date.
  if (kind == DocumentKind::quote) {
    auto days = sql::one_i64(conn, "SELECT quote_validity_days FROM businesses WHERE id=?1", {business_id});
    if (!days) return std::unexpected(days.error());
    input.valid_until = add_days_or_same(today, *days).to_string();
  } else if (kind == DocumentKind::invoice) {
    // The customer's own terms win over the business's, and only NULL falls through: a customer
    // with 0 days is due today even if the business allows 14. The join also ties the customer to
    // this business.
    auto days = sql::one_i64(conn,
                             "SELECT COALESCE(c.payment_terms_days, b.payment_terms_days) FROM customers c "
                             "JOIN businesses b ON b.id=c.business_id WHERE c.id=?1 AND b.id=?2",
                             {input.customer_id, business_id});
    if (!days) return std::unexpected(days.error());
    input.due_date = add_days_or_same(today, *days).to_string();
  }
  return input;
}

// Passing no id asks for a new document, and it starts as a draft whatever the source's status
// was. It works on the caller's connection and opens no transaction, so the caller must hold the
// lock and have one running.
[[nodiscard]] std::expected<std::int64_t, DbError> create_document_from(Connection& conn, std::int64_t business_id,
                                                          const nlohmann::json& source, DocumentKind kind,
                                                          core::CivilDate today) {
  auto input = document_input_from(conn, business_id, source, kind, today);
  if (!input) return std::unexpected(input.error());
  return upsert_document(conn, business_id, std::nullopt, {.kind = kind, .status = DocumentStatus::draft}, *input);
}

[[nodiscard]] std::expected<std::int64_t, DbError> duplicate_document(Db& db, std::int64_t business_id, std::int64_t id) {
  // The day is taken once and used both to load the source and to date the copy, so a call that
  // runs past midnight does not mix two days.
  const core::CivilDate day = today();
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    // The lock is held: the source is read on this connection, never through the locking read.
    auto source = load_document(*conn, business_id, id, day);
    if (!source) return std::unexpected(source.error());
    // The schema admits only the three kinds.
    const auto kind = enum_from_text<DocumentKind>(sql::as_text(*source, "kind").value_or("invoice"));
    if (!kind) return std::unexpected(DbError::message("Unknown document type"));
    return create_document_from(*conn, business_id, *source, *kind, day);
  });
}

// Makes a draft invoice from a quote and links the two in both directions: converted_from_id on
// the invoice and converted_to_id on the quote. Both links and the invoice itself belong to one
// transaction.
[[nodiscard]] std::expected<std::int64_t, DbError> convert_quote(Db& db, std::int64_t business_id, std::int64_t id) {
  const core::CivilDate day = today();
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    auto quote = load_document(*conn, business_id, id, day);
    if (!quote) return std::unexpected(quote.error());
    if (kind_of(*quote) != DocumentKind::quote) return std::unexpected(DbError::message("Only quotes can be converted"));
    // Converting twice gives one invoice: if quote 4 already became invoice 20, the second call
    // returns 20 and writes nothing.
    if (auto existing = sql::as_i64((*quote)["converted_to_id"])) return *existing;

    auto invoice_id = create_document_from(*conn, business_id, *quote, DocumentKind::invoice, day);
    if (!invoice_id) return invoice_id;
    const std::string quote_number = sql::as_text(*quote, "number").value_or("");
    // The invoice already carries the quote's reference, if it had one, and COALESCE keeps it. The
    // quote's number is filled in only when the reference is NULL; an empty text counts as
    // present.
    if (auto linked = execute(*conn, "UPDATE documents SET converted_from_id=?2, reference=COALESCE(reference, ?3) WHERE id=?1",
                              {*invoice_id, id, quote_number});
        !linked)
      return std::unexpected(linked.error());
    if (auto marked = execute(*conn,
                              "UPDATE documents SET status='converted', converted_to_id=?2, updated_at=datetime('now') "
                              "WHERE id=?1 AND business_id=?3",
                              {id, *invoice_id, business_id});
        !marked)
      return std::unexpected(marked.error());
    // The entry is filed under the quote, with the new invoice's id as its detail.
    if (auto logged = log_activity(*conn, business_id, "quote", id, "converted", std::to_string(*invoice_id)); !logged)
      return std::unexpected(logged.error());
    return *invoice_id;
  });
}

// Copies an invoice's content into a draft credit note and links it through credit_for_id. This
// function inserts no credit application itself; the link only records where the note came from.
[[nodiscard]] std::expected<std::int64_t, DbError> create_credit_note(Db& db, std::int64_t business_id, std::int64_t invoice_id) {
  const core::CivilDate day = today();
  auto conn = db.lock();
  return with_transaction(*conn, [&]() -> std::expected<std::int64_t, DbError> {
    auto invoice = load_document(*conn, business_id, invoice_id, day);
    if (!invoice) return std::unexpected(invoice.error());
    if (kind_of(*invoice) != DocumentKind::invoice)
      return std::unexpected(DbError::message("Credit notes are created from invoices"));
    auto credit_id = create_document_from(*conn, business_id, *invoice, DocumentKind::credit_note, day);
    if (!credit_id) return credit_id;
    // Unlike a conversion, this overwrites the copied reference: the credit note always refers to
    // the invoice's number, not to the reference the invoice carried.
    if (auto linked = execute(*conn, "UPDATE documents SET credit_for_id=?2, reference=?3 WHERE id=?1",
                              {*credit_id, invoice_id, sql::as_text(*invoice, "number").value_or("")});
        !linked)
      return std::unexpected(linked.error());
    return *credit_id;
  });
}

// Adds an activity entry with the path as its detail; the document row is neither read nor changed
// here.
[[nodiscard]] std::expected<void, DbError> record_pdf_saved(Db& db, std::int64_t business_id, std::int64_t id,
                                                         const std::string& path) {
  auto conn = db.lock();
  return log_activity(*conn, business_id, "invoice", id, "pdf_saved", path);
}

}  // namespace tally::books
