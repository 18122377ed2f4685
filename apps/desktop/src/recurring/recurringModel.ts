// The recurring editor's two forms (the schedule and the invoice template), their starting
// values, and the `ProfileInput` that Save sends. Pure, so what is sent is testable alone.
import { blankLine, editorLines, filledLines, isNonZero, type EditorForm, type EditorLine } from "../documents/editorModel";
import type { DiscountValue, StoredLine } from "../documents/types";
import type { Business } from "../shell/types";

export interface RecurringRun {
  id: number;
  profile_id: number;
  occurrence_index: number;
  occurrence_date: string;
  document_id: number | null;
  emailed: number;
  error: string | null;
  number: string | null;
  created_at: string;
}

/** A profile row of `list_recurring` / `get_recurring`. */
export interface RecurringProfile {
  id: number;
  business_id: number;
  customer_id: number;
  customer_name: string;
  name: string;
  frequency: string;
  interval: number;
  start_date: string;
  end_date: string | null;
  max_count: number | null;
  next_index: number;
  due_days: number;
  auto_send: number;
  mark_sent: number;
  active: number;
  template: Record<string, unknown>;
  last_run_at: string | null;
  created_at: string;
  next_date?: string | null;
  generated_count?: number;
  runs?: RecurringRun[];
}

/** The schedule as the form holds it: number boxes keep what was typed until Save. */
export interface ScheduleForm {
  name: string;
  customer_id: number | null;
  frequency: string;
  interval: string;
  start_date: string;
  end_date: string;
  max_count: string;
  due_days: string;
  auto_send: boolean;
  mark_sent: boolean;
  active: boolean;
}

export function newSchedule(business: Business | null, today: string): ScheduleForm {
  return {
    name: "",
    customer_id: null,
    frequency: "monthly",
    interval: "1",
    start_date: today,
    end_date: "",
    max_count: "",
    due_days: String(business?.payment_terms_days ?? 30),
    auto_send: false,
    mark_sent: true,
    active: true,
  };
}

export function scheduleFromProfile(p: RecurringProfile): ScheduleForm {
  return {
    name: p.name,
    customer_id: p.customer_id,
    frequency: p.frequency,
    interval: String(p.interval),
    start_date: p.start_date,
    end_date: p.end_date ?? "",
    max_count: p.max_count == null ? "" : String(p.max_count),
    due_days: String(p.due_days),
    auto_send: p.auto_send === 1,
    mark_sent: p.mark_sent === 1,
    active: p.active === 1,
  };
}

export function newTemplate(business: Business | null, today: string): EditorForm {
  return {
    kind: "invoice",
    customer_id: null,
    number: "",
    issue_date: today,
    due_date: "",
    valid_until: "",
    reference: "",
    currency: business?.currency || "USD",
    language: "en",
    price_mode: business?.price_mode || "exclusive",
    tax_exempt: false,
    reverse_charge: false,
    discount: null,
    notes: business?.default_notes ?? "",
    terms: business?.default_terms ?? "",
    footer: "",
    theme: "",
    credit_for_id: null,
  };
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const truthy = (v: unknown): boolean => v === true || v === 1;

function discountOf(v: unknown): DiscountValue | null {
  if (!v || typeof v !== "object") return null;
  const d = v as { kind?: unknown; value?: unknown };
  return { kind: d.kind === "amount" ? "amount" : "percent", value: str(d.value) };
}

export function templateFromProfile(p: RecurringProfile, business: Business | null, today: string): EditorForm {
  const tpl = p.template ?? {};
  return {
    kind: "invoice",
    customer_id: p.customer_id,
    number: "",
    issue_date: today,
    due_date: "",
    valid_until: "",
    reference: str(tpl.reference),
    currency: str(tpl.currency) || business?.currency || "USD",
    language: str(tpl.language) || "en",
    price_mode: str(tpl.price_mode) || "exclusive",
    tax_exempt: truthy(tpl.tax_exempt),
    reverse_charge: truthy(tpl.reverse_charge),
    discount: discountOf(tpl.discount),
    notes: str(tpl.notes),
    terms: str(tpl.terms),
    footer: str(tpl.footer),
    theme: str(tpl.theme),
    credit_for_id: null,
  };
}

/** The stored template's lines (discount as an object) as editor lines. */
export function templateLines(template: Record<string, unknown> | undefined): EditorLine[] {
  const lines = Array.isArray(template?.lines) ? (template.lines as Record<string, unknown>[]) : [];
  const stored: StoredLine[] = lines.map((l) => {
    const d = discountOf(l.discount);
    return {
      item_id: typeof l.item_id === "number" ? l.item_id : null,
      name: str(l.name),
      description: typeof l.description === "string" ? l.description : null,
      quantity: str(l.quantity) || "1",
      unit: typeof l.unit === "string" ? l.unit : null,
      unit_price: str(l.unit_price) || "0",
      discount_kind: d?.kind ?? null,
      discount_value: d?.value ?? null,
      tax_ids: l.tax_ids,
    };
  });
  return editorLines(stored);
}

export function startLines(defaultTaxIds: string[]): EditorLine[] {
  return [blankLine(defaultTaxIds)];
}

/** A typed whole number, or the given fallback when the box holds no number. Fractions are
 *  sent as they are, so that the back end's reader refuses them with its own text. */
function typedNumber(text: string, fallback: number | null): number | null {
  const s = text.trim();
  if (s === "") return fallback;
  const n = Number(s);
  return Number.isFinite(n) ? n : fallback;
}

export function profileInput(schedule: ScheduleForm, template: EditorForm, lines: EditorLine[]) {
  const interval = typedNumber(schedule.interval, 1);
  const discount = template.discount && isNonZero(template.discount.value) ? template.discount : null;
  return {
    name: schedule.name,
    customer_id: schedule.customer_id,
    frequency: schedule.frequency,
    interval: interval === 0 || interval === null ? 1 : interval,
    start_date: schedule.start_date,
    end_date: schedule.end_date === "" ? null : schedule.end_date,
    max_count: typedNumber(schedule.max_count, null),
    due_days: typedNumber(schedule.due_days, 0),
    auto_send: schedule.auto_send,
    mark_sent: schedule.mark_sent,
    active: schedule.active,
    template: {
      kind: "invoice",
      customer_id: schedule.customer_id,
      number: template.number,
      issue_date: schedule.start_date,
      due_date: template.due_date,
      valid_until: template.valid_until,
      reference: template.reference,
      currency: template.currency,
      language: template.language,
      price_mode: template.price_mode,
      tax_exempt: template.tax_exempt,
      reverse_charge: template.reverse_charge,
      discount,
      notes: template.notes,
      terms: template.terms,
      footer: template.footer,
      theme: template.theme === "" ? null : template.theme,
      credit_for_id: null,
      lines: filledLines(lines),
    },
  };
}
