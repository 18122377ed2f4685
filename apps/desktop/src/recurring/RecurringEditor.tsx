// The pages /recurring/new and /recurring/:id: the schedule, the invoice template (with the
// editor's line and totals components), the generated invoices, and pause, delete and save.
import { Pause, Play, Trash2 } from "lucide-react";
import { useEffect, useEffectEvent, useMemo, useState } from "react";
import { toast } from "sonner";
import { deleteRecurring, getRecurring, saveRecurring, setRecurringActive } from "../api/recurring";
import { listTaxes } from "../api/taxes";
import { CustomerPicker, type CustomerRow } from "../documents/CustomerPicker";
import { hasAmountProblem, snapshotText, type EditorForm, type EditorLine } from "../documents/editorModel";
import { LineItemsEditor } from "../documents/LineItemsEditor";
import { TotalsPanel } from "../documents/TotalsPanel";
import { useLiveTotals } from "../documents/useLiveTotals";
import { BackLink, DocumentLanguageSelect, MissingRecord } from "../documents/widgets";
import { useT } from "../i18n";
import { useApp } from "../shell/app";
import { dateYearRefused, formatDisplayDate, formatMoney, MAX_COUNT, MAX_DAYS, todayText, wholeNumberRefused } from "../shell/format";
import { useCommandMutation } from "../shell/mutation";
import { useCommandQuery } from "../shell/query";
import { navigate } from "../shell/router";
import { CurrencySelect } from "../shell/selects";
import { useDraft } from "../shell/useDraft";
import { Button, Card, Checkbox, ConfirmDialog, DateInput, Field, Input, LoadingBlock, PageHeader, Select, Table, Td, Textarea, Tr, useYearError } from "../ui";
import { FREQUENCIES, frequencyName } from "./frequency";
import {
  newSchedule,
  newTemplate,
  profileInput,
  scheduleFromProfile,
  startLines,
  templateFromProfile,
  templateLines,
  type RecurringProfile,
  type ScheduleForm,
} from "./recurringModel";

// What is compared to tell unsaved changes: the schedule and, as the document editor writes it, the template.
const snapshotOf = (schedule: ScheduleForm | null, template: EditorForm | null, lines: EditorLine[]) =>
  JSON.stringify(schedule) + (template ? snapshotText(template, lines) : "null");

