// The shape of the interface texts: one JSON file per language and namespace under
// locales/<lang>/<ns>.json.
export type Table = { [key: string]: string | Table };

/** A language's files as `import.meta.glob` gives them: path → table. */
export type Files = Record<string, Table>;

/** namespace → table, from a language's files (the namespace is the file's name). */
export function namespaces(files: Files): Table {
  const tables: Table = {};
  for (const [path, table] of Object.entries(files)) {
    const m = /\/([a-z_]+)\.json$/.exec(path);
    if (m) tables[m[1]] = table;
  }
  return tables;
}
