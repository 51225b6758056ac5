"""The Gantt chart and the timeline trace of the rate-monotonic example,
read back and checked against its schedule, worked out by hand.

    check_schedule_pictures.py <rate_monotonic program> [<zemlo-xml> <examples folder>]

sensor (C 1 ms, T 4 ms), control (2, 6) and logger (3, 12) under preemptive
rate monotonic, 36 ms: every 12 ms sensor runs at 0, 4, 8; control at 1-3
and 6-8; logger at 3-4, 5-6 and 9-10, ready (waiting for the processor)
from 0 and after each preemption; from 10 to 12 the processor is idle,
granted to sensor (state 'W').

Rendered to PNG, what a reader sees: a task idle while it holds the
processor ('W', drawn low, not as tall as a bar) and a blocked one (the
consumer of the pipeline example, pipeline_tdma.xml, run by zemlo-xml when
given) put much less ink on their row than an executing one; ready less
than executing."""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}href"


def repeated(stretches, times=3, hyperperiod=12):
    return [(a + k * hyperperiod, b + k * hyperperiod) for k in range(times) for a, b in stretches]


SCHEDULE = {
    ("sensor", "executing"): repeated([(0, 1), (4, 5), (8, 9)]),
    ("control", "executing"): repeated([(1, 3), (6, 8)]),
    ("logger", "executing"): repeated([(3, 4), (5, 6), (9, 10)]),
    ("control", "ready"): repeated([(0, 1)]),
    ("logger", "ready"): repeated([(0, 3), (4, 5), (6, 9)]),
    ("sensor", "waiting for its release, holding the processor"): repeated([(10, 12)]),
}
PERIOD = {"sensor": 4, "control": 6, "logger": 12}
SVG_CLASS = {"executing": "e", "ready": "r", "waiting for its release, holding the processor": "w"}
END = 36

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def check_svg(path):
    root = ET.parse(path).getroot()  # well-formed XML, or this raises
    # Time to pixels, read off the axis as a reader would.
    ticks = {}
    for text in root.iter(SVG + "text"):
        if text.get("class") == "tick":
            ticks[text.text] = float(text.get("x"))
    check(set(ticks) == {"0"} | {f"{t} ms" for t in range(5, 40, 5)}, f"axis ticks {sorted(ticks)}")
    x0 = ticks["0"]
    px_per_ms = (ticks["35 ms"] - x0) / 35

    def ms(x):
        return round((float(x) - x0) / px_per_ms, 3)

    rows = {g.get("data-name"): g for g in root.iter(SVG + "g") if g.get("class") == "task"}
    check(list(rows) == ["sensor", "control", "logger"], f"task rows in priority order: {list(rows)}")
    for (task, state), expected in SCHEDULE.items():
        bars = [(ms(r.get("x")), ms(float(r.get("x")) + float(r.get("width"))))
                for r in rows[task].iter(SVG + "rect")
                if r.get("class", "").split()[0] == SVG_CLASS[state]]
        check(bars == expected, f"SVG {task} {state}: {bars}, expected {expected}")
    for task, period in PERIOD.items():
        # Job k is released at k T, its deadline is (k + 1) T.
        for mark, first in (("release", 0), ("deadline", period)):
            at = [ms(u.get("x")) for u in rows[task].iter(SVG + "use") if u.get(XLINK) == "#" + mark]
            check(at == list(range(first, END + 1, period)), f"SVG {task} {mark}s at {at}")
        check(not any(u.get(XLINK) == "#missed" for u in rows[task].iter(SVG + "use")), f"SVG {task} missed")
    # No scheduling time: no scheduling row.
    check(not any(g.get("class") == "scheduling" for g in root.iter(SVG + "g")), "SVG scheduling row")
    texts = " ".join(t.text or "" for t in root.iter(SVG + "text"))
    check("rate_monotonic" in texts and "simulated from 0 s to 36 ms" in texts, f"SVG title and span: {texts}")


def check_png(svg, png):
    subprocess.run(["rsvg-convert", "-o", png, svg], check=True)
    with open(png, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "PNG signature")
    width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    declared = ET.parse(svg).getroot()
    check((width, height) == (int(declared.get("width")), int(declared.get("height"))), f"PNG size {width}x{height}")


