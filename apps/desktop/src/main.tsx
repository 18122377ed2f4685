import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./i18n";
import "./index.css";
import { startStartupReads } from "./shell/app";
import { queryClient } from "./shell/query";
import { AppRoot, prefetchOpeningScreen } from "./shell/routes";

prefetchOpeningScreen(startStartupReads(), queryClient);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
