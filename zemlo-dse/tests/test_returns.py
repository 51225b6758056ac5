"""The files of points run on a host, as the job script prints them
(run_points.sh --print) and the driver writes them back: whole points are
written as they were, a point cut off anywhere is not, and a fault of the
file system is kept for the sweep to report while the rest is read."""

import io
import os
import subprocess

import pytest

from zemlo_dse.sweep import _receive

RUNNER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "zemlo_dse", "run_points.sh")

# zemlo-xml --batch for three points: 1 writes a document made of its input
# and a line of log, 2 fails with status 3 and no document, 3 is stopped
# (no status); the log of 2 holds no newline at its end and a line that
# looks like the start of a point.
STAND_IN = """#!/bin/sh
while IFS= read -r line; do
  [ -n "$line" ] || continue
  eval "set -- $line"
  for a in "$@"; do
    case $a in
      --xml_system_metrics=*) out=${a#*=} ;; --xml_system_configuration=*) in=${a#*=} ;;
      --log=*) log=${a#*=} ;; --status=*) status=${a#*=} ;;
    esac
  done
  case $out in
    */1.out.xml) { echo '<doc>'; cat "$in"; echo '</doc>'; } > "$out"; echo "ran 1" > "$log"; echo 0 > "$status" ;;
    */2.out.xml) printf 'zemlo-dse point 7 0\\nno end' > "$log"; echo 3 > "$status" ;;
  esac
done
"""


# A point's input, with what a shell could take for its own.
INPUT = b"<in a=\"$HOME `x` \\\\ it's\">\n\t<item/>\n</in>\n"


@pytest.fixture(params=["file", "argument"])
def printed(tmp_path, request):
    """The output of the job script for points 1, 2 and 3, their inputs
    sent as files or in its arguments (--input), and the files each point
    with an outcome had on the host before they were printed and removed."""
    host = tmp_path / "host"
    (host / "points").mkdir(parents=True)
    stand_in = tmp_path / "zemlo-xml"
    stand_in.write_text(STAND_IN)
    stand_in.chmod(0o755)
    command = ["sh", RUNNER, "--print", "0", str(stand_in), "system.xml", "space.xml", "points"]
    if request.param == "file":
        for n in (1, 2, 3):
            (host / "points" / ("%d.in.xml" % n)).write_bytes(INPUT)
        command += ["1", "2", "3"]
    else:
        command[3:3] = ["--input"]
        command += [b"\x01".join([b"1", INPUT, b"2", INPUT, b"3", INPUT])]
    done = subprocess.run(command, cwd=host, capture_output=True, check=True)
    assert os.listdir(host / "points") == []  # the host keeps nothing of a point
    assert b"zemlo-dse point 3 " not in done.stdout
    expected = {1: {".out.xml": b"<doc>\n" + INPUT + b"</doc>\n", ".log": b"ran 1\n", ".status": b"0\n"},
                2: {".log": b"zemlo-dse point 7 0\nno end", ".status": b"3\n"}}
    return done.stdout, expected


def receive(stream, folder):
    faults = []
    _receive(io.BufferedReader(io.BytesIO(stream)), str(folder), faults)
    return faults


def files(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


def test_whole_points_come_back_as_they_were(printed, tmp_path):
    stream, expected = printed
    back = tmp_path / "back"
    back.mkdir()
    assert receive(stream, back) == []
    assert files(back) == {"%d%s" % (n, suffix): data for n, parts in expected.items()
                           for suffix, data in parts.items()}


def test_a_point_cut_off_anywhere_is_dropped_and_the_next_is_whole_or_absent(printed, tmp_path):
    stream, expected = printed
    second = stream.index(b"zemlo-dse point 2 ")
    first = stream[:second]
    # the first point's files lie between its header with the three lines
    # of sizes, and its end line
    files_start = [i for i, c in enumerate(first) if c == ord("\n")][3] + 1
    files_end = first.index(b"zemlo-dse end 1\n")
    whole = {"2%s" % suffix: data for suffix, data in expected[2].items()}
    for cut in range(len(first)):
        back = tmp_path / ("cut%d" % cut)
        back.mkdir()
        assert receive(first[:cut] + stream[second:], back) == [], cut
        got = files(back)
        assert got in ({}, whole), cut
        # cut off in its header, sizes or end line, the next point is kept
        if cut < files_start or cut >= files_end:
            assert got == whole, cut


def test_a_fault_in_writing_is_kept_and_the_rest_is_read(printed, tmp_path):
    stream, _ = printed
    missing = tmp_path / "missing"
    pipe = io.BufferedReader(io.BytesIO(stream))
    faults = []
    _receive(pipe, str(missing), faults)
    assert [(e.filename, e.strerror) for e in faults] == [(str(missing / "1.out.xml.part"),
                                                           "No such file or directory")]
    assert pipe.closed  # read to its end


@pytest.mark.parametrize("name", ["runs/u0.6/00-rm", "../outside", "runs/../../outside", "/outside"])
def test_points_come_back_below_the_folder_only(tmp_path, name):
    back = tmp_path / "back"
    (back / "runs" / "u0.6").mkdir(parents=True)
    stream = b"zemlo-dse point %s 0\n4 a\n2 b\n6 total\n<a/>x\nzemlo-dse end %s\n" % ((name.encode(),) * 2)
    assert receive(stream, back) == []
    written = sorted(os.path.relpath(os.path.join(d, n), tmp_path) for d, _, names in os.walk(tmp_path) for n in names)
    assert written == (["back/runs/u0.6/00-rm.log", "back/runs/u0.6/00-rm.out.xml", "back/runs/u0.6/00-rm.status"]
                       if name == "runs/u0.6/00-rm" else [])
