"""Stops a test's ssh server as a machine that goes down: the server, its
sessions and all they run end at once. As a program:
stop_host.py PID [PATTERN]: once a file matches PATTERN (a glob), stops the
server of process PID, this program excepted."""

import glob
import os
import signal
import sys
import time


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def stop(pid):
    for p in [pid] + descendants(pid):
        if p != os.getpid():
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass


if __name__ == "__main__":
    deadline = time.monotonic() + 60
    while len(sys.argv) > 2 and not glob.glob(sys.argv[2]) and time.monotonic() < deadline:
        time.sleep(0.01)
    stop(int(sys.argv[1]))
