#!/usr/bin/python3
"""Stands in for a MULTICUBE design-space explorer driving zemlo-xml.

Repeats the explorer's steps for each design point: a fresh directory
<work>/most.node.<id>/<counter>/, the simulator input document written
there, the simulator command of the design-space document run through
/bin/bash -c with the input, output and schema options (and --timeout= when
a time-out is set), the exit status, then the output document read with the
explorer's local-name XPaths: the system metrics, or else the error. As
the explorer does, it refuses a design space with a node before its root or
invalid against the design-space schema, and fails a point whose output
document is invalid against the simulator output schema (the schemas of
tests/data/multicube).

Checks, against the example design space the build writes, as it is:
- points that succeed give the values of a direct run of zemlo-xml;
- a failing point gives a non-zero status, and the reason of its error
  document is the last line of the run's standard error (the explorer keeps
  only the status and the log);
- --timeout=1 on a long simulation ends within a few seconds, with the
  timed-out error document.

Usage: explorer_stand_in.py DESIGN_SPACE EXAMPLES_DIR ZEMLO_XML SCHEMA_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from lxml import etree

MULTICUBE = "http://www.multicube.eu/"
ROOT = "/*[local-name()='simulator_output_interface']"
METRICS = ROOT + "/*[local-name()='system_metric']"
ERRORS = ROOT + "/*[local-name()='error']"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def no_sanitizer_report(run, output):
    """A sanitizer report in a run's output is a fault, whatever its status."""
    text = output if isinstance(output, str) else output.decode(errors="replace")
    check("runtime error:" not in text, "%s: a sanitizer report:\n%s" % (run, text))


def write_input(path, parameters):
    """The simulator input document of one design point."""
    root = etree.Element("{%s}simulator_input_interface" % MULTICUBE, nsmap={None: MULTICUBE}, version="1.4")
    for name, value in parameters.items():
        etree.SubElement(root, "{%s}parameter" % MULTICUBE, name=name, value=str(value))
    etree.ElementTree(root).write(path, xml_declaration=True, encoding="UTF-8", pretty_print=True)


class point_outcome:
    def __init__(self, status, seconds, directory, output, errors):
        self.status = status
        self.seconds = seconds
        self.directory = directory
        self.output = output  # the output document's path
        self.errors = errors  # the run's standard error
        self.metrics = {}  # name -> value, as the explorer reads them on status 0
        self.error = None  # (reason, kind) when the document holds no metric


def read_output(path, schema=None):
    """(metrics, error) as the explorer reads an output document, which it
    first validates (when given the schema)."""
    doc = etree.parse(path)
    if schema is not None:
        check(doc.getroot().getprevious() is None, "%s: a node before the root element" % path)
        check(schema.validate(doc), "%s: invalid output document: %s" % (path, schema.error_log))
    metrics = {m.get("name"): m.get("value") for m in doc.xpath(METRICS)}
    error = None
    if not metrics:
        errors = doc.xpath(ERRORS)
        if errors:
            error = (errors[0].get("reason"), errors[0].get("kind"))
    return metrics, error


def reason_on_the_last_line(outcome, reason):
    """The error document's reason ends the standard error, on one line."""
    lines = outcome.errors.splitlines()
    check(lines != [] and lines[-1] == "zemlo-xml: " + reason.replace("\n", " "),
          "the standard error does not end with the reason:\n%s" % outcome.errors)


