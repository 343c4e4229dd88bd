#!/usr/bin/env bash
# The Qt for Windows (mingw-w64) that the Windows build of the desktop
# program links: prints the install prefix to use.
#
#   scripts/qt-mingw.sh [QT]     QT: an install prefix, a .tar.xz of one, or
#                                empty to build Qt here (scripts/build-qt-mingw.sh)
#
# An archive is unpacked once into the cache folder (QT_MINGW_CACHE, default
# ~/.cache/aktarim/qt-mingw), under a name made of its size and checksum; a
# Qt built here is kept there too, so both are made once per machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qt=${1:-}
cache=${QT_MINGW_CACHE:-${HOME:-/tmp}/.cache/aktarim/qt-mingw}

# A usable prefix has the Qt CMake packages the build asks for.
usable() { [ -f "$1/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] && [ -f "$1/lib/cmake/Qt6Svg/Qt6SvgConfig.cmake" ]; }

if [ -z "$qt" ]; then
    prefix="$cache/built-6.4.2"
    if ! usable "$prefix"; then
        echo "qt-mingw: no QT_MINGW given: building Qt for mingw-w64 into $prefix (once; about 15 minutes on 2 cores)" >&2
        "$root/scripts/build-qt-mingw.sh" "$prefix" >&2
    fi
elif [ -d "$qt" ]; then
    prefix=$(cd "$qt" && pwd)
    # An unpacked archive has the prefix one folder down.
    if ! usable "$prefix" && usable "$prefix/prefix"; then prefix="$prefix/prefix"; fi
elif [ -f "$qt" ]; then
    case "$qt" in
        *.tar.xz | *.txz) ;;
        *) echo "qt-mingw: $qt is neither a folder nor a .tar.xz archive" >&2; exit 1 ;;
    esac
    key="$(basename "$qt" .tar.xz)-$(stat -c %s "$qt")-$(sha256sum "$qt" | cut -c1-16)"
    folder="$cache/$key"
    if [ ! -d "$folder" ]; then
        mkdir -p "$cache"
        partial=$(mktemp -d "$cache/.unpack.XXXXXX")
        echo "qt-mingw: unpacking $qt into $folder (once)" >&2
        tar -C "$partial" -xJf "$qt"
        # Renamed into place only when complete: an interrupted unpack is never taken.
        mv -T "$partial" "$folder" 2>/dev/null || rm -rf "$partial"
    fi
    prefix=$folder
    if ! usable "$prefix"; then
        for sub in "$folder"/*/; do
            if usable "$sub"; then prefix=${sub%/}; break; fi
        done
    fi
else
    echo "qt-mingw: $qt does not exist" >&2
    exit 1
fi
usable "$prefix" || { echo "qt-mingw: $prefix holds no Qt6Widgets and Qt6Svg for CMake" >&2; exit 1; }
echo "$prefix"
