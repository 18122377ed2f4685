// The figures: the dashboard, the reports and the customer statement.
import type { DashboardReply } from "../dashboard/dashboardModel";
import type { StatementArgs } from "../email/types";
import { changeCommand, readCommand, type InBusiness } from "../shell/command";
import type { StatementReply } from "../statements/statementModel";

export const dashboard = readCommand<InBusiness & { currency: string }, DashboardReply>("dashboard");
/** Each kind answers its own rows; the reports model reads them. */
export const report = readCommand<InBusiness & { kind: string; from: string; to: string }, unknown>("report");
export const statementData = readCommand<InBusiness & { args: StatementArgs | null }, StatementReply>("statement_data");
export const previewStatement = readCommand<InBusiness & { args: StatementArgs | null }, string[]>("preview_statement");
export const suggestedStatementName = readCommand<InBusiness & { args: StatementArgs }, string>("suggested_statement_name");
export const saveStatementPdf = changeCommand<InBusiness & { args: StatementArgs; path: string }>("save_statement_pdf");