export function RecurringEditor({ id }: { id?: number }) {
  const t = useT();
  const yearError = useYearError();
  const { business, businessId } = useApp();
  const existing = id != null;
  const profile = useCommandQuery(getRecurring, existing ? { business_id: businessId, id } : null);
  const taxes = useCommandQuery(listTaxes, { business_id: businessId });
  const activeTaxes = useMemo(() => taxes.data ?? [], [taxes.data]);
  const defaultTaxIds = useMemo(() => activeTaxes.filter((r) => Boolean(r.is_default)).map((r) => String(r.id)), [activeTaxes]);

  const [schedule, setSchedule] = useState<ScheduleForm | null>(null);
  const [template, setTemplate] = useState<EditorForm | null>(null);
  const [lines, setLines] = useState<EditorLine[]>([]);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const live = useLiveTotals(businessId, template, lines);
  const { result } = live;
  const draft = useDraft(
    schedule && template && { schedule, template, lines },
    (d) => {
      setSchedule(d.schedule);
      setTemplate(d.template);
      setLines(d.lines);
    },
    (d) => snapshotOf(d.schedule, d.template, d.lines),
  );
  const { fill } = draft;
  const saveProfile = useCommandMutation(saveRecurring, {
    success: t("recurring.saved", "Recurring invoice saved"),
    onSuccess: (saved) => draft.leave(`/recurring/${saved}`),
  });
  const setActive = useCommandMutation(setRecurringActive, {
    onSuccess: (_, args) => setSchedule((s) => (s ? { ...s, active: args.active === true } : s)),
  });
  const remove = useCommandMutation(deleteRecurring, {
    onSuccess: () => draft.leave("/recurring"),
  });

  // A new profile starts once the rates are known (for the default taxes of its first line).
  useEffect(() => {
    if (existing || !taxes.data || schedule) return;
    const today = todayText();
    fill({ schedule: newSchedule(business, today), template: newTemplate(business, today), lines: startLines(defaultTaxIds) });
  }, [existing, taxes.data, schedule, business, defaultTaxIds, fill]);

  // A stored profile fills the forms when it arrives; when it comes back changed, it fills them
  // again only while they hold no unsaved edit (the draft's rule). The business is read as it
  // stands when the profile is put in; its later changes leave the form alone.
  const fillFrom = useEffectEvent((p: RecurringProfile) =>
    fill({ schedule: scheduleFromProfile(p), template: templateFromProfile(p, business, todayText()), lines: templateLines(p.template) }),
  );
  useEffect(() => {
    if (existing && profile.data) fillFrom(profile.data);
  }, [existing, profile.data]);

  if (existing && profile.error) return <MissingRecord error={profile.error} backTo="/recurring" backLabel={t("recurring.title", "Recurring invoices")} />;
  if (!schedule || !template) return <LoadingBlock />;
  const dueRefused = wholeNumberRefused(schedule.due_days, 0, MAX_DAYS);
  const maxRefused = wholeNumberRefused(schedule.max_count, 1, MAX_COUNT);

  const setS = (patch: Partial<ScheduleForm>) => setSchedule((s) => (s ? { ...s, ...patch } : s));
  const setT = (patch: Partial<EditorForm>) => setTemplate((f) => (f ? { ...f, ...patch } : f));
  const loaded = profile.data;

  function chooseCustomer(customerId: number, row: CustomerRow) {
    setS({ customer_id: customerId, ...(row.payment_terms_days != null ? { due_days: String(row.payment_terms_days) } : {}) });
    setT({
      customer_id: customerId,
      ...(row.currency ? { currency: row.currency } : {}),
      ...(row.language ? { language: row.language } : {}),
      tax_exempt: row.tax_exempt === 1,
    });
  }

  function save() {
    if (schedule!.customer_id == null) {
      toast.error(t("documents.need_customer", "Choose a customer first"));
      return;
    }
    if (dueRefused || maxRefused || dateYearRefused(schedule!.start_date) || dateYearRefused(schedule!.end_date) || hasAmountProblem(template!, lines)) {
      toast.error(t("input.fix_first", "Correct the fields marked in red first"));
      document.querySelector<HTMLElement>("[aria-invalid='true']")?.focus();
      return;
    }
    saveProfile.mutate({ business_id: businessId, id: existing ? id : null, input: profileInput(schedule!, template!, lines) });
  }

  const title = existing ? schedule.name || t("recurring.edit", "Edit recurring invoice") : t("recurring.new", "New recurring invoice");
  const subtitle =
    loaded?.next_date && schedule.active ? t("recurring.next_on", "Next invoice on {{d}}", { d: formatDisplayDate(loaded.next_date) }) : undefined;
  const runs = loaded?.runs ?? [];

  return (
    <>
      <PageHeader
        back={<BackLink fallback="/recurring" label={t("recurring.title", "Recurring invoices")} />}
        title={title}
        subtitle={subtitle}
        actions={
          <>
            {existing && (
              <>
                <Button onClick={() => setActive.mutate({ business_id: businessId, id, active: !schedule.active })}>
                  {schedule.active ? <Pause className="size-3.5" aria-hidden /> : <Play className="size-3.5" aria-hidden />}
                  {schedule.active ? t("recurring.pause", "Pause") : t("recurring.resume", "Resume")}
                </Button>
                <Button variant="danger-ghost" size="icon" data-testid="recurring-delete" aria-label={t("common.delete", "Delete")} onClick={() => setConfirmOpen(true)}>
                  <Trash2 className="size-4" aria-hidden />
                </Button>
              </>
            )}
            <Button variant="primary" loading={saveProfile.isPending} onClick={save}>
              {t("common.save", "Save")}
            </Button>
          </>
        }
      />

      <div className="space-y-4">
        <Card title={t("recurring.schedule", "Schedule")}>
          <div className="grid grid-cols-12 gap-3 @container">
            <Field className="col-span-6 @3xl:col-span-4" label={t("recurring.name", "Name")} hint={t("recurring.name_hint", "For your reference, e.g. “Monthly retainer”")}>
              <Input id="recurring-name" autoFocus value={schedule.name} onChange={(e) => setS({ name: e.target.value })} />
            </Field>
            <Field className="col-span-6 @3xl:col-span-4" label={t("common.customer", "Customer")} required>
              <CustomerPicker value={schedule.customer_id} onChange={chooseCustomer} />
            </Field>
            <Field className="col-span-3 @3xl:col-span-2" label={t("recurring.frequency", "Frequency")}>
              <Select id="recurring-frequency" value={schedule.frequency} onChange={(e) => setS({ frequency: e.target.value })}>
                {FREQUENCIES.map((f) => (
                  <option key={f} value={f}>
                    {frequencyName(t, f)}
                  </option>
                ))}
              </Select>
            </Field>
            <Field className="col-span-3 @3xl:col-span-2" label={t("recurring.every", "Repeat every")}>
              <Input id="recurring-interval" type="number" min={1} value={schedule.interval} onChange={(e) => setS({ interval: e.target.value })} />
            </Field>
            <Field className="col-span-3" label={t("recurring.start", "First invoice date")} error={yearError(schedule.start_date)}>
              <DateInput
                id="recurring-start"
                value={schedule.start_date}
                onChange={(e) => setS({ start_date: e.target.value })}
              />
            </Field>
            <Field className="col-span-3" label={t("recurring.end", "End date (optional)")} error={yearError(schedule.end_date)}>
              <DateInput
                id="recurring-end"
                value={schedule.end_date}
                onChange={(e) => setS({ end_date: e.target.value })}
              />
            </Field>
            <Field
              className="col-span-6 @3xl:col-span-3"
              label={t("recurring.max", "Stop after (invoices)")}
              error={maxRefused ? t("input.whole_range", "Enter a whole number from {{min}} to {{max}}", { min: 1, max: MAX_COUNT }) : undefined}
            >
              <Input
                id="recurring-max"
                inputMode="numeric"
                autoComplete="off"
                aria-invalid={maxRefused || undefined}
                placeholder="∞"
                value={schedule.max_count}
                onChange={(e) => setS({ max_count: e.target.value })}
              />
            </Field>
            <Field
              className="col-span-6 @3xl:col-span-3"
              label={t("recurring.due_days", "Payment due (days after issue)")}
              error={dueRefused ? t("input.whole_range", "Enter a whole number from {{min}} to {{max}}", { min: 0, max: MAX_DAYS }) : undefined}
            >
              <Input
                id="recurring-due"
                inputMode="numeric"
                autoComplete="off"
                aria-invalid={dueRefused || undefined}
                value={schedule.due_days}
                onChange={(e) => setS({ due_days: e.target.value })}
              />
            </Field>
            <div className="col-span-12 flex flex-wrap gap-x-6 gap-y-2">
              <Checkbox checked={schedule.mark_sent} onChange={(mark_sent) => setS({ mark_sent })} label={t("recurring.mark_sent", "Create invoices as sent (not draft)")} />
              <Checkbox
                checked={schedule.auto_send}
                onChange={(auto_send) => setS({ auto_send })}
                label={t("recurring.auto_send", "Email each invoice to the customer automatically")}
              />
            </div>
            <p className="col-span-12 text-[12px] text-muted">
              {t(
                "recurring.catchup_note",
                "If Tallyvane was closed on a scheduled day, missed invoices are created with their original dates the next time you open the app.",
              )}
            </p>
          </div>
        </Card>

        <Card title={t("recurring.template", "Invoice template")}>
          <div className="mb-4 grid grid-cols-12 gap-3 @container">
            <Field className="col-span-6 @3xl:col-span-3" label={t("common.currency", "Currency")}>
              <CurrencySelect value={template.currency} onChange={(currency) => setT({ currency })} />
            </Field>
            <Field className="col-span-6 @3xl:col-span-3" label={t("customers.language", "Document language")}>
              <DocumentLanguageSelect value={template.language} onChange={(language) => setT({ language })} />
            </Field>
            <Field className="col-span-6 @3xl:col-span-3" label={t("documents.reference", "Reference / PO number")}>
              <Input value={template.reference} onChange={(e) => setT({ reference: e.target.value })} />
            </Field>
            <Field className="col-span-6 @3xl:col-span-3" label={t("documents.prices", "Prices are")}>
              <Select value={template.price_mode} onChange={(e) => setT({ price_mode: e.target.value })}>
                <option value="exclusive">{t("documents.tax_exclusive", "Tax exclusive")}</option>
                <option value="inclusive">{t("documents.tax_inclusive", "Tax inclusive")}</option>
              </Select>
            </Field>
          </div>
          <LineItemsEditor
            lines={lines}
            onChange={setLines}
            taxes={activeTaxes}
            currency={template.currency}
            resultLines={live.current ? result?.lines : undefined}
            defaultTaxIds={defaultTaxIds}
          />
          <div className="mt-3 border-t border-app pt-3">
            <TotalsPanel live={live} form={template} onChange={setT} taxes={activeTaxes} />
          </div>
          <div className="mt-4 grid grid-cols-2 gap-3">
            <Field label={t("documents.notes", "Notes to customer")}>
              <Textarea rows={2} value={template.notes} onChange={(e) => setT({ notes: e.target.value })} />
            </Field>
            <Field label={t("documents.terms_conditions", "Terms & conditions")}>
              <Textarea rows={2} value={template.terms} onChange={(e) => setT({ terms: e.target.value })} />
            </Field>
          </div>
        </Card>

        {runs.length > 0 && (
          <Card title={t("recurring.history", "Generated invoices")} padded={false}>
            <Table>
              <tbody>
                {runs.map((run) => (
                  <Tr
                    key={run.id}
                    data-testid="recurring-run"
                    onClick={run.document_id != null ? () => navigate(`/documents/${run.document_id}`) : undefined}
                  >
                    <Td className="text-muted">{formatDisplayDate(run.occurrence_date)}</Td>
                    <Td className="font-medium">{run.number ?? "—"}</Td>
                    <Td className="text-muted">{run.emailed === 1 ? t("recurring.emailed", "Emailed") : ""}</Td>
                    <Td className="text-[12px] text-danger">{run.error}</Td>
                  </Tr>
                ))}
              </tbody>
            </Table>
          </Card>
        )}

        {result && (
          <p className="text-right text-[13px] text-muted" data-testid="each-total">
            {t("recurring.each_total", "Each invoice:")}{" "}
            <strong className="text-text">{live.current ? formatMoney(result.total, template.currency) : "—"}</strong>
          </p>
        )}
      </div>

      <ConfirmDialog
        open={confirmOpen}
        onOpenChange={setConfirmOpen}
        danger
        loading={remove.isPending}
        title={t("recurring.delete_title", "Delete this recurring invoice?")}
        description={t("recurring.delete_desc", "Invoices already generated are kept. No new invoices will be created.")}
        confirmLabel={t("common.delete", "Delete")}
        cancelLabel={t("common.cancel", "Cancel")}
        onConfirm={() => remove.mutate({ business_id: businessId, id: id! })}
      />
    </>
  );
}
