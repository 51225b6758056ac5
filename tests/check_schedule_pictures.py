"""The Gantt chart and the timeline trace of the rate-monotonic example,
read back and checked against its schedule, worked out by hand.

    check_schedule_pictures.py <rate_monotonic program>

sensor (C 1 ms, T 4 ms), control (2, 6) and logger (3, 12) under preemptive
rate monotonic, 36 ms: every 12 ms sensor runs at 0, 4, 8; control at 1-3
and 6-8; logger at 3-4, 5-6 and 9-10, ready (waiting for the processor)
from 0 and after each preemption; from 10 to 12 the processor is idle,
granted to sensor (state 'W')."""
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
        check_png(svg, os.path.join(work, "rate_monotonic_gantt.png"))
        check_json(os.path.join(work, "rate_monotonic_timeline.json"))
    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
