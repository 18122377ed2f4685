import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

afterEach(() => {
  cleanup();
  delete window.__TALLYVANE__;
  window.location.hash = "";
  sessionStorage.clear();
});
