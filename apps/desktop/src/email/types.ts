// The shapes of the e-mail replies that the screens read and the arguments they send.

/** A business's SMTP account as `get_smtp` answers it and `save_smtp`/`test_smtp` take it. */
export interface SmtpConfig {
  host: string;
  port: number;
  security: string;
  username: string;
  from_name: string;
  from_email: string;
  reply_to: string | null;
  bcc_self: boolean;
}

export interface SmtpAnswer {
  config: SmtpConfig | null;
  has_password: boolean;
}

export interface SaveSmtpAnswer {
  stored_in_keychain: boolean;
  /** Where the business's password is after the save. */
  password_location?: "keychain" | "fallback" | "none";
}

/** A row of `email_log`, newest first. */
export interface EmailLogRow {
  id: number;
  sent_at: string;
  to_addr: string;
  subject: string;
  status: string;
  error: string | null;
  kind: string;
  document_number: string | null;
  customer_name: string | null;
}

/** A proposed message; `attachment` only for documents. */
export interface ComposedEmail {
  to?: string;
  cc?: string;
  subject?: string;
  body?: string;
  attachment?: string;
}

export interface StatementArgs {
  customer_id: number;
  from: string;
  to: string;
  currency?: string | null;
  language?: string | null;
}

/** What a screen hands the compose dialog: a document (or its payment reminder) or a statement. */
export type EmailComposeSource =
  | { kind: "document"; id: number; reminder?: boolean }
  | { kind: "statement"; args: StatementArgs };
