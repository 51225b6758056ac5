"""zemlo-dse: explores a MULTICUBE design space by running zemlo-xml on
every design point through GNU parallel."""


class InputError(Exception):
    """A bad design space, system description or option: reported to the
    user as it is, before anything runs."""


def read_xml(path: str, what: str):
    """The root element of an XML file, or the reason it cannot be had."""
    import xml.etree.ElementTree as ET
    try:
        return ET.parse(path).getroot()
    except OSError as e:
        raise InputError("cannot read the %s %s: %s" % (what, path, e.strerror)) from None
    except ET.ParseError as e:
        raise InputError("the %s %s is not well-formed XML: %s" % (what, path, e)) from None
