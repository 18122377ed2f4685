// The search field of a long list. It keeps the typed text itself, so a key redraws the field
// alone and its echo never waits for the list; the list hears the text once typing pauses.
import { useEffect, useState } from "react";
import { SearchInput, type SearchInputProps } from "../ui";
import { useDebouncedValue } from "./useDebouncedValue";

interface SettledSearchInputProps extends Omit<SearchInputProps, "value" | "onChange"> {
  /** Told the text once it has stopped changing for `pauseMs`. */
  onSettled: (text: string) => void;
  pauseMs: number;
}

export function SettledSearchInput({ onSettled, pauseMs, ...field }: SettledSearchInputProps) {
  const [text, setText] = useState("");
  const settled = useDebouncedValue(text, pauseMs);
  useEffect(() => onSettled(settled), [settled, onSettled]);
  return <SearchInput {...field} value={text} onChange={setText} />;
}
