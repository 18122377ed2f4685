// The transport's settings and texts, and the SMTP dialogue against real servers on 127.0.0.1:
// aiosmtpd without TLS, with STARTTLS and with TLS from the first byte (a test CA made by openssl),
// and a scripted peer for what a real server will not do.
#include "tally/mail/smtp_transport.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "smtp_test_servers.hpp"
#include "tally/mail/send_mail.hpp"

namespace tally::mail {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::AiosmtpdPeer;
using testing::PeerOptions;
using testing::ScriptedPeer;

constexpr const char* auth_hint = "The server rejected your username or password. Many providers require an app password. (";
constexpr const char* reach_hint = "Could not reach the mail server. Check the host, port and security setting. (";

// Each case gives the raw text and the whole sentence shown for it. The group is chosen by words
// found anywhere, so "dnserver" counts as "dns"; a text with no known word, and the empty one,
// come back unchanged.
TEST(FriendlySmtpError, Hints) {
  struct Case { const char* text; const char* want; };
  const Case cases[] = {
      {"permanent error (535): 5.7.8 Authentication credentials invalid",
       "The server rejected your username or password. Many providers require an app password. (permanent error "
       "(535): 5.7.8 Authentication credentials invalid)"},
      {"internal client error: No compatible authentication mechanism was found",
       "The server rejected your username or password. Many providers require an app password. (internal client "
       "error: No compatible authentication mechanism was found)"},
      {"Connection error: connection timed out",
       "Could not reach the mail server. Check the host, port and security setting. (Connection error: connection "
       "timed out)"},
      {"Connection error: Connection refused",
       "Could not reach the mail server. Check the host, port and security setting. (Connection error: Connection "
       "refused)"},
      {"Connection error: DNS lookup failed",  // matched on the lower-cased copy; the text keeps its capitals
       "Could not reach the mail server. Check the host, port and security setting. (Connection error: DNS lookup "
       "failed)"},
      {"transient error (451): mailbox busy, try sendmail.dnserver", "Could not reach the mail server. Check the "
                                                                       "host, port and security setting. (transient "
                                                                       "error (451): mailbox busy, try "
                                                                       "sendmail.dnserver)"},
      // Both groups match: the credential hint wins.
      {"network error: timed out after AUTHENTICATION", "The server rejected your username or password. Many "
                                                          "providers require an app password. (network error: "
                                                          "timed out after AUTHENTICATION)"},
      {"tls error: certificate verify failed: hostname mismatch", "tls error: certificate verify failed: hostname mismatch"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(friendly_smtp_error(c.text), c.want) << c.text;
}

// A line with only a dot would end DATA, and what follows would be read as commands. The cases put
// such a dot after CRLF, a lone LF and a lone CR. For "..two" one more dot makes three, and the
// receiver takes one off again; the dots inside "mid.dle." are not at a line start and stay.
TEST(DataPayload, NoTextCanEndDataEarly) {
  struct Case { std::string message; std::string want; };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\r\n.\r\nMAIL FROM:<x@y>\r\n", "a\r\n..\r\nMAIL FROM:<x@y>\r\n.\r\n"},
      {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},       // lone LF
      {"a\r.\rb", "a\r\n..\r\nb\r\n.\r\n"},       // lone CR
      {".start\r\n..two", "..start\r\n...two\r\n.\r\n"},
      {"mid.dle.\r\n", "mid.dle.\r\n.\r\n"},
      {"", ".\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_payload(c.message), c.want) << c.message;
}

TEST(BuildTransport, Settings) {
  SmtpConfig config{.host = "  smtp.example.com \t", .port = 0, .security = "tls", .username = "  jane ",
                    .from_name = "", .from_email = "", .reply_to = std::nullopt, .bcc_self = false};
  auto t = build_smtp_transport(config, " pw ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->server(), "smtp.example.com");
  EXPECT_EQ(t->port(), 587);  // 0 means 587 whatever the security
  EXPECT_EQ(t->security(), SmtpSecurity::implicit_tls);
  EXPECT_TRUE(t->has_credentials());

  struct Case { const char* security; SmtpSecurity want; };
  // Upper-case "TLS" gives STARTTLS rather than implicit TLS, and "None" does not switch
  // encryption off.
  const Case modes[] = {{"tls", SmtpSecurity::implicit_tls}, {"none", SmtpSecurity::none},
                        {"starttls", SmtpSecurity::starttls}, {"", SmtpSecurity::starttls},
                        {"TLS", SmtpSecurity::starttls},      {"None", SmtpSecurity::starttls}};
  for (const auto& m : modes) {
    config.security = m.security;
    EXPECT_EQ(build_smtp_transport(config, "")->security(), m.want) << m.security;
  }

  config.username = " \t ";
  EXPECT_FALSE(build_smtp_transport(config, "pw")->has_credentials());

  // The no-break space counts as blank too, so this host is empty after trimming.
  config.host = " \u00A0 ";
  auto blank = build_smtp_transport(config, "pw");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), MailError::invalid("SMTP host is not set. Configure email in Settings \u2192 Email."));

  // The blank inside the host survives trimming and makes the name unusable for a certificate
  // check.
  config.host = "smtp example.com";
  config.security = "starttls";
  EXPECT_EQ(build_smtp_transport(config, "pw").error(), MailError::send("tls error: invalid server name"));
  config.security = "none";  // no TLS, no server name to prepare
  EXPECT_TRUE(build_smtp_transport(config, "pw"));
}

// The first two names pass unchanged. The others are missing, empty, not valid UTF-8, or contain
// blanks or line breaks; the last would add a MAIL command of its own after EHLO if it went out as
// it is.
TEST(BuildTransport, EhloName) {
  struct Case { std::optional<std::string_view> host; const char* want; };
  const Case cases[] = {
      {"workstation", "workstation"},
      {"build-01.office.example", "build-01.office.example"},
      {std::nullopt, "[127.0.0.1]"},
      {"", "[127.0.0.1]"},
      {"bad\xFFname", "[127.0.0.1]"},
      {"two words", "[127.0.0.1]"},
      {"inject\r\nMAIL FROM:<x@y>", "[127.0.0.1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ehlo_name_from(c.host), c.want) << c.want;
}

// ---- Against servers ------------------------------------------------------------------------

::testing::AssertionResult sent_ok(const std::expected<void, MailError>& sent) {
  if (sent) return ::testing::AssertionSuccess();
  // Streams the error so that a failed send shows its cause in the test output.
  return ::testing::AssertionFailure() << sent.error().display_text();
}

// Shared settings for the tests that talk to a peer. Sending goes through send_mail rather than
// straight to the transport, so these tests check the transport together with the code that calls
// it.
class Dialogue : public ::testing::Test {
protected:
  // The user is jane throughout, so peers that check a login are set up with "jane:" and the
  // password. The default host is "localhost" because the test certificate carries that name.
  static SmtpConfig config_for(std::uint16_t port, const char* security, const char* host = "localhost") {
    return {.host = host, .port = port, .security = security, .username = "jane", .from_name = "Jane",
            .from_email = "jane@example.com", .reply_to = std::nullopt, .bcc_self = false};
  }
  static OutgoingEmail note(std::vector<std::string> to = {"ann@example.org"}) {
    return {.to = std::move(to), .cc = {}, .subject = "Hello", .body = "Hi Ann", .attachments = {}};
  }
  TransportOptions options{.connect_timeout = 5s, .reply_timeout = 5s, .client_name = std::nullopt};

  [[nodiscard]] std::expected<void, MailError> send(const SmtpConfig& config, std::string_view password, OutgoingEmail email) {
    return send_mail(config, password, std::move(email), options);
  }
  [[nodiscard]] std::expected<bool, std::string> test_connection(const SmtpConfig& config, std::string_view password) {
    // Dereferences the built transport without a check, so the config must be one that
    // build_smtp_transport accepts.
    return build_smtp_transport(config, password, options)->test_connection();
  }
};

TEST_F(Dialogue, StartTlsSendsAfterTlsIsUp) {
  // The blanks around pw are part of the password here; a transport that trimmed it would be
  // refused.
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane: pw "});
  ASSERT_TRUE(sent_ok(send(config_for(peer.port(), "starttls"), " pw ", note())));
  // The peer records events on its side of the connection, so the test waits for QUIT before it
  // compares the list.
  peer.wait_for("quit");
  // Two EHLOs: one in the clear to find STARTTLS, one under TLS to learn the capabilities anew.
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "ehlo", "auth", "mail", "rcpt", "data", "quit"}));
  const auto events = peer.events();
  for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]["tls"], i != 0) << events[i];
  const json auth = peer.events_of("auth").at(0);
  EXPECT_TRUE(auth["tls"]);               // AUTH only once TLS is up
  EXPECT_EQ(auth["mechanism"], "PLAIN");  // PLAIN first when both are offered
  EXPECT_EQ(auth["password"], " pw ");    // the password as given, not trimmed
  EXPECT_EQ(peer.events_of("ehlo").at(0)["arg"], local_ehlo_name());
  EXPECT_EQ(peer.events_of("data").at(0)["message"]["subject"], "Hello");
}

