// The command-line framework library.
