#!/usr/bin/env python3
"""Every metric the front end writes or accepts (the rows of its metric
table) is described in docs/reference.md, as `name` in the table of its
kind (RTOS, task, channel).
Usage: check_metrics_listed.py SOURCE_DIR"""
import pathlib
import re
import sys

SECTIONS = {"rtos": "### RTOS metrics", "task": "### Task metrics", "comm_synch": "### Channel metrics"}


def metric_rows(source):
    for path in sorted((source / "src").rglob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        table = re.search(r"metric_row_t metric_table\[\] = \{(.*?)\n\};", text, re.S)
        if table:
            return path, re.findall(r'\{"(rtos|task|comm_synch)", "(\w+)"', table.group(1))
    return None, []


def section(page, heading):
    start = page.index(heading)
    end = page.find("\n### ", start + len(heading))
    return page[start:end if end >= 0 else len(page)]


def main():
    source = pathlib.Path(sys.argv[1])
    path, rows = metric_rows(source)
    if not rows:
        print("no metric table found under src/")
        return 1
    page = (source / "docs" / "reference.md").read_text(encoding="utf-8")
    missing = [f"{kind}/{name}" for kind, name in rows if f"`{name}`" not in section(page, SECTIONS[kind])]
    for metric in missing:
        print(f"docs/reference.md does not describe the metric {metric} ({path.relative_to(source)})")
    print(f"{len(rows)} metrics, {len(missing)} not described")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