TEST_F(Dialogue, ImplicitTlsAndLoginAlone) {
  // LOGIN is the only mechanism offered, so the transport has to take its second branch.
  AiosmtpdPeer peer({.mode = "tls", .user = "jane:secret", .auth = "LOGIN"});
  ASSERT_TRUE(sent_ok(send(config_for(peer.port(), "tls"), "secret", note())));
  peer.wait_for("quit");
  // A single EHLO, because TLS is already up when the greeting arrives.
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "auth", "mail", "rcpt", "data", "quit"}));
  EXPECT_EQ(peer.events_of("auth").at(0)["mechanism"], "LOGIN");
  for (const json& e : peer.events()) EXPECT_TRUE(e["tls"]) << e;
}

TEST_F(Dialogue, NoneNeverStartsTls) {
  // The server offers STARTTLS, and AUTH without it: mode "none" uses neither TLS nor STARTTLS.
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:pw", .auth_without_tls = true});
  ASSERT_TRUE(sent_ok(send(config_for(peer.port(), "none"), "pw", note())));
  peer.wait_for("quit");
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "auth", "mail", "rcpt", "data", "quit"}));
  for (const json& e : peer.events()) EXPECT_FALSE(e["tls"]) << e;
}

TEST_F(Dialogue, BlankUserSendsNoAuth) {
  // The server offers AUTH and would take jane:pw, but the blank user leaves out the login and the
  // mail still goes through.
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:pw"});
  SmtpConfig config = config_for(peer.port(), "starttls");
  config.username = "   ";
  ASSERT_TRUE(sent_ok(send(config, "pw", note())));
  peer.wait_for("quit");
  EXPECT_TRUE(peer.events_of("auth").empty());
  EXPECT_EQ(peer.events_of("data").size(), 1u);
}

