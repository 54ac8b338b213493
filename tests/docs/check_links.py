#!/usr/bin/env python3
"""Checks the built manual and README: every link inside them leads to a
file that exists and, with a #fragment, to an element of that id; every
section of every chapter is linked from the contents page.

    check_links.py <built site folder> <README.md>

Links to other sites are not followed (the tests run without a network).
Exits 1 naming each broken link, 0 when there is none."""
import html.parser
import os
import re
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids = set()
        self.links = []
        self.sections = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in ("href", "src"):
            if attrs.get(name):
                self.links.append(attrs[name])
        if tag == "h2" and "id" in attrs:
            self.sections.append(attrs["id"])


def read_page(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


def is_external(link):
    return bool(urllib.parse.urlsplit(link).scheme) or link.startswith("//")


def check_target(site, pages, base_dir, link, where, problems):
    parts = urllib.parse.urlsplit(link)
    if not parts.path:
        return
    # A path from the root (the 404 page's) is the site's root.
    if parts.path.startswith("/"):
        base_dir = site
    target = os.path.normpath(os.path.join(base_dir, urllib.parse.unquote(parts.path).lstrip("/")))
    if not os.path.exists(target):
        problems.append(f"{where}: {link}: no such file")
        return
    if parts.fragment and target.endswith(".html"):
        page = pages.get(os.path.relpath(target, site))
        if page is None or parts.fragment not in page.ids:
            problems.append(f"{where}: {link}: no element #{parts.fragment} there")


def check_site(site, problems):
    pages = {}
    for root, _, files in os.walk(site):
        for name in files:
            if name.endswith(".html"):
                path = os.path.join(root, name)
                pages[os.path.relpath(path, site)] = read_page(path)
    for name, page in sorted(pages.items()):
        base = os.path.dirname(os.path.join(site, name))
        for link in page.links:
            if is_external(link):
                continue
            if link.startswith("#"):
                if link[1:] and link[1:] not in page.ids:
                    problems.append(f"{name}: {link}: no element of that id")
                continue
            check_target(site, pages, base, link, name, problems)
    return pages


def check_contents(pages, problems):
    contents = pages.get("index.html")
    if contents is None:
        problems.append("index.html: the contents page is missing")
        return
    linked = set(contents.links)
    for name, page in sorted(pages.items()):
        if name in ("index.html", "404.html"):
            continue
        if name not in linked:
            problems.append(f"index.html: no link to the chapter {name}")
        for section in page.sections:
            if f"{name}#{section}" not in linked:
                problems.append(f"index.html: no link to {name}#{section}")


MARKDOWN_LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def check_readme(readme, pages, problems):
    base = os.path.dirname(os.path.abspath(readme))
    in_fence = False
    with open(readme, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("```"):
                in_fence = not in_fence
                continue
            if in_fence:
                continue
            for link in MARKDOWN_LINK.findall(line):
                if is_external(link):
                    continue
                where = f"{os.path.basename(readme)}:{number}"
                parts = urllib.parse.urlsplit(link)
                path = os.path.normpath(os.path.join(base, parts.path))
                if not os.path.exists(path):
                    problems.append(f"{where}: {link}: no such file")
                    continue
                # A chapter's fragment is checked against its built page.
                if parts.fragment and path.endswith(".md"):
                    page = pages.get(os.path.basename(path)[: -len(".md")] + ".html")
                    if page is None or parts.fragment not in page.ids:
                        problems.append(f"{where}: {link}: no section #{parts.fragment} there")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    site, readme = sys.argv[1], sys.argv[2]
    problems = []
    pages = check_site(site, problems)
    check_contents(pages, problems)
    check_readme(readme, pages, problems)
    for problem in problems:
        print(f"check_links: {problem}", file=sys.stderr)
    print(f"check_links: {len(pages)} pages, {len(problems)} broken links", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
