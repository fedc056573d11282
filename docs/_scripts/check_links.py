"""Checks every internal link of a built HTML site, without network.

    python docs/_scripts/check_links.py docs/_build/html

For each page, every ``href`` and ``src`` that is not an external URL must
name a file of the site, and a ``#fragment`` must name an ``id`` (or a
``name``) on the page it points to. External links (http, https, mailto...)
are not fetched. Exit status 1 with one line per broken link.
"""

from __future__ import annotations

import html.parser
import pathlib
import sys
import urllib.parse

EXTERNAL = ("http:", "https:", "mailto:", "ftp:", "data:", "javascript:", "tel:")


class _Page(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__(convert_charrefs=True)
        self.ids: set[str] = set()
        self.links: list[tuple[int, str]] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        for name, value in attrs:
            if value is None:
                continue
            if name == "id" or (name == "name" and tag == "a"):
                self.ids.add(value)
            # Links and embedded files; <link rel="canonical"> and the like are skipped.
            if (name == "href" and tag in ("a", "area")) or (name == "src" and tag in ("img", "script", "iframe")):
                self.links.append((self.getpos()[0], value))
            if name == "href" and tag == "link" and ("rel", "stylesheet") in attrs:
                self.links.append((self.getpos()[0], value))


def parse(path: pathlib.Path) -> _Page:
    page = _Page()
    page.feed(path.read_text(encoding="utf-8", errors="replace"))
    return page


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]).resolve()
    # The pages of the site; _static holds the theme's own templates and assets.
    pages = {p: parse(p) for p in sorted(root.rglob("*.html")) if "_static" not in p.relative_to(root).parts}
    broken: list[str] = []
    n_links = 0
    for path, page in pages.items():
        for line, link in page.links:
            if link.startswith(EXTERNAL) or link.startswith("//"):
                continue
            n_links += 1
            url = urllib.parse.urlsplit(link)
            if url.scheme:
                continue
            target = path if not url.path else (path.parent / urllib.parse.unquote(url.path)).resolve()
            if target.is_dir():
                target = target / "index.html"
            rel = path.relative_to(root)
            if not target.exists():
                broken.append(f"{rel}:{line}: {link}: no such file")
                continue
            if url.fragment and target.suffix == ".html":
                ids = pages[target].ids if target in pages else parse(target).ids
                if urllib.parse.unquote(url.fragment) not in ids:
                    broken.append(f"{rel}:{line}: {link}: no anchor '#{url.fragment}'")
    for b in broken:
        print(b)
    print(f"   {len(pages)} pages, {n_links} internal links, {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
