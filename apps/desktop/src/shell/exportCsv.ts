// Writing a CSV file where the user chooses in the save dialog, with the "Exported" toast.
import { writeTextFile } from "../api/files";
import { useT } from "../i18n";
import { CSV_FILTER, saveFileDialog } from "./dialogs";
import { CANCELLED, useCommandMutation, type Invoke } from "./mutation";

/** `mutate({ fileName, contents })`; the text is built by the caller at the moment of the export,
 *  once a file was chosen (reading the rows first when the screen holds only some of them). */
export function useCsvExport() {
  const t = useT();
  return useCommandMutation<{ fileName: string; contents: (invoke: Invoke) => string | Promise<string> }>(
    async (invoke, { fileName, contents }) => {
      const path = await saveFileDialog(fileName, [CSV_FILTER]);
      if (!path) return CANCELLED;
      return invoke(writeTextFile, { path, contents: await contents(invoke) });
    },
    { refresh: "none", success: t("common.exported", "Exported") },
  );
}
