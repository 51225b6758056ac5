#!/usr/bin/python3
"""The MULTICUBE documents of examples/ as a design-space explorer takes them.

- No XML document there has a node (comment, processing instruction) before
  its root element: an explorer reads the version from the document's first
  node.
- Every design space and every simulator input document is valid against its
  schema (tests/data/multicube).
- Every metric of every design space is measured: its simulator command, run
  through bash -c on a point of the space as an explorer runs it, exits 0
  with a valid output document holding exactly the space's metrics, under
  their names, each a number. (zemlo-xml refuses a metric it does not know,
  rather than leaving the explorer to read 0 for it.)

Usage: multicube_documents.py EXAMPLES_SOURCE_DIR EXAMPLES_BUILD_DIR SCHEMA_DIR ZEMLO_XML
"""

import os
import shutil
import subprocess
import sys
import tempfile

from lxml import etree

MULTICUBE = "http://www.multicube.eu/"

# A point of each design space, by its path below examples/ (the configured
# copy of examples/explorer's is in the build tree): a table of parameter
# values, or a simulator input document of examples/xml.
POINTS = {
    "xml/pipeline_dse_space.xml": {"cpu1_mhz": 128, "cpu2_mhz": 64, "cpu1_slots": 2},
    "xml/priorities_dse_space.xml": {"control_period_ms": 6, "sensor_priority": 1, "control_priority": 2,
                                     "logger_priority": 3},
    "xml/design_space_metrics.xml": "design_space_point.xml",
    "xml/policies_dse_space.xml": {"policy": "earliest_deadline_first", "video_wcet_ms": 3},
    "explorer/design_space.xml": {"cpu1_mhz": 512, "cpu2_mhz": 128, "cpu1_slots": 3},
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)
    return condition


def local(tag):
    return etree.QName(tag).localname


def children(element, name):
    return [e for e in element if isinstance(e.tag, str) and local(e.tag) == name]


def schema(schemas, name):
    return etree.XMLSchema(etree.parse(os.path.join(schemas, name + ".xsd")))


def write_input(path, parameters):
    root = etree.Element("{%s}simulator_input_interface" % MULTICUBE, nsmap={None: MULTICUBE}, version="1.4")
    for name, value in parameters.items():
        etree.SubElement(root, "{%s}parameter" % MULTICUBE, name=name, value=str(value))
    etree.ElementTree(root).write(path, xml_declaration=True, encoding="UTF-8", pretty_print=True)


def check_document(path, validators):
    """No node before the root; valid when it is a MULTICUBE document.
    Returns the root's local name."""
    doc = etree.parse(path)
    root = doc.getroot()
    check(root.getprevious() is None, "%s: a node before the root element: %r" % (path, root.getprevious()))
    name = local(root.tag)
    if name in validators:
        valid = validators[name].validate(doc)
        check(valid, "%s: not a valid %s document: %s" % (path, name, validators[name].error_log))
    return name


def check_metrics(space_path, key, examples_build, zemlo_xml, output_schema, work):
    """Runs the space's simulator command on its point and checks the output."""
    space = etree.parse(space_path).getroot()
    command = children(children(space, "simulator")[0], "simulator_executable")[0].get("path")
    parameters = [p.get("name") for p in children(children(space, "parameters")[0], "parameter")]
    metrics = [m.get("name") for m in children(children(space, "system_metrics")[0], "system_metric")]
    point = POINTS.get(key)
    if not check(point is not None, "%s: no point in POINTS to run it on" % key):
        return
    directory = os.path.join(work, key.replace("/", "_"))
    os.makedirs(directory)
    input_path = os.path.join(directory, "input.xml")
    if isinstance(point, str):
        shutil.copy(os.path.join(examples_build, "xml", point), input_path)
    else:
        write_input(input_path, point)
    given = [p.get("name") for p in children(etree.parse(input_path).getroot(), "parameter")]
    check(sorted(given) == sorted(parameters), "%s: the point sets %s, the space has %s" % (key, given, parameters))

    # The shipped spaces of examples/xml name zemlo-xml and their files
    # relative to the examples folder; the explorer's has absolute paths.
    output_path = os.path.join(directory, "output.xml")
    line = "%s --xml_system_configuration=%s --xml_system_metrics=%s --reference_xsd=%s" % (
        command, input_path, output_path, os.path.join(directory, "schema.xsd"))
    environment = dict(os.environ, PATH=os.path.dirname(zemlo_xml) + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run(["/bin/bash", "-c", line], cwd=os.path.join(examples_build, "xml"), env=environment,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if not check(done.returncode == 0, "%s: status %d\n%s" % (key, done.returncode, done.stdout)):
        return
    check_document(output_path, {"simulator_output_interface": output_schema})
    written = etree.parse(output_path).getroot()
    values = {m.get("name"): m.get("value") for m in children(written, "system_metric")}
    check(sorted(values) == sorted(metrics), "%s: metrics %s written for %s" % (key, sorted(values), metrics))
    for name, value in values.items():
        try:
            float(value)
        except (TypeError, ValueError):
            check(False, "%s: metric %s is %r, not a number" % (key, name, value))


def main():
    examples_source, examples_build, schemas, zemlo_xml = sys.argv[1:5]
    validators = {name: schema(schemas, name)
                  for name in ("design_space", "simulator_input_interface", "simulator_output_interface")}
    spaces = []
    for folder, _, names in sorted(os.walk(examples_source)):
        for name in sorted(names):
            if not (name.endswith(".xml") or name.endswith(".xml.in")):
                continue
            path = os.path.join(folder, name)
            if check_document(path, validators) == "design_space" and name.endswith(".xml"):
                spaces.append((os.path.relpath(path, examples_source), path))
    configured = os.path.join(examples_build, "explorer", "design_space.xml")
    check_document(configured, validators)
    spaces.append(("explorer/design_space.xml", configured))
    check(len(spaces) == len(POINTS), "design spaces %s, points for %s" % ([k for k, _ in spaces], sorted(POINTS)))

    work = tempfile.mkdtemp(prefix="zemlo_multicube_")
    for key, path in spaces:
        check_metrics(path, key, examples_build, zemlo_xml, validators["simulator_output_interface"], work)
    if failures:
        print("%d check(s) failed; the runs are in %s" % (len(failures), work))
        return 1
    shutil.rmtree(work)
    print("MULTICUBE documents: %d design spaces checked" % len(spaces))
    return 0


if __name__ == "__main__":
    sys.exit(main())
