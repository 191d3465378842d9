#!/usr/bin/env bash
# Runs the window benchmark several times in a row and prints one table of the series: the median
# of the runs for each side, each run's ratio (and its ratio at the signal), and in how many runs
# the case met its target. The targets must hold in every run of a series, so one table shows it.
#
#   bench/series.sh [--runs N] [--cores LIST] [--bench PATH] [-- bench arguments...]
#
# --cores runs every round under `taskset -c LIST` (the two-core figures use 0,1). The raw lines of
# each run are kept in the directory given by SERIES_LOG (default: a temporary one, printed).
set -euo pipefail

runs=3
cores=""
here="$(cd "$(dirname "$0")/.." && pwd)"
bench="$here/build/bench/window/vantrel_bench_window"
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cores) cores="$2"; shift 2 ;;
    --bench) bench="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--runs N] [--cores LIST] [--bench PATH] [-- bench arguments...]" >&2; exit 2 ;;
  esac
done
[ -x "$bench" ] || { echo "$0: no benchmark at $bench (build it first)" >&2; exit 2; }

log="${SERIES_LOG:-$(mktemp -d /tmp/vantrel-series.XXXXXX)}"
mkdir -p "$log"
echo "raw output in $log" >&2
for i in $(seq 1 "$runs"); do
  if [ -n "$cores" ]; then
    QT_QPA_PLATFORM=offscreen taskset -c "$cores" "$bench" "${extra[@]}" >"$log/run$i.txt" 2>&1 || true
  else
    QT_QPA_PLATFORM=offscreen "$bench" "${extra[@]}" >"$log/run$i.txt" 2>&1 || true
  fi
done

cat "$log"/run*.txt | grep '^bench-window ' | awk -v runs="$runs" '
function field(name,   i, kv) {
  for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
  return ""
}
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
  c = field("case"); if (!(c in seen)) { seen[c] = 1; order[++cases] = c }
  v[c] = v[c] " " field("vantrel"); r[c] = r[c] " " field("raw"); unit[c] = field("unit")
  s = field("signal"); raw = field("raw")
  sig[c] = sig[c] (sig[c] == "" ? "" : " / ") (s == "" || raw + 0 == 0 ? "-" : sprintf("%.2f", s / raw))
  q = field("ratio"); ratio[c] = ratio[c] (ratio[c] == "" ? "" : " / ") (q == "-" ? "-" : sprintf("%.2f", q))
  met[c] += (field("result") == "ok"); n[c]++
}
END {
  print "| case | Vantrel | raw | ratio, each run | at signal, each run | met |"
  print "|---|---:|---:|---|---|---|"
  for (k = 1; k <= cases; ++k) {
    c = order[k]; name = c; gsub("_", " ", name)
    printf "| %s | %.2f %s | %.2f %s | %s | %s | %d of %d |\n", name, median(v[c]), unit[c],
           median(r[c]), unit[c], ratio[c], sig[c], met[c], n[c]
  }
}'
