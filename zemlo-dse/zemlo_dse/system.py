"""What the driver needs to know of the system description: the parameters
it refers to, and the shared objects its tasks are loaded from."""

import os
from dataclasses import dataclass
from typing import List, Set

from . import InputError, read_xml
from .design_space import DesignSpace


@dataclass
class SystemDescription:
    path: str
    references: Set[str]   # parameter names, as zemlo-xml reads them
    libraries: List[str]   # shared objects named by relative paths with a folder


def read_system(path: str) -> SystemDescription:
    root = read_xml(path, "system description")
    if root.tag != "system":
        raise InputError("the system description %s has root element '%s', not 'system'" % (path, root.tag))

    # zemlo-xml takes every attribute value that starts with an underscore
    # as the name of a parameter: the text after that one underscore.
    references = {value[1:] for element in root.iter() for value in element.attrib.values()
                  if value.startswith("_")}

    # A library path without a folder is searched by the dynamic loader, and
    # an absolute one must already be on every host: only the others travel.
    libraries = []
    for function in root.iter("function"):
        file, folder = function.get("file"), function.get("path", "")
        if file is None or file.startswith("_") or folder.startswith("_"):
            continue
        library = folder + file
        if "/" in library and not os.path.isabs(library) and library not in libraries:
            libraries.append(library)
    return SystemDescription(path, references, libraries)


def check_parameters(system: SystemDescription, space: DesignSpace) -> None:
    """Every parameter the description refers to must be defined by the
    design space, and every parameter of the design space must be used:
    by the description, or as the dimension of another parameter."""
    defined = {p.name for p in space.parameters}
    dimensions = {p.depends_on for p in space.parameters if p.depends_on}
    unknown = sorted(system.references - defined)
    unused = sorted(defined - system.references - dimensions)
    problems = []
    if unknown:
        problems.append("the system description %s refers to parameter%s %s, which the design space does not define"
                        % (system.path, "s" if len(unknown) > 1 else "", ", ".join("'_%s'" % n for n in unknown)))
    if unused:
        problems.append("the design space defines parameter%s %s, which the system description %s never uses"
                        % ("s" if len(unused) > 1 else "", ", ".join("'%s'" % n for n in unused), system.path))
    if problems:
        raise InputError("; ".join(problems))
