// The widths of a fixed table layout's columns. The columns of short texts kept whole on one line
// (a number, a date, an amount, a status) are as wide as their longest text, header included, in
// the language shown, so that none runs into its neighbour or wraps and grows its row past the
// height a long list gives it; the columns left without a width (names, references, cut with an
// ellipsis) share what remains.
import { useMemo } from "react";
import { dateSamples, widestAmounts } from "../shell/format";
import { useWidth } from "./width";

/** The widths where text cannot be measured. */
export const COLUMN = {
  /** A document number, such as INV-0030 or RE-2026-001. */
  number: 100,
  /** A date in the list's medium style, such as 17.12.2026 or 17 dic 2026. */
  date: 90,
  /** A quote's validity date, under its longest heading, French "Valable jusqu'au". */
  validUntil: 152,
  /** An amount into the millions with its currency, such as 1.234.567,89 €. */
  amount: 116,
  /** A status badge; the longest are "Paga parcialmente" and "Payée en partie". */
  status: 136,
} as const;

/** The least a column of names (a customer, a reference) is left beside the columns of a width:
 *  its header and a dozen letters. */
export const NAME_LEAST = 100;

/** How much narrower than its width each column of a width is drawn where the table's box is too
 *  narrow for them whole: its cells keep 6 px a side rather than 12. */
export const COMPACT_SLACK = 12;

/** The cells of a table drawn compact (see `COMPACT_SLACK`). */
export const COMPACT_CELLS = "[&_td]:px-1.5 [&_th]:px-1.5";

/** What a table's column needs of its box. */
export interface ColumnNeed {
  /** The width that shows its header and every value whole on one line; undefined for a column of
   *  free texts (a name, a reference), which shares what the others leave. */
  whole?: number;
  /** The least it is drawn, also where its values are narrower: a free text's `NAME_LEAST` (or its
   *  header's width, if wider), a number cut with an ellipsis down to a usual one's width; by
   *  default its whole width (a date, an amount, a status are never cut). */
  least?: number;
  /** Left out before any column is cut (a list's issue date, which its order shows). */
  optional?: boolean;
}

/** How a table's columns are drawn in its box. */
export interface ColumnFit {
  /** Per column, its width as drawn: a number, undefined to share the rest, null where left out. */
  widths: readonly (number | null | undefined)[];
  /** The cells are drawn compact (`COMPACT_CELLS`). */
  compact: boolean;
  /** Every column has at least its least: where not, the table is wider than its box. */
  fits: boolean;
}

/** The one rule of every table's columns, decided by the width its box has (null before it is laid
 *  out: every column whole). The columns of a width are whole, and each column of free texts keeps
 *  its least; where the box has too little room for that, the cells are first drawn compact, then
 *  the optional columns are left out, and then a column that may be cut (a number typed as long as a
 *  sentence, a method's long name) gives up what is missing, down to its least. */
export function fitListColumns(needs: readonly ColumnNeed[], width: number | null, slack: number = COMPACT_SLACK): ColumnFit {
  if (width === null) return { widths: needs.map((n) => n.whole), compact: false, fits: true };
  // A column of a width is drawn `s` px narrower, but never under a least of its own.
  const drawn = (n: ColumnNeed, s: number) => (n.whole === undefined ? undefined : Math.max(n.whole - s, n.least ?? 0));
  const least = (n: ColumnNeed, s: number) => n.least ?? (n.whole === undefined ? NAME_LEAST : n.whole - s);
  const over = (widths: readonly (number | null | undefined)[], s: number) =>
    widths.reduce<number>((sum, w, i) => sum + (w === null ? 0 : (w ?? least(needs[i], s))), 0) - width;

  // The table shares what the columns of a width leave evenly among the columns of free texts: one
  // whose least is more than its even share (a long header) is given its least.
  const shared = (widths: readonly (number | null | undefined)[]) => {
    const out = [...widths];
    for (;;) {
      const free = out.flatMap((w, i) => (w === undefined ? [i] : []));
      const share = (width - out.reduce<number>((sum, w) => sum + (w ?? 0), 0)) / free.length;
      const short = free.filter((i) => needs[i].least !== undefined && needs[i].least > share);
      if (short.length === 0) return out;
      for (const i of short) out[i] = needs[i].least;
    }
  };

  const whole = needs.map((n) => drawn(n, 0));
  if (over(whole, 0) <= 0) return { widths: shared(whole), compact: false, fits: true };
  let widths: (number | null | undefined)[] = needs.map((n) => drawn(n, slack));
  for (const [i, n] of needs.entries()) {
    if (over(widths, slack) <= 0) break;
    if (n.optional) widths[i] = null;
  }
  let missing = over(widths, slack);
  widths = widths.map((w, i) => {
    if (w === null || w === undefined || missing <= 0) return w;
    const given = Math.min(missing, w - least(needs[i], slack));
    missing -= given;
    return w - given;
  });
  return { widths: shared(widths), compact: true, fits: missing <= 0 };
}

