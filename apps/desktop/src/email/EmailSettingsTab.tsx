// The settings tab "Email": the business's own SMTP account with provider presets, a connection
// test and the save, then the newest sent e-mails. The password is only ever typed here: the back
// end says whether one is stored, never what it is.
import { useEffect, useState } from "react";
import { getSmtp, saveSmtp, testSmtp } from "../api/email";
import { useT, type Translate } from "../i18n";
import { useApp } from "../shell/app";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery, useMarkStale } from "../shell/query";
import { useDraft } from "../shell/useDraft";
import { Button, Card, Checkbox, Field, Input, LoadingBlock, Select } from "../ui";
import { SentEmailsCard } from "./SentEmailsCard";
import { applyPreset, configToSend, formFromAnswer, givenText, presetForHost, type SmtpForm } from "./smtpForm";
import type { SaveSmtpAnswer } from "./types";

interface TestVars {
  config: ReturnType<typeof configToSend>;
  password: string | null;
  send_to: string | null;
}

interface SaveVars {
  form: SmtpForm;
  password: string | null;
}

function savedText(t: Translate, answer: SaveSmtpAnswer): string {
  // Saved without any password stored: naming a place for it would be untrue.
  if (answer.password_location === "none") return t("smtp.saved_no_password", "Email settings saved.");
  return answer.stored_in_keychain
    ? t("smtp.saved", "Email settings saved. Your password is stored in your system keychain.")
    : t("smtp.saved_db", "Email settings saved. No system keychain was available, so the password is stored in your local database.");
}

