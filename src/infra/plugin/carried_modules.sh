#!/usr/bin/env bash
# Writes the C source by which a program carries its modules inside it:
#   carried_modules.sh <out.c> <lib<name>.so>...
# Each module's bytes become a read-only section of the program's own
# (.incbin), and `morvelin_carried_modules()` lists them by file name,
# ending in an entry without one (plugin.cpp reads it). Each module's SHA-256 digest
# is written into the source, so that a compiler cache that sees the text
# alone never hands back the object of another build's modules, and listed
# beside its bytes: the name of the file the program keeps it in.
set -euo pipefail
out=${1:?output file}
shift
tmp="$out.tmp"
trap 'rm -f "$tmp"' EXIT
{
  echo '/* Written by src/infra/plugin/carried_modules.sh: the modules this program carries. */'
  echo 'struct MorvelinCarriedModule {'
  echo '  const char* name;'
  echo '  const unsigned char* begin;'
  echo '  const unsigned char* end;'
  echo '  const char* sha256;'
  echo '};'
  i=0
  for m in "$@"; do
    case "$m" in
    *[\"\\]* | *$'\n'*)
      echo "carried_modules.sh: a module path the assembler cannot be given: $m" >&2
      exit 1
      ;;
    esac
    # Loaded from a memory file, a module has no folder of its own: a
    # library it would find by "$ORIGIN" would be looked for under /proc.
    dynamic=$(readelf -dW "$m")
    if grep -qE '\((RPATH|RUNPATH)\).*ORIGIN' <<<"$dynamic"; then
      echo "carried_modules.sh: $m finds libraries by \$ORIGIN, which a carried module has none of" >&2
      exit 1
    fi
    digest=$(sha256sum "$m" | cut -d' ' -f1)
    s="morvelin_carried_$i"
    cat <<C
__asm__(".section .rodata.$s,\"a\",@progbits\n"
        ".balign 64\n"
        ".globl ${s}_begin\n"
        ".hidden ${s}_begin\n"
        ".globl ${s}_end\n"
        ".hidden ${s}_end\n"
        "${s}_begin:\n"
        ".incbin \"$m\" # sha256 $digest\n"
        "${s}_end:\n"
        ".previous\n");
extern const unsigned char ${s}_begin[] __attribute__((visibility("hidden")));
extern const unsigned char ${s}_end[] __attribute__((visibility("hidden")));
C
    i=$((i + 1))
  done
  echo 'static const struct MorvelinCarriedModule carried[] = {'
  i=0
  for m in "$@"; do
    digest=$(sha256sum "$m" | cut -d' ' -f1)
    echo "    {\"$(basename "$m")\", morvelin_carried_${i}_begin, morvelin_carried_${i}_end, \"$digest\"},"
    i=$((i + 1))
  done
  echo '    {0, 0, 0, 0},'
  echo '};'
  echo 'const struct MorvelinCarriedModule* morvelin_carried_modules(void);'
  echo 'const struct MorvelinCarriedModule* morvelin_carried_modules(void) { return carried; }'
} >"$tmp"
mv "$tmp" "$out"
trap - EXIT
