#!/bin/sh
# Captures the real Octave answers that tests/workspace reads: the listing of
# resources/octave/__vws__.m and completion_matches, exactly as
# octave-cli prints them. Run from anywhere: tests/data/workspace/capture.sh
set -e
here=$(cd "$(dirname "$0")" && pwd)
functions="$here/../../../resources/octave"
octave=${OCTAVE:-octave-cli}
run() {
    out=$1
    shift
    "$octave" --no-gui --quiet --norc --no-history --path "$functions" --eval "$*" >"$here/$out"
}
ws='(@__vws__)((@whos)(),0,40)'
run ws-empty.txt "$ws"
run ws-mixed.txt "a = 1; b = 'x'; c = {}; z = 3-4i; zs = sparse([0 2i]); sp = sparse([1 0 2]);" \
    "s.alpha = 1; s.('über') = 2; sa = struct('q', {1, 2}); cc = {1, 'two'};" \
    "f = @(x) x.^2 + 1; g = @sin; t = true; u = 'grüße €';" \
    "esc = sprintf('tab\\there\\nnew\\\\line\\001'); i64 = intmax('int64'); im = int8([1 2; 3 4]);" \
    "big = zeros(100); e = []; ec = cell(0, 3); r = 1:5; ch2 = ['ab'; 'cd']; nd = ones(2, 2, 2);" \
    "global gg; gg = 7; B = 2; A_ = 3; ans = 42; $ws"
# A huge workspace: its names in Octave's order, the details of those named and of the first
# new ones; then, given the first listing's number, only the names that came and went.
run ws-10000-changes.txt "for k = 1:10000, eval(sprintf('v%05d = %d;', k, k)); end; clear k;" \
    "t = evalc('(@__vws__)((@who)(),-1,\"v05000\")'); f = fopen('$here/ws-10000.txt', 'w');" \
    "fputs(f, t); fclose(f); n = sscanf(t, 'vantrel-workspace 2 %d %d %d', 3)(3);" \
    "Zed = [1 2 3]; clear v00002; eval(sprintf('clear t f n; (@__vws__)((@who)(),%d)', n));"
cm() {
    out=$1
    shift
    run "$out" "s.alpha = 1; s.('über') = 2; display_me = 3; $*"
}
cm cm-none.txt "(@builtin) (\"completion_matches\", 'zzqqxv')"
cm cm-one.txt "(@builtin) (\"completion_matches\", 'completion_m')"
cm cm-dis.txt "(@builtin) (\"completion_matches\", 'dis')"
cm cm-fields.txt "(@builtin) (\"completion_matches\", 's.')"
cm cm-hundreds.txt "(@builtin) (\"completion_matches\", 's')"
