"""The ``pyrun`` directive: Python code that runs while the page is built, shown with what it prints.

In a MyST page::

    ```{pyrun}
    import aelith
    print(aelith.__version__)
    ```

renders the code as a Python block and, below it, everything the code printed
(nothing when it printed nothing). The blocks of one page run in order in one
namespace, like the cells of a notebook, in a fresh temporary folder (so that
files a page writes do not land in the sources) that holds a link
``examples`` to the repository's ``examples`` folder, so that a page reads
``examples/data/...`` as a reader does from the root of a clone. Warnings a
block issues are shown after its output, as a notebook shows them. A block that
raises stops the build with the traceback: the code on the pages is the code
that ran.

Options: ``:hide-output:`` runs the block without showing its output;
``:hide-code:`` shows the output only.
"""

from __future__ import annotations

import contextlib
import io
import os
import tempfile
import traceback
import warnings
from typing import Any

from docutils import nodes
from docutils.parsers.rst import directives
from sphinx.application import Sphinx
from sphinx.errors import ExtensionError
from sphinx.util.docutils import SphinxDirective

_KEY = "pyrun_namespace"


class PyRun(SphinxDirective):
    has_content = True
    option_spec = {"hide-output": directives.flag, "hide-code": directives.flag}

    def run(self) -> list[nodes.Node]:
        code = "\n".join(self.content)
        state = self.env.temp_data.get(_KEY)
        if state is None:
            folder = tempfile.TemporaryDirectory(prefix="aelith-docs-")
            examples = os.path.join(os.path.dirname(self.env.srcdir), "examples")
            if os.path.isdir(examples):
                os.symlink(examples, os.path.join(folder.name, "examples"))
            state = {"namespace": {"__name__": "__main__"}, "folder": folder}
            self.env.temp_data[_KEY] = state
        out = io.StringIO()
        here = os.getcwd()
        try:
            os.chdir(state["folder"].name)
            with contextlib.redirect_stdout(out), warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                exec(compile(code, f"<{self.env.docname}:{self.lineno}>", "exec"), state["namespace"])
            for w in caught:
                out.write(f"{w.category.__name__}: {w.message}\n")
        except Exception:
            raise ExtensionError(f"{self.env.docname}, line {self.lineno}: a pyrun block raised\n"
                                 f"{traceback.format_exc()}") from None
        finally:
            os.chdir(here)
        result: list[nodes.Node] = []
        if "hide-code" not in self.options:
            block = nodes.literal_block(code, code, language="python")
            result.append(block)
        text = out.getvalue().rstrip("\n")
        if text and "hide-output" not in self.options:
            output = nodes.literal_block(text, text, language="text", classes=["pyrun-output"])
            result.append(output)
        return result


def setup(app: Sphinx) -> dict[str, Any]:
    app.add_directive("pyrun", PyRun)
    return {"version": "1", "parallel_read_safe": True, "parallel_write_safe": True}