export function EmailSettingsTab() {
  const t = useT();
  const { businessId, business, ref } = useApp();
  const presets = ref.smtp_presets;
  const smtp = useCommandQuery(getSmtp, { business_id: businessId });
  const [form, setForm] = useState<SmtpForm | null>(null);
  const [password, setPassword] = useState("");
  const [preset, setPreset] = useState("custom");
  const [sendTo, setSendTo] = useState("");
  // Unsaved: the settings as Save would send them, and a typed password (the field is never filled,
  // so anything in it is new). The test address is not a setting. A fill also sets the highlighted
  // preset and the test address, and like the form leaves them alone while an edit is unsaved.
  const { fill, saved } = useDraft(
    form && { form, password },
    (d) => {
      setForm(d.form);
      setPassword(d.password);
      setPreset(presetForHost(presets, d.form.host));
      setSendTo(business?.email ?? "");
    },
    (d) => JSON.stringify([configToSend(d.form), d.password]),
  );

  // The first answer fills the form from what is stored; a later answer, business or reference
  // table fills it again only while it holds no unsaved edit (the draft's rule). A visit starts
  // from an answer read after the last save: a cached one that is being read again (a save marked
  // it stale) waits for it.
  const waiting = form === null && smtp.isFetching;
  useEffect(() => {
    if (smtp.data && !waiting) fill({ form: formFromAnswer(smtp.data.config, business), password: "" });
  }, [smtp.data, waiting, business, presets, fill]);

  // Neither action changes what the screens show, so nothing is read again.
  const test = useCommandMutation((invoke, vars: TestVars) => invoke(testSmtp, { business_id: businessId, ...vars }), {
    refresh: "none",
    success: (_, vars) =>
      vars.send_to?.includes("@")
        ? t("smtp.test_sent", "Connected! A test email was sent to {{to}}.", { to: vars.send_to })
        : t("smtp.test_ok", "Connected successfully."),
  });
  // A save says where the password now is; the answer this screen keeps was read before it, so
  // what the save said stands until a newer answer comes.
  const [passwordSaved, setPasswordSaved] = useState<{ stored: boolean; over: number } | null>(null);
  const markStale = useMarkStale();
  const save = useCommandMutation((invoke, { form, password }: SaveVars) => invoke(saveSmtp, { business_id: businessId, config: configToSend(form), password }), {
    refresh: "none",
    success: (answer) => savedText(t, answer),
    onStored: (_, { form }) => saved({ form, password: "" }),
    onSuccess: (answer) => {
      setPassword("");
      setPasswordSaved({ stored: answer.password_location !== "none", over: smtp.dataUpdatedAt });
      // This screen keeps its answer; coming back reads the saved settings, not the ones before.
      void markStale(getSmtp, { business_id: businessId });
    },
  });
  // One marker for both buttons: a test and a save never run at once.
  const busy = test.isPending ? "test" : save.isPending ? "save" : null;

  if (!smtp.data || !form) return <LoadingBlock />;

  const hasPassword = passwordSaved?.over === smtp.dataUpdatedAt ? passwordSaved.stored : smtp.data.has_password;
  const set = (change: Partial<SmtpForm>) => setForm((f) => (f ? { ...f, ...change } : f));
  const help = presets.find((p) => p.id === preset)?.help ?? "";

  return (
    <div className="flex flex-col gap-4">
      <Card title={t("smtp.title", "Send from your own email address")}>
        <p className="mb-3 text-[12px] text-muted">
          {t("smtp.desc", "Tallyvane sends through your mail provider's SMTP server. Customers receive emails from you, and nothing passes through our servers.")}
        </p>
        <div className="flex flex-wrap gap-1.5" data-testid="smtp-presets">
          {presets.map((p) => (
            <Button
              key={p.id}
              size="sm"
              variant={p.id === preset ? "primary" : "secondary"}
              aria-pressed={p.id === preset}
              onClick={() => {
                setPreset(p.id);
                setForm((f) => (f ? applyPreset(f, p) : f));
              }}
            >
              {p.name}
            </Button>
          ))}
        </div>
        {help !== "" && (
          <p className="mt-3 rounded-lg bg-surface-2 px-3 py-2 text-[12px] text-muted" data-testid="smtp-help">
            {help}
          </p>
        )}

        <div className="mt-4 grid grid-cols-6 gap-3">
          <Field className="col-span-3" label={t("smtp.from_name", "From name")}>
            <Input id="smtp-from-name" value={form.from_name} onChange={(e) => set({ from_name: e.target.value })} />
          </Field>
          <Field className="col-span-3" label={t("smtp.from_email", "From email")}>
            <Input id="smtp-from-email" type="email" value={form.from_email} onChange={(e) => set({ from_email: e.target.value })} />
          </Field>
          {/* The server's row gives the security select the width of its longest option and the
              port room for five digits; the host takes the rest, and in a narrow card the port and
              the select go under it together. */}
          <div className="col-span-6 flex flex-wrap gap-3">
            <Field className="min-w-[200px] flex-[1_1_200px]" label={t("smtp.host", "SMTP server")}>
              <Input id="smtp-host" spellCheck={false} placeholder="smtp.example.com" value={form.host} onChange={(e) => set({ host: e.target.value })} />
            </Field>
            <div className="flex gap-3">
              <Field className="w-[88px]" label={t("smtp.port", "Port")}>
                <Input id="smtp-port" inputMode="numeric" value={String(form.port)} onChange={(e) => set({ port: e.target.value })} />
              </Field>
              <Field label={t("smtp.security", "Security")}>
                <Select id="smtp-security" className="w-auto" value={form.security} onChange={(e) => set({ security: e.target.value })}>
                  <option value="starttls">STARTTLS (587)</option>
                  <option value="tls">SSL/TLS (465)</option>
                  <option value="none">{t("smtp.none", "None (not recommended)")}</option>
                </Select>
              </Field>
            </div>
          </div>
          <Field className="col-span-3" label={t("smtp.username", "Username")}>
            <Input id="smtp-username" spellCheck={false} autoComplete="off" value={form.username} onChange={(e) => set({ username: e.target.value })} />
          </Field>
          <Field
            className="col-span-3"
            label={t("smtp.password", "Password / app password")}
            hint={hasPassword && password === "" ? t("smtp.password_saved", "A password is saved. Leave empty to keep it.") : undefined}
          >
            <Input
              id="smtp-password"
              type="password"
              autoComplete="new-password"
              placeholder={hasPassword ? "••••••••" : ""}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          <Field className="col-span-3" label={t("smtp.reply_to", "Reply-to (optional)")}>
            <Input id="smtp-reply-to" type="email" value={form.reply_to ?? ""} onChange={(e) => set({ reply_to: e.target.value })} />
          </Field>
          <div className="col-span-3 flex items-end pb-2">
            <Checkbox checked={form.bcc_self} onChange={(checked) => set({ bcc_self: checked })} label={t("smtp.bcc_self", "Send me a copy (BCC)")} />
          </div>
        </div>

        <div className="mt-4 flex flex-wrap items-center justify-between gap-3 border-t border-app pt-4">
          <div className="flex items-center gap-2">
            <Input
              id="smtp-test-to"
              type="email"
              className="w-[240px]"
              placeholder={t("smtp.test_to", "Send test to…")}
              value={sendTo}
              onChange={(e) => setSendTo(e.target.value)}
            />
            <Button
              loading={busy === "test"}
              disabled={busy !== null}
              onClick={() => test.mutate({ config: configToSend(form), password: givenText(password), send_to: givenText(sendTo) })}
            >
              {t("smtp.test", "Test connection")}
            </Button>
          </div>
          <Button
            variant="primary"
            loading={busy === "save"}
            disabled={busy !== null}
            onClick={() => save.mutate({ form, password: givenText(password) })}
          >
            {t("common.save_changes", "Save changes")}
          </Button>
        </div>
      </Card>
      <SentEmailsCard />
    </div>
  );
}
