// A canvas pen for tests: jsdom draws no text, so the page's column widths fall back to their set
// widths unless a test stands in a pen whose letters have a known width.
import { vi } from "vitest";

/** Makes every canvas's 2D context a pen whose letters are `letter(font)` px wide (7 px unless
 *  told); `vi.restoreAllMocks()` takes it back. */
export function mockTextPen(letter: (font: string) => number = () => 7) {
  const pen = { font: "", measureText: (text: string) => ({ width: text.length * letter(pen.font) }) };
  return vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(pen as unknown as CanvasRenderingContext2D);
}
