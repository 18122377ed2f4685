import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./i18n";
import "./index.css";
import { startStartupReads } from "./shell/app";
import { queryClient } from "./shell/query";
import { AppRoot } from "./shell/routes";

// The start-up reads go out before React draws anything; the opening screen's own read follows
// their answer (the route table's readFirstScreen).
startStartupReads();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
