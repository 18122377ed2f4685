// The SMTP form of the e-mail settings: how it is filled, what a preset changes and what is sent.
// The page checks nothing itself; every refusal is the back end's.
import type { SmtpPreset } from "../shell/types";
import type { SmtpConfig } from "./types";

/** The configuration being edited; `port` holds what was typed until it is sent. */
export type SmtpForm = Omit<SmtpConfig, "port"> & { port: number | string };

/** The stored configuration, else a start from the business's own name and address. */
export function formFromAnswer(config: SmtpConfig | null | undefined, business: { name?: string | null; email?: string | null } | null): SmtpForm {
  if (config) return { ...config };
  const email = business?.email ?? "";
  return {
    host: "",
    port: 587,
    security: "starttls",
    username: email,
    from_name: business?.name ?? "",
    from_email: email,
    reply_to: null,
    bcc_self: false,
  };
}

/** The preset whose host the form uses; a host of no preset is "custom", none at all "gmail". */
export function presetForHost(presets: readonly SmtpPreset[], host: string): string {
  const match = presets.find((p) => p.host !== "" && p.host === host);
  if (match) return match.id;
  return host !== "" ? "custom" : "gmail";
}

/** A preset with a host replaces host, port and security; the custom row changes nothing. */
export function applyPreset(form: SmtpForm, preset: SmtpPreset): SmtpForm {
  if (preset.host === "") return form;
  return { ...form, host: preset.host, port: preset.port, security: preset.security };
}

/** The typed port as the back end reads it: empty is 0 (the default port), other text null (refused there). */
export function portValue(port: number | string): number | null {
  if (typeof port === "number") return port;
  if (port.trim() === "") return 0;
  const n = Number(port);
  return Number.isFinite(n) ? n : null;
}

export function configToSend(form: SmtpForm): Omit<SmtpConfig, "port"> & { port: number | null } {
  return { ...form, port: portValue(form.port) };
}

/** An empty field means "not given": the stored password stays, no test message is sent. */
export function givenText(text: string): string | null {
  return text === "" ? null : text;
}
