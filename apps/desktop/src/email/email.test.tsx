import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../i18n";
import { AppProvider } from "../shell/app";
import { createQueryClient, useCommandQuery } from "../shell/query";
import type { SmtpPreset } from "../shell/types";
import { businessRow, installBridge, REFERENCE, type FakeBridge, type Handler } from "../shell/fakeBridge";
import { bootReply, mountApp } from "../test/mountApp";
import { EmailComposeDialog } from "./EmailComposeDialog";
import { withTemplateText } from "./EmailTemplatesCard";
import { applyPreset, formFromAnswer, portValue, presetForHost } from "./smtpForm";
import type { EmailComposeSource, SmtpConfig } from "./types";

beforeEach(() => changeLanguage("en"));

const PRESETS: SmtpPreset[] = [
  { id: "gmail", name: "Gmail / Google Workspace", host: "smtp.gmail.test", port: 587, security: "starttls", help: "Turn on 2-step verification." },
  { id: "outlook", name: "Outlook / Microsoft 365", host: "smtp.office.test", port: 587, security: "starttls", help: "Your admin may need to enable 'Authenticated SMTP'." },
  { id: "zoho", name: "Zoho Mail", host: "smtp.zoho.test", port: 465, security: "tls", help: "EU accounts use another host." },
  { id: "custom", name: "Other SMTP server", host: "", port: 587, security: "starttls", help: "Use the SMTP settings from your email or hosting provider." },
];

const STORED: SmtpConfig = {
  host: "mail.example.test",
  port: 2525,
  security: "none",
  username: "me",
  from_name: "Alpha Ltd",
  from_email: "me@alpha.test",
  reply_to: null,
  bcc_self: true,
};

const byId = (id: string) => document.getElementById(id) as HTMLInputElement;

describe("the SMTP form", () => {
  it("starts from the business without stored settings, and from the stored ones otherwise", () => {
    expect(formFromAnswer(null, { name: "Alpha", email: "a@alpha.test" })).toEqual({
      host: "",
      port: 587,
      security: "starttls",
      username: "a@alpha.test",
      from_name: "Alpha",
      from_email: "a@alpha.test",
      reply_to: null,
      bcc_self: false,
    });
    expect(formFromAnswer(null, { name: "Alpha", email: null }).from_email).toBe("");
    expect(formFromAnswer(STORED, { name: "Other", email: "x@y.test" })).toEqual(STORED);
  });

  it.each([
    ["", "gmail"],
    ["smtp.office.test", "outlook"],
    ["smtp.zoho.test", "zoho"],
    ["SMTP.office.test", "custom"],
    ["mail.example.test", "custom"],
  ])("highlights for host %j the preset %s", (host, id) => {
    expect(presetForHost(PRESETS, host)).toBe(id);
  });

  it("takes host, port and security from a preset with a host, and nothing from the custom row", () => {
    const zoho = applyPreset(STORED, PRESETS[2]);
    expect(zoho).toEqual({ ...STORED, host: "smtp.zoho.test", port: 465, security: "tls" });
    expect(applyPreset(zoho, PRESETS[3])).toBe(zoho);
  });

  it.each([
    ["", 0],
    ["  ", 0],
    ["2525", 2525],
    [465, 465],
    ["abc", null],
    ["587.5", 587.5],
  ] as const)("sends the typed port %j as %j", (typed, sent) => {
    expect(portValue(typed)).toBe(sent);
  });
});

