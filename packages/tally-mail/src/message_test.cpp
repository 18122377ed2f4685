// The wire form of messages, checked piece by piece and then as a whole by Python's email package.
#include "tally/mail/message.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "base64.hpp"
#include "smtp_test_servers.hpp"
#include "tally/mail/send_mail.hpp"

namespace tally::mail {
namespace {

using nlohmann::json;
using testing::python_summary;

// A PDF-like payload: a text header, then compressed (binary) stream bytes.
std::string test_pdf(std::size_t stream_bytes = 6000) {
  // The second line holds four bytes above 0x7F, so the payload is not plain ASCII even when no
  // stream bytes are asked for.
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj << /Length 6000 /Filter /FlateDecode >>\nstream\n";
  // The seed is fixed, so calls with the same size give the same bytes. It must not be zero:
  // shifts and xors would keep a zero state at zero forever.
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < stream_bytes; ++i) {
    // The three steps are an xorshift generator, each working on the result of the one before.
    // Only the low byte is kept, so the stream mixes printable, control and high bytes.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    pdf += static_cast<char>(x & 0xFF);
  }
  return pdf + "\nendstream endobj\n%%EOF\n";
}

// A configuration whose addresses all parse, which each test copies and then changes in the field
// it is about. prepare_message reads only the name, sender address, Reply-To and blind-copy
// fields; the host matters once send_mail goes on to the transport.
SmtpConfig sender() {
  return {.host = "smtp.example.com", .port = 587, .security = "starttls", .username = "jane",
          .from_name = "Jane Doe", .from_email = "jane@example.com", .reply_to = std::nullopt, .bcc_self = false};
}

// A fixed UTC time passed in place of the clock, so the Date header can be compared as exact text.
// Day 3, hour 9 and second 5 have one digit each, which shows the padding to 03, 09 and 05.
const auto fixed_date = std::chrono::sys_days{std::chrono::June / 3 / 2025} + std::chrono::hours(9) +
                        std::chrono::minutes(30) + std::chrono::seconds(5);

// The table pins three written forms: bare for a single simple word, quoted with backslash escapes
// when there are blanks, quotes or backslashes, and a base64 encoded word for the rest. A comma or
// an apostrophe is enough to force the last form, even in pure ASCII.
TEST(Message, DisplayNames) {
  struct Case { const char* name; const char* written; };
  const Case cases[] = {
      {"Jane", "Jane"},
      {"jane.doe-smith_2", "jane.doe-smith_2"},
      {"Jane Doe", "\"Jane Doe\""},
      {"Jane \"JD\" Doe", "\"Jane \\\"JD\\\" Doe\""},
      {"Back\\slash Co", "\"Back\\\\slash Co\""},
      {"Doe, Jane", "=?utf-8?b?RG9lLCBKYW5l?="},      // a comma would split the address list
      {"O'Brien Ltd", "=?utf-8?b?TydCcmllbiBMdGQ=?="},
      {"Caf\u00E9 Ren\u00E9", "=?utf-8?b?Q2Fmw6kgUmVuw6k=?="},
  };
  for (const auto& c : cases) EXPECT_EQ(display_name_text(c.name), c.written) << c.name;

  // A long name goes as several encoded words that together decode to it.
  const std::string name = "M\u00FCller & S\u00F6hne, Gro\u00DFhandel f\u00FCr B\u00FCrobedarf und Schreibwaren GmbH";
  const std::string written = display_name_text(name);
  std::string decoded;
  std::size_t words = 0;
  // After the last word, start lands one past the end of the text, because no blank follows it,
  // and the loop stops.
  for (std::size_t start = 0; start < written.size(); ++words) {
    // Base64 has no question mark, so the first "?=" after the start really is the end of this
    // word.
    const std::size_t end = written.find("?=", start);
    ASSERT_NE(end, std::string::npos) << written;
    ASSERT_EQ(written.compare(start, 10, "=?utf-8?b?"), 0) << written;
    // An encoded word may be 75 characters with its delimiters. The 10 in front and 2 behind leave
    // 63, and base64 comes in groups of four, so a word carries at most 60 characters, or 45 bytes
    // of the name.
    EXPECT_LE(end + 2 - start, 75u);
    // Each word is decoded by itself, so each must be complete base64. A word that does not decode
    // adds a "?" and makes the final comparison fail, instead of reading an empty optional.
    decoded += base64_decode(written.substr(start + 10, end - start - 10)).value_or("?");
    start = end + 3;  // "?=" and the blank between words
  }
  EXPECT_GT(words, 1u);
  EXPECT_EQ(decoded, name);
}

// The table separates two rules. A body may stay quoted-printable with some non-ASCII bytes and
// turns to base64 only when too many are not printable, while an attachment with a non-ASCII byte
// is expected in base64. Plain ASCII with short lines stays 7bit in both.
TEST(Message, TransferEncodingChoice) {
  struct Case { std::string data; bool attachment; TransferEncoding want; const char* why; };
  // The two lengths sit on either side of the limit: lines of 74 stay 7bit, a line of 75 does not.
  const std::string line74(74, 'a'), line75(75, 'a');
  // The share is counted in bytes, not characters. The four accented or special characters of the
  // French body add only eight high bytes, while each Cyrillic letter is two of them and each of
  // the Japanese characters three.
  const Case cases[] = {
      {"Hi Ana,\r\n\r\nPlease find attached invoice INV-0042.\r\n", false, TransferEncoding::seven_bit, "short ASCII"},
      {line74 + "\r\n" + line74, false, TransferEncoding::seven_bit, "74 is still short"},
      {line75, false, TransferEncoding::quoted_printable, "one line too long"},
      {"Bonjour Ren\u00E9e,\r\n\r\nVeuillez trouver ci-joint la facture n\u00B0 42 \u00E0 r\u00E9gler.\r\n", false,
       TransferEncoding::quoted_printable, "Latin script with a few accents"},
      {"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, \u0410\u043D\u043D\u0430! "
       "\u0421\u0447\u0451\u0442 \u2116 42 \u0432\u043E \u0432\u043B\u043E\u0436\u0435\u043D\u0438\u0438.",
       false, TransferEncoding::base64, "mostly a non-Latin script"},
      {"\u65E5\u672C\u8A9E\u306E\u672C\u6587\u3067\u3059", false, TransferEncoding::base64, "CJK"},
      {test_pdf(), true, TransferEncoding::base64, "a PDF with compressed streams"},
      {"plain,csv\r\n1,2\r\n", true, TransferEncoding::seven_bit, "a short ASCII attachment"},
      {std::string(100, 'x'), true, TransferEncoding::quoted_printable, "an ASCII attachment with a long line"},
      {"caf\u00E9", true, TransferEncoding::base64, "an attachment with any non-ASCII byte"},
      // The third: 3 of 9 bytes not printable is not more than 9 / 3; 4 of 10 is.
      {std::string("abcdef\x01\x02\x03") + std::string(80, 'x'), false, TransferEncoding::quoted_printable, "exactly a third or less"},
      {std::string(80, '\x01') + "ab", false, TransferEncoding::base64, "mostly control bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_transfer_encoding(c.data, c.attachment), c.want) << c.why;
}

// An attachment's type is text given by the caller that ends up in a header, so a CR LF inside it
// must be refused or it would start a header line of its own. Parameters are accepted only as
// name=value, with the value bare or quoted.
TEST(Message, MimeTypes) {
  struct Case { const char* text; bool ok; };
  const Case cases[] = {
      {"application/pdf", true},
      {"text/plain; charset=utf-8", true},
      {"text/plain; charset=\"utf-8\"; format=flowed", true},
      {"application/vnd.ms-excel", true},
      {"", false},
      {"pdf", false},
      {"application/", false},
      {"/pdf", false},
      {"application/pdf; charset", false},
      {"application/pdf\r\nBcc: evil@example.com", false},
      {"appli cation/pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_mime_type(c.text), c.ok) << c.text;
}

TEST(Message, FileNameParameters) {
  // The whole header is 72 characters, within the 76 of a line, so it stays on one line in the
  // plain quoted form.
  EXPECT_EQ(content_disposition_header("Invoice INV-0042 - Smith.pdf"),
            "Content-Disposition: attachment; filename=\"Invoice INV-0042 - Smith.pdf\"");
  EXPECT_EQ(content_disposition_header("a \"b\" \\c.pdf"),
            "Content-Disposition: attachment; filename=\"a \\\"b\\\" \\\\c.pdf\"");
  // Outside ASCII the name takes the extended form: charset, an empty language between the two
  // apostrophes, then percent-encoded UTF-8, where é is %C3%A9 and a blank %20. The piece number
  // is there even though there is only piece 0.
  EXPECT_EQ(content_disposition_header("Facture \u00E9t\u00E9.pdf"),
            "Content-Disposition: attachment;\r\n filename*0*=utf-8''Facture%20%C3%A9t%C3%A9.pdf");

  // Long names go in numbered pieces, one per line, each line within 76 characters.
  const std::string long_ascii = "Invoice INV-2025-000042 - A very long customer name that goes on and on Ltd.pdf";
  const std::string folded = content_disposition_header(long_ascii);
  // A long ASCII name keeps readable quoted pieces, without the second star that marks
  // percent-encoding in the other form.
  EXPECT_TRUE(folded.starts_with("Content-Disposition: attachment;\r\n filename*0=\"Invoice INV")) << folded;
  EXPECT_NE(folded.find("\r\n filename*1=\""), std::string::npos) << folded;
  const std::string long_utf8 = "Rechnung RE-0042 - M\u00FCller & S\u00F6hne Gro\u00DFhandel f\u00FCr B\u00FCrobedarf.pdf";
  const std::string extended = content_disposition_header(long_utf8);
  EXPECT_NE(extended.find("\r\n filename*1*="), std::string::npos) << extended;
  for (const std::string& header : {folded, extended}) {
    std::size_t start = 0;
    // Measures each line without its CR LF. The first, "Content-Disposition: attachment;", has 32
    // characters, so the next one starts at 34.
    for (std::size_t end; (end = header.find("\r\n", start)) != std::string::npos; start = end + 2)
      EXPECT_LE(end - start, 76u) << header;
    // The header text has no line end of its own, so the loop never measures its last line; what
    // remains after the final CR LF is checked here.
    EXPECT_LE(header.size() - start, 76u) << header;
  }
}

TEST(Message, DateAndBoundary) {
  // The offset is +0000 because the time point counts in UTC; the time zone of the machine must
  // not show.
  EXPECT_EQ(format_date_header(fixed_date), "Tue, 03 Jun 2025 09:30:05 +0000");
  const std::string a = random_boundary(), b = random_boundary();
  EXPECT_EQ(a.size(), 40u);
  // Letters and digits alone need no quoting as a Content-Type parameter. The cast matters because
  // isalnum is undefined for negative char values.
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  EXPECT_NE(a, b);
}

TEST(Message, HeaderOrderAndEnvelope) {
  SmtpConfig config = sender();
  // The blanks around this address and around the second To entry must be gone in both the headers
  // and the envelope.
  config.reply_to = " billing@example.com ";
  config.bcc_self = true;
  // The sender's own address is also a To recipient, so together with bcc_self it occurs twice in
  // the envelope.
  OutgoingEmail email{.to = {"ann@example.org", " jane@example.com "}, .cc = {"bob@example.org"},
                      .subject = "Invoice INV-1", .body = "Hello\nthere", .attachments = {}};
  auto prepared = prepare_message(config, email, fixed_date);
  ASSERT_TRUE(prepared) << prepared.error().text;
  // Sender first, then To, Cc and the blind copy to the sender, duplicates kept.
  EXPECT_EQ(prepared->envelope.from, "jane@example.com");
  EXPECT_EQ(prepared->envelope.to, (std::vector<std::string>{"ann@example.org", "jane@example.com",
                                                             "bob@example.org", "jane@example.com"}));
  const std::string& m = prepared->data;
  const std::string head = m.substr(0, m.find("\r\n\r\n"));
  // The comparison stops before Content-Type, since that header carries the random boundary and
  // differs on each run.
  EXPECT_EQ(head.substr(0, head.find("\r\nContent-Type")),
            "From: \"Jane Doe\" <jane@example.com>\r\nSubject: Invoice INV-1\r\nReply-To: billing@example.com\r\n"
            "To: ann@example.org, jane@example.com\r\nCc: bob@example.org\r\nMIME-Version: 1.0\r\n"
            "Date: Tue, 03 Jun 2025 09:30:05 +0000");
  // The blind copy lives in the envelope only; a Bcc header would show it to the other recipients.
  EXPECT_EQ(m.find("Bcc"), std::string::npos);
  EXPECT_EQ(m.find("Message-ID"), std::string::npos);
  // The bare LF in the body has become CR LF, and a CR LF stands before the boundary although the
  // body does not end in one.
  EXPECT_NE(m.find("Content-Transfer-Encoding: 7bit\r\n\r\nHello\r\nthere\r\n--"), std::string::npos) << m;
}

// Most cases have more than one thing wrong, and the error returned tells which check ran first:
// no To address, then the sender, Reply-To, the To entries, the Cc entries, and the host only
// after all of these.
TEST(Message, ChecksComeBeforeAnythingElseInOrder) {
  struct Case { SmtpConfig config; OutgoingEmail email; const char* error; };
  SmtpConfig blank_host = sender();
  blank_host.host = "  ";
  SmtpConfig bad_from = sender();
  bad_from.from_email = "";
  SmtpConfig bad_reply = sender();
  bad_reply.reply_to = "nobody";
  SmtpConfig blank_reply = sender();
  blank_reply.reply_to = "   ";
  // An empty subject and body are no error, so only the configuration decides what happens with
  // this one.
  const OutgoingEmail ok{.to = {"a@x.com"}, .cc = {}, .subject = "", .body = "", .attachments = {}};
  const Case cases[] = {
      {bad_from, {.to = {}, .cc = {"bad"}, .subject = "", .body = "", .attachments = {}}, "No recipient email address"},
      {bad_from, ok, "Invalid email address: "},
      {bad_reply, {.to = {"bad to"}, .cc = {}, .subject = "", .body = "", .attachments = {}}, "Invalid email address: nobody"},
      {sender(), {.to = {"a@x.com", "Ann <ann@x.com>", "worse"}, .cc = {}, .subject = "", .body = "", .attachments = {}},
       "Invalid email address: Ann <ann@x.com>"},
      {blank_host, {.to = {"a@x.com"}, .cc = {"b@x.com", "c at x"}, .subject = "", .body = "", .attachments = {}},
       "Invalid email address: c at x"},
      {blank_reply, ok, nullptr},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_message(c.config, c.email, fixed_date);
    // A null error marks the case that must succeed: a Reply-To of blanks counts as none, so no
    // such header is written.
    if (c.error) {
      ASSERT_FALSE(prepared) << c.error;
      EXPECT_EQ(prepared.error(), MailError::invalid(c.error));
    } else {
      ASSERT_TRUE(prepared);
      EXPECT_EQ(prepared->data.find("Reply-To"), std::string::npos);
    }
  }
  // With every address good, a blank host is what stops the send, before any connection.
  auto sent = send_mail(blank_host, "pw", ok);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), MailError::invalid("SMTP host is not set. Configure email in Settings \u2192 Email."));
}

// The whole message as a recipient's mail program reads it.
TEST(Message, ReadBackByPythonsEmailPackage) {
  SmtpConfig config = sender();
  config.from_name = "M\u00FCller & S\u00F6hne, Gro\u00DFhandel GmbH";
  const std::string pdf = test_pdf(40'000);
  // The double blank before "überweisen" and the dash must survive both encoding and folding,
  // which a reader undoes before the comparison below.
  const std::string subject =
      "Rechnung RE-0042 von M\u00FCller & S\u00F6hne \u2014 f\u00E4llig am 3. Juli, bitte  \u00FCberweisen Sie "
      "rechtzeitig, danke sch\u00F6n";
  const std::string file_name = "Rechnung RE-0042 - M\u00FCller & S\u00F6hne Gro\u00DFhandel f\u00FCr B\u00FCrobedarf.pdf";
  // The line with a lone dot would end the data in SMTP; it must read back as one dot, so no
  // doubled dot may be left in the built message. The second attachment has no type, to show the
  // default.
  OutgoingEmail email{.to = {"ann@example.org"}, .cc = {"bob@example.org", "carol@example.org"},
                      .subject = subject, .body = "Hallo Ren\u00E9e,\n\nanbei die Rechnung.\n.\nGr\u00FC\u00DFe",
                      .attachments = {{file_name, "application/pdf", pdf}, {"notes.txt", "", "short note\r\n"}}};
  auto prepared = prepare_message(config, email, fixed_date);
  ASSERT_TRUE(prepared);
  const json read = python_summary(prepared->data);

  // The parser lists what it finds malformed here, so an empty array means that it had nothing to
  // repair.
  EXPECT_EQ(read["defects"], json::array());
  // The list is compared in order, and Reply-To is absent because sender() sets none.
  EXPECT_EQ(read["header_names"], json({"From", "Subject", "To", "Cc", "MIME-Version", "Date", "Content-Type"}));
  EXPECT_EQ(read["subject"], subject);
  EXPECT_EQ(read["from_name"], config.from_name);
  EXPECT_EQ(read["from_address"], "jane@example.com");
  EXPECT_EQ(read["to"], json({"ann@example.org"}));
  EXPECT_EQ(read["cc"], json({"bob@example.org", "carol@example.org"}));
  EXPECT_EQ(read["date"], "Tue, 03 Jun 2025 09:30:05 +0000");
  EXPECT_EQ(read["content_type"], "multipart/mixed");
  EXPECT_EQ(read["boundary"].get<std::string>().size(), 40u);
  EXPECT_LE(read["longest_header_line"].get<int>(), 76);
  EXPECT_EQ(read["bare_line_feeds"], 0);

  const json& parts = read["parts"];
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]["content_type"], "text/plain");
  EXPECT_EQ(parts[0]["charset"], "utf-8");
  // The body has six non-ASCII bytes among fewer than fifty, few enough to stay quoted-printable.
  EXPECT_EQ(parts[0]["transfer_encoding"], "quoted-printable");
  EXPECT_EQ(parts[0]["text"], "Hallo Ren\u00E9e,\r\n\r\nanbei die Rechnung.\r\n.\r\nGr\u00FC\u00DFe");
  EXPECT_EQ(parts[1]["filename"], file_name);
  EXPECT_EQ(parts[1]["content_type"], "application/pdf");
  EXPECT_EQ(parts[1]["transfer_encoding"], "base64");
  // The size is that of the decoded content, so it equals the input and not the longer base64
  // text.
  EXPECT_EQ(parts[1]["size"], pdf.size());
  EXPECT_EQ(parts[2]["filename"], "notes.txt");
  EXPECT_EQ(parts[2]["content_type"], "application/octet-stream");
  EXPECT_EQ(parts[2]["transfer_encoding"], "7bit");
  for (const auto& part : parts) EXPECT_EQ(part["defects"], json::array());

  // The attachment's bytes come back exactly.
  const json again = python_summary(prepared->data);
  EXPECT_EQ(again["parts"][1]["sha256"], read["parts"][1]["sha256"]);
  OutgoingEmail only_pdf{.to = {"a@x.com"}, .cc = {}, .subject = "s", .body = "", .attachments = {{"x.pdf", "application/pdf", pdf}}};
  OutgoingEmail only_pdf_copy = only_pdf;
  // Flips the lowest bit of the last byte, turning the final line feed 0x0A into 0x0B, in the copy
  // only.
  only_pdf_copy.attachments[0].data.back() ^= 1;
  const json one = python_summary(prepare_message(config, only_pdf, fixed_date)->data);
  const json flipped = python_summary(prepare_message(config, only_pdf_copy, fixed_date)->data);
  // The attachment is still part 1, since a text part is written even for an empty body. Another
  // message and file name around the same bytes must give the same hash.
  EXPECT_EQ(one["parts"][1]["sha256"], read["parts"][1]["sha256"]);
  // One changed bit must show, which proves that the equal hashes above really depend on the
  // content.
  EXPECT_NE(flipped["parts"][1]["sha256"], read["parts"][1]["sha256"]);
}

TEST(Message, EachExampleBodyReadsBackWithItsEncoding) {
  struct Case { std::string body; const char* encoding; };
  // The last body is ASCII, but its 200-character line rules out 7bit. Its blank at a line end and
  // its leading tab must both come back unchanged.
  const Case cases[] = {
      {"Hi Ana,\n\nPlease find attached invoice INV-0042 for $1,200.00.\n\nKind regards,\nAcme", "7bit"},
      {"Bonjour Ren\u00E9e,\n\nVeuillez trouver ci-joint la facture.\n\nCordialement,\nSoci\u00E9t\u00E9 G\u00E9n\u00E9rale",
       "quoted-printable"},
      {"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435, \u0410\u043D\u043D\u0430!\n"
       "\u0421\u0447\u0451\u0442 \u0432\u043E \u0432\u043B\u043E\u0436\u0435\u043D\u0438\u0438.",
       "base64"},
      {std::string(200, 'z') + " trailing blank \n\tindented", "quoted-printable"},
  };
  for (const auto& c : cases) {
    OutgoingEmail email{.to = {"a@x.com"}, .cc = {}, .subject = "s", .body = c.body, .attachments = {}};
    const json read = python_summary(prepare_message(sender(), email, fixed_date)->data);
    ASSERT_EQ(read["parts"].size(), 1u);  // still multipart/mixed, with the text part alone
    EXPECT_EQ(read["content_type"], "multipart/mixed");
    EXPECT_EQ(read["parts"][0]["transfer_encoding"], c.encoding) << c.body;
    std::string want;
    // None of the bodies contains a CR, so replacing each LF gives exactly the text a reader
    // should see.
    for (char ch : c.body) want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(read["parts"][0]["text"], want) << c.body;
  }
}

TEST(Message, SubjectsAndNamesThatCouldBreakTheHeader) {
  SmtpConfig config = sender();
  // Line breaks in the name, subject and file name are not refused; they are encoded, so the
  // values read back whole while the message gains no header.
  config.from_name = "Evil\r\nBcc: victim@example.com";
  OutgoingEmail email{.to = {"a@x.com"}, .cc = {},
                      .subject = "Line one\r\nBcc: victim@example.com\nX-Injected: yes",
                      .body = "b", .attachments = {{"x\r\nBcc: v@x.com.pdf", "application/pdf", "%PDF"}}};
  auto prepared = prepare_message(config, email, fixed_date);
  ASSERT_TRUE(prepared);
  const json read = python_summary(prepared->data);
  EXPECT_EQ(read["header_names"], json({"From", "Subject", "To", "MIME-Version", "Date", "Content-Type"}));
  EXPECT_EQ(read["subject"], email.subject);
  EXPECT_EQ(prepared->data.find("\r\nBcc"), std::string::npos);
  EXPECT_EQ(prepared->data.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(read["parts"][1]["filename"], "x\r\nBcc: v@x.com.pdf");
  // X-Injected follows a bare LF in the subject, so a raw copy would be counted here, while the
  // search above looks for CR LF.
  EXPECT_EQ(read["bare_line_feeds"], 0);
}

// A word no header line can hold (998 characters at most) is encoded, so the line folds; one that
// just fits stays readable.
TEST(Message, SubjectWordsLongerThanALineAreEncoded) {
  // "Subject: " takes 9 characters, so 989 more fill the line to exactly 998. The next case adds
  // one letter, reaches 999 and must be encoded.
  const std::string fits(998 - 9, 'A');
  const std::string too_long(1500, 'B');
  struct Case { std::string subject; bool plain; };
  const Case cases[] = {{fits, true}, {fits + "A", false}, {"Invoice " + too_long + " due", false},
                        {too_long + " Gr\u00FC\u00DFe", false}};
  for (const auto& [subject, plain] : cases) {
    OutgoingEmail email{.to = {"a@x.com"}, .cc = {}, .subject = subject, .body = "b", .attachments = {}};
    auto prepared = prepare_message(sender(), email, fixed_date);
    ASSERT_TRUE(prepared);
    const std::string& data = prepared->data;
    const std::string head = data.substr(0, data.find("\r\n\r\n"));
    std::size_t longest = 0;
    for (std::size_t start = 0, end; start < head.size(); start = end + 2) {
      // The last header line has no CR LF after it; find then gives npos and min turns that into
      // the end of the head.
      end = std::min(head.find("\r\n", start), head.size());
      longest = std::max(longest, end - start);
    }
    // The bound is 998 and not 76, because a plain word of 989 characters has no blank at which to
    // fold.
    EXPECT_LE(longest, 998u) << subject.size();
    EXPECT_EQ(head.find("=?utf-8?b?") == std::string::npos, plain) << subject.size();
    // The pieces must join without a blank slipping in where a long word was split.
    EXPECT_EQ(python_summary(data)["subject"], subject) << subject.size();
  }
}

}  // namespace
}  // namespace tally::mail