TEST_F(Dialogue, StartTlsRequired) {
  // This peer accepts a login without TLS, so only the transport's own rule stops the dialogue.
  AiosmtpdPeer peer({.mode = "plain", .user = "jane:pw", .auth_without_tls = true});
  auto sent = send(config_for(peer.port(), ""), "pw", note());
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), MailError::send("internal client error: STARTTLS is not supported on this server"));
  EXPECT_EQ(sent.error().display_text(),
            "Could not send email: internal client error: STARTTLS is not supported on this server");
  peer.wait_for("quit");
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "quit"}));  // no AUTH in the clear
}

TEST_F(Dialogue, CertificateChecks) {
  AiosmtpdPeer peer({.mode = "tls", .user = "jane:pw"});
  // The certificate names "localhost" only.
  auto wrong_name = send(config_for(peer.port(), "tls", "127.0.0.1"), "pw", note());
  ASSERT_FALSE(wrong_name);
  EXPECT_TRUE(wrong_name.error().text.starts_with("tls error: ")) << wrong_name.error().text;
  EXPECT_NE(wrong_name.error().text.find("mismatch"), std::string::npos) << wrong_name.error().text;
  // Blanks around the host are trimmed for the connection and for the check alike.
  EXPECT_TRUE(sent_ok(send(config_for(peer.port(), "tls", "  localhost  "), "pw", note())));
  // Both sends went to the same peer, yet only the second reached AUTH: the first gave up during
  // the handshake, before any credentials.
  EXPECT_EQ(peer.wait_for("auth").size(), 1u);
}

TEST_F(Dialogue, RefusedLoginGetsTheCredentialHint) {
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:right"});
  auto sent = send(config_for(peer.port(), "starttls"), "wrong", note());
  ASSERT_FALSE(sent);
  // The display text wraps twice: the "Could not send email: " prefix outside, the hint with the
  // server's own words in brackets inside.
  EXPECT_EQ(sent.error().display_text(), std::string("Could not send email: ") + auth_hint +
                                             "permanent error (535): 5.7.8 Authentication credentials invalid)");
  peer.wait_for("quit");
  EXPECT_TRUE(peer.events_of("mail").empty());
}