describe("the e-mail settings tab", () => {
  function mount(handlers: Record<string, Handler> = {}): FakeBridge {
    return mountApp("/settings?tab=email", {
      bootstrap: () => bootReply([businessRow(1, "Alpha", { email: "owner@alpha.test", locale: "en-US" })]),
      reference_data: () => ({ ...REFERENCE, smtp_presets: PRESETS }),
      get_smtp: () => ({ config: null, has_password: false }),
      email_log: () => [],
      ...handlers,
    });
  }
  const pressed = () => screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);
  const lastArgs = (bridge: FakeBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).at(-1)!.args;

  it("opens a business without settings on gmail with the business address, and fills from presets", async () => {
    mount();
    await screen.findByText("Send from your own email address");
    expect(pressed()).toEqual(["Gmail / Google Workspace"]);
    expect(screen.getByText("Turn on 2-step verification.")).toBeTruthy();
    expect([byId("smtp-host").value, byId("smtp-port").value, byId("smtp-security").value]).toEqual(["", "587", "starttls"]);
    expect([byId("smtp-username").value, byId("smtp-from-email").value, byId("smtp-test-to").value]).toEqual(Array(3).fill("owner@alpha.test"));
    expect(byId("smtp-from-name").value).toBe("Alpha");
    expect(byId("smtp-password").placeholder).toBe("");

    fireEvent.click(screen.getByRole("button", { name: "Zoho Mail" }));
    expect([byId("smtp-host").value, byId("smtp-port").value, byId("smtp-security").value]).toEqual(["smtp.zoho.test", "465", "tls"]);
    fireEvent.click(screen.getByRole("button", { name: "Other SMTP server" }));
    expect(pressed()).toEqual(["Other SMTP server"]);
    expect(screen.getByText("Use the SMTP settings from your email or hosting provider.")).toBeTruthy();
    expect([byId("smtp-host").value, byId("smtp-port").value, byId("smtp-security").value]).toEqual(["smtp.zoho.test", "465", "tls"]);
  });

  it("shows a stored password only as a placeholder and a hint", async () => {
    mount({ get_smtp: () => ({ config: { ...STORED, host: "smtp.office.test" }, has_password: true }) });
    await screen.findByText("A password is saved. Leave empty to keep it.");
    expect(pressed()).toEqual(["Outlook / Microsoft 365"]);
    expect(byId("smtp-password").value).toBe("");
    expect(byId("smtp-password").placeholder).toBe("••••••••");
    fireEvent.change(byId("smtp-password"), { target: { value: "x" } });
    expect(screen.queryByText("A password is saved. Leave empty to keep it.")).toBeNull();
  });

  it("tests the form as edited, with one busy marker for both buttons", async () => {
    let answer = () => {};
    const bridge = mount({ get_smtp: () => ({ config: STORED, has_password: true }), test_smtp: () => new Promise((ok) => (answer = () => ok(null))) });
    await screen.findByText("Send from your own email address");
    expect(pressed()).toEqual(["Other SMTP server"]);
    fireEvent.change(byId("smtp-port"), { target: { value: "" } });
    fireEvent.change(byId("smtp-password"), { target: { value: " secret " } });
    fireEvent.change(byId("smtp-test-to"), { target: { value: "test@alpha.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Save changes" })).toHaveProperty("disabled", true));
    expect(screen.getByRole("button", { name: "Test connection" }).getAttribute("aria-busy")).toBe("true");
    answer();
    await screen.findByText("Connected! A test email was sent to test@alpha.test.");
    expect(lastArgs(bridge, "test_smtp")).toEqual({ business_id: 1, config: { ...STORED, port: 0 }, password: " secret ", send_to: "test@alpha.test" });
    expect(screen.getByRole("button", { name: "Save changes" })).toHaveProperty("disabled", false);
    // A test stores nothing, so nothing is read again.
    expect(bridge.count("get_smtp")).toBe(1);
  });

  it.each([
    ["", "Connected successfully.", null],
    ["just a name", "Connected successfully.", "just a name"],
  ])("says only 'connected' when the test address is %j", async (sendTo, toast, sent) => {
    const bridge = mount({ test_smtp: () => null });
    await screen.findByText("Send from your own email address");
    fireEvent.change(byId("smtp-test-to"), { target: { value: sendTo } });
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await screen.findByText(toast);
    expect(lastArgs(bridge, "test_smtp")).toMatchObject({ password: null, send_to: sent });
  });

  it("shows the back end's refusal of a port that is no number, keeping the form", async () => {
    const bridge = mount({
      test_smtp: ({ config }) => {
        if ((config as SmtpConfig).port === null) throw "invalid args `config` for command `test_smtp`: invalid type: null, expected u16";
        return null;
      },
    });
    await screen.findByText("Send from your own email address");
    fireEvent.change(byId("smtp-port"), { target: { value: "abc" } });
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await screen.findByText(/expected u16/);
    expect(lastArgs(bridge, "test_smtp").config).toMatchObject({ port: null });
    expect(byId("smtp-port").value).toBe("abc");
  });

  // The hint follows what the save says of the password, not the answer read before it.
  it.each([
    [{ stored_in_keychain: true, password_location: "keychain" }, "Email settings saved. Your password is stored in your system keychain.", true],
    [{ stored_in_keychain: false, password_location: "fallback" }, "Email settings saved. No system keychain was available, so the password is stored in your local database.", true],
    [{ stored_in_keychain: true }, "Email settings saved. Your password is stored in your system keychain.", true],
    [{ stored_in_keychain: true, password_location: "none" }, "Email settings saved.", false],
  ])("saves and says where the password is: %j", async (answer, toast, hint) => {
    const bridge = mount({ get_smtp: () => ({ config: STORED, has_password: true }), save_smtp: () => answer });
    await screen.findByText("Send from your own email address");
    fireEvent.change(byId("smtp-reply-to"), { target: { value: "replies@alpha.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText(toast);
    expect(lastArgs(bridge, "save_smtp")).toEqual({ business_id: 1, config: { ...STORED, reply_to: "replies@alpha.test" }, password: null });
    expect(screen.queryByText("A password is saved. Leave empty to keep it.") !== null).toBe(hint);
    expect(byId("smtp-password").placeholder).toBe(hint ? "••••••••" : "");
  });

  it("empties the password after a save and says at once that it is saved; a refused save keeps what was typed", async () => {
    let refuse = true;
    let saved = false;
    const bridge = mount({
      get_smtp: () => ({ config: saved ? { ...STORED, from_email: "me@alpha.test" } : STORED, has_password: saved }),
      save_smtp: () => {
        if (refuse) throw "Enter the email address you send from";
        saved = true;
        return { stored_in_keychain: true, password_location: "keychain" };
      },
    });
    await screen.findByText("Send from your own email address");
    fireEvent.change(byId("smtp-from-email"), { target: { value: "nobody" } });
    fireEvent.change(byId("smtp-password"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Enter the email address you send from");
    expect([byId("smtp-from-email").value, byId("smtp-password").value]).toEqual(["nobody", "pw"]);

    refuse = false;
    fireEvent.change(byId("smtp-from-email"), { target: { value: "me@alpha.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Email settings saved. Your password is stored in your system keychain.");
    expect(lastArgs(bridge, "save_smtp").password).toBe("pw");
    expect(byId("smtp-password").value).toBe("");
    expect(byId("smtp-from-email").value).toBe("me@alpha.test");
    // The first password saved: the save's answer says so, before anything is read again.
    expect(screen.getByText("A password is saved. Leave empty to keep it.")).toBeTruthy();
    expect(byId("smtp-password").placeholder).toBe("••••••••");
    expect(bridge.count("get_smtp")).toBe(1);

    // Back on the tab at once (well within the cache's five seconds): the saved settings are read.
    act(() => {
      window.location.hash = "/settings?tab=business";
    });
    await waitFor(() => expect(screen.queryByText("Send from your own email address")).toBeNull());
    // The form waits for the settings read again: never the answer from before the save.
    let answerRead = () => {};
    const read = bridge.handlers.get_smtp;
    bridge.handlers.get_smtp = (args) => new Promise((resolve) => (answerRead = () => resolve(read(args))));
    act(() => {
      window.location.hash = "/settings?tab=email";
    });
    await waitFor(() => expect(bridge.count("get_smtp")).toBe(2));
    expect(screen.queryByText("Send from your own email address")).toBeNull();
    answerRead();
    await screen.findByText("A password is saved. Leave empty to keep it.");
    expect(byId("smtp-from-email").value).toBe("me@alpha.test");
  });

  it("keeps a typed password, and the form it goes with, when a later answer arrives", async () => {
    let answer = { config: STORED, has_password: true };
    const bridge = mount({ get_smtp: () => answer });
    await screen.findByText("Send from your own email address");
    fireEvent.change(byId("smtp-password"), { target: { value: "new-secret" } });
    answer = { config: { ...STORED, host: "smtp.office.test" }, has_password: false };
    act(() => bridge.emit("data-changed", "recurring"));
    // The placeholder follows the answer at once; the form does not.
    await waitFor(() => expect(byId("smtp-password").placeholder).toBe(""));
    expect([byId("smtp-host").value, byId("smtp-password").value]).toEqual([STORED.host, "new-secret"]);
    expect(pressed()).toEqual(["Other SMTP server"]);
    fireEvent.click(screen.getByRole("tab", { name: "Business" }));
    await screen.findByRole("dialog", { name: "Leave without saving?" });
  });

  const logRow = (id: number, extra: Record<string, unknown> = {}) => ({
    id,
    sent_at: `2025-03-0${1 + (id % 9)} 10:00:00`,
    to_addr: `c${id}@x.test`,
    subject: `Invoice INV-${id}`,
    status: "sent",
    error: null,
    kind: "invoice",
    document_number: `INV-${id}`,
    customer_name: "Acme",
    ...extra,
  });

  it("lists the first 30 log rows, newest first as answered, with their outcomes", async () => {
    const rows = [
      logRow(1, { status: "failed", error: "Could not send email: The server rejected your username or password." }),
      logRow(2, { status: "failed" }),
      ...Array.from({ length: 40 }, (_, i) => logRow(i + 3)),
    ];
    mount({ email_log: () => rows });
    const card = await screen.findByTestId("sent-emails");
    expect(within(card).getByText("Sent emails")).toBeTruthy();
    expect(card.querySelectorAll("tbody tr")).toHaveLength(30);
    expect(within(card).getByText("Could not send email: The server rejected your username or password.").closest("span[title]")?.className).toContain("fef2f2");
    expect(within(card).getByText("failed")).toBeTruthy();
    expect(within(card).getAllByText("Sent")).toHaveLength(28);
    expect(within(card).getByText("c30@x.test")).toBeTruthy();
    expect(within(card).queryByText("c31@x.test")).toBeNull();
  });

  it("shows no log card when there is nothing sent or the log cannot be read", async () => {
    const bridge = mount({
      email_log: () => {
        throw "database error: disk I/O error";
      },
    });
    await screen.findByText("Send from your own email address");
    await waitFor(() => expect(bridge.count("email_log")).toBe(1));
    expect(screen.queryByText("Sent emails")).toBeNull();
  });
});

describe("the compose dialog", () => {
  const DOC: EmailComposeSource = { kind: "document", id: 3 };
  const STATEMENT: EmailComposeSource = { kind: "statement", args: { customer_id: 4, from: "2025-01-01", to: "2025-03-31", currency: "EUR" } };
  const COMPOSED = { to: "ann@acme.test", cc: "", subject: "Invoice INV-3 from Alpha", body: "Hi Ann,\n\nPlease find attached…", attachment: "Invoice INV-3 - Acme.pdf" };

  /** The dialog as a screen opens it, with a list on screen to see the refresh after a send. */
  function Harness({ source }: { source: EmailComposeSource }) {
    const [open, setOpen] = useState(true);
    const log = useCommandQuery<unknown[]>("email_log", { business_id: 1 });
    return (
      <>
        <span data-testid="open">{String(open)}</span>
        <span data-testid="log-reads">{log.dataUpdatedAt}</span>
        {/* A new source object on every render, as a screen may build it. */}
        <EmailComposeDialog open={open} onOpenChange={setOpen} source={open ? { ...source } : null} />
      </>
    );
  }

  function start(source: EmailComposeSource, handlers: Record<string, Handler> = {}, language = "en"): FakeBridge {
    const bridge = installBridge({
      bootstrap: () => bootReply(undefined, { active_business_id: 1, ui_language: language }),
      reference_data: () => REFERENCE,
      get_smtp: () => ({ config: STORED, has_password: true }),
      email_log: () => [],
      compose_document_email: () => COMPOSED,
      compose_statement_email: () => ({ to: "ann@acme.test", cc: "boss@acme.test", subject: "Account statement from Alpha", body: "Hi Ann" }),
      send_document_email: () => null,
      send_statement_email: () => null,
      ...handlers,
    });
    render(
      <QueryClientProvider client={createQueryClient()}>
        <AppProvider fallback={null}>
          <Harness source={source} />
        </AppProvider>
        <Toaster />
      </QueryClientProvider>,
    );
    return bridge;
  }
  const field = (id: string) => waitFor(() => {
    const el = byId(id);
    if (!el) throw new Error(`#${id} not shown`);
    return el;
  });
  const sendButton = () => screen.getByRole("button", { name: "Send" });

  it("fills the proposal, sends the edited message as typed, refreshes and closes", async () => {
    const bridge = start(DOC);
    await screen.findByText("From me@alpha.test");
    await waitFor(async () => expect((await field("email-subject")).value).toBe("Invoice INV-3 from Alpha"));
    expect(bridge.calls.find((c) => c.cmd === "compose_document_email")!.args).toEqual({ business_id: 1, id: 3, reminder: false });
    expect(screen.getByTestId("email-attachment").textContent).toBe("Invoice INV-3 - Acme.pdf");
    expect(byId("email-body").value).toBe("Hi Ann,\n\nPlease find attached…");
    expect(byId("email-body").getAttribute("rows")).toBe("9");
    expect(screen.getByText("Separate with commas")).toBeTruthy();

    fireEvent.change(byId("email-to"), { target: { value: " ann@acme.test; bob@acme.test " } });
    fireEvent.change(byId("email-subject"), { target: { value: "  Your invoice " } });
    expect(bridge.count("compose_document_email")).toBe(1);
    const reads = screen.getByTestId("log-reads").textContent;
    fireEvent.click(sendButton());
    await screen.findByText("Email sent to ann@acme.test; bob@acme.test");
    expect(bridge.calls.find((c) => c.cmd === "send_document_email")!.args).toEqual({
      business_id: 1,
      id: 3,
      args: { to: " ann@acme.test; bob@acme.test ", cc: "", subject: "  Your invoice ", body: "Hi Ann,\n\nPlease find attached…" },
    });
    await waitFor(() => expect(screen.getByTestId("open").textContent).toBe("false"));
    expect(screen.getByTestId("log-reads").textContent).not.toBe(reads);
  });

  it("asks for the reminder text when opened as a payment reminder", async () => {
    const bridge = start({ kind: "document", id: 3, reminder: true });
    await field("email-to");
    expect(bridge.calls.find((c) => c.cmd === "compose_document_email")!.args).toEqual({ business_id: 1, id: 3, reminder: true });
  });

  it("composes and sends a statement with its arguments unchanged, showing the translated file name", async () => {
    const bridge = start(STATEMENT, {}, "de");
    await waitFor(async () => expect((await field("email-cc")).value).toBe("boss@acme.test"));
    expect(screen.getByTestId("email-attachment").textContent).toBe("Kontoauszug.pdf");
    expect(bridge.calls.find((c) => c.cmd === "compose_statement_email")!.args).toEqual({ business_id: 1, args: STATEMENT.args });
    fireEvent.click(screen.getByRole("button", { name: "Senden" }));
    await screen.findByText("E-Mail an ann@acme.test gesendet");
    expect(bridge.calls.find((c) => c.cmd === "send_statement_email")!.args).toEqual({
      business_id: 1,
      args: STATEMENT.args,
      email: { to: "ann@acme.test", cc: "boss@acme.test", subject: "Account statement from Alpha", body: "Hi Ann" },
    });
  });

  it("shows the form but no way to send while the account is still being read", async () => {
    let answer = () => {};
    start(DOC, { get_smtp: () => new Promise((ok) => (answer = () => ok({ config: STORED, has_password: true }))) });
    await waitFor(async () => expect((await field("email-to")).value).toBe("ann@acme.test"));
    expect(sendButton()).toHaveProperty("disabled", true);
    expect(screen.queryByText(/^From /)).toBeNull();
    answer();
    await screen.findByText("From me@alpha.test");
    expect(sendButton()).toHaveProperty("disabled", false);
  });

  it("keeps Send disabled until a recipient other than blanks is typed", async () => {
    start(DOC, { compose_document_email: () => ({ ...COMPOSED, to: undefined, cc: undefined }) });
    await waitFor(async () => expect((await field("email-subject")).value).toBe("Invoice INV-3 from Alpha"));
    expect(byId("email-to").value).toBe("");
    expect(sendButton()).toHaveProperty("disabled", true);
    fireEvent.change(byId("email-to"), { target: { value: "  \n " } });
    expect(sendButton()).toHaveProperty("disabled", true);
    fireEvent.change(byId("email-to"), { target: { value: "ann@acme.test" } });
    expect(sendButton()).toHaveProperty("disabled", false);
  });

  it("keeps the dialog and the typed message when composing or sending fails", async () => {
    let failSend = true;
    const bridge = start(DOC, {
      compose_document_email: () => {
        throw "PDF export error: PDF output is not part of this build yet";
      },
      send_document_email: () => {
        if (failSend) throw "Could not send email: permanent error (550): Mailbox unavailable";
        return null;
      },
    });
    await screen.findByText("PDF export error: PDF output is not part of this build yet");
    expect(screen.getByText("Send email")).toBeTruthy();
    fireEvent.change(await field("email-to"), { target: { value: "ann@acme.test" } });
    fireEvent.change(byId("email-subject"), { target: { value: "Hello" } });
    fireEvent.click(sendButton());
    await screen.findByText("Could not send email: permanent error (550): Mailbox unavailable");
    expect(screen.getByTestId("open").textContent).toBe("true");
    expect([byId("email-to").value, byId("email-subject").value]).toEqual(["ann@acme.test", "Hello"]);
    failSend = false;
    fireEvent.click(sendButton());
    await screen.findByText("Email sent to ann@acme.test");
    expect(bridge.count("send_document_email")).toBe(2);
  });

  it.each([
    ["no settings", null],
    ["no host", { ...STORED, host: "" }],
  ])("points to the e-mail settings when there are %s", async (_, config) => {
    start(DOC, { get_smtp: () => ({ config, has_password: false }) });
    const notice = await screen.findByTestId("email-not-configured");
    expect(notice.textContent).toContain("Connect your email account first.");
    expect(sendButton()).toHaveProperty("disabled", true);
    expect(screen.queryByText(/^From /)).toBeNull();
    fireEvent.click(within(notice).getByRole("button", { name: "Set up email" }));
    await waitFor(() => expect(screen.getByTestId("open").textContent).toBe("false"));
    expect(window.location.hash).toBe("#/settings?tab=email");
  });

  it("shows an empty sender when the settings have none", async () => {
    start(DOC, { get_smtp: () => ({ config: { ...STORED, from_email: "" }, has_password: false }) });
    await screen.findByText("From");
  });
});

describe("the templates card", () => {
  it("changes one text of one kind and leaves the rest as stored", () => {
    const stored = { invoice: { subject: "S", body: "B" }, quote: "not an object" } as unknown as Record<string, { subject?: string }>;
    expect(withTemplateText(stored, "invoice", "subject", "")).toEqual({ invoice: { subject: "", body: "B" }, quote: "not an object" });
    expect(withTemplateText(stored, "quote", "body", "Q")).toEqual({ invoice: { subject: "S", body: "B" }, quote: { body: "Q" } });
    expect(withTemplateText({}, "reminder", "body", "R")).toEqual({ reminder: { body: "R" } });
  });

  it("shows the stored texts per kind and saves an emptied one as the empty text, so the default returns", async () => {
    const stored: Record<string, unknown> = {};
    mountApp("/settings?tab=numbering", {
      get_settings: () => ({ email_templates: { invoice: { subject: "Bill {document_number}", body: "Pay up" }, extra: { subject: "kept" } } }),
      preview_number: ({ pattern }) => String(pattern),
      set_setting: ({ key, value }) => {
        stored[String(key)] = value;
        return null;
      },
      update_business: () => null,
    });
    const card = await screen.findByTestId("email-templates");
    const rows = within(card).getAllByText(/^(Invoice|Quote|Credit note|Statement|Payment reminder)$/).map((el) => el.textContent);
    expect(rows).toEqual(["Invoice", "Quote", "Credit note", "Statement", "Payment reminder"]);
    const invoiceSubject = within(card).getByLabelText("Invoice — Subject") as HTMLInputElement;
    expect(invoiceSubject.value).toBe("Bill {document_number}");
    expect((within(card).getByLabelText("Statement — Subject") as HTMLInputElement).value).toBe("");
    fireEvent.change(invoiceSubject, { target: { value: "" } });
    fireEvent.change(within(card).getByLabelText("Payment reminder — Message"), { target: { value: "Friendly nudge" } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Settings saved");
    expect(stored.email_templates).toEqual({
      invoice: { subject: "", body: "Pay up" },
      extra: { subject: "kept" },
      reminder: { body: "Friendly nudge" },
    });
  });
});
