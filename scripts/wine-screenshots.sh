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
tool=wine-screenshots
source "$root/scripts/wine-lib.sh"
wine_builds "$@"
out=$(mkdir -p "${3:-docs/screenshots}" && cd "${3:-docs/screenshots}" && pwd)
require "$sim" "$dist/aktarim.exe" "$wine" "$(command -v xdotool)" "$(command -v xwd)" "$(command -v convert)"
if [ -z "${AKTARIM_SHOTS_DISPLAY:-}" ]; then
    exec env AKTARIM_SHOTS_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

wine_work

timeout 180 "$wine" wineboot --init >/dev/null 2>&1
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "MS Sans Serif" /t REG_SZ /d "Liberation Sans" /f >/dev/null 2>&1
# Wine lists a replacement under the name it stands for, so Qt finds the family.
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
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

# Where Wine 8 puts the windows in its virtual desktop, measured: a frame of
# 4 pixels and a caption of 18 (the client 22 below the frame's top); a
# window moved to (x, y) has its frame's corner at (x - 4, y), the settings
# dialog, centred by Qt, its frame's corner at (126, 94).
BORDER=4
TOP=22
# click X Y [SECONDS]: desktop coordinates, then a pause.
click() {
    xdotool mousemove "$1" "$2" click 1
    sleep "${3:-1}"
}
# shot NAME FRAME_X FRAME_Y CLIENT_WIDTH CLIENT_HEIGHT: a window with its frame.
shot() {
    xwd -root -silent | convert xwd:- -crop "$(($4 + 2 * BORDER))x$(($5 + TOP + BORDER))+$2+$3" +repage "$out/$1.png"
    echo "wine-screenshots: $out/$1.png"
}

# The main window after a transfer: client at (78, 119 + 22).
mx=78
my=$((119 + TOP))
click $((mx + 88)) $((my + 121)) 6 # Bilgileri Aktar
shot windows-main-window $((mx - BORDER)) 119 768 514

# The settings window.
click $((mx + 86)) $((my + 296)) 3 # Ayarlar
sx=$((126 + BORDER))
sy=$((94 + TOP))
shot windows-settings-window 126 94 745 501

# Its reset warning. Wine 8 (8.0 of Debian 12) leaves black, frame and
# all, a top-level window that lies wholly within the area the program's
# other windows cover: the dialog at its place (227, 370) lies within the
# settings window. Found by moving it about (Xvfb without the virtual
# desktop, xdotool moving its X window; WINEDEBUG=+win,+x11drv shows it
# shown, painted and mapped like the others): black at every place tried
# inside the union of the main and settings windows, also with the settings
# window moved away from under it; drawn in full, over both windows too, as
# soon as a strip of it lies outside that union, and black again when moved
# back. A plain Win32 program (no Qt, none of our code) of three painted
# windows placed like these three shows the same black window, with and
# without the virtual desktop. Xvfb's backing store (+bs), leaving out its
# Composite or MIT-SHM extension, xwd of the window itself instead of the
# root, a click on its caption or a second capture later change nothing.
# So the dialog is dragged by its caption down by DROP pixels, out past the
# main window's lower edge (660), and taken there: the dialog as the
# program draws it, over the settings window, 170 pixels below its place.
# "Hayır" closes it.
DROP=170
click $((sx + 198)) $((sy + 456)) 5 # Cihazı Sıfırla
wy=$((370 + DROP))
xdotool mousemove 400 $((370 + 9)) mousedown 1
for step in $(seq 10 10 $DROP); do
    xdotool mousemove 400 $((370 + 9 + step))
    sleep 0.05
done
xdotool mouseup 1
sleep 2
shot windows-warning-dialog $((227 - BORDER)) $wy 455 105
click $((227 + 272)) $((wy + TOP + 76)) 1 # Hayır

# The personnel window, moved to (6, 114).
click $((sx + 408)) $((sy + 314)) 5 # Personel İşlemleri
shot windows-personnel-window $((6 - BORDER)) 114 993 559
