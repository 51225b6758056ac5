#!/usr/bin/env python3
"""Lists the errors and warnings users can get, from the sources: every
report of libzemlo and zemlo-xml (the report macros of report.h and of the
front end's xml_report.h, the tdma_bus and link reports, and the output
file errors of zemlo-xml) and every InputError of zemlo-dse, with its
severity and source file, grouped by subsystem. The text of a message is its
literal parts, with ... where the message puts a computed value (a name, a
number, a file). Prints Markdown, or, with --update PAGE, puts it in PAGE between its
markers (docs/reference.md).
Usage: list_messages.py SOURCE_DIR [--update PAGE]"""
import pathlib
import re
import sys

# Macro -> (severity, index of the text among the arguments).
CPP_REPORTS = {
    "ZEMLO_ERROR": ("error", 0),
    "ZEMLO_WARNING": ("warning", 0),
    "ZEMLO_ERROR_ABOUT": ("error", 1),
    "ZEMLO_WARNING_ABOUT": ("warning", 1),
    "ZEMLO_XML_ERROR": ("error", 0),
    "ZEMLO_XML_ERROR_AS": ("error", 1),
    "ZEMLO_XML_ERROR_AT": ("error", 1),
    "ZEMLO_XML_WARNING": ("warning (verbose)", 0),
    "ZEMLO_XML_WARNING_AS": ("warning (verbose)", 1),
    "ZEMLO_XML_WARNING_AT": ("warning", 1),
    "ZEMLO_XML_WARNING_ALWAYS_AT": ("warning", 1),
    "ZEMLO_REPORT": (None, 2),
    "output_file_error": ("error", None),
}
CALL = re.compile(r"\b(" + "|".join(sorted(CPP_REPORTS, key=len, reverse=True)) + r")\s*\(")

# (file name prefix, subsystem), first match wins: by file name, so that the
# list holds when files move between folders.
SUBSYSTEMS = [
    ("parse_zemlo_xml_command", "zemlo-xml: command line"),
    ("batch_runner", "zemlo-xml: batch (--batch)"),
    ("point_list", "zemlo-xml: batch (--batch)"),
    ("zemlo_xml", "zemlo-xml: run, configuration and time-out"),
    ("create_output", "zemlo-xml: metrics and output documents"),
    ("read_sysconf", "zemlo-xml: parameters"),
    ("description_vocabulary", "zemlo-xml: names of the description"),
    ("create_application", "zemlo-xml: application (tasks and channels)"),
    ("create_environment", "zemlo-xml: environment"),
    ("create_sw_platform", "zemlo-xml: SW platform (RTOS and policies)"),
    ("create_hw_platform", "zemlo-xml: HW platform (PEs and buses)"),
    ("create_platform_mapping", "zemlo-xml: mappings"),
    ("create_app_to_platform_mapping", "zemlo-xml: mappings"),
    ("xml_report", "zemlo-xml: reading descriptions"),
    ("scheduler_analysis", "Library: analyses"),
    ("analysis", "Library: analyses"),
    ("scheduler", "Library: schedulers and policies"),
    ("scheduling_policies", "Library: schedulers and policies"),
    ("ready_queues", "Library: schedulers and policies"),
    ("task_info", "Library: tasks and task bodies"),
    ("user_task_constructs", "Library: tasks and task bodies"),
    ("taskset_functions", "Library: tasks and task bodies"),
    ("global_elements", "Library: run and time limit"),
    ("schedule_recorder", "Library: pictures and sketch"),
    ("gantt_chart", "Library: pictures and sketch"),
    ("timeline_trace", "Library: pictures and sketch"),
    ("sketch", "Library: pictures and sketch"),
    ("fifo_buffer", "Library: channels and synchronisation"),
    ("events", "Library: channels and synchronisation"),
    ("semaphore", "Library: channels and synchronisation"),
    ("throughput_monitor", "Library: channels and synchronisation"),
    ("", "Library: platform (PEs, links, buses)"),
]
XML_FOLDERS = ("xml_if", "xml")


def subsystem(path):
    parts = pathlib.PurePath(path).parts
    if parts[0] == "zemlo-dse":
        return "zemlo-dse"
    name = parts[-1]
    for prefix, title in SUBSYSTEMS:
        if name.startswith(prefix):
            if title.startswith("zemlo-xml") or not any(p in XML_FOLDERS for p in parts):
                return title
    return "zemlo-xml: reading descriptions"


