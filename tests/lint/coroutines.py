#!/usr/bin/env python3
"""Names every `co_await` that GCC 12 compiles into a double destruction.

GCC 12 destroys a lambda or a braced temporary written in the full expression of a `co_await`
twice (`co_await f([k] { ... })`, `co_await f(Foo{a, b})`: heap corruption, secrets left in freed
memory), and miscompiles a `co_await` inside a braced initialiser (`Foo{co_await t, x}`). The tree
builds with clang, but GCC must stay sound: the lambda, the argument or the awaited value goes
into a named variable first (docs/house-notes.md, "More GCC 12 coroutine traps").

The check reads the C++ tokens of src/, tests/, bench/, fuzz/ and native/ (comments, strings and
preprocessor lines left out). The full expression of a `co_await` reaches left and right to the
statement's end, a `,` or `;` of a `for` head, or the bracket that encloses it; any `{` inside it
opens a lambda's body or a braced temporary. Exit status 1 with one line per finding.

Usage: coroutines.py SOURCE_ROOT, or coroutines.py --self-test
"""
import pathlib
import re
import sys

FOLDERS = ("src", "tests", "bench", "fuzz", "native")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

TOKEN = re.compile(
    r"""
    (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<comment>//[^\n]*|/\*(?:.|\n)*?\*/)
  | (?P<word>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<number>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
  | (?P<op>->\*|->|::|<<=|>>=|\.\.\.|[-+*/%&|^!=<>]=|&&|\|\||<<|\+\+|--|[{}()\[\];,<>?:~!&|^=+\-*/%.#])
  | (?P<space>\s+)
  | (?P<other>.)
    """,
    re.X,
)

OPEN = {"(": ")", "[": "]", "{": "}"}
CLOSE = {v: k for k, v in OPEN.items()}
# A `{` after one of these opens a statement block (a function, a control statement, a class).
BLOCK_BEFORE = {";", "{", "}", ":", "else", "do", "try", "const", "override", "final", "volatile"}
SPECIFIERS = {"mutable", "noexcept", "constexpr", "consteval", "static"}
TYPE_TOKENS = {"::", "<", ">", ",", "*", "&", "&&", "const", "volatile", "typename"}
CONTROL = {"if", "while", "for", "switch", "catch"}


class Token:
    __slots__ = ("text", "line")

    def __init__(self, text, line):
        self.text = text
        self.line = line


def tokens(source):
    """The code tokens of a C++ text, with their line numbers; preprocessor lines are left out."""
    out = []
    line = 1
    at_line_start = True
    pos = 0
    while pos < len(source):
        if at_line_start:
            m = re.match(r"[ \t]*#(?:[^\n\\]|\\.)*", source[pos:], re.S)
            if m and m.group(0).strip().startswith("#"):
                text = m.group(0)
                line += text.count("\n")
                pos += len(text)
                continue
        m = TOKEN.match(source, pos)
        text = m.group(0)
        kind = m.lastgroup
        if kind in ("word", "number", "op", "other", "string", "char", "raw"):
            out.append(Token(text if kind not in ("string", "char", "raw") else '""', line))
        newlines = text.count("\n")
        line += newlines
        if newlines:
            at_line_start = kind in ("space", "comment")
        elif kind != "space":
            at_line_start = False
        pos = m.end()
    return out


def matching(toks):
    """Index of the partner of every bracket (unbalanced ones are left out)."""
    partner = {}
    stack = []
    for i, t in enumerate(toks):
        if t.text in OPEN:
            stack.append(i)
        elif t.text in CLOSE:
            while stack and toks[stack[-1]].text != CLOSE[t.text]:
                stack.pop()
            if stack:
                j = stack.pop()
                partner[i] = j
                partner[j] = i
    return partner


def brace_kind(toks, partner, i):
    """What the `{` at i opens: "block" (statements of a function, a control statement or a
    class), "lambda" (a lambda's body) or "init" (a braced initialiser)."""
    j = i - 1
    if j < 0:
        return "block"
    # A trailing return type: `-> QCoro::Task<T> {`.
    k = j
    while k >= 0 and (toks[k].text in TYPE_TOKENS or re.match(r"[A-Za-z_]", toks[k].text)) \
            and toks[k].text not in BLOCK_BEFORE | SPECIFIERS:
        k -= 1
    if k >= 0 and toks[k].text == "->" and k < j:
        j = k - 1
    while j >= 0 and toks[j].text in SPECIFIERS:
        j -= 1
    if j < 0:
        return "block"
    before = toks[j].text
    if before == "]":
        return "lambda"
    if before == ")":
        p = partner.get(j)
        if p is not None and p > 0 and toks[p - 1].text == "]":
            return "lambda"
        return "block"
    if before in BLOCK_BEFORE or j != i - 1:
        return "block"
    # `struct Name {`, `class Name : public Base {`, `enum class E : int {`, `namespace qm {`
    k = i - 1
    while k >= 0 and toks[k].text not in (";", "{", "}", "(", ")", "="):
        if toks[k].text in ("struct", "class", "union", "enum", "namespace"):
            return "block"
        k -= 1
    return "init"


