// Recurring profiles and their runs.
import type { RecurringProfile } from "../recurring/recurringModel";
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";

export const listRecurring = readCommand<InBusiness, RecurringProfile[]>("list_recurring");
export const getRecurring = readCommand<InBusiness & { id: number }, RecurringProfile>("get_recurring");
/** Answers the profile's id. */
export const saveRecurring = changeCommand<InBusiness & { id: number | null; input: Args }, number>("save_recurring");
export const setRecurringActive = changeCommand<InBusiness & { id: number; active: boolean }>("set_recurring_active");
export const deleteRecurring = changeCommand<InBusiness & { id: number }>("delete_recurring");
/** Answers how many documents it made. */
export const runRecurringNow = changeCommand<Record<string, never>, number>("run_recurring_now");
