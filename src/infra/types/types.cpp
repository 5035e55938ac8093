// The data model library.
