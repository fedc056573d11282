"""Sphinx configuration of the aelith documentation site.

Build it with ``./scripts/docs`` (add ``-W`` for warnings as errors, a
nitpicky cross-reference check and a check of every internal link). The
build needs no network: there is no intersphinx inventory to fetch, and
MathJax is served from the site itself.

Environment:

``AELITH_DOCS_QUICK=1``
    The gallery scripts run in their quick mode (fewer points, shorter
    marches), as the test command builds the site.
"""

from __future__ import annotations

import os
import pathlib
import sys

import aelith

DOCS = pathlib.Path(__file__).resolve().parent
# Local extensions: the pyrun directive (code that runs while a page is built),
# and cpp_reference (Doxygen run on the C++ package's public headers).
sys.path.insert(0, str(DOCS / "_ext"))

project = "aelith"
author = "the aelith developers"
copyright = "the aelith developers"
release = aelith.__version__
version = ".".join(release.split(".")[:2])

extensions = [
    "myst_parser",
    "sphinx_design",
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.mathjax",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
    "matplotlib.sphinxext.plot_directive",
    "sphinx-mathjax-offline",
    "pyrun",
    "breathe",
    "cpp_reference",
]

source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = [
    "_build",
    "Thumbs.db",
    ".DS_Store",
    "gallery/**/GALLERY_HEADER.rst",
    "sg_execution_times.rst",
    "requirements.txt",
    "_ext",
]
templates_path: list[str] = []

# --- MyST -------------------------------------------------------------------
myst_enable_extensions = ["dollarmath", "amsmath", "colon_fence", "deflist", "attrs_inline"]
myst_heading_anchors = 3
myst_dmath_double_inline = True

# --- cross references ------------------------------------------------------
# Nitpicky mode (-n, set by ./scripts/docs -W) reports every reference that
# does not resolve. Plain words in type descriptions are not references.
nitpick_ignore_regex = [
    (r"py:class", r"(float|int|bool|str|None|optional|tuple|list|sequence of float|array_like|callable)"),
    (r"py:class", r"(ndarray|numpy\.ndarray|shape \(3,\)|shape \(3, 3\)|default.*)"),
    # C++ names in the declarations breathe renders (std::, template
    # parameters, names of other headers) are not cross-reference targets.
    (r"cpp:identifier", r".*"),
    (r"cpp:expr", r".*"),
]

# --- the C++ API reference (breathe over Doxygen's XML, see _ext/cpp_reference.py)
breathe_projects = {"aelith": str(DOCS / "_build" / "doxygen" / "xml")}
breathe_default_project = "aelith"
breathe_show_include = False

# --- autodoc and numpydoc --------------------------------------------------
autodoc_default_options = {"member-order": "bysource"}
autodoc_typehints = "none"
autoclass_content = "class"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False
# Every docstring of the public face that a page renders is checked; with -W
# a finding fails the build. GL08: no docstring; PR01/PR02: a parameter
# missing from, or unknown to, the Parameters section; PR04/PR07: a parameter
# without a type or a description; RT01/RT03: a function without a Returns
# section, or a return value without a description; GL07: sections out of
# order. The compiled layer's docstrings are its own (its pages add the
# descriptions), and aelith.threads is not among the checked modules.
numpydoc_validation_checks = {"GL07", "GL08", "PR01", "PR02", "PR04", "PR07", "RT01", "RT03"}
numpydoc_validation_exclude = {r"^aelith\._aelith\.", r"^aelith\.threads\."}

# --- autosummary: tables that link to the entries on the same page -----------
autosummary_generate = False

# --- figures drawn at build time (plot directive) ----------------------------
plot_include_source = False
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 110)]
plot_rcparams = {"figure.dpi": 110, "savefig.bbox": "tight", "font.size": 9}
plot_basedir = str(DOCS / "_scripts")

# --- gallery -----------------------------------------------------------------
QUICK = os.environ.get("AELITH_DOCS_QUICK", "") not in ("", "0")
# The gallery scripts share a few helpers (_validation.py).
sys.path.insert(0, str(DOCS / "gallery" / "validation"))

sphinx_gallery_conf = {
    "examples_dirs": ["gallery/validation"],
    "gallery_dirs": ["validation"],
    "filename_pattern": r"/validate_",
    "ignore_pattern": r"(^|/)_\w*\.py$",  # helpers such as _validation.py are no pages
    "within_subsection_order": "FileNameSortKey",
    "download_all_examples": False,
    "remove_config_comments": True,
    "matplotlib_animations": False,
    "image_scrapers": ("matplotlib",),
    "reset_modules": ("matplotlib",),
    "show_memory": False,
    "min_reported_time": 1,
    "write_computation_times": False,
}

# --- HTML --------------------------------------------------------------------
html_theme = "pydata_sphinx_theme"
html_title = f"aelith {release}"
html_static_path = ["_static"]
html_css_files = ["aelith.css"]
html_show_sourcelink = False
html_last_updated_fmt = None
html_theme_options = {
    "navbar_align": "left",
    "show_toc_level": 2,
    "navigation_with_keys": False,
    "header_links_before_dropdown": 7,
    "footer_start": ["copyright"],
    "footer_end": ["sphinx-version"],
    "secondary_sidebar_items": ["page-toc"],
}
html_context = {"default_mode": "light"}
