// The shell's open-file dialog, as the customer import uses it (the save dialog is the shell's).
import { invokeCommand } from "../shell/bridge";
import type { FileFilter } from "../shell/dialogs";

export { saveFileDialog } from "../shell/dialogs";

/** The chosen path, or null when the user cancelled. */
export async function openFileDialog(options: { filters?: FileFilter[] }): Promise<string | null> {
  const chosen = await invokeCommand<string | string[] | null>("plugin:dialog|open", { multiple: false, ...options });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen || null;
}
