#!/usr/bin/env bash
# Puts beside the programs in DEST what they need on a Windows without Qt:
# the DLLs they import (Qt and the mingw run-time, followed import by import
# with objdump), the `windows` platform plugin, the SVG image and icon
# plugins and Qt's Turkish texts. Windows' own DLLs are not copied.
#
#   scripts/deploy-windows.sh QT_PREFIX DEST
set -euo pipefail
qt=${1:?usage: deploy-windows.sh QT_PREFIX DEST}
dest=${2:?usage: deploy-windows.sh QT_PREFIX DEST}
triple=x86_64-w64-mingw32
runtime=$(dirname "$("$triple-g++-posix" -print-file-name=libstdc++-6.dll)")
search=("$qt/bin" "$runtime" "/usr/$triple/lib")
translations=${AKTARIM_QT_TRANSLATIONS:-/usr/share/qt6/translations}

plugins=(platforms/qwindows.dll imageformats/qsvg.dll iconengines/qsvgicon.dll)
queue=()
for p in "${plugins[@]}"; do
    [ -f "$qt/plugins/$p" ] || { echo "deploy-windows: $qt/plugins/$p is missing" >&2; exit 1; }
    mkdir -p "$dest/$(dirname "$p")"
    cp "$qt/plugins/$p" "$dest/$p"
    queue+=("$dest/$p")
done
for exe in "$dest"/*.exe; do queue+=("$exe"); done

declare -A seen
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        key=${dll,,}
        [ -n "${seen[$key]:-}" ] && continue
        seen[$key]=1
        for dir in "${search[@]}"; do
            if [ -f "$dir/$dll" ]; then
                cp "$dir/$dll" "$dest/$dll"
                queue+=("$dest/$dll")
                break
            fi
        done
    done < <("$triple-objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

# Qt's own texts (file dialog, context menus) in Turkish: the program looks
# for them in translations/ beside it.
[ -f "$translations/qtbase_tr.qm" ] ||
    { echo "deploy-windows: $translations/qtbase_tr.qm is missing (package qt6-translations-l10n)" >&2; exit 1; }
mkdir -p "$dest/translations"
cp "$translations/qtbase_tr.qm" "$dest/translations/"
