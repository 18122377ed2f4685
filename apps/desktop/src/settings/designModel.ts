// The design being edited on the design tab: formed once from the defaults and the stored value,
// then replaced by a copy on every edit. Members the screen does not know ride along untouched.
export type Design = Record<string, unknown>;

export interface ThemePreset {
  id: string;
  name: string;
  description: string;
  [member: string]: unknown;
}

export const LABEL_KEYS = ["invoice", "quote", "credit_note", "bill_to", "ship_to", "balance_due", "notes", "terms", "payment_details"] as const;

export const DESIGN_SWITCHES = [
  ["show_logo", "design.show_logo", "Show logo"],
  ["show_shipping", "design.show_shipping", "Show shipping address"],
  ["show_item_description", "design.show_desc", "Show item descriptions"],
  ["show_unit", "design.show_unit", "Show unit column"],
  ["show_payment_details", "design.show_payment", "Show payment details"],
  ["show_status_stamp", "design.show_stamp", "PAID / OVERDUE stamp"],
  ["show_page_numbers", "design.show_pages", "Page numbers"],
  ["show_amount_due_meta", "design.show_amount_due", "Amount due in header"],
] as const;

/**
 * The defaults overlaid by the stored design, member by member: a stored `labels` replaces the
 * default one whole, and members this screen does not know are kept so saving writes them back.
 */
export function formWorkingDesign(defaults: Design, stored: unknown): Design {
  const design: Design = { ...defaults };
  if (stored !== null && typeof stored === "object" && !Array.isArray(stored)) Object.assign(design, stored);
  return design;
}

/** A theme card copies the preset's look; text colour, size, switches and labels stay as edited. */
export function applyTheme(design: Design, preset: ThemePreset): Design {
  return { ...design, theme: preset.id, primary: preset.primary, accent: preset.accent, font: preset.font, heading_font: preset.heading_font };
}

export function labelsOf(design: Design): Record<string, string> {
  const labels = design.labels;
  return labels !== null && typeof labels === "object" && !Array.isArray(labels) ? (labels as Record<string, string>) : {};
}

/** An emptied input keeps its key with "", which the renderer reads as no override. */
export function setLabel(design: Design, key: string, text: string): Design {
  return { ...design, labels: { ...labelsOf(design), [key]: text } };
}
