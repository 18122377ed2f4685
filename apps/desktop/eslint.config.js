// The page's lint: only the rules of hooks. A hook called conditionally, or an effect or callback
// that reads a value its dependency list leaves out, is a fault the type checker cannot see; style
// is left to the code's own habits. The TypeScript parser is here only so that TSX parses.
import tsParser from "@typescript-eslint/parser";
import reactHooks from "eslint-plugin-react-hooks";

export default [
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { "react-hooks": reactHooks },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
];
