// Tax rates: the list and its changes.
import { changeCommand, readCommand, type InBusiness } from "../shell/command";

/** A tax rate row as stored: the flags are SQLite integers (0 or 1), not booleans. */
export interface TaxRate {
  id: number;
  business_id: number;
  name: string;
  rate: string;
  compound: number;
  is_default: number;
  sort: number;
  archived_at: string | null;
}

export interface TaxInput {
  name: string;
  rate: string;
  compound: boolean;
  is_default: boolean;
}

export const listTaxes = readCommand<InBusiness & { include_archived?: boolean }, TaxRate[]>("list_taxes");
export const saveTax = changeCommand<InBusiness & { id: number | null; input: TaxInput }, number>("save_tax");
export const archiveTax = changeCommand<InBusiness & { id: number }>("archive_tax");
/** Answers how many rates it added. */
export const applyTaxPreset = changeCommand<InBusiness & { country: string }, number>("apply_tax_preset");
