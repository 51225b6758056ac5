"""Shared set-up of the zemlo-dse tests. CTest gives the programs under test
through the environment: ZEMLO_DSE (the launcher of the build tree, which
runs the zemlo-xml just built) and EXAMPLES_DIR (the example descriptions
with their task library)."""

import os
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

NAMESPACE = "http://www.multicube.eu/"


def design_space(parameters, metrics='<system_metric name="m" desired="small"/>', rules=""):
    """A design space document made of XML fragments."""
    return textwrap.dedent("""\
        <?xml version="1.0" encoding="UTF-8"?>
        <design_space xmlns="%s" version="1.4">
          <parameters>%s</parameters>
          <system_metrics>%s</system_metrics>
          <rules>%s</rules>
        </design_space>
        """) % (NAMESPACE, parameters, metrics, rules)


@pytest.fixture
def write(tmp_path):
    def write_file(name, text):
        path = tmp_path / name
        path.write_text(text)
        return str(path)
    return write_file


SANITIZER_REPORT = "runtime error:"


def assert_no_sanitizer_report(text, where="standard error"):
    """A sanitizer report is a fault, whatever the status of the run."""
    assert SANITIZER_REPORT not in text, "a sanitizer report in %s:\n%s" % (where, text)


@pytest.fixture(scope="session", autouse=True)
def no_sanitizer_report_in_written_files(tmp_path_factory):
    """The zemlo-xml runs of a sweep write their messages to the points' log
    files: none may hold a sanitizer report."""
    yield
    for folder, _, files in os.walk(tmp_path_factory.getbasetemp()):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, errors="replace") as f:
                assert_no_sanitizer_report(f.read(), path)


def _environment(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip("%s is not set: run these tests through ctest" % name)
    return value


@pytest.fixture(scope="session")
def examples():
    return _environment("EXAMPLES_DIR")


@pytest.fixture(scope="session")
def zemlo_dse():
    program = _environment("ZEMLO_DSE")

    def run(*args, cwd, **kwargs):
        done = subprocess.run([program] + [str(a) for a in args], cwd=cwd, capture_output=True, text=True,
                              timeout=240, **kwargs)
        assert_no_sanitizer_report(done.stderr)
        return done
    run.program = program
    return run
