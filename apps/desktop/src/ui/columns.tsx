// The widths of a fixed table layout's columns. The columns of short texts kept whole on one line
// (a number, a date, an amount, a status) are as wide as their longest text in any of the
// languages, so that none wraps and grows its row past the height a long list gives it; the
// columns left without a width (names, references, cut with an ellipsis) share what remains.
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

/** For the table of such columns: in a window narrower than the large breakpoint its cells keep
 *  8 px a side rather than 12, and each column of a width is as much narrower, so that the names
 *  beside them keep some room. */
export const COMPACT_CELLS = "max-lg:[--cell-slack:8px] max-lg:[&_td]:px-2 max-lg:[&_th]:px-2";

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
