// Writing a new invoice, quote or credit note, or editing a saved one, with live totals.
import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import * as documents from "../api/documents";
import { listTaxes } from "../api/taxes";
import { currentLanguage, useT } from "../i18n";
import { useApp } from "../shell/app";
import { useReportedError } from "../shell/failure";
import { addDaysText, dateYearRefused, formatMoney } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { goBack, useRoute } from "../shell/router";
import { useDraft } from "../shell/useDraft";
import { Button, Card, Checkbox, DateInput, Field, Input, LoadingBlock, PageHeader, Select, Textarea, useYearError } from "../ui";
import { CustomerPicker, type CustomerRow } from "./CustomerPicker";
import {
  blankLine,
  daysBetween,
  editorLines,
  formFromDefaults,
  formFromDocument,
  hasAmountProblem,
  lineHasContent,
  sentNumber,
  snapshotText,
  TERMS_CHOICES,
  toDocumentInput,
  type EditorForm,
  type EditorLine,
} from "./editorModel";
import { LineItemsEditor } from "./LineItemsEditor";
import { asKind, LIST_ROUTES } from "./listModel";
import { TotalsPanel } from "./TotalsPanel";

import { useLiveTotals } from "./useLiveTotals";
import { BackLink, DocumentLanguageSelect, kindLabel, MissingRecord } from "./widgets";
import { CurrencySelect } from "../shell/selects";

