// Catalogue items.
import type { ItemRow } from "../items/itemModel";
import { changeCommand, readCommand, type InBusiness } from "../shell/command";

export const listItems = readCommand<InBusiness & { search?: string; include_archived?: boolean }, ItemRow[]>("list_items");
export const saveItem = changeCommand<InBusiness & { id: number | null; input: Record<string, unknown> }, number>("save_item");
export const archiveItem = changeCommand<InBusiness & { id: number; archived: boolean }>("archive_item");
