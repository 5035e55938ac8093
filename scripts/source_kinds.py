"""The kinds of C++ file the tree checks read (scripts/check-layers, scripts/check-reflect), by name.

A header is any file an include may name: the usual extensions, the inline
and template parts of a header (.inl, .tpp, .tcc, .ipp) and the row tables
(.inc, .def); a unit is a file the compiler is given.
"""

import os
import re

HEADERS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tcc", ".tpp", ".inc", ".def")
UNITS = (".cpp", ".cc", ".cxx", ".c++", ".c")

# Test code, by its name's stem (a file named *_test, *_test_<what>,
# *_testing or *_probe) or by a folder named testing/ on its path.
TEST_CODE = re.compile(r"_test(_[a-z]+)?$|_testing$|_probe$")


def is_test_code(rel):
    """Whether the file at `rel` (a path from the repository root, "/" between names) is test code."""
    stem = os.path.splitext(rel.rsplit("/", 1)[-1])[0]
    return bool(TEST_CODE.search(stem)) or "testing" in rel.split("/")[:-1]


def blank(text):
    """The text with its comments, string and character literals blanked, newlines kept (lines keep their numbers)."""
    def space(m):
        return re.sub(r"[^\n]", " ", m.group(0))

    return re.sub(
        r'//(?:\\.|[^\\\n])*|/\*.*?\*/|R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
        space,
        text,
        flags=re.S,
    )