TEST_F(Dialogue, RefusedRecipientEndsBeforeData) {
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:pw", .refuse_rcpt = "nobody"});
  // The refused address stands in the middle, so the event list shows both that an earlier
  // acceptance does not save the message and that bob is never tried.
  auto sent = send(config_for(peer.port(), "starttls"), "pw", note({"ann@example.org", "nobody@example.org", "bob@example.org"}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), MailError::send("permanent error (550): 5.1.1 Mailbox unavailable"));
  peer.wait_for("quit");
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "ehlo", "auth", "mail", "rcpt", "rcpt", "quit"}));
}

TEST_F(Dialogue, NonAsciiEnvelopeNeedsSmtpUtf8) {
  AiosmtpdPeer without({.mode = "starttls", .user = "jane:pw", .no_smtputf8 = true});
  auto refused = send(config_for(without.port(), "starttls"), "pw", note({"j\u00F6rg@example.org"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            MailError::send("internal client error: Envelope contains non-ascii chars but server does not support SMTPUTF8"));
  without.wait_for("quit");
  EXPECT_TRUE(without.events_of("mail").empty());  // fails before MAIL FROM

  AiosmtpdPeer with({.mode = "starttls", .user = "jane:pw"});
  // Now both halves of the address are non-ASCII. The domain is not put through IDNA: with
  // SMTPUTF8 the address travels as UTF-8.
  ASSERT_TRUE(sent_ok(send(config_for(with.port(), "starttls"), "pw", note({"j\u00F6rg@b\u00FCcher.de"}))));
  const json mail = with.wait_for("mail").at(0);
  // BODY=8BITMIME is there although subject and body are ASCII, because the To header carries the
  // address as UTF-8.
  EXPECT_EQ(mail["options"], json({"BODY=8BITMIME", "SMTPUTF8"}));
  EXPECT_EQ(with.wait_for("rcpt").at(0)["address"], "j\u00F6rg@b\u00FCcher.de");  // unconverted
  EXPECT_EQ(with.wait_for("data").at(0)["message"]["to"], json({"j\u00F6rg@b\u00FCcher.de"}));
}

TEST_F(Dialogue, EightBitMessageNeedsEightBitMime) {
  // SMTPUTF8 is offered, so the envelope check passes and the message check is the one that fails.
  ScriptedPeer peer({.extensions = {"SMTPUTF8", "AUTH PLAIN"}});
  auto sent = send(config_for(peer.port(), "none"), "pw", note({"j\u00F6rg@example.org"}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(),
            MailError::send("internal client error: Message contains non-ascii chars but server does not support 8BITMIME"));
  // AUTH comes before the checks, which need only the EHLO answer and the text; MAIL is never
  // sent.
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"EHLO", "AUTH", "QUIT"}));
}

TEST_F(Dialogue, NoCommonAuthMechanism) {
  // AUTH is offered, but with a mechanism that authenticate does not know.
  ScriptedPeer peer({.extensions = {"8BITMIME", "AUTH CRAM-MD5"}});
  auto sent = send(config_for(peer.port(), "none"), "pw", note());
  ASSERT_FALSE(sent);
  // The client's own message contains "authentication", which is enough for the credential hint.
  EXPECT_EQ(sent.error().text, std::string(auth_hint) + "internal client error: No compatible authentication mechanism was found)");
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"EHLO", "QUIT"}));
}

TEST_F(Dialogue, InjectedDataStaysInsideOneMessage) {
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:pw"});
  OutgoingEmail email = note();
  // Mixes LF, CR and CRLF around the dot and the commands, since a server may take any of them as
  // a line end.
  email.body = "Hello\n.\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.net>\rDATA\r\n.\r\nQUIT";
  ASSERT_TRUE(sent_ok(send(config_for(peer.port(), "starttls"), "pw", email)));
  peer.wait_for("quit");
  EXPECT_EQ(peer.events_of("mail").size(), 1u);
  EXPECT_EQ(peer.events_of("rcpt").size(), 1u);
  // The text arrives whole: the server removed the added dots and sees the commands as plain
  // lines, parted by CRLF.
  EXPECT_EQ(peer.events_of("data").at(0)["message"]["parts"][0]["text"],
            "Hello\r\n.\r\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.net>\r\nDATA\r\n.\r\nQUIT");
}

