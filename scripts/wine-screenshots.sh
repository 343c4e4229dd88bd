#!/usr/bin/env bash
# Screenshots of the four windows of aktarim.exe under Wine, as a Windows
# user sees them: the `windows` platform in a Wine virtual desktop (frames and
# captions drawn by Wine), "MS Sans Serif" substituted by Liberation Sans in
# the prefix. The main window after a transfer from two simulated terminals,
# the settings window, its reset warning, the personnel window.
#
#   scripts/wine-screenshots.sh LINUX_BUILD WINDOWS_BUILD OUTPUT_DIR
#
# Needs xvfb-run, xdotool, xwd (x11-apps) and ImageMagick's convert.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "$root" && cd "${1:-build/release}" && pwd)
windows_build=$(cd "$root" && cd "${2:-build/windows}" && pwd)
out=$(mkdir -p "${3:-docs/screenshots}" && cd "${3:-docs/screenshots}" && pwd)
sim="$linux_build/src/sim/terminal-sim"
dist="$windows_build/dist"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for f in "$sim" "$dist/aktarim.exe" "$wine" "$(command -v xdotool)" "$(command -v xwd)" "$(command -v convert)"; do
    [ -x "$f" ] || { echo "wine-screenshots: $f is missing" >&2; exit 1; }
done
if [ -z "${AKTARIM_SHOTS_DISPLAY:-}" ]; then
    exec env AKTARIM_SHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d /tmp/aktarim-wine-shots.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
start_sim() {
    local name=$1
    shift
    "$sim" --port-file "$work/$name.port" "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        grep -q '^ready$' "$work/$name.log" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "wine-screenshots: terminal-sim $name did not start" >&2
    exit 1
}

timeout 180 "$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS Sans Serif" /t REG_SZ /d "Liberation Sans" /f >/dev/null 2>&1

start_sim a --state "$work/a.db" --listen 127.0.0.1:0 --machine 1 --seed 31 --seed-users 25 --seed-records 800
start_sim b --state "$work/b.db" --listen 127.0.0.1:0 --machine 2 --seed 32 --seed-users 12 --seed-records 300
home="$work/Aktarim"
mkdir -p "$home"
cp -r "$dist"/. "$home"/
{
    printf '[ayarlar]\ndosya=qb400.txt\nsilkontrol=1\n'
    printf '[cihaz1]\nadi=Giriş Kapısı\nbaglantitipi=Ethernet\nmakineno=1\nportno=Com1\n'
    printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' "$(cat "$work/a.port")"
    printf '[cihaz2]\nadi=Yemekhane Çıkışı\nbaglantitipi=Ethernet\nmakineno=2\nportno=Com1\n'
    printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' "$(cat "$work/b.port")"
    printf '[cihaz3]\nadi=Depo (kapalı)\nbaglantitipi=Comm Port\nmakineno=3\nportno=Com3\n'
    printf 'baudrate=9600\nipadres=\nipport=\nparola=\ngcdurum=Standart\n'
} | iconv -f UTF-8 -t CP1254 | sed 's/$/\r/' >"$home/cihazlar.ini"

(cd "$home" && exec timeout 600 "$wine" explorer /desktop=aktarim,1024x768 "$home/aktarim.exe") >"$work/app.log" 2>&1 &
pids+=($!)
sleep 8

# Wine's frame around a client area: FRAME_X, FRAME_Y from the window's
# outer corner (a fixed-size window: 3 px border, 18 px caption + 1).
FRAME_X=${FRAME_X:-3}
FRAME_Y=${FRAME_Y:-22}
# click X Y: desktop coordinates.
click() {
    xdotool mousemove "$1" "$2" click 1
    sleep "${3:-1}"
}
# shot NAME X Y WIDTH HEIGHT: the rectangle of the screen (a window with its frame).
shot() {
    xwd -root -silent | convert xwd:- -crop "$4x$5+$2+$3" +repage "$out/$1.png"
    echo "wine-screenshots: $out/$1.png"
}

# The main window: outer corner at (78, 119), client 768 x 514.
mx=$((78 + FRAME_X))
my=$((119 + FRAME_Y))
click $((mx + 88)) $((my + 121)) 6 # Bilgileri Aktar
shot windows-main-window 78 119 $((768 + 2 * FRAME_X)) $((514 + FRAME_Y + FRAME_X))

# The settings window, centred over the main window.
click $((mx + 86)) $((my + 296)) 3 # Ayarlar
sw=$((745 + 2 * FRAME_X))
sh=$((501 + FRAME_Y + FRAME_X))
sx=$((78 + (768 + 2 * FRAME_X - sw) / 2))
sy=$((119 + (514 + FRAME_Y + FRAME_X - sh) / 2))
shot windows-settings-window "$sx" "$sy" "$sw" "$sh"

# Its reset warning, at (227, 370); "Hayır" closes it.
click $((sx + FRAME_X + 198)) $((sy + FRAME_Y + 456)) 2 # Cihazı Sıfırla
shot windows-warning-dialog 227 370 $((455 + 2 * FRAME_X)) $((105 + FRAME_Y + FRAME_X))
click $((227 + FRAME_X + 272)) $((370 + FRAME_Y + 76)) 1 # Hayır

# The personnel window, at (6, 114).
click $((sx + FRAME_X + 408)) $((sy + FRAME_Y + 314)) 4 # Personel İşlemleri
shot windows-personnel-window 6 114 $((993 + 2 * FRAME_X)) $((559 + FRAME_Y + FRAME_X))
xwd -root -silent | convert xwd:- "$work/last.png" && cp "$work/last.png" "${SHOTS_DESKTOP:-/dev/null}" 2>/dev/null || true