class explorer:
    def __init__(self, work, command, schema):
        self.work = work
        self.command = command
        self.schema = schema  # the output schema's path
        self.output_schema = etree.XMLSchema(etree.parse(schema))
        self.counter = 0

    def run_point(self, node, parameters, timeout=None):
        """One design point, as the explorer runs it."""
        self.counter += 1
        directory = os.path.join(self.work, "most.node.%d" % node, str(self.counter))
        os.makedirs(directory)
        date = time.strftime("%Y%m%d_%H%M%S") + "_%d" % self.counter
        input_name = "input.%s.xml" % date
        output_name = "output.%s.xml" % date
        write_input(os.path.join(directory, input_name), parameters)
        line = "%s --xml_system_configuration=%s --xml_system_metrics=%s --reference_xsd=%s" % (
            self.command, input_name, output_name, self.schema)
        if timeout is not None:
            line += " --timeout=%d" % timeout
        start = time.monotonic()
        done = subprocess.run(["/bin/bash", "-c", line], cwd=directory, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
        outcome = point_outcome(done.returncode, time.monotonic() - start, directory,
                                os.path.join(directory, output_name), done.stderr)
        no_sanitizer_report("point %d" % node, done.stderr)
        if done.returncode == 0:
            outcome.metrics, outcome.error = read_output(outcome.output, self.output_schema)
        else:
            print("point %d: The simulator returned an error code: %d" % (node, done.returncode))
        return outcome


def direct_run(zemlo_xml, examples, design_space, input_path, work):
    """The same point run by hand, in the examples folder, as the user guide shows."""
    output = os.path.join(work, "direct.xml")
    done = subprocess.run([zemlo_xml, "pipeline_dse.xml", "--xml_system_configuration=" + input_path,
                           "--xml_system_metrics_definition=" + design_space, "--xml_system_metrics=" + output],
                          cwd=examples, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    no_sanitizer_report("direct run", done.stderr)
    return read_output(output)[0]


def main():
    design_space, examples, zemlo_xml, schemas = sys.argv[1:5]
    space = etree.parse(design_space)
    # The explorer's own checks of its design space, before it explores.
    check(space.getroot().getprevious() is None, "the design space has a node before its root element")
    space_schema = etree.XMLSchema(etree.parse(os.path.join(schemas, "design_space.xsd")))
    if not check(space_schema.validate(space), "invalid design space: %s" % space_schema.error_log):
        return 1
    command = space.xpath("/*[local-name()='design_space']/*[local-name()='simulator']"
                          "/*[local-name()='simulator_executable']/@path")[0]
    wanted = set(space.xpath("/*[local-name()='design_space']/*[local-name()='system_metrics']"
                             "/*[local-name()='system_metric']/@name"))
    work = tempfile.mkdtemp(prefix="zemlo_explorer_")
    # The explorer's schema: zemlo-xml accepts the option and reads nothing there.
    runner = explorer(work, command, os.path.join(schemas, "simulator_output_interface.xsd"))

    good = [{"cpu1_mhz": 128, "cpu2_mhz": 64, "cpu1_slots": 1},
            {"cpu1_mhz": 512, "cpu2_mhz": 128, "cpu1_slots": 3}]
    for node, parameters in enumerate(good):
        # The second with a time-out the run does not reach.
        outcome = runner.run_point(node, parameters, timeout=600 if node == 1 else None)
        check(outcome.status == 0, "point %d: status %d" % (node, outcome.status))
        check(set(outcome.metrics) == wanted, "point %d: metrics %s" % (node, sorted(outcome.metrics)))
        input_path = [os.path.join(outcome.directory, f) for f in os.listdir(outcome.directory)
                      if f.startswith("input.")][0]
        direct = direct_run(zemlo_xml, examples, design_space, input_path, work)
        check(outcome.metrics == direct, "point %d: %s, directly %s" % (node, outcome.metrics, direct))

    # A clock of 0 MHz: refused with the error document.
    failing = runner.run_point(2, {"cpu1_mhz": 0, "cpu2_mhz": 64, "cpu1_slots": 1})
    check(failing.status != 0, "failing point: status 0")
    metrics, error = read_output(failing.output, runner.output_schema)
    check(not metrics and error is not None and error[1] == "non-fatal" and "cpu1" in error[0],
          "failing point: document %s %s" % (metrics, error))
    if error is not None:
        reason_on_the_last_line(failing, error[0])

    # A long simulation: the same command on a description simulating for a
    # day, whose task library is named by its absolute folder.
    with open(os.path.join(examples, "pipeline_dse.xml")) as f:
        long_description = f.read().replace('<simulation_time value="10" unit="ms"/>',
                                            '<simulation_time value="86400" unit="s"/>')
        long_description = long_description.replace('path="./"', 'path="%s/"' % examples)
    long_path = os.path.join(work, "pipeline_for_a_day.xml")
    with open(long_path, "w") as f:
        f.write(long_description)
    runner.command = command.replace(os.path.join(examples, "pipeline_dse.xml"), long_path)
    check(runner.command != command, "the example's command does not name pipeline_dse.xml")
    timed_out = runner.run_point(3, good[0], timeout=1)
    check(timed_out.status != 0, "time-out: status 0")
    check(1.0 <= timed_out.seconds < 5.0, "time-out: ended after %.1f s" % timed_out.seconds)
    metrics, error = read_output(timed_out.output, runner.output_schema)
    check(not metrics and error is not None and "timed out" in error[0].lower() and error[1] == "non-fatal",
          "time-out: document %s %s" % (metrics, error))
    if error is not None:
        reason_on_the_last_line(timed_out, error[0])

    if failures:
        print("%d check(s) failed; the points are in %s" % (len(failures), work))
        return 1
    shutil.rmtree(work)
    print("explorer stand-in: 4 points as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
