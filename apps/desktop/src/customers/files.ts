// The shell's file dialogs, as the customer screens use them.
import { invokeCommand } from "../shell/bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The chosen path, or null when the user cancelled. */
export async function openFileDialog(options: { multiple?: false; filters?: FileFilter[] }): Promise<string | null> {
  const chosen = await invokeCommand<string | string[] | null>("plugin:dialog|open", { multiple: false, ...options });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen || null;
}

export async function saveFileDialog(defaultPath: string, filters: FileFilter[]): Promise<string | null> {
  const chosen = await invokeCommand<string | null>("plugin:dialog|save", { defaultPath, filters });
  return chosen || null;
}
