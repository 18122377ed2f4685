// The design tab's live preview: one render 200 ms after the last change, and only the answer to
// the newest request is shown. Renders are serialised in the back end, not first-in first-out, so
// an older answer can arrive after a newer one; applying it would show a design no longer edited.
import { useEffect, useRef, useState } from "react";
import { previewTheme } from "../api/settings";
import { useApp } from "../shell/app";
import { useCommandFetch } from "../shell/query";
import type { Design } from "./designModel";

export const PREVIEW_DELAY_MS = 200;

export function useThemePreview(design: Design | null, kind: string): { image: string; previewing: boolean } {
  const { businessId, onError } = useApp();
  const fetchCommand = useCommandFetch();
  const [image, setImage] = useState("");
  const [previewing, setPreviewing] = useState(false);
  const newest = useRef(0);

  useEffect(() => {
    if (design === null) return;
    // Counted when scheduled, so an answer under way is dropped as soon as a newer edit waits.
    const request = ++newest.current;
    setPreviewing(true);
    const timer = setTimeout(() => {
      fetchCommand(previewTheme, { business_id: businessId, config: design, kind }).then(
        (url) => {
          if (request !== newest.current) return;
          setImage(url);
          setPreviewing(false);
        },
        (error: unknown) => {
          if (request !== newest.current) return;
          onError(error);
          setPreviewing(false);
        },
      );
    }, PREVIEW_DELAY_MS);
    return () => clearTimeout(timer);
  }, [businessId, design, kind, fetchCommand, onError]);

  // Leaving the tab: an answer still under way has nowhere to go.
  useEffect(() => () => void newest.current++, []);

  return { image, previewing };
}
