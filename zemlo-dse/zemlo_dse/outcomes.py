"""The outcome of one design point, read from the files its job left: the
exit status of zemlo-xml, its output document and its log."""

import os
import signal
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from decimal import Decimal, InvalidOperation
from typing import Dict, List, Optional

from .design_space import NAMESPACE, Metric


@dataclass
class Outcome:
    status: str  # "ok" or "failed"
    reason: str = ""
    metrics: Dict[str, str] = field(default_factory=dict)  # value texts as written by zemlo-xml


def point_stem(folder: str, number: int, width: int) -> str:
    return os.path.join(folder, "points", str(number).zfill(width))


def _last_line(path: str) -> str:
    try:
        with open(path, errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""


def _document(path: str) -> Optional[ET.Element]:
    """The root of the output document, or None when there is none or it
    cannot be read."""
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError):
        return None


def _exit_reason(status: int) -> str:
    if status > 128:
        try:
            return "killed by signal %s" % signal.Signals(status - 128).name
        except ValueError:
            pass
    return "exit status %d" % status


def _metrics(root: ET.Element, metrics: List[Metric]) -> Outcome:
    written = {e.get("name"): e.get("value") for e in root.findall("{%s}system_metric" % NAMESPACE)}
    values = {}
    for metric in metrics:
        value = written.get(metric.name)
        if value is None:
            return Outcome("failed", "metric %s is missing from the output document" % metric.name)
        try:
            finite = Decimal(value).is_finite()
        except InvalidOperation:
            finite = False
        if not finite:
            return Outcome("failed", "metric %s has the value '%s', not a number" % (metric.name, value))
        values[metric.name] = value
    return Outcome("ok", metrics=values)


def read_outcome(stem: str, metrics: List[Metric]) -> Optional[Outcome]:
    """The point's outcome, or None when its job has not completed. A record
    that cannot be read (a status that is not a number, the document of a
    successful run emptied or cut short) says the point has not run, so
    that it runs again rather than stay stuck or turn into a failure."""
    try:
        with open(stem + ".status") as f:
            status = int(f.read().strip())
    except (OSError, ValueError):
        return None

    root = _document(stem + ".out.xml")
    if root is None and status == 0:
        return None
    error = root.find("{%s}error" % NAMESPACE) if root is not None else None
    if error is not None:
        return Outcome("failed", "error document: %s" % " ".join(error.get("reason", "").split()))
    if status != 0:
        detail = _last_line(stem + ".log")
        reason = "zemlo-xml: %s" % _exit_reason(status)
        return Outcome("failed", reason + (" (%s)" % detail if detail else ""))
    if root.tag != "{%s}simulator_output_interface" % NAMESPACE:
        return Outcome("failed", "the output document has root element '%s'" % root.tag)
    return _metrics(root, metrics)
