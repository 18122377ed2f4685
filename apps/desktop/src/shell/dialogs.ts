// The shell's file dialogs: a chosen path, or nothing when the user cancelled.
import { invokeCommand } from "./bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}

function onePath(answer: unknown): string | undefined {
  if (typeof answer === "string" && answer !== "") return answer;
  return undefined;
}

export async function saveFileDialog(defaultPath: string, filters: FileFilter[]): Promise<string | undefined> {
  return onePath(await invokeCommand("plugin:dialog|save", { defaultPath, filters }));
}

export const CSV_FILTER: FileFilter = { name: "CSV", extensions: ["csv"] };
export const PDF_FILTER: FileFilter = { name: "PDF", extensions: ["pdf"] };

/** The chosen file, or undefined when the user cancelled. */
export async function openFileDialog(filters: FileFilter[]): Promise<string | undefined> {
  const chosen = await invokeCommand<string | string[] | null>("plugin:dialog|open", { multiple: false, filters });
  return onePath(Array.isArray(chosen) ? chosen[0] : chosen);
}

/** The chosen folder, or undefined when the user cancelled. */
export async function openFolderDialog(): Promise<string | undefined> {
  const chosen = await invokeCommand<string | string[] | null>("plugin:dialog|open", { directory: true, multiple: false });
  return onePath(Array.isArray(chosen) ? chosen[0] : chosen);
}
