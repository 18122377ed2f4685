import * as RadixTabs from "@radix-ui/react-tabs";
import type { ReactNode } from "react";
import { mergeClasses } from "./cn";

export interface TabsProps {
  value: string;
  onValueChange: (value: string) => void;
  tabs: { value: string; label: ReactNode }[];
  className?: string;
}

/** The tab strip only; the caller draws the content of the selected value below it. */
export function Tabs({ value, onValueChange, tabs, className }: TabsProps) {
  return (
    <RadixTabs.Root value={value} onValueChange={onValueChange} className={mergeClasses("mb-4", className)}>
      <RadixTabs.List className="flex gap-1 border-b border-app">
        {tabs.map((tab) => (
          <RadixTabs.Trigger
            key={tab.value}
            value={tab.value}
            className="-mb-px border-b-2 border-transparent px-3 py-2 text-[13px] font-medium text-muted hover:text-text data-[state=active]:border-brand-600 data-[state=active]:text-text"
          >
            {tab.label}
          </RadixTabs.Trigger>
        ))}
      </RadixTabs.List>
    </RadixTabs.Root>
  );
}
