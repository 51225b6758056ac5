"""zemlo-dse: explores a MULTICUBE design space by running zemlo-xml on
every design point through GNU parallel."""

from typing import Any, Dict, Optional


class InputError(Exception):
    """A bad design space, system description or option: reported to the
    user as it is, before anything runs."""


def read_xml(path: str, what: str, lines: Optional[Dict[Any, int]] = None):
    """The root element of an XML file, or the reason it cannot be had.
    `lines`, when given, receives the line of each element, for messages
    that point into the file."""
    import xml.etree.ElementTree as ET
    from xml.parsers import expat
    builder = ET.TreeBuilder()
    parser = expat.ParserCreate(namespace_separator="}")

    def name(text):
        return "{" + text if "}" in text else text

    def start(tag, attributes):
        element = builder.start(name(tag), {name(k): v for k, v in attributes.items()})
        if lines is not None:
            lines[element] = parser.CurrentLineNumber

    parser.StartElementHandler = start
    parser.EndElementHandler = lambda tag: builder.end(name(tag))
    parser.CharacterDataHandler = builder.data
    parser.ordered_attributes = False
    try:
        with open(path, "rb") as f:
            parser.ParseFile(f)
        return builder.close()
    except OSError as e:
        raise InputError("cannot read the %s %s: %s" % (what, path, e.strerror)) from None
    except expat.ExpatError as e:
        raise InputError("the %s %s is not well-formed XML: %s" % (what, path, e)) from None
