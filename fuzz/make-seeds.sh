#!/bin/sh
# Fills fuzz/corpus-<target>/ with seeds: small files of the shared corpus (each behind the
# target's knob bytes) and the inputs fuzz_make_seeds builds with the test builders.
# The folders are ignored by git; never commit them.
#
# Usage: fuzz/make-seeds.sh [BUILD_DIR [OUTDIR]]
#   BUILD_DIR: where fuzz_make_seeds was built (default build/fuzz)
#   OUTDIR: where the corpus-<target>/ folders go (default: this folder)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/fuzz}
out=${2:-$here}
corpus=${XLS_CORPUS_DIR:-$root/../shared/corpus}

"$build/bin/fuzz_make_seeds" "$out"

# Knob bytes: no injected failure, reads as asked, second sheet = first BOUNDSHEET entry; the
# UTF-8 ones open through xlsOpen with UTF-8 texts (and a code page converter).
knobs='\000\000\000\000\000\000\000\200'
utf8='\000\000\014\000\000\000\000\200'
if [ -f "$corpus/MANIFEST.tsv" ]; then
  n=0
  # path bytes sha container stream biff sheets encrypted features ...: bare streams up to
  # 64 KiB, compound documents up to 256 KiB; a UTF-8 copy of those with 16-bit texts or a code
  # page of their own (BIFF2 to BIFF5).
  tail -n +2 "$corpus/MANIFEST.tsv" | while IFS="$(printf '\t')" read -r path bytes _sha container _stream biff _sheets _encrypted features _rest; do
    name=$(echo "$path" | tr '/' '_')
    texts=no
    case "$biff,$features" in
      [2345],* | *utf16*) texts=yes ;;
    esac
    if [ "$container" = bare ] && [ "$bytes" -le 65536 ]; then
      { printf "$knobs"; cat "$corpus/$path"; } > "$out/corpus-filter_bare/$name"
      [ "$texts" = no ] || { printf "$utf8"; cat "$corpus/$path"; } > "$out/corpus-filter_bare/$name.utf8"
    elif [ "$container" = ole2 ] && [ "$bytes" -le 262144 ]; then
      { printf "$knobs"; cat "$corpus/$path"; } > "$out/corpus-filter_compound/$name"
      [ "$texts" = no ] || { printf "$utf8"; cat "$corpus/$path"; } > "$out/corpus-filter_compound/$name.utf8"
      { printf "$knobs"; printf '\000\000\000\000\000\002\000\000\000\000\000\000'
        cat "$corpus/$path"; } > "$out/corpus-cfb/$name"
    fi
  done
else
  echo "make-seeds: no corpus at $corpus; built seeds only" >&2
fi
for t in filter_bare filter_compound cfb numfmt; do
  echo "corpus-$t: $(ls "$out/corpus-$t" | wc -l) seeds"
done
