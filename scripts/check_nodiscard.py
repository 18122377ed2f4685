#!/usr/bin/env python3
"""Checks that every function returning std::expected is marked [[nodiscard]].

A dropped std::expected compiles silently and loses its error; the attribute makes the compiler
warn, and the build treats warnings as errors. Reads the C++ headers and sources under packages/
and apps/desktop/native (or the files named on the command line), prints each declaration or
definition whose leading return type is std::expected<...>, or an alias of it declared in the tree
(`using Read = std::expected<...>`, named bare or qualified), and that lacks the attribute, and
exits 1 when there is one. `--self-test` runs the check over a fixture text and fails when it
misses a declaration or reports one that is fine."""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
homes = ["packages", "apps/desktop/native"]

# What may stand before a function's return type in a declaration.
specifier = re.compile(r"\s*(?:\[\[[^\]]*\]\]|(?:static|inline|virtual|constexpr|consteval|friend|explicit|extern)\b)")
template_head = re.compile(r"\s*template\s*<")
access_label = re.compile(r"(?:public|private|protected)\s*:(?!:)")


def blank_comments_and_literals(text):
    """The text with comments, string and character literals replaced by spaces (lines kept)."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return token.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def skip_angles(text, i):
    """Index just past the '>' closing the '<' at text[i]; None when unbalanced."""
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif c in ";{}":
            return None
        i += 1
    return None


def strip_template_heads(prefix):
    out = prefix
    while True:
        m = template_head.match(out)
        if not m:
            return out
        end = skip_angles(out, m.end() - 1)
        if end is None:
            return out
        out = out[end:]


alias_declaration = re.compile(r"\busing\s+(\w+)\s*=\s*((?:\w+\s*::\s*)*)(\w+)\s*[<;]")


def expected_aliases(texts):
    """The names declared as aliases of std::expected in `texts`, or of such an alias, found again
    until no new one appears. Names are taken tree-wide: an alias is the same type wherever it is
    named, and a name reused for another type would only be checked the stricter way."""
    declared = []
    for text in texts:
        for m in alias_declaration.finditer(blank_comments_and_literals(text)):
            declared.append((m.group(1), re.sub(r"\s+", "", m.group(2)), m.group(3)))
    aliases = set()
    while True:
        more = {name for name, qualifier, target in declared
                if name not in aliases and ((qualifier == "std::" and target == "expected") or target in aliases)}
        if not more:
            return aliases
        aliases |= more


def return_types(code, aliases):
    """(start, end) of each std::expected<...> or alias type named in `code`, qualifier included."""
    names = "|".join(sorted(re.escape(a) for a in aliases))
    alias = rf"|(?:\w+\s*::\s*)*(?:{names})\b" if names else ""
    for m in re.finditer(rf"(?<![\w:])(?:std\s*::\s*expected\b{alias})", code):
        after = re.match(r"\s*<", code[m.end():])
        if after:
            end = skip_angles(code, m.end() + after.end() - 1)
            if end is not None:
                yield m.start(), end
        elif not m.group(0).replace(" ", "").endswith("std::expected"):
            yield m.start(), m.end()  # an alias that takes no arguments


def declarations_without_nodiscard(text, aliases=frozenset()):
    """(line, name) of each function whose leading return type is std::expected (or one of
    `aliases`) and that lacks [[nodiscard]]."""
    code = blank_comments_and_literals(text)
    found = []
    for start, end in return_types(code, aliases):
        boundary = max(code.rfind(c, 0, start) for c in ";{}")
        prefix = access_label.sub(" ", code[boundary + 1 : start])
        prefix = strip_template_heads(prefix)
        # Only specifiers and attributes may precede the type: anything else (return, =, a
        # parameter list, std::function<, ->) makes this a use of the type, not a declaration's.
        rest = prefix
        while True:
            s = specifier.match(rest)
            if not s or s.end() == 0:
                break
            rest = rest[s.end() :]
        if rest.strip():
            continue
        # A friend declaration may carry no attribute unless it defines the function; the
        # function's own declaration is checked where it stands.
        if re.search(r"\bfriend\b", prefix):
            continue
        name = re.match(r"\s*((?:\w+\s*::\s*)*(?:operator\s*[^\s(]+|~?\w+))\s*\(", code[end:])
        if not name:
            continue  # a variable, a member or a type, not a function
        if re.search(r"\[\[[^\]]*\bnodiscard\b", prefix):
            continue
        found.append((code.count("\n", 0, start) + 1, re.sub(r"\s+", "", name.group(1))))
    return found


FIXTURE = """
#include <expected>
// std::expected<int, E> in_a_comment();
[[nodiscard]] std::expected<int, E> marked(int a);
std::expected<int, E> missed(int a);
static std::expected<void, E> missed_static();
[[nodiscard]] static inline std::expected<std::vector<std::pair<int, int>>, E> marked_nested();
template <class T, class U = std::map<int, int>>
std::expected<T, E> missed_template(const T& t);
template <class T>
[[nodiscard]] std::expected<T, E> marked_template(const T& t);
std::expected<int,
              E>
    missed_over_lines(int a,
                      int b);
class Store {
public:
  std::expected<void, E> missed_member();
  [[nodiscard]] virtual std::expected<void, E> marked_member() const = 0;
  std::expected<void, E> field_not_a_function_;
};
std::expected<void, E> Store::missed_member() { return {}; }
[[nodiscard]] std::expected<void, E> Store::marked_member() const { return {}; }
[[gnu::noinline]] static std::expected<int, E> missed_after_attribute(int a);
[[nodiscard, gnu::noinline]] static std::expected<int, E> marked_in_a_list(int a);
class Builder {
  friend std::expected<Builder, E> build_builder(int a);
};
template <class T>
using Read = std::expected<T, std::string>;
std::expected<int, E> value = 1;
std::function<std::expected<int, E>(int)> callback;
auto lambda = [](int a) -> std::expected<int, E> { return a; };
int use() { return std::expected<int, E>(1).value(); }
const char* text = "std::expected<int, E> in_a_string();";
namespace records { template <class T> using Read = std::expected<T, std::string>; }
using Checked = records::Read<int>;
records::Read<int> missed_through_alias(int a);
[[nodiscard]] Checked marked_through_alias();
Checked checked = 1;
"""
FIXTURE_MISSED = ["missed", "missed_static", "missed_template", "missed_over_lines", "missed_member",
                  "Store::missed_member",
                  "missed_after_attribute",
                  "missed_through_alias"]


def self_test():
    got = [name for _, name in declarations_without_nodiscard(FIXTURE, expected_aliases([FIXTURE]))]
    if got != FIXTURE_MISSED:
        print(f"self-test: reported {got}, expected {FIXTURE_MISSED}")
        return 1
    return 0


def main(argv):
    if argv == ["--self-test"]:
        return self_test()
    tree = [p for home in homes for p in sorted((root / home).rglob("*.[ch]pp"))]
    paths = [pathlib.Path(a) for a in argv] or tree
    texts = {path: path.read_text(errors="replace") for path in dict.fromkeys(tree + paths)}
    # Aliases are read from the whole tree, so that a file named alone still knows records::Read.
    aliases = expected_aliases(texts.values())
    bad = []
    for path in paths:
        for line, name in declarations_without_nodiscard(texts[path], aliases):
            shown = path.relative_to(root) if path.is_relative_to(root) else path
            bad.append(f"{shown}:{line}: {name} returns std::expected without [[nodiscard]]")
    for line in bad:
        print(line)
    return 1 if bad else 0


sys.exit(main(sys.argv[1:]))
