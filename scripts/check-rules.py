#!/usr/bin/env python3
"""Checks the house's rules on src/ in a second or two, before anything is built:

  1. no two parts include each other (a part is a file pair: name.h with name.cc and its
     name_posix.cc / name_win32.cc);
  2. no include runs up a floor (the floors are the README's Layout line "Dependencies point
     one way: ...");
  3. only the settings code and src/platform read the environment;
  4. no function in src/ is longer than 60 lines.

Prints each break of a rule with where it is and what to do, and exits 1 when there is any.
Usage: scripts/check-rules.py [checkout]   (default: the checkout this script is in)
"""

import re
import sys
from pathlib import Path

MAX_FUNCTION_LINES = 60
# The settings code: the one place that turns environment variables into values.
SETTINGS_FILES = {"src/engine/settings.cc", "src/engine/remote/settings.cc"}
# Reading the environment: our own reader, the C library's, Windows', and CLI11's
# option-from-variable.
ENV_READ = re.compile(r"\b(env_var|getenv|secure_getenv|_wgetenv|GetEnvironmentVariable[AW]?)\s*\(|"
                      r"(\.|->)envname\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def part_of(path):
    """The part a file belongs to: its path without extension or system suffix."""
    stem = str(path.with_suffix(""))
    return re.sub(r"_(posix|win32)$", "", stem)


def strip_code(text):
    """The text with comments, string and character literals blanked out (newlines kept), so
    that braces and names inside them do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator: 1'000
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(text):
    """(name, first line, lines) of every function body longer than the limit. A body is the
    outermost brace block whose head ends in a parameter list; lambdas and blocks inside
    count towards the function around them."""
    code = strip_code(text)
    found = []
    stack = []  # (kind, start line, name) for each open brace
    head_start = 0
    for pos, c in enumerate(code):
        if c in ";":
            head_start = pos + 1
        elif c == "{":
            head = code[head_start:pos]
            kind = "block"
            name = ""
            in_function = any(k == "function" for k, _, _ in stack)
            if not in_function:
                flat = " ".join(head.split())
                if re.search(r"\b(namespace|extern\s+\"C\")\b", flat) and "(" not in flat:
                    kind = "scope"
                elif re.search(r"\b(class|struct|union|enum)\b", flat) and not re.search(r"\)\s*[^()]*$", flat):
                    kind = "scope"
                elif re.search(r"\)\s*:\s*\w.*\w$", flat) and not re.search(r"\)\s*(const|noexcept|override|final)*\s*$", flat):
                    kind = "init"  # a member's braced initialiser in a constructor's list
                elif re.search(r"\)\s*(const|noexcept(\([^)]*\))?|override|final|mutable|&|&&|->\s*[\w:<>,\s*&]+|\s)*$", flat) \
                        or re.search(r"\)\s*:\s*\w", flat):
                    kind = "function"
                    m = re.search(r"([\w:~]+(?:<[^()]*>)?|operator\s*[^\s(]+)\s*\(", flat)
                    name = m.group(1) if m else "?"
            line = code.count("\n", 0, pos) + 1
            # A function's head may span lines; count from its first.
            first = code.count("\n", 0, head_start) + 1
            while first < line and not code.splitlines()[first - 1].strip():
                first += 1
            stack.append((kind, first if kind == "function" else line, name))
            if kind != "init":
                head_start = pos + 1
        elif c == "}":
            if stack:
                kind, first, name = stack.pop()
                if kind == "function":
                    last = code.count("\n", 0, pos) + 1
                    if last - first + 1 > MAX_FUNCTION_LINES:
                        found.append((name, first, last - first + 1))
                if kind == "init":
                    continue
            head_start = pos + 1
    return found


def floors_from_readme(root):
    """The floors of src/, top first, each a set of folder names, from the README's Layout."""
    readme = (root / "README.md").read_text(encoding="utf-8")
    m = re.search(r"Dependencies point one way:(.*?);", readme, re.S)
    if not m:
        return None
    floors = []
    for floor in m.group(1).split("→"):
        floors.append(set(re.findall(r"`src/([\w/]+)`", floor)))
    return floors


def floor_of(rel, floors):
    parts = rel.split("/")
    for level, names in enumerate(floors):
        if len(parts) > 1 and parts[1] in names:
            return level
    return None


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "src"
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cc"))
    problems = []
    floors = floors_from_readme(root)
    if floors is None:
        problems.append("README.md: the Layout section has no line \"Dependencies point one way: "
                        "`src/a` → `src/b` ...;\" to take the floors from")
        floors = []

    edges = {}  # part -> {included part: (file, line)}
    for path in files:
        rel = path.relative_to(root).as_posix()
        text = path.read_text(encoding="utf-8", errors="replace")
        code = strip_code(text)
        for m in INCLUDE.finditer(text):
            target = "src/" + m.group(1)
            if not (root / target).exists():
                continue
            line = text.count("\n", 0, m.start()) + 1
            a, b = part_of(Path(rel)), part_of(Path(target))
            if a != b:
                edges.setdefault(a, {}).setdefault(b, (rel, line))
            mine, theirs = floor_of(rel, floors), floor_of(target, floors)
            if mine is not None and theirs is not None and theirs < mine:
                problems.append(
                    f"{rel}:{line}: includes {m.group(1)}, from a floor above "
                    f"(src/{target.split('/')[1]} may use src/{rel.split('/')[1]}, not the other way); "
                    f"move what both need down a floor or pass it in")
        if rel not in SETTINGS_FILES and not rel.startswith("src/platform/"):
            for m in ENV_READ.finditer(code):
                line = code.count("\n", 0, m.start()) + 1
                problems.append(
                    f"{rel}:{line}: reads the environment ({m.group(0).strip('.( ')}); only the "
                    f"settings code and src/platform may: add the variable to the settings and pass "
                    f"its value down")
        for name, first, length in long_functions(text):
            problems.append(f"{rel}:{first}: function {name} is {length} lines long (at most "
                            f"{MAX_FUNCTION_LINES}); split it into steps with names of their own")

    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, {}):
                fa, la = edges[a][b]
                fb, lb = edges[b][a]
                problems.append(
                    f"{a} and {b} include each other ({fa}:{la} and {fb}:{lb}); "
                    f"one of them should not need the other: move what both need into a "
                    f"header of its own")

    for p in problems:
        print(p)
    if problems:
        print(f"check-rules: {len(problems)} break(s) of the house's rules", file=sys.stderr)
        return 1
    print(f"check-rules: {len(files)} files keep the house's rules", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