export function DocumentEditor({ id }: { id?: number }) {
  const t = useT();
  const yearError = useYearError();
  const route = useRoute();
  const { businessId, business, ref } = useApp();
  const editing = id !== undefined;

  const [form, setForm] = useState<EditorForm | null>(null);
  const [lines, setLines] = useState<EditorLine[]>([]);
  const [defaultTaxIds, setDefaultTaxIds] = useState<string[]>([]);
  const [termsDays, setTermsDays] = useState<number | null>(null);
  const [dueTouched, setDueTouched] = useState(editing);
  const [optionsOpen, setOptionsOpen] = useState(false);
  // The number the defaults proposed and the issue date it was made for, while the user has not
  // typed one of their own: it follows the issue date, since a pattern may hold the year.
  const [proposed, setProposed] = useState<{ number: string; date: string } | null>(null);

  const doc = useCommandQuery(documents.getDocument, editing ? { business_id: businessId, id } : null);
  const taxes = useCommandQuery(listTaxes, { business_id: businessId });
  const activeTaxes = taxes.data ?? [];
  const live = useLiveTotals(businessId, form, lines);
  const { result } = live;
  const draft = useDraft(
    form && { form, lines },
    (d) => {
      setForm(d.form);
      setLines(d.lines);
    },
    (d) => snapshotText(d.form, d.lines),
  );
  const { fill } = draft;

  // A saved document fills the form when it arrives; when it comes back changed, it fills it again
  // only while the form holds no unsaved edit (the draft's rule).
  useEffect(() => {
    const d = doc.data;
    if (!editing || !d) return;
    fill({ form: formFromDocument(d), lines: d.lines.length ? editorLines(d.lines) : [blankLine()] });
    setDueTouched(true);
  }, [editing, doc.data, fill]);

  const routeKind = asKind(route.query.get("kind"));
  const routeCustomerText = route.query.get("customer");
  const routeCustomer = routeCustomerText && /^\d+$/.test(routeCustomerText) ? Number(routeCustomerText) : null;

  // A new document takes its defaults once per business; the route's query is fixed for this
  // page, which the router builds afresh for every query text. The defaults hold the next
  // number, so a cached answer that a change has made stale is never used: the form waits for
  // the fresh one.
  const defaults = useCommandQuery(
    documents.documentDefaults,
    { business_id: businessId, kind: routeKind, customer_id: routeCustomer },
    { enabled: !editing && businessId !== 0 },
  );
  const [filledFor, setFilledFor] = useState(0);
  useEffect(() => {
    const d = defaults.data;
    // A disabled query still hands out what the cache holds (and calls it fresh): an edited
    // document never takes defaults.
    if (editing || !d || defaults.isStale || filledFor === businessId) return;
    setFilledFor(businessId);
    const ids = d.default_tax_ids ?? [];
    setDefaultTaxIds(ids);
    if (d.due_date && d.issue_date) setTermsDays(daysBetween(d.issue_date, d.due_date));
    const f = formFromDefaults(d, routeKind, routeCustomer, business?.currency);
    fill({ form: f, lines: [blankLine(ids)] });
    setProposed(d.number ? { number: d.number, date: f.issue_date } : null);
  }, [editing, defaults.data, defaults.isStale, businessId, filledFor, routeKind, routeCustomer, business?.currency, fill]);
  useReportedError(defaults.error);

  const saveDocument = useCommandMutation(documents.saveDocument, {
    success: () => t("documents.saved", "{{kind}} saved", { kind: kindLabel(t, form?.kind ?? "invoice") }),
    onSuccess: (saved) => draft.leave(`/documents/${saved}`),
  });

  // The number follows a new issue date: asked again for that date, and taken when it comes back
  // unless the user has typed a number (or another date) meanwhile. The ask is the query's key, so
  // an answer for a date since left behind never lands; once answered the ask ends, and no later
  // refresh asks again.
  const [numberAsk, setNumberAsk] = useState<{ date: string; from: string; kind: string; customer_id: number | null } | null>(null);
  const followed = useCommandQuery(
    documents.documentDefaults,
    numberAsk && { business_id: businessId, kind: numberAsk.kind, customer_id: numberAsk.customer_id, issue_date: numberAsk.date },
    { staleTime: 0, gcTime: 0 },
  );
  useEffect(() => {
    if (!numberAsk || followed.isFetching || followed.isPending) return;
    setNumberAsk(null);
    const next = followed.data?.number;
    if (!next) return;
    const { date, from } = numberAsk;
    setForm((f) => (f && f.number === from && f.issue_date === date ? { ...f, number: next } : f));
    setProposed((p) => (p && p.number === from ? { number: next, date } : p));
  }, [numberAsk, followed.isFetching, followed.isPending, followed.data]);
  const followIssueDate = (date: string) => {
    if (editing || !proposed || form?.number !== proposed.number || date === "" || date === proposed.date || dateYearRefused(date)) return;
    setNumberAsk({ date, from: proposed.number, kind: form.kind, customer_id: form.customer_id });
  };

  const listRoute = LIST_ROUTES[asKind(form?.kind ?? routeKind)];
  if (editing && doc.error) return <MissingRecord error={doc.error} backTo={listRoute} backLabel={t("common.back", "Back")} />;
  if (!form) return <LoadingBlock />;

  const kind = form.kind;
  const label = kindLabel(t, kind);
  // Inside a sentence the kind is written in lower case, except in German, where nouns keep their capital.
  const inSentence = currentLanguage() === "de" ? label : label.toLowerCase();
  const storedStatus = editing ? doc.data?.status : "draft";
  const canSave = form.customer_id !== null && lines.some(lineHasContent);
  const patch = (p: Partial<EditorForm>) => setForm((f) => (f ? { ...f, ...p } : f));
  // The dates this kind sends; a year outside 1000–9999 is refused on its field and stops the save.
  const dates = [form.issue_date, kind === "invoice" ? form.due_date : "", kind === "quote" ? form.valid_until : ""];

  const chooseCustomer = (customerId: number, c: CustomerRow) => {
    const p: Partial<EditorForm> = { customer_id: customerId, tax_exempt: c.tax_exempt === 1 };
    if (c.currency) p.currency = c.currency;
    if (c.language) p.language = c.language;
    if (!editing) {
      const days = c.payment_terms_days ?? business?.payment_terms_days ?? 30;
      setTermsDays(days);
      if (kind === "invoice" && !dueTouched && form.issue_date && !dateYearRefused(form.issue_date)) p.due_date = addDaysText(form.issue_date, days);
    }
    patch(p);
  };

  const setIssueDate = (value: string) => {
    const p: Partial<EditorForm> = { issue_date: value };
    if (kind === "invoice" && !dueTouched && value !== "" && !dateYearRefused(value) && termsDays !== null) p.due_date = addDaysText(value, termsDays);
    patch(p);
    followIssueDate(value);
  };

  const save = (status: string | null) => {
    if (form.customer_id === null) {
      toast.error(t("documents.need_customer", "Choose a customer first"));
      return;
    }
    if (!lines.some(lineHasContent)) {
      toast.error(t("documents.need_line", "Add at least one line item"));
      return;
    }
    if (hasAmountProblem(form, lines) || dates.some(dateYearRefused)) {
      toast.error(t("input.fix_first", "Correct the fields marked in red first"));
      document.querySelector<HTMLElement>("[aria-invalid='true']")?.focus();
      return;
    }
    const input = { ...toDocumentInput(form, lines), number: sentNumber(form, proposed), status };
    saveDocument.mutate({ business_id: businessId, id: id ?? null, input });
  };
  const saving = saveDocument.isPending;

  const draftLike = !editing || storedStatus === "draft";
  const actions = (
    <>
      <Button onClick={() => goBack(listRoute)}>{t("common.cancel", "Cancel")}</Button>
      {draftLike ? (
        <>
          <Button loading={saving} disabled={!canSave} onClick={() => save("draft")}>
            {t("documents.save_draft", "Save draft")}
          </Button>
          <Button variant="primary" loading={saving} disabled={!canSave} onClick={() => save("sent")}>
            {kind === "credit_note" ? t("documents.save_finalise", "Save & finalise") : t("documents.save_sent", "Save & mark as sent")}
          </Button>
        </>
      ) : (
        <Button variant="primary" loading={saving} disabled={!canSave} onClick={() => save(null)}>
          {t("common.save", "Save")}
        </Button>
      )}
    </>
  );

  return (
    <div className="pb-14">
      <PageHeader
        back={<BackLink fallback={listRoute} label={t("common.back", "Back")} />}
        className="items-end"
        title={
          editing
            ? t("documents.edit_title", "Edit {{kind}} {{number}}", { kind: inSentence, number: doc.data?.number ?? "" })
            : t("documents.new_title", "New {{kind}}", { kind: inSentence })
        }
        actions={actions}
      />
      <div className="flex flex-col gap-4">
        <Card>
          {/* Laid out by the card's own width: the smallest window leaves about 650 px, where two
              fields share a row so that dates and numbers are not cut off. */}
          <div className="@container">
            <div className="grid grid-cols-12 gap-3">
              <Field className="col-span-6 @3xl:col-span-4" label={t("common.customer", "Customer")} required>
                <CustomerPicker autoFocus value={form.customer_id} onChange={chooseCustomer} />
              </Field>
              <Field className="col-span-3 @3xl:col-span-2" label={t("common.number", "Number")} hint={editing ? undefined : t("documents.number_hint", "Auto-numbered")}>
                <Input
                  id="doc-number"
                  value={form.number}
                  onChange={(e) => {
                    setProposed(null);
                    patch({ number: e.target.value });
                  }}
                />
              </Field>
              <Field className="col-span-3 @3xl:col-span-2" label={t("documents.issue_date", "Issue date")} error={yearError(form.issue_date)}>
                <DateInput
                  id="doc-issue-date"
                  value={form.issue_date}
                  onChange={(e) => setIssueDate(e.target.value)}
                />
              </Field>
              {kind === "invoice" && (
                <Field className="col-span-6 @3xl:col-span-4" label={t("documents.due_date", "Due date")} htmlFor="doc-due-date" error={yearError(form.due_date)}>
                  <div className="flex gap-2">
                    <DateInput
                      id="doc-due-date"
                      value={form.due_date}
                      onChange={(e) => {
                        setDueTouched(true);
                        patch({ due_date: e.target.value });
                      }}
                    />
                    <Select
                      aria-label={t("documents.terms", "Terms")}
                      value=""
                      onChange={(e) => {
                        if (e.target.value === "" || dateYearRefused(form.issue_date)) return;
                        setDueTouched(true);
                        patch({ due_date: addDaysText(form.issue_date, Number(e.target.value)) });
                      }}
                    >
                      <option value="">{t("documents.terms", "Terms")}</option>
                      {TERMS_CHOICES.map((n) => (
                        <option key={n} value={n}>
                          {n === 0 ? t("documents.on_receipt", "On receipt") : t("documents.net", "Net {{n}}", { n })}
                        </option>
                      ))}
                    </Select>
                  </div>
                </Field>
              )}
              {kind === "quote" && (
                <Field className="col-span-6 @3xl:col-span-4" label={t("documents.valid_until", "Valid until")} error={yearError(form.valid_until)}>
                  <DateInput
                    value={form.valid_until}
                    onChange={(e) => patch({ valid_until: e.target.value })}
                  />
                </Field>
              )}
              {kind === "credit_note" && (
                <Field className="col-span-6 @3xl:col-span-4" label={t("common.reference", "Reference")}>
                  <Input value={form.reference} onChange={(e) => patch({ reference: e.target.value })} />
                </Field>
              )}
            </div>
            <button
              type="button"
              className="mt-3 inline-flex items-center gap-1 text-[12px] text-muted hover:text-text"
              onClick={() => setOptionsOpen((o) => !o)}
              aria-expanded={optionsOpen}
            >
              {optionsOpen ? <ChevronUp className="size-3.5" aria-hidden /> : <ChevronDown className="size-3.5" aria-hidden />}
              {t("documents.more_options", "Currency, language, tax options & design")}
            </button>
            {optionsOpen && (
              <div className="mt-3 grid grid-cols-12 gap-3 rounded-lg bg-surface-2 p-3">
                {kind !== "credit_note" && (
                  <Field className="col-span-6 @3xl:col-span-3" label={t("documents.reference", "Reference / PO number")}>
                    <Input value={form.reference} onChange={(e) => patch({ reference: e.target.value })} />
                  </Field>
                )}
                <Field className="col-span-6 @3xl:col-span-3" label={t("common.currency", "Currency")}>
                  <CurrencySelect id="doc-currency" value={form.currency} onChange={(currency) => patch({ currency })} />
                </Field>
                <Field className="col-span-6 @3xl:col-span-2" label={t("customers.language", "Document language")}>
                  <DocumentLanguageSelect value={form.language} onChange={(language) => patch({ language })} />
                </Field>
                <Field className="col-span-6 @3xl:col-span-2" label={t("documents.prices", "Prices are")}>
                  <Select id="doc-price-mode" value={form.price_mode} onChange={(e) => patch({ price_mode: e.target.value })}>
                    <option value="exclusive">{t("documents.tax_exclusive", "Tax exclusive")}</option>
                    <option value="inclusive">{t("documents.tax_inclusive", "Tax inclusive")}</option>
                  </Select>
                </Field>
                <Field className="col-span-6 @3xl:col-span-2" label={t("documents.design", "Design")}>
                  <Select value={form.theme} onChange={(e) => patch({ theme: e.target.value })}>
                    <option value="">{t("documents.default_design", "Default")}</option>
                    {ref.themes.map((th) => (
                      <option key={th.id} value={th.id}>
                        {th.name}
                      </option>
                    ))}
                  </Select>
                </Field>
                <div className="col-span-12 flex flex-wrap gap-x-6 gap-y-2">
                  <Checkbox checked={form.tax_exempt} onChange={(tax_exempt) => patch({ tax_exempt })} label={t("documents.tax_exempt", "Tax exempt (no tax charged)")} />
                  <Checkbox
                    checked={form.reverse_charge}
                    onChange={(reverse_charge) => patch({ reverse_charge })}
                    label={t("documents.reverse_charge", "Reverse charge (EU/UK B2B — adds a note, no VAT)")}
                  />
                </div>
              </div>
            )}
          </div>
        </Card>
        <Card>
          <LineItemsEditor
            lines={lines}
            onChange={setLines}
            taxes={activeTaxes}
            currency={form.currency}
            resultLines={live.current ? result?.lines : undefined}
            defaultTaxIds={defaultTaxIds}
          />
          <div className="mt-3 border-t border-app pt-3">
            <TotalsPanel live={live} form={form} onChange={patch} taxes={activeTaxes} />
          </div>
        </Card>
        <Card>
          <div className="grid grid-cols-2 gap-3">
            <Field label={t("documents.notes", "Notes to customer")} hint={t("documents.notes_hint", "Shown on the PDF")}>
              <Textarea rows={3} value={form.notes} onChange={(e) => patch({ notes: e.target.value })} />
            </Field>
            <Field label={t("documents.terms_conditions", "Terms & conditions")}>
              <Textarea rows={3} value={form.terms} onChange={(e) => patch({ terms: e.target.value })} />
            </Field>
            <Field className="col-span-2" label={t("documents.footer", "Footer")} hint={t("documents.footer_hint", "Leave empty to use your default footer from Settings")}>
              <Input value={form.footer} onChange={(e) => patch({ footer: e.target.value })} />
            </Field>
          </div>
        </Card>
      </div>
      {result && (
        // The right padding keeps the amount clear of the chat button floating over the corner.
        <div className="surface sticky bottom-0 z-10 mt-4 flex items-center justify-end gap-3 rounded-xl border border-app py-2.5 pr-16 pl-4 shadow-sm">
          <span className="text-[13px] text-muted">{t("totals.total", "Total")}</span>
          <span className="tabular text-[16px] font-semibold" data-testid="sticky-total">
            {live.current ? formatMoney(result.total, form.currency) : "—"}
          </span>
        </div>
      )}
    </div>
  );
}
