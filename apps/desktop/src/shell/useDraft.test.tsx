import { act, renderHook } from "@testing-library/react";
import { useEffect, useState } from "react";
import { describe, expect, it } from "vitest";
import { hasUnsavedWork } from "./leave";
import { useDraft } from "./useDraft";

function useNameEditor() {
  const [name, setName] = useState<string | null>(null);
  const draft = useDraft(name, setName, (n) => n.trim());
  return { name, setName, draft };
}

describe("an editor's draft", () => {
  it("is dirty only while the form differs from what was last filled, and its own save leaves unasked", () => {
    const { result } = renderHook(useNameEditor);
    expect(result.current.draft.dirty).toBe(false);

    act(() => result.current.draft.fill("Alpha"));
    expect(result.current.name).toBe("Alpha");
    expect(result.current.draft.dirty).toBe(false);

    // The snapshot decides what counts as a change: trailing space is none.
    act(() => result.current.setName("Alpha "));
    expect(result.current.draft.dirty).toBe(false);
    act(() => result.current.setName("Beta"));
    expect(result.current.draft.dirty).toBe(true);
    expect(hasUnsavedWork()).toBe(true);

    // A record that comes back changed fills the form again and is the new saved state.
    act(() => result.current.draft.fill("Beta"));
    expect(result.current.draft.dirty).toBe(false);

    act(() => result.current.setName("Gamma"));
    expect(hasUnsavedWork()).toBe(true);
    act(() => result.current.draft.leave("/customers"));
    expect(hasUnsavedWork()).toBe(false);
    expect(window.location.hash).toBe("#/customers");
  });

  it("keeps one fill across renders, so an effect that fills from a loaded record leaves typing alone", () => {
    // As the editors do: the form is filled from what was loaded, in an effect that names `fill`.
    const { result, rerender } = renderHook(({ loaded }: { loaded: string }) => {
      const editor = useNameEditor();
      const { fill } = editor.draft;
      useEffect(() => fill(loaded), [loaded, fill]);
      return editor;
    }, { initialProps: { loaded: "Alpha" } });
    expect(result.current.name).toBe("Alpha");

    act(() => result.current.setName("Alpha and more"));
    rerender({ loaded: "Alpha" });
    expect(result.current.name).toBe("Alpha and more");
    expect(result.current.draft.dirty).toBe(true);

    // A record that comes back changed while the form holds an edit leaves the edit, and leaving asks.
    rerender({ loaded: "Beta" });
    expect(result.current.name).toBe("Alpha and more");
    expect(result.current.draft.dirty).toBe(true);
    expect(hasUnsavedWork()).toBe(true);

    // Undone, the form takes the next record as before.
    act(() => result.current.setName("Alpha"));
    rerender({ loaded: "Gamma" });
    expect(result.current.name).toBe("Gamma");
    expect(result.current.draft.dirty).toBe(false);
  });

  it("takes what a save sent as saved, so that the record read back fills the form", () => {
    const { result, rerender } = renderHook(({ loaded }: { loaded: string }) => {
      const editor = useNameEditor();
      const { fill } = editor.draft;
      useEffect(() => fill(loaded), [loaded, fill]);
      return editor;
    }, { initialProps: { loaded: "Alpha" } });
    act(() => result.current.setName("beta "));
    // Saved, then read back as the back end keeps it, before the editor renders again.
    act(() => {
      result.current.draft.saved("beta ");
      result.current.draft.fill("Beta");
    });
    expect(result.current.name).toBe("Beta");
    expect(result.current.draft.dirty).toBe(false);

    // Typed on while the save was under way: the newer text stays unsaved.
    act(() => result.current.setName("Delta"));
    act(() => result.current.draft.saved("Gamma"));
    rerender({ loaded: "Gamma" });
    expect(result.current.name).toBe("Delta");
    expect(result.current.draft.dirty).toBe(true);

    // A record that says what the form holds ends the edit.
    rerender({ loaded: "Delta" });
    expect(result.current.draft.dirty).toBe(false);
  });
});
