"""The kinds of C++ file the tree checks read (scripts/check-layers, scripts/check-reflect), by name,
and the one scan that blanks their comments and literals.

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


# A number as the preprocessor reads it (a pp-number): a digit, or a point
# and a digit, then digits, letters, points, an exponent's sign, and a quote
# followed by a digit or a letter (a digit separator, as in 1'000 or
# 0xff'ff). It is no number where a name runs into it (u8'a' is a character).
PP_NUMBER = r"(?<![\w.])\.?\d(?:[eEpP][+-]|'[0-9A-Za-z_]|[\w.])*"

# What a scan of C++ text must step over whole: a comment, a raw string, a
# string, a character literal, or a number whose digit separators would
# otherwise open a character literal.
LITERAL = re.compile(
    r'//(?:\\.|[^\\\n])*|/\*.*?\*/|R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|'
    + PP_NUMBER,
    re.S,
)


def blank(text, strings=True):
    """The text with its comments, and its string and character literals
    unless `strings` is false, blanked; newlines kept (lines keep their
    numbers), numbers as they are."""
    def space(m):
        s = m.group(0)
        comment = s.startswith(("//", "/*"))
        number = s[0].isdigit() or s[0] == "."
        if number or not (comment or strings):
            return s
        return re.sub(r"[^\n]", " ", s)

    return LITERAL.sub(space, text)
