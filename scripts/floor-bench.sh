#!/usr/bin/env bash
# A transfer beside its floor: aktarim-cli reading N records from terminal-sim
# over loopback TCP into the record file and a backup, against transfer_floor
# writing the same number of lines to two files with the same syncs. Runs in
# pairs (floor, then transfer, in the same folder), and gives the median of
# the pairs' ratios; then the peak memory of the transfer of the largest log,
# and the simulator's beside it.
#   scripts/floor-bench.sh BUILD [N ...]      (default: 100000 1000000)
set -euo pipefail
build=$1
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
pairs=${PAIRS:-7}
sim="$build/src/sim/terminal-sim"
cli="$build/src/cli/aktarim-cli"
floor="$build/bench/transfer_floor"
work=$(mktemp -d)
simpid=
stop_sim() {
    [ -n "$simpid" ] || return 0
    kill -TERM "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    simpid=
}
trap 'stop_sim; rm -rf "$work"' EXIT

start_sim() {  # state, extra options...
    local state=$1
    shift
    rm -f "$work/port" "$work/sim.log"
    "$sim" --listen 127.0.0.1:0 --port-file "$work/port" --state "$state" "$@" >"$work/sim.log" 2>&1 &
    simpid=$!
    for _ in $(seq 600); do grep -q '^ready$' "$work/sim.log" 2>/dev/null && break; sleep 0.1; done
    grep -q '^ready$' "$work/sim.log" || { cat "$work/sim.log"; exit 1; }
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() { local start=$1 end=$2; echo "$end - $start" | bc; }

for n in "${sizes[@]}"; do
    home="$work/home-$n"
    mkdir -p "$home"
    # Seeded once, then served by a simulator that only serves: its memory
    # is that of the serving.
    start_sim "$work/sim-$n.db" --seed 3 --seed-users 200 --seed-records "$n"
    stop_sim
    start_sim "$work/sim-$n.db"
    printf '[ayarlar]\r\ndosya=%s/qb400.txt\r\nsilkontrol=0\r\n[cihaz1]\r\nadi=Bench\r\nbaglantitipi=Ethernet\r\nmakineno=1\r\nportno=Com1\r\nbaudrate=115200\r\nipadres=127.0.0.1\r\nipport=%s\r\nparola=\r\ngcdurum=Standart\r\n' \
        "$home" "$(cat "$work/port")" >"$home/cihazlar.ini"
    ratios=()
    floors=()
    transfers=()
    peak=0
    for _ in $(seq "$pairs"); do
        rm -rf "$home/qb400.txt" "$home/yedekler" "$home/gunluk"
        start=$(date +%s.%N)
        "$floor" "$n" "$home"
        end=$(date +%s.%N)
        f=$(seconds "$start" "$end")
        # Each transfer writes the whole log: no files, no journal before it.
        rm -rf "$home/qb400.txt" "$home/yedekler" "$home/gunluk"
        start=$(date +%s.%N)
        /usr/bin/time -f '%M' -o "$work/rss" "$cli" --home "$home" transfer --keep-log >/dev/null
        end=$(date +%s.%N)
        t=$(seconds "$start" "$end")
        lines=$(wc -l <"$home/qb400.txt")
        [ "$lines" -eq "$n" ] || { echo "transfer of $n records wrote $lines lines" >&2; exit 1; }
        rss=$(cat "$work/rss")
        [ "$rss" -gt "$peak" ] && peak=$rss
        floors+=("$f")
        transfers+=("$t")
        ratios+=("$(echo "scale=6; $t / $f" | bc)")
    done
    simpeak=$(awk '/^VmHWM:/ {print $2}' "/proc/$simpid/status")
    stop_sim
    mf=$(printf '%s\n' "${floors[@]}" | median)
    mt=$(printf '%s\n' "${transfers[@]}" | median)
    mr=$(printf '%s\n' "${ratios[@]}" | median)
    LC_ALL=C printf 'transfer %s, floor %s: median %.3f s, %.3f s of %s pairs\n' "$n" "$n" "$mt" "$mf" "$pairs"
    LC_ALL=C printf 'transfer %s / floor: %.2f\n' "$n" "$mr"
    LC_ALL=C printf 'peak RSS, transfer of %s records: %.1f MB (terminal-sim serving them: %.1f MB)\n' \
        "$n" "$(echo "$peak / 1024" | bc -l)" "$(echo "$simpeak / 1024" | bc -l)"
done
