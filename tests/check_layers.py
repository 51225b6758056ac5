#!/usr/bin/env python3
"""Checks that no subsystem of the library includes a higher one.

The layers, from the ground up: base, platform, core, channels, analysis,
outputs, xml (the front end). A source under src/<layer>/ and a public header
of that layer (the table below) may include headers of its own layer and of
the layers below, never of a layer above: outputs observe the model, the
model never calls them. Run with the source tree's root as argument.
"""
import pathlib
import re
import sys

LAYERS = ["base", "platform", "core", "channels", "analysis", "outputs", "xml", "batch"]

# The layer of each public header (include/zemlo/); zemlo.h, which gathers
# them all for models, stands above the library's own layers.
PUBLIC = {
    "base": ["zemlo_types.h", "zemlo_declarations.h", "report.h", "report_ids.h", "observed_signal.h",
             "run_stream.h", "task_sync.h", "global_elements.h", "utils.h", "zemlo_version.h",
             "link_t.h", "link_info_t.h", "mapped_llinks_t.h", "annotation_plugin/annotation_counters.h"],
    "platform": ["processing_element.h", "network_interface.h", "logic_link_info_t.h",
                 "comm_res/comm_res.h", "comm_res/phy_comm_res_t.h", "comm_res/phy_link_info_t.h",
                 "comm_res/buses/tdma_bus.h", "system_level_bypass/system_level_bypass.h"],
    "core": ["task_info.h", "scheduler.h", "scheduling_policies.h", "taskset_functions.h",
             "user_task_constructs.h"],
    "channels": ["synch_comm/events.h", "synch_comm/semaphore.h", "synch_comm/throughput_monitor.h",
                 "synch_comm/fifo_buffer.h", "synch_comm/fifo_buffer_registry.h"],
    "analysis": ["analysis.h", "scheduler_analysis.h"],
    "outputs": ["sketch.h"],
    "xml": ["zemlo.h"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def main(root):
    root = pathlib.Path(root).resolve()
    public = root / "include" / "zemlo"
    layer_of = {}  # path of a header or source -> its layer
    for layer, headers in PUBLIC.items():
        for h in headers:
            layer_of[(public / h).resolve()] = layer
    faults = []
    for h in sorted(public.rglob("*.h")):
        if h.resolve() not in layer_of:
            faults.append(f"{h.relative_to(root)}: a public header of no layer (add it to the table)")
    for layer in LAYERS:
        for f in (root / "src" / layer).rglob("*"):
            if f.suffix in (".h", ".cpp"):
                layer_of[f.resolve()] = layer
    for f, layer in sorted(layer_of.items()):
        if not f.exists():
            faults.append(f"{f.relative_to(root)}: listed, but there is no such file")
            continue
        for name in INCLUDE.findall(f.read_text(encoding="utf-8")):
            # As the compiler looks: beside the file, in include/zemlo, in src/.
            for base in (f.parent, public, root / "src"):
                target = (base / name).resolve()
                if target in layer_of:
                    break
            else:
                continue  # a header of the system or of a dependency
            to = layer_of[target]
            if LAYERS.index(to) > LAYERS.index(layer):
                faults.append(f"{f.relative_to(root)} ({layer}) includes {name} ({to}), a higher layer")
    for fault in faults:
        print(fault)
    print(f"{len(layer_of)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
