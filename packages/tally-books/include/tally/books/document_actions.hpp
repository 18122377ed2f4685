// What happens to a saved document afterwards: status changes, deletion, and the documents made
// from it (duplicate, invoice from a quote, credit note for an invoice).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tally/books/document_input.hpp"
#include "tally/core/date.hpp"
#include "tally/store/connection.hpp"
#include "tally/store/db.hpp"
#include "tally/store/error.hpp"

namespace tally::books {

// Stores "draft", "sent", "void", "accepted" or "declined" (else "Invalid status"). Voiding is
// refused while the document has payments and removes its credit applications.
[[nodiscard]] std::expected<void, store::DbError> set_document_status(store::Db& db, std::int64_t business_id, std::int64_t id,
                                                 std::string_view status);

// Deletes a quote or credit note in any status, an invoice only as a draft without payments or
// applied credits. Quotes converted into it become "accepted" again.
[[nodiscard]] std::expected<void, store::DbError> delete_document(store::Db& db, std::int64_t business_id, std::int64_t id);

// The DocumentInput of a new draft of `kind` made from a read-model object: its customer,
// currency, options, texts and lines; dated `today`, with the due or validity date the terms give.
[[nodiscard]] std::expected<DocumentInput, store::DbError> document_input_from(store::Connection& conn, std::int64_t business_id,
                                                          const nlohmann::json& source, DocumentKind kind,
                                                          core::CivilDate today);

// Inserts that new draft through the save path, inside the caller's transaction; its id.
[[nodiscard]] std::expected<std::int64_t, store::DbError> create_document_from(store::Connection& conn, std::int64_t business_id,
                                                          const nlohmann::json& source, DocumentKind kind,
                                                          core::CivilDate today);

[[nodiscard]] std::expected<std::int64_t, store::DbError> duplicate_document(store::Db& db, std::int64_t business_id, std::int64_t id);
// The invoice's id: a new one, or the one made when the quote was converted before.
[[nodiscard]] std::expected<std::int64_t, store::DbError> convert_quote(store::Db& db, std::int64_t business_id, std::int64_t id);
[[nodiscard]] std::expected<std::int64_t, store::DbError> create_credit_note(store::Db& db, std::int64_t business_id, std::int64_t invoice_id);

// Notes that the document's PDF was saved at `path`. Entity "invoice" for every kind: the
// document's activity list matches by id across kinds.
[[nodiscard]] std::expected<void, store::DbError> record_pdf_saved(store::Db& db, std::int64_t business_id, std::int64_t id,
                                                                   const std::string& path);

}  // namespace tally::books