def call_arguments(text, start):
    """The arguments of the call whose "(" is at start, split at top-level
    commas, and the index after its ")"."""
    depth, args, current, i = 0, [], [], start
    while i < len(text):
        c = text[i]
        if c == '"' or c == "'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            current.append(text[i:j + 1])
            i = j + 1
            continue
        if c in "([{":
            depth += 1
            if depth == 1 and c == "(":
                i += 1
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current))
                return args, i + 1
        elif c == "," and depth == 1:
            args.append("".join(current))
            current = []
            i += 1
            continue
        current.append(c)
        i += 1
    return args, i


LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def message_of(expression):
    """The literal parts of a C++ string expression (those handed to the
    helpers that word numbers and values included), ... for the rest; "a or
    b" for the two literals of a conditional."""
    parts, last = [], 0
    for m in LITERAL.finditer(expression):
        between = re.sub(r"[\s+]|std::string\(|\)|\bc_str\(\)", "", expression[last:m.start()])
        if between == ":" and parts:
            parts.append(" or ")
        elif between:
            parts.append("...")
        parts.append(m.group(1).encode().decode("unicode_escape"))
        last = m.end()
    if re.sub(r"[\s+;]|\.c_str\(\)|\)", "", expression[last:]):
        parts.append("...")
    text = re.sub(r"(\.\.\.)+", "...", "".join(parts))
    return " ".join(text.split())


def built_before(text, position, variable):
    """The message a report gives as a variable: the literal parts of what
    the statements of the 60 lines before it put into the variable."""
    name = re.sub(r"\.str\(\)$|\.c_str\(\)$", "", variable)
    if not re.fullmatch(r"[A-Za-z_]\w*", name):
        return "(built at run time)"
    start = position
    for _ in range(60):
        start = text.rfind("\n", 0, start - 1)
        if start < 0:
            start = 0
            break
    region = text[start:position]
    # From the variable's last declaration or clearing, or the report
    # before, whichever is later: one message, not the ones before it.
    cut = 0
    for mark in re.finditer(r"(?:std::string|std::ostringstream)\s+" + name + r"\b|\b" + name +
                            r"\.str\(\s*\"\"\s*\)|" + CALL.pattern, region):
        cut = mark.start()
    region = region[cut:]
    pieces = []
    pattern = re.compile(r"(?:std::string\s+|std::ostringstream\s+)?\b" + name +
                         r"\s*(\+=|=|<<|\()([^;]*);", re.S)
    for statement in pattern.finditer(region):
        expression = statement.group(2)
        if statement.group(1) == "<<":
            expression = expression.replace("<<", "+")
        pieces.append(message_of(expression))
    message = re.sub(r"(\.\.\.)+", "...", " ".join(p for p in pieces if p))
    return " ".join(message.split()) if re.search(r"[A-Za-z]{3}", message) else "(built at run time)"


def expand_variables(text, position, expression):
    """The expression with its leading string variable (head + "...")
    replaced by what was put into it before, as a literal."""
    first = re.match(r"\s*([A-Za-z_]\w*)\s*\+", expression)
    if not first:
        return expression
    built = built_before(text, position, first.group(1))
    if built.startswith("("):
        return expression
    quoted = '"' + built.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return quoted + expression[first.end(1):]


def cpp_messages(source):
    found = []
    paths = [p for folder in ("src", "include") if (source / folder).is_dir() for p in (source / folder).rglob("*")]
    for path in sorted(paths):
        if path.suffix not in (".cpp", ".h"):
            continue
        rel = str(path.relative_to(source))
        text = path.read_text(encoding="utf-8")
        for m in CALL.finditer(text):
            line_start = text.rfind("\n", 0, m.start()) + 1
            line = text[line_start:text.find("\n", m.start())]
            if line.lstrip().startswith(("#define", "//")) or "define " in line[:m.start() - line_start]:
                continue
            macro = m.group(1)
            severity, index = CPP_REPORTS[macro]
            args, _ = call_arguments(text, m.end() - 1)
            # The library's reports name their message type first
            # (report_ids.h): the text comes after it.
            if index is not None and index < len(args) - 1 and "report_id::" in args[index]:
                index += 1
            if macro == "output_file_error":
                if not line.lstrip().startswith(("throw", "if")) and "throw" not in line:
                    continue
                message = "zemlo-xml: cannot write the output document '...': " + message_of(args[1]) + "."
            else:
                if index >= len(args):
                    continue
                if severity is None:
                    severity = "error" if "ERROR" in args[0] else "warning" if "WARNING" in args[0] else None
                    if severity is None:
                        continue
                message = message_of(expand_variables(text, m.start(), args[index]))
            if index is not None and args[index].strip() == "fault" and path.name in FAULT_FILES:
                continue  # listed where the fault is built (fault_messages)
            if (not message or message == "...") and index is not None:
                message = built_before(text, m.start(), args[index].strip())
            found.append((subsystem(rel), severity, message, path.name))
    return found


