#!/bin/sh
# Fills fuzz/corpus-<target>/ with seeds: small files of the shared corpus (each behind the
# target's knob bytes) and the inputs fuzz_make_seeds builds with the test builders.
# The folders are ignored by git; never commit them.
#
# Usage: fuzz/make-seeds.sh [BUILD_DIR]   (default build/fuzz; needs fuzz_make_seeds built)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/fuzz}
corpus=${XLS_CORPUS_DIR:-$root/../shared/corpus}

"$build/bin/fuzz_make_seeds" "$here"

# Knob bytes: no injected failure, reads as asked, second sheet = first BOUNDSHEET entry.
knobs='\000\000\000\000\000\000\000\200'
if [ -f "$corpus/MANIFEST.tsv" ]; then
  n=0
  # path bytes sha container ...: bare streams up to 64 KiB, compound documents up to 256 KiB.
  tail -n +2 "$corpus/MANIFEST.tsv" | while IFS="$(printf '\t')" read -r path bytes _sha container _rest; do
    name=$(echo "$path" | tr '/' '_')
    if [ "$container" = bare ] && [ "$bytes" -le 65536 ]; then
      { printf "$knobs"; cat "$corpus/$path"; } > "$here/corpus-filter_bare/$name"
    elif [ "$container" = ole2 ] && [ "$bytes" -le 262144 ]; then
      { printf "$knobs"; cat "$corpus/$path"; } > "$here/corpus-filter_compound/$name"
      { printf "$knobs"; printf '\000\000\000\000\000\002\000\000\000\000\000\000'
        cat "$corpus/$path"; } > "$here/corpus-cfb/$name"
    fi
  done
else
  echo "make-seeds: no corpus at $corpus; built seeds only" >&2
fi
for t in filter_bare filter_compound cfb numfmt; do
  echo "corpus-$t: $(ls "$here/corpus-$t" | wc -l) seeds"
done
