"""Doxygen input filter: the headers' plain comments as documentation.

The core's headers document their declarations with ordinary ``//`` comments
(a block above a declaration, or a comment after a member). Doxygen reads
only its own comment forms, so this filter, run on each header as Doxygen
reads it, turns

- the comment block at the top of the file into the file's description,
- a comment block directly above a declaration at namespace or class level
  into ``///`` (the declaration's description),
- a trailing ``// ...`` after a member, an enumerator or a parameter line of
  a class into ``///< ...``,

joins string literals continued over lines into one, keeps file names plain words, and escapes the characters Doxygen would take for commands or HTML (``<``,
``>``, ``&``, ``#``, ``@``, ``%``, ``\\``). Comments inside function bodies are
left as they are. The header files themselves are not changed.

    python doxygen_filter.py HEADER    (prints the filtered text)
"""

from __future__ import annotations

import re
import sys

_ESCAPES = str.maketrans({"<": r"\<", ">": r"\>", "&": r"\&", "#": r"\#", "@": r"\@", "%": r"\%", "\\": "\\\\"})
_OPEN_KIND = re.compile(r"\b(namespace|struct|class|enum|union)\b")


_FILE_NAME = re.compile(r"(?<![\w/%])([\w/]+\.(hpp|cpp|h))\b")


def _escape(text: str) -> str:
    # A file name would become a link to the file's page, which the
    # reference does not have: % keeps it a plain word.
    return _FILE_NAME.sub(r"%\1", text.translate(_ESCAPES))


def _code_part(line: str) -> str:
    """The line without a trailing // comment and without string contents."""
    out = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    out = re.sub(r"'(\\.|[^'\\])*'", "''", out)
    i = out.find("//")
    return out if i < 0 else out[:i]


_TYPE = re.compile(r"\b(struct|class|enum|union)\b[^()]*$")
_NAMESPACE = re.compile(r"\bnamespace\b[^()]*$")


def _block_kind(before: str) -> str:
    """What a '{' opens, from the code before it on its line."""
    if _NAMESPACE.search(before):
        return "namespace"
    if _TYPE.search(before):
        return "type"
    return "body"


def filter_text(text: str) -> str:
    # String literals continued on the next line, as one literal.
    text = re.sub(r'"\s*\n\s*"', "", text)
    lines = text.split("\n")
    out: list[str] = []
    stack: list[str] = []  # kinds of the open blocks: namespace, type or body
    i = 0
    # The leading comment block: the file's description.
    head: list[str] = []
    while i < len(lines) and lines[i].lstrip().startswith("//"):
        head.append(lines[i].lstrip()[2:].removeprefix(" "))
        i += 1
    if head:
        out.append("/** @file")
        out.extend(" * " + _escape(h) if h else " *" for h in head)
        out.append(" */")
    for line in lines[i:]:
        at_scope = "body" not in stack
        stripped = line.lstrip()
        code = _code_part(line)
        if stripped.startswith("//") and at_scope:
            indent = line[: len(line) - len(stripped)]
            out.append(indent + "/// " + _escape(stripped.lstrip("/").removeprefix(" ")))
        elif (code.strip() and len(code) < len(line) and stack and stack[-1] == "type"
              and "NOLINT" not in line[len(code):]):
            comment = line[len(code):].lstrip()[2:].removeprefix(" ")
            out.append(code.rstrip() + "  ///< " + _escape(comment))
        else:
            out.append(line)
        for k, ch in enumerate(code):
            if ch == "{":
                stack.append(_block_kind(code[:k]))
            elif ch == "}" and stack:
                stack.pop()
    return "\n".join(out)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        sys.stdout.write(filter_text(f.read()))
