#!/usr/bin/env python3
"""Names every range-for that loops over an element, or the `.value()`, of a temporary.

`for (x : f().at("k"))` keeps alive only what its range expression yields as a whole: the
reference that `.at()`, `[]`, `.value()`, `.front()` ... return points into the object `f()` made,
and that object is destroyed before the loop's first step (C++20 extends the life of a temporary
through a data member, never through a call). The loop then reads freed memory, which works by
luck until it does not. Name the object first: `const Json list = f(); for (x : list.at("k"))`.

A call that returns a reference to something that outlives the loop (a table of the program's own)
is named too: the check cannot see return types, and a named reference costs nothing.

Reads the C++ tokens of src/, tests/, bench/, fuzz/ and native/ as tests/lint/coroutines.py does.
Exit status 1 with one line per finding.

Usage: range_for.py SOURCE_ROOT, or range_for.py --self-test
"""
import sys

from coroutines import CLOSE, FOLDERS, OPEN, lint_main, matching, sources, tokens

# Members that hand out a reference into their object: with no arguments, or (`at`) with any.
ELEMENT_OF = {"value", "front", "back", "first", "last", "constFirst", "constLast"}
# Calls that hand back their argument itself, not a new object.
SAME_OBJECT = {"as_const", "qAsConst", "move", "forward", "static_cast", "const_cast", "dynamic_cast",
               "reinterpret_cast"}


def opener(toks, partner, end):
    return partner.get(end, end)


def makes_temporary(toks, partner, lo, hi):
    """Whether toks[lo:hi] (an expression) ends in a call or a braced object: a new object."""
    if hi <= lo:
        return False
    last = toks[hi - 1].text
    if last == "}":
        return True
    if last != ")":
        return False
    start = opener(toks, partner, hi - 1)
    if start <= lo:
        # A parenthesised expression: what it holds decides (`(co_await f())` is a new object).
        return start == lo and (toks[lo + 1].text == "co_await" or makes_temporary(toks, partner, lo + 1, hi - 1))
    before = toks[start - 1]
    if before.text == ">":
        # A template's arguments: the name is before them (`static_cast<T &>(x)`, `f<T>()`).
        depth, k = 0, start - 1
        while k > lo:
            depth += {">": 1, "<": -1}.get(toks[k].text, 0)
            if depth == 0:
                break
            k -= 1
        before = toks[k - 1] if k > lo else before
    if before.text in SAME_OBJECT:
        return False
    return before.text[:1].isalpha() or before.text[:1] == "_" or before.text in (")", "]", ">")


def element_of_temporary(toks, partner, lo, hi):
    """Whether toks[lo:hi], a range-for's range, is an element of a temporary."""
    end = hi
    stripped = False
    while end > lo:
        last = toks[end - 1].text
        if last == "]":
            end = opener(toks, partner, end - 1)
            stripped = True
            continue
        if last == ")":
            start = opener(toks, partner, end - 1)
            if start >= lo + 2 and toks[start - 2].text == "." and (
                    toks[start - 1].text == "at" or (toks[start - 1].text in ELEMENT_OF and start + 1 == end - 1)):
                end = start - 2
                stripped = True
                continue
            break
        # A data member on the way (`f().list.at(0)`) is part of the same temporary.
        if stripped and end - 2 > lo and toks[end - 2].text == "." and last[:1].isalpha():
            end -= 2
            continue
        break
    return stripped and makes_temporary(toks, partner, lo, end)


def findings(toks):
    partner = matching(toks)
    found = []
    for i, t in enumerate(toks):
        if t.text != "for" or i + 1 >= len(toks) or toks[i + 1].text != "(":
            continue
        close = partner.get(i + 1)
        if close is None:
            continue
        colon = None
        j = i + 2
        while j < close:
            text = toks[j].text
            if text in OPEN:
                j = partner.get(j, j) + 1
                continue
            if text == ";":
                break
            if text == ":":
                colon = j
                break
            j += 1
        if colon is not None and element_of_temporary(toks, partner, colon + 1, close):
            found.append((t.line, "range-for over an element of a temporary, which is gone before the loop "
                                  "starts: name the object in a variable first"))
    return found


def check(root):
    return [f"{path.relative_to(root)}:{line}: {message}"
            for path, text in sources(root, FOLDERS, "for")
            for line, message in findings(tokens(text))]


# Each case: a piece of code and the lines the check names in it.
SELF_TEST = [
    ('for (const Json &e : Json::parse(text).at("steden")) use(e);', [1]),
    ("for (auto x : list()[2]) use(x);", [1]),
    ("for (auto x : lookup().value()) use(x);", [1]),
    ("for (auto x : (co_await read()).value()) use(x);", [1]),
    ("for (auto x : rows().front()) use(x);", [1]),
    ("for (auto x : f().all.at(0)) use(x);", [1]),
    ("for (auto x : std::vector<std::vector<int>>{{1}}[0]) use(x);", [1]),
    ("for (auto x : f<int>(a).at(k)) use(x);", [1]),
    ("for (auto &[k, v] : g(\n    a, b)[key]) use(v);", [1]),
    # The temporary itself, or its data member, lives as long as the loop.
    ("for (auto x : f()) use(x);", []),
    ("for (auto x : f().values) use(x);", []),
    ("for (auto x : f().at(0).toList()) use(x);", []),
    ("for (auto x : obj.value(key).toArray()) use(x);", []),
    ("for (auto x : map.value(key)) use(x);", []),
    ("for (auto x : f().value(key)) use(x);", []),
    # A named object's element, or one reached through something that is no new object.
    ('for (const Json &e : doc.at("steden")) use(e);', []),
    ("for (auto x : lists[2]) use(x);", []),
    ("for (auto x : std::as_const(lists)[2]) use(x);", []),
    ("for (auto x : static_cast<const T &>(t).at(0)) use(x);", []),
    ("for (auto x : (*ptr).at(0)) use(x);", []),
    ("for (auto x : ptr->rows.at(0)) use(x);", []),
    ("for (int i = 0; i < f().at(0); ++i) use(i);", []),
    ("for (auto x : {a.at(0), b.at(1)}) use(x);", []),
]


if __name__ == "__main__":
    sys.exit(lint_main(findings, SELF_TEST, check))