TEST_F(Dialogue, ConnectionTest) {
  AiosmtpdPeer peer({.mode = "starttls", .user = "jane:pw"});
  EXPECT_EQ(test_connection(config_for(peer.port(), "starttls"), "pw"), true);
  peer.wait_for("quit");
  EXPECT_EQ(peer.event_names(), (std::vector<std::string>{"ehlo", "ehlo", "auth", "noop", "quit"}));

  AiosmtpdPeer refusing({.mode = "starttls", .user = "jane:pw", .refuse_noop = true});
  // A refused NOOP is an answer, not an error: login had already succeeded.
  EXPECT_EQ(test_connection(config_for(refusing.port(), "starttls"), "pw"), false);
  refusing.wait_for("quit");

  // Reuses the first peer, after its event list was checked, with a wrong password. This is an
  // error rather than false, and the raw text without the hint shows that friendly_smtp_error is
  // not applied here.
  auto refused_login = test_connection(config_for(peer.port(), "starttls"), "nope");
  ASSERT_FALSE(refused_login);
  EXPECT_EQ(refused_login.error(), "permanent error (535): 5.7.8 Authentication credentials invalid");
}

TEST_F(Dialogue, ServersThatStopAnswering) {
  // The two limits lie far apart, 300 ms against 60 s, so the elapsed time shows which of them
  // ended the wait.
  options.reply_timeout = 300ms;
  options.connect_timeout = 60s;
  struct Case { ScriptedPeer::Script script; const char* what; };
  const Case cases[] = {
      {{.greet = false}, "never greets"},
      {{.silent_after = 2}, "silent from AUTH on"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(c.script);
    const auto start = std::chrono::steady_clock::now();
    auto sent = send(config_for(peer.port(), "none"), "pw", note());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(sent) << c.what;
    EXPECT_EQ(sent.error().text, std::string(reach_hint) + "network error: Connection timed out)") << c.what;
    // The reply limit ended it, not the far longer connect limit nor a wait for ever; no QUIT on a
    // dead line.
    EXPECT_LT(took, options.connect_timeout) << c.what;
    const auto commands = peer.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "QUIT"), 0) << c.what;
  }
}

TEST_F(Dialogue, ClosedPortAndUnknownHost) {
  // The address literal needs no name lookup, so the refusal of the port is the error that shows.
  auto closed = send(config_for(testing::closed_port(), "starttls", "127.0.0.1"), "pw", note());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text, std::string(reach_hint) + "Connection error: Connection refused)");

  // The top-level name "invalid" is reserved and never resolves. Only the "Connection error: "
  // part is checked, as the resolver's wording differs between systems.
  auto unknown = send(config_for(25, "none", "no-such-host.invalid"), "pw", note());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().text.find("Connection error: ") != std::string::npos) << unknown.error().text;
}

TEST_F(Dialogue, RepliesThatAreNotSmtp) {
  ScriptedPeer garbage({.greeting = "HTTP/1.1 400 Bad Request"});
  auto sent = send(config_for(garbage.port(), "none"), "pw", note());
  ASSERT_FALSE(sent);
  // The exact text is left open; the point is that a foreign protocol's greeting is neither
  // accepted nor counted as a mail refusal.
  EXPECT_TRUE(sent.error().text.starts_with("response error: ")) << sent.error().text;

  ScriptedPeer busy({.greeting = "421 4.3.2 Service not available, closing"});
  // The greeting has to be 220, so a 421 ends the session before EHLO and shows as transient.
  EXPECT_EQ(send(config_for(busy.port(), "none"), "pw", note()).error(),
            MailError::send("transient error (421): 4.3.2 Service not available, closing"));

  // The text of both reply lines is joined with a blank, and the code and separator are dropped
  // from each; the enhanced status 5.3.4 belongs to the text and so appears twice.
  ScriptedPeer multi({.replies = {{"MAIL", "552-5.3.4 Message size exceeds fixed limit\r\n552 5.3.4 Try a smaller one"}}});
  EXPECT_EQ(send(config_for(multi.port(), "none"), "pw", note()).error(),
            MailError::send("permanent error (552): 5.3.4 Message size exceeds fixed limit 5.3.4 Try a smaller one"));
}

}  // namespace
}  // namespace tally::mail
