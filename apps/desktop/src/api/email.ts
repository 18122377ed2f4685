// E-mail: the SMTP settings, the sent log, composing and sending.
import type { ComposedEmail, EmailLogRow, SaveSmtpAnswer, SmtpAnswer, StatementArgs } from "../email/types";
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";

type Message = {
  to: string;
  cc: string;
  subject: string;
  body: string;
};

export const getSmtp = readCommand<InBusiness, SmtpAnswer>("get_smtp");
export const saveSmtp = changeCommand<InBusiness & { config: Args; password: string | null }, SaveSmtpAnswer>("save_smtp");
export const testSmtp = changeCommand<InBusiness & { config: Args; password: string | null; send_to: string | null }>("test_smtp");
export const emailLog = readCommand<InBusiness, EmailLogRow[]>("email_log");
export const composeDocumentEmail = readCommand<InBusiness & { id: number; reminder: boolean }, ComposedEmail>("compose_document_email");
export const composeStatementEmail = readCommand<InBusiness & { args: StatementArgs }, ComposedEmail>("compose_statement_email");
export const sendDocumentEmail = changeCommand<InBusiness & { id: number; args: Message }>("send_document_email");
export const sendStatementEmail = changeCommand<InBusiness & { args: StatementArgs; email: Message }>("send_statement_email");
