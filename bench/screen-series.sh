#!/usr/bin/env bash
# Runs the on-screen benchmark several times in a row and prints one table of the series: the
# median of the runs' medians for each side, each run's ratios, and in how many runs the case met
# its target.
#
#   bench/screen-series.sh [--runs N] [--cores LIST] [--bench PATH] [-- bench arguments...]
#
# --cores is handed to the benchmark, which runs the measured programs there (and itself and its
# X server elsewhere). The raw output of each run is kept in SERIES_LOG (default: a temporary
# directory, printed).
set -euo pipefail

runs=3
cores=()
here="$(cd "$(dirname "$0")/.." && pwd)"
bench="$here/build/bench/screen/vantrel_bench_screen"
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cores) cores=(--cores "$2"); shift 2 ;;
    --bench) bench="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--runs N] [--cores LIST] [--bench PATH] [-- bench arguments...]" >&2; exit 2 ;;
  esac
done
[ -x "$bench" ] || { echo "$0: no benchmark at $bench (build it first)" >&2; exit 2; }

log="${SERIES_LOG:-$(mktemp -d /tmp/vantrel-screen-series.XXXXXX)}"
mkdir -p "$log"
echo "raw output in $log" >&2
for i in $(seq 1 "$runs"); do
  "$bench" "${cores[@]}" "${extra[@]}" >"$log/run$i.txt" 2>&1 || true
done

cat "$log"/run*.txt | grep '^bench-screen ' | awk -v runs="$runs" '
function field(name,   i, kv) {
  for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
  return ""
}
function median(list,   n, a, i, j, t) {
  n = split(list, a, " ")
  for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function join(old, value) { return old (old == "" ? "" : " / ") value }
{
  c = field("case"); if (!(c in seen)) { seen[c] = 1; order[++cases] = c }
  v = field("vantrel"); x = field("xterm"); r = field("raw"); w = field("rawwin")
  V[c] = V[c] " " v; X[c] = X[c] " " x; R[c] = R[c] " " r; W[c] = W[c] " " w
  q = field("rawqt"); if (q != "" && q != "-") { Q[c] = Q[c] " " q; byQ[c] = join(byQ[c], sprintf("%.2f", v / q)) }
  VP[c] = VP[c] " " field("vantrel_p95")
  byRaw[c] = join(byRaw[c], sprintf("%.2f", v / r)); byX[c] = join(byX[c], sprintf("%.2f", v / x))
  byW[c] = join(byW[c], sprintf("%.2f", v / w)); wr[c] = join(wr[c], sprintf("%.2f", w / r))
  res = field("result"); met[c] += (res == "ok"); targeted[c] = (res != "-"); n[c]++
}
END {
  print "| case | Vantrel (p95) | xterm | raw | raw, window'"'"'s Octave | raw Qt | Vantrel / raw, each run | Vantrel / xterm | Vantrel / raw, window'"'"'s | window'"'"'s Octave / raw | Vantrel / raw Qt | met |"
  print "|---|---:|---:|---:|---:|---:|---|---|---|---|---|---|"
  for (k = 1; k <= cases; ++k) {
    c = order[k]; name = c; gsub("_", " ", name)
    printf "| %s | %.2f (%.2f) ms | %.2f ms | %.2f ms | %.2f ms | %s | %s | %s | %s | %s | %s | %s |\n", name,
           median(V[c]), median(VP[c]), median(X[c]), median(R[c]), median(W[c]),
           Q[c] == "" ? "-" : sprintf("%.2f ms", median(Q[c])), byRaw[c], byX[c], byW[c], wr[c],
           byQ[c] == "" ? "-" : byQ[c], targeted[c] ? sprintf("%d of %d", met[c], n[c]) : "-"
  }
}'
