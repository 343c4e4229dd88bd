#!/usr/bin/env bash
# The Windows installer, built with NSIS from the deployed folder:
# WINDOWS_BUILD/aktarim-<version>-windows-x64-setup.exe.
#
#   scripts/windows-installer.sh WINDOWS_BUILD
#
# The lists of what is installed and what the uninstaller removes are made
# here from the deployed folder, so the uninstaller removes exactly the
# program's own files and never the user's (cihazlar.ini, the record file,
# yedekler/, personel/, gunluk/, aktarim.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build/windows}" && pwd)
dist="$build/dist"
[ -f "$dist/aktarim.exe" ] && [ -f "$dist/aktarim-cli.exe" ] ||
    { echo "windows-installer: $dist holds no deployed programs (cmake --install first)" >&2; exit 1; }
version=$(sed -n 's/^project(Aktarim VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
lists="$build/installer"
rm -rf "$lists"
mkdir -p "$lists"

# The user's files never come from the installer: the example device list is
# installed separately, and only when there is none.
user_file() {
    case "$1" in
        cihazlar.ini | aktarim.log | aktarim.lock | qb400.txt | yedekler/* | personel/* | gunluk/*) return 0 ;;
    esac
    return 1
}

(
    cd "$dist"
    find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$lists/files.txt"
    find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r >"$lists/folders.txt"
)
{
    current=-
    while IFS= read -r f; do
        user_file "$f" && { echo "windows-installer: $f must not be in the program's files" >&2; exit 1; }
        folder=$(dirname "$f")
        [ "$folder" = . ] && folder= || folder="\\${folder//\//\\}"
        if [ "$folder" != "$current" ]; then
            echo "  SetOutPath \"\$INSTDIR$folder\""
            current=$folder
        fi
        echo "  File \"/oname=${f##*/}\" \"$dist/$f\""
    done <"$lists/files.txt"
    echo "  SetOutPath \"\$INSTDIR\""
} >"$lists/install.nsh"
{
    while IFS= read -r f; do echo "  Delete \"\$INSTDIR\\${f//\//\\}\""; done <"$lists/files.txt"
    # Only when empty: a folder the user put files in stays.
    while IFS= read -r d; do echo "  RMDir \"\$INSTDIR\\${d//\//\\}\""; done <"$lists/folders.txt"
} >"$lists/uninstall.nsh"

out="$build/aktarim-$version-windows-x64-setup.exe"
makensis -V2 -INPUTCHARSET UTF8 \
    "-DVERSION=$version" "-DLISTS=$lists" "-DEXAMPLE_INI=$root/packaging/cihazlar.ini" \
    "-DOUTFILE=$out" "$root/packaging/aktarim.nsi"
echo "windows-installer: $out"
