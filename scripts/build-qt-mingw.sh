#!/usr/bin/env bash
# Builds Qt 6.4.2 for Windows x86-64 (qtbase: Core, Gui, Widgets, Test, the
# windows and offscreen platforms; qtsvg) with Debian's mingw-w64 from
# Debian's own source packages, the same version as the build machine's Qt,
# whose moc, rcc and uic it uses. About 15 to 25 minutes on 2 cores; the
# result is some 70 MB.
#
#   scripts/build-qt-mingw.sh PREFIX
#
# Needs: deb-src lines in the apt sources (apt-get source), and the packages
# g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools ninja-build
# cmake perl patch xz-utils dpkg-dev. JOBS (default 2) and QT_MINGW_WORK
# (default: a folder beside PREFIX, removed afterwards) may be set.
set -euo pipefail
prefix=${1:?usage: build-qt-mingw.sh PREFIX}
jobs=${JOBS:-2}
mkdir -p "$(dirname "$prefix")"
work=${QT_MINGW_WORK:-$prefix.work}
rm -rf "$work" "$prefix.partial"
mkdir -p "$work"
partial="$prefix.partial"
trap 'rm -rf "$work"' EXIT

# The sources: Debian's orig tarballs, unpacked with Debian's patches applied
# (dpkg-source). Where the archive serves no qt6-svg source, QTSVG_TARBALL
# may name qtsvg-everywhere-src-6.4.2.tar.xz instead.
(cd "$work" && apt-get source qt6-base) ||
    { echo "build-qt-mingw: apt-get source failed: add deb-src lines to the apt sources and run apt-get update" >&2; exit 1; }
if ! (cd "$work" && apt-get source qt6-svg); then
    [ -n "${QTSVG_TARBALL:-}" ] ||
        { echo "build-qt-mingw: no qt6-svg source from apt: set QTSVG_TARBALL to qtsvg-everywhere-src-6.4.2.tar.xz" >&2; exit 1; }
    echo "build-qt-mingw: qt6-svg from $QTSVG_TARBALL" >&2
    tar -C "$work" -xJf "$QTSVG_TARBALL"
fi
base=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-6.4.2*' | head -1)
svg=$(find "$work" -maxdepth 1 -type d \( -name 'qt6-svg-6.4.2*' -o -name 'qtsvg-everywhere-src-6.4.2' \) | head -1)
[ -n "$base" ] && [ -n "$svg" ] || { echo "build-qt-mingw: Qt 6.4.2 sources not found in $work" >&2; exit 1; }

# The mingw compilers (posix threads, for std::thread), Qt found in what is
# being built, and Qt's host tools from the build machine.
toolchain="$work/mingw-w64-qt.cmake"
cat >"$toolchain" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $partial)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

# Only what the program uses; the third-party libraries Qt bundles are built
# in, since mingw has none of them. tabletevent needs wintab headers that
# Debian's tarball leaves out; direct2d must stay on for the DirectWrite font
# database of the windows platform; zstd is off (so rcc runs --no-zstd).
nice cmake -S "$base" -B "$work/build-base" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${host[@]}" \
    -DCMAKE_INSTALL_PREFIX="$partial" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF -DFEATURE_pkg_config=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_harfbuzz=ON \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
nice cmake --build "$work/build-base" --parallel "$jobs"
cmake --install "$work/build-base"

nice cmake -S "$svg" -B "$work/build-svg" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${host[@]}" \
    -DCMAKE_PREFIX_PATH="$partial" -DCMAKE_INSTALL_PREFIX="$partial" \
    -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
nice cmake --build "$work/build-svg" --parallel "$jobs"
cmake --install "$work/build-svg"

# The mingw run-time DLLs beside Qt's, and everything stripped.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)" "$partial/bin/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$partial/bin/"
find "$partial" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# In place only when whole.
rm -rf "$prefix"
mv "$partial" "$prefix"
echo "build-qt-mingw: Qt for mingw-w64 in $prefix"
