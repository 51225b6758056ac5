#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md (Markdown links and
images) names an existing file or folder of the sources, and every #anchor
names a heading of the page it points into (headings turned into anchors as
the code hosts do: lower case, punctuation dropped, blanks made hyphens).
Usage: check_links.py SOURCE_DIR"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*```")


def prose_lines(text):
    """The lines outside fenced code blocks, and outside indented ones."""
    inside = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside and not line.startswith("    "):
            yield number, line


def anchors(path):
    seen = {}
    result = set()
    for _, line in prose_lines(path.read_text(encoding="utf-8")):
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        text = re.sub(r"`([^`]*)`", r"\1", heading.group(1))
        slug = re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        result.add(slug if count == 0 else f"{slug}-{count}")
    return result


def check(source, page):
    faults = []
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        for target in LINK.findall(line):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # http:, https:, mailto:
            path_part, _, anchor = target.partition("#")
            linked = (page.parent / path_part).resolve() if path_part else page
            where = f"{page.relative_to(source)}:{number}"
            if not linked.exists():
                faults.append(f"{where}: {target}: no such file")
            elif source.resolve() not in linked.resolve().parents and linked.resolve() != source.resolve():
                faults.append(f"{where}: {target}: outside the sources")
            elif anchor and (linked.suffix != ".md" or anchor not in anchors(linked)):
                faults.append(f"{where}: {target}: no heading #{anchor} there")
    return faults


def main():
    source = pathlib.Path(sys.argv[1])
    pages = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    faults = [fault for page in pages for fault in check(source, page)]
    for fault in faults:
        print(fault)
    links = sum(len(LINK.findall(line)) for page in pages for _, line in prose_lines(page.read_text(encoding="utf-8")))
    print(f"{len(pages)} pages, {links} links, {len(faults)} broken")
    return 1 if faults or links == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
