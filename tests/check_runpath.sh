#!/usr/bin/env bash
# Fails when an ELF file below the given directories has an empty or a
# relative entry in its RUNPATH (or RPATH): the loader reads such an entry
# against the current directory, so a program would load libraries from
# wherever it is run.
set -euo pipefail
status=0
checked=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  checked=$((checked + 1))
  paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  IFS=':' read -r -a entries <<< "$paths:"
  # read -a drops one trailing empty field: the ':' appended above keeps a
  # real trailing empty entry in the list.
  for entry in "${entries[@]}"; do
    case "$entry" in
      /* | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) echo "$file: RUNPATH [$paths] has the entry '$entry'"; status=1 ;;
    esac
  done
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
[ "$checked" -gt 0 ] || { echo "no ELF file found below $*"; exit 1; }
echo "$checked ELF files checked"
exit $status
