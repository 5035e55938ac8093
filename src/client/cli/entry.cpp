// Program entry (filled in below).
