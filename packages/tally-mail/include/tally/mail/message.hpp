// The outgoing message and its wire form: RFC 5322 headers folded at 76 characters, RFC 2047
// encoded words for display names and subjects, a multipart/mixed body (RFC 2045, 2046) whose
// parts choose 7bit, quoted-printable or base64 from their content, and RFC 2231 file names.
//
//   From: "Jane Doe" <jane@example.com>
//   Subject: Invoice INV-0001 from =?utf-8?b?QWNtw6k=?=
//   To: bob@example.com
//   MIME-Version: 1.0
//   Date: Tue, 03 Jun 2025 09:30:00 +0000
//   Content-Type: multipart/mixed;
//    boundary="<40 letters and digits>"
//
// No Message-ID and no Bcc header are written: a copy to the sender exists only in the envelope.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tally/mail/mailbox.hpp"

namespace tally::mail {

struct EmailAttachment {
  std::string file_name;     // shown to the recipient
  std::string content_type;  // written when it reads as a MIME type, else application/octet-stream
  std::string data;          // the file's bytes
};

struct OutgoingEmail {
  std::vector<std::string> to;  // one address per entry; must not be empty
  std::vector<std::string> cc;
  std::string subject;          // used unchanged
  std::string body;             // plain text, used unchanged
  std::vector<EmailAttachment> attachments;
};

// The checked header values of one message.
struct MessageHeaders {
  Mailbox from;
  std::optional<std::string> reply_to;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string subject;
};

enum class TransferEncoding { seven_bit, quoted_printable, base64 };
std::string_view transfer_encoding_name(TransferEncoding encoding);

// 7bit for ASCII with lines of at most 74 characters; base64 for attachment data with a non-ASCII
// byte; otherwise quoted-printable unless more than a third of the bytes are not printable.
TransferEncoding choose_transfer_encoding(std::string_view data, bool attachment);

// type "/" subtype, optionally followed by "; name=value" parameters.
bool is_mime_type(std::string_view text);

// The display name as written before "<address>": bare, quoted, or encoded words.
std::string display_name_text(std::string_view name);

// The Content-Disposition header line(s) of an attachment, without the final CRLF.
std::string content_disposition_header(std::string_view file_name);

// "Tue, 03 Jun 2025 09:30:00 +0000" for the time in UTC.
std::string format_date_header(std::chrono::system_clock::time_point time);

// 40 characters drawn at random from the 62 ASCII letters and digits.
std::string random_boundary();

// The whole message, CRLF line ends, ready for DATA.
std::string build_mime_message(const MessageHeaders& headers, std::string_view body,
                               std::span<const EmailAttachment> attachments,
                               std::chrono::system_clock::time_point date, std::string_view boundary);

}  // namespace tally::mail