# The units whose reports give a fault string built apart, read by
# fault_messages (besides the batch's).
FAULT_FILES = ("parse_zemlo_xml_command.cpp",)


def fault_messages(source):
    """Messages built apart from their report, in a `fault` string (shared by
    the command line of a run and a batch's lines), and what zemlo-xml
    --batch says on the standard error, which no kernel report carries (the
    batch leaves the kernel untouched for its points)."""
    found = []
    paths = sorted((source / "src" / "batch").glob("*.cpp")) + [source / "src" / "xml" / f for f in FAULT_FILES]
    for path in paths:
        text = path.read_text(encoding="utf-8")
        pieces = []
        for m in re.finditer(r"\bfault = ((?:[^;\"]|\"(?:[^\"\\]|\\.)*\")*?)(?:, false)?;", text):
            expression = m.group(1)
            if '"' in expression:
                pieces.append(message_of(expression))
        for m in re.finditer(r"std::cerr << ((?:[^;\"]|\"(?:[^\"\\]|\\.)*\")*);", text):
            expression = m.group(1).replace("<<", "+")
            expression = re.sub(r"\+\s*std::endl\s*$", "", expression)
            message = message_of(expression)
            if message.startswith("zemlo-xml: ") and re.search(r"[A-Za-z]{3}", message[11:]):
                pieces.append(message)
        for message in pieces:
            if message and message != "...":
                found.append((subsystem(str(path.relative_to(source))), "error", message, path.name))
    return found


def python_messages(source):
    found = []
    for path in sorted((source / "zemlo-dse" / "zemlo_dse").glob("*.py")):
        rel = str(path.relative_to(source))
        text = path.read_text(encoding="utf-8")
        for m in re.finditer(r"raise InputError\(", text):
            args, _ = call_arguments(text, m.end() - 1)
            expression = args[0] if args else ""
            literals = re.findall(r'"((?:[^"\\]|\\.)*)"', expression)
            message = "".join(literals)
            message = re.sub(r"%[-#0-9.]*[sdrfg]", "...", message)
            message = message.strip().rstrip(",").strip()
            if not re.search(r"[A-Za-z]", message) or re.fullmatch(r"\s*[a-z_.]+\s*", expression):
                message = "(built at run time)"
            found.append(("zemlo-dse", "error", " ".join(message.split()), path.name))
    return found


BEGIN, END = "<!-- messages: begin -->", "<!-- messages: end -->"


def listing(source):
    messages = cpp_messages(source) + fault_messages(source) + python_messages(source)
    order = []
    for _, name in SUBSYSTEMS + [("", "zemlo-xml: reading descriptions"), ("", "zemlo-dse")]:
        if name not in order:
            order.append(name)
    out = []
    for name in order:
        rows = sorted({(sev, msg, place) for sub, sev, msg, place in messages if sub == name},
                      key=lambda r: (r[0], r[1].lower()))
        if not rows:
            continue
        out.append(f"#### {name}\n")
        out.append("| Severity | Message | Source |")
        out.append("|---|---|---|")
        for severity, message, place in rows:
            message = message.replace("|", "\\|").replace("<", "&lt;").replace(">", "&gt;")
            out.append(f"| {severity} | {message} | `{place}` |")
        out.append("")
    return "\n".join(out), len(messages)


def main():
    source = pathlib.Path(sys.argv[1])
    text, count = listing(source)
    if len(sys.argv) > 3 and sys.argv[2] == "--update":
        page = pathlib.Path(sys.argv[3])
        whole = page.read_text(encoding="utf-8")
        before, _, rest = whole.partition(BEGIN)
        _, _, after = rest.partition(END)
        page.write_text(before + BEGIN + "\n\n" + text + "\n" + END + after, encoding="utf-8")
    else:
        print(text)
    print(f"{count} reports.", file=sys.stderr)


if __name__ == "__main__":
    main()
