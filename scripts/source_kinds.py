"""The kinds of C++ file the tree checks read (scripts/check-layers, scripts/check-reflect), by name.

A header is any file an include may name: the usual extensions, the inline
and template parts of a header (.inl, .tpp, .tcc, .ipp) and the row tables
(.inc, .def); a unit is a file the compiler is given.
"""

HEADERS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tcc", ".tpp", ".inc", ".def")
UNITS = (".cpp", ".cc", ".cxx", ".c++", ".c")
