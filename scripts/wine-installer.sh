#!/usr/bin/env bash
# The Windows installer's round trip under Wine, silently (/S, /D=folder):
#  - into the folder of an earlier installation that holds the user's files
#    (cihazlar.ini, the record file, yedekler/, personel/, gunluk/,
#    aktarim.log): the programs land beside them, the files stay as they were;
#  - into a new folder: the example cihazlar.ini (code page 1254, CR LF) is
#    put there, and an install over it keeps the user's edited copy;
#  - the installed aktarim-cli.exe and aktarim.exe report the version, the
#    shortcuts exist;
#  - the uninstaller removes the program's files and leaves the user's.
#
#   scripts/wine-installer.sh WINDOWS_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && cd "${1:-build/windows}" && pwd)
version=$(sed -n 's/^project(Aktarim VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup="$build/aktarim-$version-windows-x64-setup.exe"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$setup" ] || { echo "wine-installer: $setup is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/aktarim-wine-setup.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "wine-installer: FAIL: $*" >&2
    exit 1
}
timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed"
drive_c="$WINEPREFIX/drive_c"
# Wine links the user's Desktop and Documents to the home folder: real
# folders of the prefix instead, so that the shortcuts stay in it.
for link in "$drive_c"/users/*/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done

# The words of an argument that NSIS reads unquoted to the end of the command
# line (/D=, _?=): Wine would quote one argument with a space in it.
words() { read -ra unquoted <<<"$1"; }
# install FOLDER: the silent installer into C:\FOLDER (/D last, unquoted).
install() {
    words "/D=C:\\$1"
    timeout 300 "$wine" "$setup" /S "${unquoted[@]}" >>"$work/setup.log" 2>&1 || fail "the installer exited $? for $1"
    [ -f "$drive_c/$1/aktarim.exe" ] || fail "nothing installed in $1"
}
# uninstall FOLDER: the uninstaller in place (_?=), so that it is waited for.
uninstall() {
    words "_?=C:\\$1"
    timeout 300 "$wine" "$drive_c/$1/aktarim-kaldir.exe" /S "${unquoted[@]}" >>"$work/setup.log" 2>&1 ||
        fail "the uninstaller exited $? for $1"
}

# The earlier installation: the user's files, kept byte for byte.
old="Aktarim Eski"
mkdir -p "$drive_c/$old/yedekler" "$drive_c/$old/personel" "$drive_c/$old/gunluk"
printf '[ayarlar]\r\ndosya=qb400.txt\r\nsilkontrol=0\r\n[cihaz1]\r\nadi=Eski Kap\xfd\r\n' >"$drive_c/$old/cihazlar.ini"
printf '0001 2026-12-01 08:00 1 0 0 1\r\n' >"$drive_c/$old/qb400.txt"
printf 'yedek\r\n' >"$drive_c/$old/yedekler/1_01122026.txt"
printf '[kisi]\r\n' >"$drive_c/$old/personel/1.ini"
printf 'gunluk\r\n' >"$drive_c/$old/gunluk/2026-12.txt"
printf 'log\r\n' >"$drive_c/$old/aktarim.log"
user_files=(cihazlar.ini qb400.txt yedekler/1_01122026.txt personel/1.ini gunluk/2026-12.txt aktarim.log)
mkdir -p "$work/kept"
for f in "${user_files[@]}"; do mkdir -p "$work/kept/$(dirname "$f")" && cp "$drive_c/$old/$f" "$work/kept/$f"; done
check_user_files() {
    for f in "${user_files[@]}"; do
        cmp -s "$work/kept/$f" "$drive_c/$old/$f" || fail "$1: $f was changed or removed"
    done
}

install "$old"
check_user_files "install over an earlier folder"
for f in aktarim.exe aktarim-cli.exe yardim.html README.md kilavuz.md aktarim-kaldir.exe \
    platforms/qwindows.dll translations/qtbase_tr.qm; do
    [ -f "$drive_c/$old/$f" ] || fail "$f was not installed"
done
# Started from the installed folder, with nothing of Qt but what was put there.
cli_version=$(cd "$drive_c/$old" && timeout 60 "$wine" "C:\\$old\\aktarim-cli.exe" --version | tr -d '\r')
[ "$cli_version" = "aktarim-cli $version" ] || fail "aktarim-cli.exe --version said '$cli_version'"
app_version=$(cd "$drive_c/$old" && timeout 60 "$wine" "C:\\$old\\aktarim.exe" --version | tr -d '\r')
[ "$app_version" = "aktarim $version" ] || fail "aktarim.exe --version said '$app_version'"
echo "wine-installer: installed: $cli_version, $app_version"
desktop=$(find "$drive_c/users" -name 'Aktarım.lnk' -path '*Desktop*' | head -1)
menu=$(find "$drive_c/users" -name 'Aktarım.lnk' -path '*Start Menu*' | head -1)
[ -n "$desktop" ] && [ -n "$menu" ] || fail "the desktop or Start-menu shortcut is missing"

# The same version again over it (an upgrade), then uninstalled.
install "$old"
check_user_files "install over the installed version"
uninstall "$old"
check_user_files "uninstall"
for f in aktarim.exe aktarim-cli.exe yardim.html Qt6Core.dll platforms; do
    [ ! -e "$drive_c/$old/$f" ] || fail "the uninstaller left $f"
done
[ -z "$(find "$drive_c/users" -name 'Aktarım.lnk')" ] || fail "the uninstaller left a shortcut"
echo "wine-installer: install, upgrade and uninstall kept the user's files: ${user_files[*]}"

# A new folder gets the example device list; the user's edit survives the next install.
new="Aktarim Yeni"
install "$new"
cmp "$root/packaging/cihazlar.ini" "$drive_c/$new/cihazlar.ini" || fail "the example cihazlar.ini was not installed as it is"
printf '[ayarlar]\r\ndosya=D:\\bordro\\qb400.txt\r\n' >"$drive_c/$new/cihazlar.ini"
cp "$drive_c/$new/cihazlar.ini" "$work/edited.ini"
install "$new"
cmp -s "$work/edited.ini" "$drive_c/$new/cihazlar.ini" || fail "an install replaced the user's cihazlar.ini"
uninstall "$new"
cmp -s "$work/edited.ini" "$drive_c/$new/cihazlar.ini" || fail "the uninstaller removed cihazlar.ini"
echo "wine-installer: PASS (example device list only where there was none; user's files kept)"
