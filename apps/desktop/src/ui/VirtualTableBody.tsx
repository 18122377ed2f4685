// The body of a table whose rows may run into thousands: only the rows in view, and a few on
// either side, are drawn; two spacer rows stand in for the others, so that the table keeps its
// full height and the scroll bar its meaning. Each row's height is known from its data (the
// caller says it and the row is drawn at it), so nothing is measured while the list is drawn or
// scrolled. The list scrolls with the element `getScrollElement` gives, not by itself. A list read
// in windows passes rows it has not read yet as undefined, and hears which rows are in view.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useEffectEvent, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { usePainted } from "./painted";

interface VirtualTableBodyProps<T> {
  rows: readonly T[];
  /** The table's column count, for the spacer rows' one cell. */
  columns: number;
  /** The row's height in pixels; the row's element is given exactly this height. */
  rowHeight: (row: T, index: number) => number;
  getScrollElement: () => HTMLElement | null;
  /** The row's element, with a key of its own and `height` as its height. */
  renderRow: (row: T, height: number, index: number) => ReactNode;
  /** Told the first and last row drawn (those in view and a few on either side) as they change. */
  onRange?: (first: number, last: number) => void;
}

// Rows drawn beyond either edge of the view.
const OVERSCAN = 12;
const FIRST_OVERSCAN = 2;

function Spacer({ height, columns }: { height: number; columns: number }) {
  return (
    <tr aria-hidden="true" style={{ height }}>
      <td colSpan={columns} style={{ padding: 0, border: 0 }} />
    </tr>
  );
}

/** Keys by index, as a function of its own for each rows array (see `getItemKey`). */
function indexKeysFor(_rows: readonly unknown[]): (index: number) => number {
  return (index) => index;
}

export function VirtualTableBody<T>({ rows, columns, rowHeight, getScrollElement, renderRow, onRange }: VirtualTableBodyProps<T>) {
  const body = useRef<HTMLTableSectionElement>(null);
  // Where the body starts inside the scrolled content; what stands above it (title, filters, a
  // notice) moves it, so it is read again after every drawing.
  const [offset, setOffset] = useState(0);
  // Until the body's place is read (before the first paint), it is drawn as one spacer of the
  // list's full height and no rows: rows drawn for a guessed place would be thrown away at once,
  // and the full height keeps the place of whatever follows right for its own reading.
  const [placed, setPlaced] = useState(false);
  // A list placed more than a view's height away from what is shown (the customer page's payments,
  // under hundreds of documents) draws no rows: the virtualizer would draw its first rows and their
  // overscan all the same. It says nothing while its range stays the same, so an observer tells
  // when the list comes within a view's height, and its rows are drawn from then on.
  const [far, setFar] = useState(false);
  // The first drawing holds the rows in view and two more; the rest of the overscan, there so that
  // scrolling finds its rows drawn, follows once that drawing is painted.
  const overscan = usePainted(placed) ? OVERSCAN : FIRST_OVERSCAN;
  // The latest height function, read through a ref: the virtualizer works its positions out again
  // whenever its functions change, which inline functions would do on every drawing.
  const latest = useRef(rowHeight);
  latest.current = rowHeight;
  const estimateSize = useCallback((index: number) => latest.current(rows[index], index), [rows]);
  // The virtualizer keys its measurements by these keys, and nothing here is measured: the index
  // serves (a key made per row would cost a text for each of a long list's rows at every window).
  // It is a new function for new rows, which is what tells the virtualizer the heights changed.
  const getItemKey = useMemo(() => indexKeysFor(rows), [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement,
    estimateSize,
    getItemKey,
    scrollMargin: offset,
    overscan,
  });
  // Read after every drawing, before it is painted; it sets only what changed, so the drawing it
  // may cause reads the same place and settles.
  const readPlace = useEffectEvent(() => {
    const element = body.current;
    const scroller = getScrollElement();
    if (!element || !scroller) {
      if (!placed) setPlaced(true);
      return;
    }
    const top = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
    if (Math.abs(top - offset) >= 1) setOffset(top);
    if (!placed) {
      setPlaced(true);
      const view = scroller.clientHeight;
      const shown = scroller.scrollTop;
      if (top > shown + 2 * view || top + virtualizer.getTotalSize() < shown - view) setFar(true);
    }
  });
  useLayoutEffect(() => readPlace());
  useEffect(() => {
    const element = body.current;
    const scroller = getScrollElement();
    if (!far || !element || !scroller || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setFar(false), {
      root: scroller,
      rootMargin: `${scroller.clientHeight}px 0px`,
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [far, getScrollElement]);

  const items = placed && !far ? virtualizer.getVirtualItems() : [];
  const first = items.length > 0 ? items[0].index : 0;
  const last = items.length > 0 ? items[items.length - 1].index : 0;
  useEffect(() => onRange?.(first, last), [onRange, first, last]);
  const before = items.length > 0 ? items[0].start - offset : placed && !far ? 0 : virtualizer.getTotalSize();
  const after = items.length > 0 ? virtualizer.getTotalSize() - (items[items.length - 1].end - offset) : 0;
  return (
    <tbody ref={body}>
      {before > 0 && <Spacer height={before} columns={columns} />}
      {items.map((item) => renderRow(rows[item.index], item.size, item.index))}
      {after > 0 && <Spacer height={after} columns={columns} />}
    </tbody>
  );
}
