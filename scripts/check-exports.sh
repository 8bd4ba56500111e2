#!/bin/sh
# Checks a built filter library: it exports exactly the documented entry points (the four of the
# original interface and those of the extended one), and it holds no writable data of its own (contexts share nothing, so no code of ours may keep a global).
#
# usage: scripts/check-exports.sh [--strict] path/to/libxlsfilter.so
#
# Writable data means symbols in sections that stay writable at run time (.data, .bss, thread
# locals and the like). Tables of pointers sit in .data.rel.ro, which the loader makes read-only
# once it has relocated them; --strict counts those too. Check a build without sanitizers: they
# add writable bookkeeping of their own.
#
# Exits 0 when both hold, 1 on a violation (listed on stderr), 2 when the check cannot run.
set -eu

strict=0
if [ "${1:-}" = "--strict" ]; then
  strict=1
  shift
fi
lib=${1:-}
if [ -z "$lib" ] || [ ! -f "$lib" ]; then
  echo "usage: $0 [--strict] LIBPATH (a built libxlsfilter.so)" >&2
  exit 2
fi
for tool in nm readelf; do
  command -v $tool >/dev/null 2>&1 || { echo "$0: $tool not found" >&2; exit 2; }
done

status=0

# Defined dynamic symbols, without version nodes (type A).
exports=$(nm -D --defined-only "$lib" | awk 'NF >= 3 && $2 != "A" { print $3 }' | sort)
expected=$(printf '%s\n' xlsCellValue xlsGetPictInfo xlsInit xlsListSheets xlsOpen xlsProcess xlsSheetSummary xlsStatusText xlsTheEnd | sort)
if [ "$exports" != "$expected" ]; then
  echo "$lib: exported symbols differ from the documented entry points:" >&2
  printf '%s\n' "$exports" | sed 's/^/  /' >&2
  status=1
fi

if ! readelf -sW "$lib" | grep -q "Symbol table '.symtab'"; then
  echo "$lib: no symbol table (stripped?); cannot check for writable data" >&2
  exit 2
fi

# Indexes of the writable sections that hold data: everything with the W flag but the ones the
# linker manages (GOT, dynamic section, init/fini arrays) and, unless strict, .data.rel.ro.
sections=$(readelf -SW "$lib" | sed -n 's/^ *\[ *\([0-9][0-9]*\)\]/\1/p' |
  awk -v strict=$strict '
    { flags = (NF == 11) ? $8 : "" }
    flags ~ /W/ && $2 !~ /^\.(got|got\.plt|dynamic|init_array|fini_array|preinit_array)$/ {
      if (strict || $2 !~ /^\.data\.rel\.ro/) print $1
    }')

# Symbols of .symtab in those sections, less what the C runtime start files and the linker put
# there.
writable=$(readelf -sW "$lib" |
  awk -v list="$sections" '
    BEGIN { n = split(list, s, "\n"); for (i = 1; i <= n; i++) keep[s[i]] = 1 }
    /^Symbol table/ { inSymtab = ($0 ~ /\.symtab/); next }
    inSymtab && NF >= 8 && ($7 in keep) && $4 != "SECTION" && $4 != "FILE" { print $8 }' |
  grep -Ev '^(__dso_handle|__TMC_END__|completed\.[0-9]+|_edata|_end|__bss_start|__data_start|data_start|_DYNAMIC|_GLOBAL_OFFSET_TABLE_)$' ||
  true)
if [ -n "$writable" ]; then
  echo "$lib: writable data of its own:" >&2
  printf '%s\n' "$writable" | sed 's/^/  /' >&2
  status=1
fi

exit $status