/** The rule applied to the box of the table that takes the callback ref returned (`Table`'s
 *  `boxRef`), as the box's width changes. */
export function useColumnFit(needs: readonly ColumnNeed[]): [(element: HTMLDivElement | null) => void, ColumnFit] {
  const [box, width] = useWidth<HTMLDivElement>();
  return [box, useMemo(() => fitListColumns(needs, width), [needs, width])];
}

/** The least of a column of free texts under `header`: `NAME_LEAST`, or the header's whole width
 *  where that is wider, so that no header runs into the next. */
export function nameColumn(header: string): number {
  return fitColumn(header, [], LOOK.text, NAME_LEAST, NAME_LEAST);
}

/** A `colgroup` of the widths `fitListColumns` gives: undefined leaves a column to share the rest,
 *  a column left out has none. */
export function Columns({ widths }: { widths: readonly (number | null | undefined)[] }) {
  return (
    <colgroup>
      {widths.map((w, i) => (w === null ? null : <col key={i} style={w === undefined ? undefined : { width: `${w}px` }} />))}
    </colgroup>
  );
}

/** How a table's text is drawn: its size and weight, upper-case with letter spacing (in em) for
 *  the headers, and the padding of a badge around it. */
export interface TextLook {
  size: number;
  weight: number;
  caps?: boolean;
  tracking?: number;
  pad?: number;
}

export const LOOK = {
  header: { size: 11, weight: 600, caps: true, tracking: 0.05 },
  text: { size: 13, weight: 400 },
  medium: { size: 13, weight: 500 },
  badge: { size: 11, weight: 500, pad: 16 },
  // A right-aligned amount (in medium or semibold weight where it stands out) may take half the padding on its
  // left, which the compact cells do not have: the column before it keeps its own on its right.
  amount: { size: 13, weight: 600, pad: -6 },
} as const satisfies Record<string, TextLook>;

// A cell's padding on both sides (the compact cells' slack comes off in `Columns`).
const CELL_PADDING = 24;

// The canvas that measures text, and the page's font family, read once with it: the family is
// the stylesheet's and does not change. Both are taken at the first measuring, not on loading, and
// the canvas is asked again while the page has none.
let pen: CanvasRenderingContext2D | null | undefined;
let family = "";
const measured = new Map<string, number>();

/** The width in pixels of the widest of `texts` drawn in `look` in the page's font, or null where
 *  the page cannot measure text. Each text is measured once. */
function widest(texts: Iterable<string>, look: TextLook): number | null {
  if (!pen) {
    pen = document.createElement("canvas").getContext("2d");
    if (!pen) return null;
    family = getComputedStyle(document.body).fontFamily;
  }
  const font = `${look.weight} ${look.size}px ${family}`;
  let most = 0;
  for (const raw of texts) {
    const text = look.caps ? raw.toUpperCase() : raw;
    const key = `${font}|${text}`;
    let width = measured.get(key);
    if (width === undefined) {
      pen.font = font;
      // Letter spacing follows every letter, the last one included.
      width = pen.measureText(text).width + text.length * (look.tracking ?? 0) * look.size + (look.pad ?? 0);
      measured.set(key, width);
    }
    most = Math.max(most, width);
  }
  return most;
}

/** The width of a fixed table's column that shows its header (the widest of several, such as the
 *  words of a header that may wrap) and every one of `values` whole on one line, with the cell's
 *  padding, and at least `least`; `fallback` where the page cannot measure text. */
export function fitColumn<F extends number | undefined>(header: string | readonly string[], values: Iterable<string>, look: TextLook, fallback: F, least = 0): number | F {
  const head = widest(typeof header === "string" ? [header] : header, LOOK.header);
  const body = widest(values, look);
  if (head === null || body === null) return fallback;
  return Math.max(least, Math.ceil(Math.max(head, body)) + CELL_PADDING + 1);
}

/** A column of dates in the list's medium style under `header`: as wide as the widest date of
 *  any month. */
export function dateColumn(header: string, fallback: number = COLUMN.date): number {
  return fitColumn(header, dateSamples(), LOOK.text, fallback);
}

/** A column of amounts in their currencies (undefined for a row not read yet) under `header`. */
export function amountColumn(header: string, amounts: Iterable<readonly [number, string] | undefined>): number {
  return fitColumn(header, widestAmounts(amounts), LOOK.amount, COLUMN.amount);
}

/** A column of status badges under `header`, as wide as the widest of `labels`. */
export function statusColumn(header: string, labels: Iterable<string>): number {
  return fitColumn(header, labels, LOOK.badge, COLUMN.status);
}
