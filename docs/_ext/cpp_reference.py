"""Sphinx extension: the C++ API reference from the public headers' comments.

Before the build reads its pages, Doxygen reads the public headers (the list
``AELITH_PUBLIC_HEADERS`` of ``cmake/install.cmake``, the very headers that
``cmake --install`` installs) through ``_scripts/doxygen_filter.py``, which
turns the headers' comments into Doxygen's, and writes XML into
``_build/doxygen``; breathe renders it on the pages of ``reference/cpp``.
A Doxygen warning stops the build. Doxygen comes from Debian
(``apt-get install doxygen``); ./scripts/docs and ./scripts/test install it.
"""

from __future__ import annotations

import pathlib
import re
import shutil
import subprocess
import sys
from typing import Any

DOCS = pathlib.Path(__file__).resolve().parent.parent
ROOT = DOCS.parent
OUT = DOCS / "_build" / "doxygen"


def public_headers() -> list[str]:
    """The installed headers, as named in cmake/install.cmake (relative to core/include/aelith)."""
    lines = (ROOT / "cmake" / "install.cmake").read_text(encoding="utf-8").splitlines()
    text = "\n".join(line.split("#", 1)[0] for line in lines)
    block = re.search(r"set\(AELITH_PUBLIC_HEADERS(.*?)\)", text, re.S)
    if block is None:
        raise RuntimeError("cmake/install.cmake: no AELITH_PUBLIC_HEADERS list")
    return block.group(1).split()


def run_doxygen(app: Any) -> None:
    doxygen = shutil.which("doxygen")
    if doxygen is None:
        raise RuntimeError("Doxygen is needed for the C++ API reference: apt-get install doxygen "
                           "(./scripts/docs installs it)")
    OUT.mkdir(parents=True, exist_ok=True)
    include = ROOT / "core" / "include"
    headers = [str(include / "aelith" / h) for h in public_headers()]
    config = {
        "PROJECT_NAME": "aelith",
        "INPUT": " ".join(f'"{h}"' for h in headers),
        "OUTPUT_DIRECTORY": f'"{OUT}"',
        "STRIP_FROM_PATH": f'"{include}"',
        "FULL_PATH_NAMES": "YES",
        "INPUT_FILTER": f'"{sys.executable} {DOCS / "_scripts" / "doxygen_filter.py"}"',
        "FILTER_SOURCE_FILES": "NO",
        "GENERATE_XML": "YES",
        "XML_PROGRAMLISTING": "NO",
        "GENERATE_HTML": "NO",
        "GENERATE_LATEX": "NO",
        "EXTRACT_ALL": "YES",
        "EXTRACT_PRIVATE": "NO",
        "EXTRACT_STATIC": "YES",
        "EXTRACT_ANON_NSPACES": "NO",
        "HIDE_UNDOC_RELATIONS": "YES",
        "JAVADOC_AUTOBRIEF": "NO",
        "MARKDOWN_SUPPORT": "YES",
        "AUTOLINK_SUPPORT": "NO",
        "ENABLE_PREPROCESSING": "YES",
        "MACRO_EXPANSION": "NO",
        "SEARCH_INCLUDES": "NO",
        "QUIET": "YES",
        "WARNINGS": "YES",
        "WARN_IF_UNDOCUMENTED": "NO",
        "WARN_IF_DOC_ERROR": "YES",
        "WARN_NO_PARAMDOC": "NO",
        "WARN_AS_ERROR": "FAIL_ON_WARNINGS",
        "CASE_SENSE_NAMES": "YES",
        "SHOW_INCLUDE_FILES": "NO",
    }
    doxyfile = OUT / "Doxyfile"
    doxyfile.write_text("".join(f"{k} = {v}\n" for k, v in config.items()), encoding="utf-8")
    done = subprocess.run([doxygen, str(doxyfile)], capture_output=True, text=True, cwd=ROOT)
    warnings = [line for line in (done.stdout + done.stderr).splitlines() if line.strip()]
    if done.returncode != 0 or warnings:
        raise RuntimeError("Doxygen failed on the public headers:\n" + "\n".join(warnings))


def setup(app: Any) -> dict[str, Any]:
    app.connect("builder-inited", run_doxygen)
    return {"parallel_read_safe": True}
