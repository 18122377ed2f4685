// What the page reads once at its start, and the links it hands to the desktop.
import { changeCommand, readCommand } from "../shell/command";
import type { Bootstrap, ReferenceData } from "../shell/types";

export const bootstrap = readCommand<Record<string, never>, Bootstrap>("bootstrap");
export const referenceData = readCommand<Record<string, never>, ReferenceData>("reference_data");
export const openUrl = changeCommand<{ url: string }>("open_url");
