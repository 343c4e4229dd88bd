#!/usr/bin/env bash
# The Windows desktop program under Wine, as a user runs it: the deployed
# folder (build/windows/dist) copied to a program folder with Turkish letters,
# aktarim.exe started there with the `windows` platform on a virtual X display,
# "Bilgileri Aktar" pressed with the mouse with only the first terminal
# ticked, then only the second. The record file and both backups must equal
# byte for byte what the Linux aktarim-cli writes from copies of the same
# terminals (--device 1, then --device 2), and both logs must be erased.
#
#   scripts/wine-gui-e2e.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=wine-gui-e2e
source "$root/scripts/wine-lib.sh"
wine_builds "$@"
require "$sim" "$cli" "$dist/aktarim.exe" "$wine" "$(command -v xdotool)" "$(command -v xvfb-run)"

if [ -z "${AKTARIM_GUI_E2E_DISPLAY:-}" ]; then
    # Everything below again, on a virtual display of its own.
    exec env AKTARIM_GUI_E2E_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

wine_work

timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot=$!
start_sim a --state "$work/a.db" --listen 127.0.0.1:0 --machine 1 --seed 21 --seed-users 20 --seed-records 1200
start_sim b --state "$work/b.db" --listen 127.0.0.1:0 --machine 2 --seed 22 --seed-users 10 --seed-records 300
stop_sims
for build in linux windows; do cp "$work/a.db" "$work/$build-a.db" && cp "$work/b.db" "$work/$build-b.db"; done
wait "$wineboot" || fail "wineboot did not finish (see $work/wineboot.log)"

# write_ini HOME PORT_A PORT_B: two terminals on loopback TCP, in code page 1254.
write_ini() {
    {
        printf '[ayarlar]\ndosya=Kayıtlar ğüşiöç.txt\nsilkontrol=1\n'
        printf '[cihaz1]\nadi=Giriş Kapısı\nbaglantitipi=Ethernet\nmakineno=1\nportno=Com1\n'
        printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' "$2"
        printf '[cihaz2]\nadi=Yemekhane\nbaglantitipi=Ethernet\nmakineno=2\nportno=Com1\n'
        printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' "$3"
    } | iconv -f UTF-8 -t CP1254 | sed 's/$/\r/' >"$1/cihazlar.ini"
}

folder="Program Klasörü İşçi"
record="Kayıtlar ğüşiöç.txt"
expected_lines=1500

# Linux: aktarim-cli on its copies.
linux_home="$work/linux/$folder"
mkdir -p "$linux_home"
start_sim linux-a --state "$work/linux-a.db" --listen 127.0.0.1:0
start_sim linux-b --state "$work/linux-b.db" --listen 127.0.0.1:0
write_ini "$linux_home" "$(cat "$work/linux-a.port")" "$(cat "$work/linux-b.port")"
for device in 1 2; do
    (cd "$linux_home" && timeout 300 "$cli" --home "$linux_home" transfer --device $device) ||
        fail "the Linux transfer of device $device failed"
done
stop_sims

# Windows: the deployed folder is the program folder, started in itself as
# the shortcuts start it.
windows_home="$work/windows/$folder"
mkdir -p "$windows_home"
cp -r "$dist"/. "$windows_home"/
start_sim windows-a --state "$work/windows-a.db" --listen 127.0.0.1:0
start_sim windows-b --state "$work/windows-b.db" --listen 127.0.0.1:0
write_ini "$windows_home" "$(cat "$work/windows-a.port")" "$(cat "$work/windows-b.port")"
start=$SECONDS
(cd "$windows_home" && exec timeout 600 "$wine" "$windows_home/aktarim.exe") >"$work/aktarim.out" 2>&1 &
app=$!

window=
for _ in $(seq 600); do
    window=$(xdotool search --name "Parmak İzi Bilgi Transferi" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/aktarim.out" >&2; fail "the main window did not appear"; }
echo "wine-gui-e2e: main window up in $((SECONDS - start)) s"
# Time to fill its grid, also on a busy machine.
sleep 4

# click X Y: a left click at a point of the main window's client area (no
# window manager: no frame around it).
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 1
}
# The grid starts at (174, 93): a header of 18, rows of 24; the tick column
# is the first, 51 wide. tick ROW: a click on that row's tick box.
tick() { click 199 $((93 + 18 + 24 * $1 + 12)); }
# wait_for LINES BACKUPS: until the record file has LINES lines and yedekler/
# BACKUPS files (5 minutes at most).
wait_for() {
    for _ in $(seq 1200); do
        local lines backups
        lines=$(cat "$windows_home/$record" 2>/dev/null | wc -l)
        backups=$(find "$windows_home/yedekler" -type f 2>/dev/null | wc -l)
        [ "$lines" -ge "$1" ] && [ "$backups" -ge "$2" ] && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.25
    done
    sleep 2
}
# First only the first terminal (the second's tick clicked off), then only
# the second (the first's off, the second's on again): the ticks decide, and
# two transfers in a row append as one would.
tick 1
click 88 121 # Bilgileri Aktar
wait_for 1200 1
[ "$(find "$windows_home/yedekler" -type f | wc -l)" = 1 ] || fail "the unticked terminal was transferred too"
[ "$(wc -l <"$windows_home/$record")" = 1200 ] || fail "the first transfer wrote $(wc -l <"$windows_home/$record") lines, not 1200"
tick 0
tick 1
click 88 121 # Bilgileri Aktar
wait_for "$expected_lines" 2
echo "wine-gui-e2e: transfer in the window done in $((SECONDS - start)) s"
click 86 360 # Çıkış
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$app" 2>/dev/null; then
    kill -TERM "$app" 2>/dev/null || true
    fail "aktarim.exe did not end after Çıkış"
fi
wait "$app" || fail "aktarim.exe exited $?"
stop_sims

[ -s "$linux_home/$record" ] || fail "the Linux build wrote no record file"
lines=$(wc -l <"$linux_home/$record")
[ "$lines" = "$expected_lines" ] || fail "the Linux record file has $lines lines, not $expected_lines"
# The program's own files and the transfer log (times of day) aside, the two
# folders hold the same files with the same bytes.
# The deployed program's own files are no transfer's.
same_files "$linux_home" "$(user_files "$linux_home")" "$windows_home" \
    "$(user_files "$windows_home" | grep -F -x -v -f <(cd "$dist" && find . -type f))"
logs_erased "$work"/{linux,windows}-{a,b}.db
echo "wine-gui-e2e: PASS (aktarim.exe in its window, $lines record lines, two backups, logs erased)"
