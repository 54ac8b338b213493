#!/usr/bin/env python3
"""Checks that Markdown files render as they read: renders each with
cmark-gfm (the GitHub dialect, as a Git host shows README) and names

  - a line written as a heading ("## Title") that did not become one,
    unless it stands in a code block opened with a language ("```sh"),
    where it is a comment;
  - a code fence left open: a fenced block that runs to the end of the
    file instead of to a closing fence;
  - an empty fenced block, which is how a fence meant to close a block
    ends up opening the next one.

    check_render.py <file.md> ...

Exits 1 naming each fault, 0 when there is none, 2 when cmark-gfm is
missing or fails (the check could not judge)."""
import html.parser
import re
import subprocess
import sys

HEADING = re.compile(r"^ {0,3}#{1,6} \S")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})(.*)$")


class Rendered(html.parser.HTMLParser):
    """The source lines of the headings and of the code blocks."""

    def __init__(self):
        super().__init__()
        self.heading_lines = set()
        self.blocks = []  # (first line, last line)

    def handle_starttag(self, tag, attrs):
        position = dict(attrs).get("data-sourcepos")
        if not position:
            return
        start, end = position.split("-")
        first, last = int(start.split(":")[0]), int(end.split(":")[0])
        if re.fullmatch(r"h[1-6]", tag):
            self.heading_lines.add(first)
        elif tag == "pre":
            self.blocks.append((first, last))


def render(path):
    try:
        done = subprocess.run(["cmark-gfm", "--sourcepos", path], capture_output=True,
                              text=True, check=False)
    except FileNotFoundError:
        print("check_render: cmark-gfm is missing, so nothing was checked", file=sys.stderr)
        sys.exit(2)
    if done.returncode != 0:
        print(f"check_render: cmark-gfm failed on {path}: {done.stderr.strip()}", file=sys.stderr)
        sys.exit(2)
    page = Rendered()
    page.feed(done.stdout)
    return page


def faults(path):
    with open(path, encoding="utf-8") as source:
        lines = source.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    page = render(path)
    found = []
    commented = set()  # lines of code blocks opened with a language
    for first, last in page.blocks:
        opener = FENCE.match(lines[first - 1])
        if not opener:
            continue  # an indented code block
        if opener.group(2).strip():
            commented.update(range(first, last + 1))
        closer = FENCE.match(lines[last - 1]) if last > first else None
        if not closer or not closer.group(1).startswith(opener.group(1)[0]):
            found.append(f"{path}:{first}: this code fence is never closed")
        elif last == first + 1:
            found.append(f"{path}:{first}: an empty code block; a fence meant to close a block "
                         "opens the next one")
    for number, line in enumerate(lines, start=1):
        if HEADING.match(line) and number not in page.heading_lines and number not in commented:
            found.append(f"{path}:{number}: written as a heading, not rendered as one: "
                         f"{line.strip()}")
    return found


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = [fault for path in sys.argv[1:] for fault in faults(path)]
    for fault in found:
        print(fault, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
