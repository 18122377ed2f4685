import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";

// findBy*/waitFor give up after 1 s by default; screens wait on debounces and the query cache,
// which a loaded machine can stretch past that.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  delete window.__TALLYVANE__;
  window.location.hash = "";
  sessionStorage.clear();
});
