// Fake time for the screen tests: where time is what a test is about, it passes only when the test
// says so, never with how fast the machine runs.
import { act } from "@testing-library/react";
import { vi } from "vitest";

/** From here on timers and the date run on the test's clock; bridge answers and renders still go
 *  at once. `vi.useRealTimers()` ends it. */
export function startFakeClock(): void {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
}

/** Lets `ms` of fake time pass in steps, drawing what each step changes before the next, so that a
 *  timer started by a render (a pause after typing, a cache letting go of an answer) falls due
 *  within the `ms` as it would on a real clock. */
export async function pass(ms: number, step = 10): Promise<void> {
  for (let done = 0; done < ms; done += step) await act(() => vi.advanceTimersByTimeAsync(Math.min(step, ms - done)));
}

/** Lets what is due now happen (answers that have come, the renders and effects they bring) with
 *  no time passing. */
export async function settle(): Promise<void> {
  await act(() => vi.advanceTimersByTimeAsync(0));
}
