"""zemlo-dse: explores a MULTICUBE design space by running zemlo-xml on
every design point through GNU parallel."""


class InputError(Exception):
    """A bad design space, system description or option: reported to the
    user as it is, before anything runs."""
