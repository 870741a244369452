#!/bin/sh
# compare_builds.sh OLD_BUILD NEW_BUILD [RECORDS CATALOGS]
#
# Runs two builds of the tools on the same generated inputs and compares
# what each leaves: the console of every step, SATEL.DAT, every backup and
# every element sheet, bytes and (for a sheet) modification time. The day's round, twice:
# an import of a fresh set per catalog number, then `orbcull DIR 12`; then
# a second cull that finds every sheet current. Each build directory holds
# orbcull, orbcull-import and make_sample_db. Exit 0 when all is the same.
set -eu
if [ $# -ne 2 ] && [ $# -ne 4 ]; then
  echo "usage: compare_builds.sh OLD_BUILD NEW_BUILD [RECORDS CATALOGS]" >&2
  exit 2
fi
old=$1
new=$2
records=${3:-1000000}
catalogs=${4:-100000}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-builds.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$new/make_sample_db" "$work/master.dat" "$records" "$catalogs" 7
"$new/make_sample_db" --three-line-sets "$work/sets.tle" "$catalogs"

# One build's day in its own directory; what it leaves, listed.
day() {
  build=$1
  dir=$work/$2
  mkdir "$dir"
  cp "$work/master.dat" "$dir/SATEL.DAT"
  {
    echo "== import"
    "$build/orbcull-import" "$dir" "$work/sets.tle" 2>&1 || echo "exit $?"
    echo "== first run"
    "$build/orbcull" "$dir" 12 2>&1 || echo "exit $?"
    echo "== second run"
    "$build/orbcull" "$dir" 12 2>&1 || echo "exit $?"
  } | sed "s|$dir|DIR|g" >"$work/$2.console"
  # A sheet's time is the one the tool gives it; the database's and the
  # backups' are the clock's when each was written.
  (cd "$dir" && find . -type f -name '*.SAT' -printf '%P %s %TY-%Tm-%Td %TH:%TM:%.2TS\n' &&
    find . -type f ! -name '*.SAT' -printf '%P %s\n') | sort >"$work/$2.files"
}

day "$old" old
day "$new" new
status=0
cmp -s "$work/old.console" "$work/new.console" || {
  echo "the consoles differ:"
  diff "$work/old.console" "$work/new.console" | head -20
  status=1
}
cmp -s "$work/old.files" "$work/new.files" || {
  echo "the files, their sizes or their times differ:"
  diff "$work/old.files" "$work/new.files" | head -20
  status=1
}
(cd "$work/old" && find . -type f | sort) | while read -r name; do
  cmp -s "$work/old/$name" "$work/new/$name" || echo "differs: $name"
done >"$work/bytes"
if [ -s "$work/bytes" ]; then
  head -20 "$work/bytes"
  status=1
fi
[ $status -eq 0 ] && echo "the same: $(wc -l <"$work/old.files") files, consoles of" \
  "$(wc -c <"$work/old.console") bytes"
exit $status
