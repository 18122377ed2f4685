// The business, its settings and the application's own settings.
import { changeCommand, readCommand, type Args, type InBusiness } from "../shell/command";
import type { Json } from "../shell/types";

export const getSettings = readCommand<InBusiness, Record<string, Json>>("get_settings");
export const setSetting = changeCommand<InBusiness & { key: string; value: unknown }>("set_setting");
export const setAppSetting = changeCommand<{ key: string; value: unknown }>("set_app_setting");
/** Answers the new business's id. */
export const createBusiness = changeCommand<{ input: Args; apply_preset: boolean }, number>("create_business");
export const updateBusiness = changeCommand<InBusiness & { input: Args }>("update_business");
export const archiveBusiness = changeCommand<InBusiness>("archive_business");
/** A null source removes the logo. */
export const setBusinessLogo = changeCommand<InBusiness & { source_path: string | null }>("set_business_logo");
export const previewNumber = readCommand<{ pattern: string }, string>("preview_number");
export const previewTheme = readCommand<InBusiness & { config: Args; kind: string }, string>("preview_theme");