class Ink:
    """How dark the rendered chart is over a stretch of a task's row: the
    mean darkness (0 white, 1 black) of the pixels inside the band where the
    row's executing bars are drawn, between two times."""

    def __init__(self, svg, png):
        from PIL import Image
        self.image = Image.open(png).convert("L")
        self.root = ET.parse(svg).getroot()
        self.rows = {g.get("data-name"): g for g in self.root.iter(SVG + "g") if g.get("class") == "task"}

    def bars(self, task, cls):
        return [r for r in self.rows[task].iter(SVG + "rect") if r.get("class", "").split()[0] == cls]

    def band(self, task):
        bar = self.bars(task, "e")[0]
        top = float(bar.get("y"))
        return top, top + float(bar.get("height"))

    def rows_of(self, task, rect):
        """The darkness of each pixel row of the band over the rect's times."""
        top, bottom = self.band(task)
        x0, x1 = float(rect.get("x")), float(rect.get("x")) + float(rect.get("width"))
        box = self.image.crop((round(x0) + 1, round(top), round(x1) - 1, round(bottom)))
        pixels = list(box.getdata())
        width = box.size[0]
        return [sum(255 - p for p in pixels[i:i + width]) / 255 / width for i in range(0, len(pixels), width)]

    def of(self, task, rect):
        rows = self.rows_of(task, rect)
        return sum(rows) / len(rows)

    def extent(self, task, rect):
        """The share of the band's height between its first and last pixel
        rows with ink (above the row's light background): 1 for a box as
        tall as an executing bar."""
        rows = self.rows_of(task, rect)
        inked = [i for i, ink in enumerate(rows) if ink > 0.08]
        return (inked[-1] - inked[0] + 1) / len(rows) if inked else 0

    def mean(self, task, cls):
        """Over the bars of a class at least 4 px wide (the edge pixels are
        left out)."""
        inks = [self.of(task, r) for r in self.bars(task, cls) if float(r.get("width")) >= 4]
        check(inks, f"{task}: no '{cls}' bar to measure")
        return sum(inks) / len(inks) if inks else 0


def check_ink(svg, png, lighter, low=()):
    """lighter: (task, class, at most this share of the ink of the task's
    executing bars); low: (task, class) whose bars are not as tall as an
    executing bar (at most half its height)."""
    ink = Ink(svg, png)
    for task, cls, share in lighter:
        executing, other = ink.mean(task, "e"), ink.mean(task, cls)
        check(other <= share * executing,
              f"{task}: its '{cls}' bars put {other:.3f} of ink on the row, executing {executing:.3f}: "
              f"not lighter than {share} of it")
    for task, cls in low:
        for rect in ink.bars(task, cls):
            if float(rect.get("width")) >= 4:
                extent = ink.extent(task, rect)
                check(extent <= 0.5, f"{task}: a '{cls}' bar spans {extent:.2f} of the bar's height")


def check_pipeline_chart(zemlo_xml, examples, work):
    """The Gantt chart of pipeline_tdma.xml, written where zemlo-xml runs."""
    subprocess.run([zemlo_xml, os.path.join(examples, "pipeline_tdma.xml"),
                    "--xml_system_metrics=" + os.path.join(work, "pipeline.xml")],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    svg, png = os.path.join(work, "pipeline_gantt.svg"), os.path.join(work, "pipeline_gantt.png")
    check_png(svg, png)
    check_ink(svg, png, [("consumer", "b", 0.3), ("producer", "r", 0.5)])
    texts = [t.text for t in ET.parse(svg).getroot().iter(SVG + "text") if t.get("class") == "legend"]
    check("transfer (colour of the writing task)" in texts, f"pipeline legend {texts}")


def check_json(path):
    with open(path) as f:
        events = json.load(f)
    threads = {e["tid"]: e["args"]["name"] for e in events if e.get("name") == "thread_name"}
    processes = {e["pid"]: e["args"]["name"] for e in events if e.get("name") == "process_name"}
    check(list(processes.values()) == ["cpu (processing element)"], f"JSON processes {processes}")
    check(sorted(threads.values()) == ["control", "logger", "rtos scheduling", "sensor"], f"JSON threads {threads}")
    for (task, state), expected in SCHEDULE.items():
        got = [(e["ts"] / 1000, (e["ts"] + e["dur"]) / 1000) for e in events
               if e.get("ph") == "X" and threads[e["tid"]] == task and e["name"] == state]
        check(got == expected, f"JSON {task} {state}: {got}, expected {expected}")
    for task, period in PERIOD.items():
        got = [e["ts"] / 1000 for e in events if e.get("ph") == "i" and threads[e["tid"]] == task]
        check(got == list(range(0, END + 1, period)), f"JSON {task} releases {got}")
    states = {e["name"] for e in events if e.get("ph") == "X"}
    check(states <= {s for _, s in SCHEDULE}, f"JSON states {states}")


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([program], cwd=work, check=True, stdout=subprocess.DEVNULL)
        svg = os.path.join(work, "rate_monotonic_gantt.svg")
        check_svg(svg)
        png = os.path.join(work, "rate_monotonic_gantt.png")
        check_png(svg, png)
        check_ink(svg, png, [("sensor", "w", 0.3), ("logger", "r", 0.5)], low=[("sensor", "w")])
        check_json(os.path.join(work, "rate_monotonic_timeline.json"))
        if len(sys.argv) > 2:
            check_pipeline_chart(os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3]), work)
    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
