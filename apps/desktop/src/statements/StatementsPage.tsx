// Customer statements: a customer and a period give the four totals and the statement's pages,
// which can be saved as a PDF or e-mailed.
import { Download, Mail, ScrollText } from "lucide-react";
import { useState } from "react";
import { getCustomer } from "../api/customers";
import { previewStatement, saveStatementPdf, statementData, suggestedStatementName } from "../api/reports";
import { CustomerPicker } from "../documents/CustomerPicker";
import { PageViewer } from "../documents/PageViewer";
import { DocumentLanguageSelect } from "../documents/widgets";
import { EmailComposeDialog } from "../email/EmailComposeDialog";
import type { EmailComposeSource } from "../email/types";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { PDF_FILTER, saveFileDialog } from "../shell/dialogs";
import { dateYearRefused, formatMoney, yearBounds } from "../shell/format";
import { CANCELLED, useCommandMutation } from "../shell/mutation";
import { PeriodPresetSelect } from "../shell/PeriodPresetSelect";
import { useCommandQuery } from "../shell/query";
import { useRoute } from "../shell/router";
import { CurrencySelect } from "../shell/selects";
import { Button, Card, DateInput, EmptyState, Field, PageHeader, Select, StatCard, useLastAccepted, useYearError } from "../ui";
import { canQuery, currenciesOnOffer, customerFromQuery, effectiveCurrency, effectiveLanguage, statementArgs, type StatementChoice } from "./statementModel";

export function StatementsPage() {
  const t = useT();
  const yearError = useYearError();
  const { businessId } = useApp();
  const route = useRoute();
  const [choice, setChoice] = useState<StatementChoice>(() => {
    const year = yearBounds(0);
    return { customerId: customerFromQuery(route.query.get("customer")), currency: "", language: "", from: year.from, to: year.to };
  });
  const [compose, setCompose] = useState<EmailComposeSource | null>(null);
  const change = (part: Partial<StatementChoice>) => setChoice((c) => ({ ...c, ...part }));

  const customerQuery = useCommandQuery(getCustomer, choice.customerId === null ? null : { business_id: businessId, id: choice.customerId });
  const customer = customerQuery.data;
  // A date with a year out of range is refused on its field; the statement stays at the last period it could ask for.
  const asked = useLastAccepted(choice, !dateYearRefused(choice.from) && !dateYearRefused(choice.to));
  const args = statementArgs(asked, customer);
  // Waiting for the customer's own currency and language spares a render under arguments about to change.
  const ready = args !== null && canQuery(asked) && !customerQuery.isPending;
  const data = useCommandQuery(statementData, { business_id: businessId, args }, { enabled: ready });
  const preview = useCommandQuery(previewStatement, { business_id: businessId, args }, { enabled: ready });

  const savePdf = useCommandMutation(
    async (invoke) => {
      const name = await invoke(suggestedStatementName, { business_id: businessId, args: args! });
      const path = await saveFileDialog(name, [PDF_FILTER]);
      if (!path) return CANCELLED;
      return invoke(saveStatementPdf, { business_id: businessId, args: args!, path });
    },
    { refresh: "none", success: t("documents.pdf_saved", "PDF saved") },
  );

  const offered = currenciesOnOffer(customer);
  const currency = effectiveCurrency(choice, customer);
  const money = (minor: number) => formatMoney(minor, data.data?.currency);
  const s = data.data?.statement;

  return (
    <>
      <PageHeader
        title={t("statements.title", "Customer statements")}
        subtitle={t("statements.subtitle", "Opening balance, every invoice and payment in the period, and the closing balance.")}
        actions={
          args && (
            <>
              <Button loading={savePdf.isPending} onClick={() => savePdf.mutate()}>
                <Download className="size-4" aria-hidden />
                PDF
              </Button>
              <Button variant="primary" onClick={() => setCompose({ kind: "statement", args })}>
                <Mail className="size-4" aria-hidden />
                {t("email.button", "Email")}
              </Button>
            </>
          )
        }
      />
      <Card className="mb-5">
        {/* Two rows of eight columns, the customer with the statement's currency and language, then
            the period: twelve columns in one row would leave the currency and language selects
            too narrow to show their value ("USD — dólar estadounidense" included). */}
        <div className="grid grid-cols-8 items-end gap-3">
          <Field className="col-span-3" label={t("common.customer", "Customer")}>
            <CustomerPicker value={choice.customerId} onChange={(id) => change({ customerId: id, currency: "", language: "" })} />
          </Field>
          <Field className="col-span-3" label={t("common.currency", "Currency")}>
            {offered.length > 1 ? (
              <Select value={currency} onChange={(e) => change({ currency: e.target.value })}>
                {offered.map((code) => (
                  <option key={code} value={code}>
                    {code}
                  </option>
                ))}
              </Select>
            ) : (
              <CurrencySelect value={currency || "USD"} onChange={(code) => change({ currency: code })} />
            )}
          </Field>
          <Field className="col-span-2" label={t("statements.language", "Language")}>
            <DocumentLanguageSelect value={effectiveLanguage(choice, customer) || "en"} onChange={(code) => change({ language: code })} />
          </Field>
          <Field className="col-span-4" label={t("statements.period", "Period")}>
            <PeriodPresetSelect id="statement-period" className="w-full" onChange={([from, to]) => change({ from, to })} />
          </Field>
          <Field className="col-span-2" label={t("common.from", "From")} error={yearError(choice.from)}>
            <DateInput value={choice.from} onChange={(e) => change({ from: e.target.value })} />
          </Field>
          <Field className="col-span-2" label={t("common.to", "To")} error={yearError(choice.to)}>
            <DateInput value={choice.to} onChange={(e) => change({ to: e.target.value })} />
          </Field>
        </div>
      </Card>
      {args ? (
        <>
          {ready && s && (
            <div className="mb-5 grid grid-cols-2 gap-4 lg:grid-cols-4" data-testid="statement-totals">
              <StatCard label={t("statements.opening", "Opening balance")} value={money(s.opening_balance)} />
              <StatCard label={t("statements.invoiced", "Invoiced")} value={money(s.total_debits)} />
              <StatCard label={t("statements.received", "Payments & credits")} value={money(s.total_credits)} tone="green" />
              <StatCard label={t("statements.closing", "Closing balance")} value={money(s.closing_balance)} tone={s.closing_balance > 0 ? "red" : undefined} />
            </div>
          )}
          <div className="mx-auto max-w-3xl">
            <PageViewer pages={ready ? preview.data : undefined} loading={ready && preview.isFetching && !preview.data} />
          </div>
        </>
      ) : (
        <Card>
          <EmptyState
            icon={<ScrollText className="size-6" aria-hidden />}
            title={t("statements.choose", "Choose a customer to generate a statement")}
            description={t("statements.choose_desc", "Statements are ready to email or save to the customer's folder.")}
          />
        </Card>
      )}
      <EmailComposeDialog open={compose !== null} onOpenChange={(open) => !open && setCompose(null)} source={compose} />
    </>
  );
}