def findings(toks):
    partner = matching(toks)
    found = []
    for i, t in enumerate(toks):
        if t.text != "co_await":
            continue
        # The left end: the statement's start, a control statement's head, a lambda's body.
        inside_init = False
        left = i
        j = i - 1
        while j >= 0:
            text = toks[j].text
            if text in (";", ":", "else", "do", "return", "co_return", "co_yield"):
                break
            if text in CLOSE:
                k = partner.get(j)
                if k is None:
                    break
                if text == "}" and brace_kind(toks, partner, k) == "block":
                    break  # the end of the statement before
                if text == ")" and k > 0 and toks[k - 1].text in CONTROL:
                    break
                left = k
                j = k - 1
                continue
            if text in OPEN:
                if text == "{":
                    kind = brace_kind(toks, partner, j)
                    if kind != "init":
                        break
                    inside_init = True
                elif text == "(" and j > 0 and toks[j - 1].text in CONTROL:
                    break
            left = j
            j -= 1
        # The right end: the statement's end, a control statement's head, a lambda's body.
        right = i
        j = i + 1
        while j < len(toks):
            text = toks[j].text
            if text == ";":
                break
            if text in OPEN:
                k = partner.get(j)
                if k is None:
                    break
                right = k
                j = k + 1
                continue
            if text in CLOSE:
                k = partner.get(j)
                if k is None:
                    break
                if text == "}" and brace_kind(toks, partner, k) != "init":
                    break
                if text == ")" and k > 0 and toks[k - 1].text in CONTROL:
                    break
            right = j
            j += 1
        if inside_init:
            found.append((t.line, "co_await inside a braced initialiser: take the awaited value into a "
                                  "variable first"))
            continue
        for k in range(left, right + 1):
            if toks[k].text == "{":
                kind = brace_kind(toks, partner, k)
                what = "a lambda" if kind == "lambda" else "a braced temporary"
                found.append((toks[k].line, f"{what} in the expression of the co_await on line {t.line}: "
                                            f"name it in a variable first"))
                break
    return sorted(set(found))


def sources(root, folders, word):
    """Each C++ file under `folders` of `root` (node_modules left out) whose text has `word`:
    (path, text)."""
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SUFFIXES or "node_modules" in path.parts:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            if word in text:
                yield path, text


def check(root):
    return [f"{path.relative_to(root)}:{line}: {message}"
            for path, text in sources(root, FOLDERS, "co_await")
            for line, message in findings(tokens(text))]


# Each case: a piece of code and the lines the check names in it.
SELF_TEST = [
    ("auto x = co_await f([k] { return k; });", [1]),
    ("auto x = co_await f([k]() mutable { return k; });", [1]),
    ("co_await spel->keur(owner, Grondstof{a, b, c}, amount);", [1]),
    ("co_await f(std::chrono::milliseconds{10});", [1]),
    ("co_await g({1, 2});", [1]),
    ("co_return Foo{co_await t, x};", [1]),
    ("Foo f{co_await t};", [1]),
    ("auto v = Foo{1}.bar(co_await t);", [1]),
    ("auto y = co_await f(x,\n  [k] {\n    return k;\n  });", [2]),
    # Named first: sound.
    ("auto sign = [k] { return k; };\nauto x = co_await f(std::move(sign));", []),
    ("const Grondstof g{a, b, c};\nco_await spel->keur(owner, g, amount);", []),
    ("if (x) { co_await f(); }", []),
    ("void f() {\n  co_await t;\n}", []),
    ("auto t = [this]() -> QCoro::Task<> { co_await f(); };", []),
    ("for (auto x : co_await list()) { use(x); }", []),
    ("if (co_await ready()) { go(); }", []),
    ("struct S { int a; };\nco_await f(s);", []),
    ("} co_await f(a[1]);", []),
    ("try { x(); } catch (...) { }\nco_await f();", []),
    ('co_await f("{", \'{\'); // {', []),
    ('co_await f(R"({"a":1})");', []),
    ("#define X { co_await\nco_await f();", []),
    ("auto r = co_await qCoro(reply, &QNetworkReply::finished);", []),
]


def self_test(findings, cases):
    """How many of `cases` (code, the lines a check's `findings` must name in it) it gets wrong,
    each said."""
    failed = 0
    for code, lines in cases:
        got = [line for line, _ in findings(tokens(code))]
        if got != lines:
            failed += 1
            print(f"self-test: {code!r}: named lines {got}, expected {lines}")
    return failed


def lint_main(findings, cases, check):
    """A lint's command line: `--self-test` runs its cases alone; else the cases, then `check` on
    the source root named (this folder when none), one line per finding; exit status 1 on any."""
    if sys.argv[1:] == ["--self-test"]:
        return 1 if self_test(findings, cases) else 0
    if self_test(findings, cases):
        return 1
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = check(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(lint_main(findings, SELF_TEST, check))
