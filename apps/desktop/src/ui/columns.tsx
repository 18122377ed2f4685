// The widths of a fixed table layout's columns. The columns of short texts kept whole on one line
// (a number, a date, an amount, a status) are as wide as their longest text, header included, in
// the language shown, so that none runs into its neighbour or wraps and grows its row past the
// height a long list gives it; the columns left without a width (names, references, cut with an
// ellipsis) share what remains.
import { dateSamples, widestAmounts } from "../shell/format";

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

/** For the table of such columns: in a window narrower than the large breakpoint its cells keep
 *  6 px a side rather than 12, and each column of a width is as much narrower, so that the names
 *  beside them keep some room. */
export const COMPACT_CELLS = "max-lg:[--cell-slack:12px] max-lg:[&_td]:px-1.5 max-lg:[&_th]:px-1.5";

/** How much narrower than its width each column of a width is drawn in the window as it is now. */
export function compactSlack(): number {
  return window.matchMedia?.("(max-width: 63.99rem)").matches ? 12 : 0;
}

/** A `colgroup` of widths in pixels (less the compact cells' slack); undefined leaves a column to
 *  share the rest. */
export function Columns({ widths }: { widths: readonly (number | undefined)[] }) {
  return (
    <colgroup>
      {widths.map((w, i) => (
        <col key={i} style={w === undefined ? undefined : { width: `calc(${w}px - var(--cell-slack, 0px))` }} />
      ))}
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

/** The width of a fixed table's column that shows its header and every one of `values` whole on
 *  one line, with the cell's padding, and at least `least`; `fallback` where the page cannot
 *  measure text. */
export function fitColumn<F extends number | undefined>(header: string, values: Iterable<string>, look: TextLook, fallback: F, least = 0): number | F {
  const head = widest([header], LOOK.header);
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
