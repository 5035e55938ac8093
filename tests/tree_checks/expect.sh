# Sourced by the tests of the tree's scripts, which set fail=0 first.
# expect NAME STATUS OUTPUT-LINE COMMAND...: the command ends with STATUS and
# prints OUTPUT-LINE (a whole line; "" for no check of the output).
expect() {
  local name=$1 want=$2 line=$3 got=0 out
  shift 3
  out=$("$@" 2>&1) || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: exit $got, want $want; output:" >&2
    echo "$out" >&2
    fail=1
  elif [ -n "$line" ] && ! grep -qxF -- "$line" <<<"$out"; then
    echo "FAILED: $name: no line '$line' in:" >&2
    echo "$out" >&2
    fail=1
  fi
}
