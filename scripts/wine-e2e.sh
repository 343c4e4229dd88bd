#!/usr/bin/env bash
# The Windows aktarim-cli.exe under Wine against the Linux terminal-sim, once
# over loopback TCP and once over a serial port (COM2 of the Wine prefix
# linked to the simulator's pseudo-terminal), beside the Linux aktarim-cli on
# identical copies of the same terminals: the record file and every backup
# must be equal byte for byte, and both terminals' logs erased; then the two
# builds on one folder keep each other out with the transfer lock. First the
# Windows build's own tests under Wine: text, INI files, device list, the
# console and file errors (core_tests) and the windows offscreen (gui_tests).
#
#   scripts/wine-e2e.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=wine-e2e
source "$root/scripts/wine-lib.sh"
wine_builds "$@"
exe="$windows_build/src/cli/aktarim-cli.exe"
require "$sim" "$cli" "$exe" "$wine"
wine_work

# The prefix is created while the terminals are seeded.
timeout 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 &
wineboot=$!

# Two terminals seeded once; each build transfers from its own copy, so
# both see the same records with the same times.
start_sim tcp --state "$work/tcp.db" --listen 127.0.0.1:0 --machine 1 --seed 11 \
    --seed-users 30 --seed-records 3000
start_sim serial --state "$work/serial.db" --listen 127.0.0.1:0 --machine 2 --seed 12 \
    --seed-users 10 --seed-records 400
stop_sims
for build in linux windows; do
    cp "$work/tcp.db" "$work/$build-tcp.db"
    cp "$work/serial.db" "$work/$build-serial.db"
done
wait "$wineboot" || fail "wineboot did not finish (see $work/wineboot.log)"

start=$SECONDS
# ctest runs them through the toolchain's emulator, Wine, in this prefix.
ctest --test-dir "$windows_build" --output-on-failure --timeout 300 ||
    fail "the Windows unit tests failed under Wine"
echo "wine-e2e: Windows unit tests done in $((SECONDS - start)) s"

# Our INI reading and writing beside the Windows profile functions (the
# oracle in the shared tools folder, run in this prefix with code page 1254).
oracle_src="$root/../shared/tools/profile-oracle.c"
if [ -f "$oracle_src" ]; then
    x86_64-w64-mingw32-gcc-posix -O2 -o "$work/profile-oracle.exe" "$oracle_src" ||
        fail "the profile oracle did not build"
    mkdir -p "$work/loc"
    localedef -i tr_TR -f UTF-8 "$work/loc/tr_TR.UTF-8" 2>/dev/null ||
        [ -d "$work/loc/tr_TR.UTF-8" ] || fail "no tr_TR locale for the oracle"
    cat >"$work/oracle.sh" <<ORACLE
#!/usr/bin/env bash
f=\$1
shift
export WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all LOCPATH="$work/loc" LC_ALL=tr_TR.UTF-8
exec timeout 120 "$wine" "$work/profile-oracle.exe" "Z:\${f//\//\\\\}" "\$@"
ORACLE
    chmod +x "$work/oracle.sh"
    AKTARIM_PROFILE_ORACLE="$work/oracle.sh" "$linux_build/tests/core/core_tests" \
        --gtest_filter='IniOracle.*' 2>&1 | tee "$work/oracle.log" |
        grep -E '^\[ +(OK|FAILED|SKIPPED) +\]' || true
    grep -q '^\[       OK \] IniOracle' "$work/oracle.log" ||
        fail "our INI files and the Windows profile functions disagree (or the oracle did not run)"
else
    echo "wine-e2e: no profile oracle beside the tree ($oracle_src); the INI comparison is left out"
fi

# write_ini HOME PORT [SERIAL_DEVICE]: both devices; the record file by a
# relative name with Turkish letters, in the current folder as always.
write_ini() {
    {
        printf '[ayarlar]\ndosya=Kayıtlar ğüşiöç.txt\nsilkontrol=1\n'
        printf '[cihaz1]\nadi=Giriş Kapısı\nbaglantitipi=Ethernet\nmakineno=1\nportno=Com1\n'
        printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' "$2"
        printf '[cihaz2]\nadi=Yemekhane\nbaglantitipi=Comm Port\nmakineno=2\nportno=Com2\n'
        printf 'baudrate=115200\nipadres=\nipport=\nparola=\ngcdurum=Standart\n'
        if [ -n "${3:-}" ]; then printf '[seriport]\ncom2=%s\n' "$3"; fi
    } | iconv -f UTF-8 -t CP1254 | sed 's/$/\r/' >"$1/cihazlar.ini"
}

folder="Program Klasörü İşçi"
# run_build BUILD: starts that build's terminals and runs its transfer.
run_build() {
    local build=$1 home="$work/$1/$folder" serial_link status=0
    mkdir -p "$home"
    if [ "$build" = linux ]; then
        serial_link="$work/ttyLINUX"
    else
        # What COM2 is inside the prefix (our seriport default on Windows).
        serial_link="$WINEPREFIX/dosdevices/com2"
    fi
    start_sim "$build-tcp" --state "$work/$build-tcp.db" --listen 127.0.0.1:0
    start_sim "$build-serial" --state "$work/$build-serial.db" --listen 127.0.0.1:0 \
        --serial-link "$serial_link"
    if [ "$build" = linux ]; then
        write_ini "$home" "$(cat "$work/linux-tcp.port")" "$serial_link"
        (cd "$home" && timeout 300 "$cli" --home "$home" transfer) >"$work/$build.out" 2>&1 || status=$?
    else
        write_ini "$home" "$(cat "$work/windows-tcp.port")"
        (cd "$home" && timeout 300 "$wine" "$exe" --home "Z:${home//\//\\}" transfer) \
            >"$work/$build.out" 2>&1 || status=$?
    fi
    stop_sims
    cat "$work/$build.out"
    [ "$status" = 0 ] || fail "$build transfer exited $status"
}

start=$SECONDS
run_build linux
echo "wine-e2e: Linux transfer done in $((SECONDS - start)) s"
start=$SECONDS
run_build windows
echo "wine-e2e: Windows transfer under Wine done in $((SECONDS - start)) s"

linux_home="$work/linux/$folder"
windows_home="$work/windows/$folder"
record="Kayıtlar ğüşiöç.txt"
[ -s "$linux_home/$record" ] || fail "the Linux build wrote no record file"
lines=$(wc -l <"$linux_home/$record")
[ "$lines" = 3400 ] || fail "the Linux record file has $lines lines, not 3400"
# 31 characters and CR LF a line: no line end doubled by a text-mode file.
[ "$(wc -c <"$linux_home/$record")" = $((lines * 33)) ] || fail "the record lines are not 33 bytes each"
same_files "$linux_home" "$(user_files "$linux_home")" "$windows_home" "$(user_files "$windows_home")"
logs_erased "$work"/{linux,windows}-{tcp,serial}.db
echo "wine-e2e: equal files (TCP and serial, $lines record lines, logs erased)"

# One program folder for both builds, as a folder on a server would be: a
# transfer of one, held up by a terminal that answers slowly, keeps the
# other out (exit 3, nothing written), both ways round. Wine's server turns
# the Windows lock on byte 0 of aktarim.lock into a classic POSIX lock on
# the same byte, which the Linux build's lock on it meets.
shared="$work/Ortak Klasör"
mkdir -p "$shared"
start_sim slow --state "$work/slow.db" --listen 127.0.0.1:0 --machine 1 --seed 13 \
    --seed-users 3 --seed-records 20 --reply-delay-ms 1500
{
    printf '[ayarlar]\ndosya=qb400.txt\n'
    printf '[cihaz1]\nadi=Yavaş Kapı\nbaglantitipi=Ethernet\nmakineno=1\nportno=Com1\n'
    printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' \
        "$(cat "$work/slow.port")"
} | iconv -f UTF-8 -t CP1254 | sed 's/$/\r/' >"$shared/cihazlar.ini"
# shared_cli BUILD ARGS...: that build's aktarim-cli on the shared folder.
shared_cli() {
    local build=$1
    shift
    if [ "$build" = linux ]; then
        (cd "$shared" && exec timeout 120 "$cli" --home "$shared" "$@")
    else
        (cd "$shared" && exec timeout 120 "$wine" "$exe" --home "Z:${shared//\//\\}" "$@")
    fi
}
# slow_connected: a connection to the slow terminal is open, so its
# transfer holds the lock (taken before it connects).
slow_connected() {
    local port
    port=$(printf '%04X' "$(cat "$work/slow.port")")
    awk -v p=":$port" 'substr($3, length($3) - 4) == p && $4 == "01" { found = 1 } END { exit !found }' \
        /proc/net/tcp
}
for holder in windows linux; do
    other=$([ "$holder" = windows ] && echo linux || echo windows)
    lines_before=0
    [ ! -f "$shared/qb400.txt" ] || lines_before=$(wc -l <"$shared/qb400.txt")
    shared_cli "$holder" transfer --keep-log >"$work/lock-$holder.out" 2>&1 &
    holding=$!
    for _ in $(seq 300); do
        slow_connected && break
        sleep 0.1
    done
    slow_connected || fail "the $holder transfer did not reach the slow terminal"
    status=0
    shared_cli "$other" transfer --keep-log --wait 0 >"$work/lock-$other.out" 2>&1 || status=$?
    cat "$work/lock-$other.out"
    [ "$status" = 3 ] || fail "the $other transfer beside a $holder one exited $status, not 3"
    grep -q "Başka bir aktarım sürüyor: " "$work/lock-$other.out" ||
        fail "the $other transfer did not say the folder was busy"
    status=0
    wait "$holding" || status=$?
    cat "$work/lock-$holder.out"
    [ "$status" = 0 ] || fail "the $holder transfer holding the folder exited $status"
    # 20 lines from the one transfer that ran, none from the one kept out.
    [ "$(wc -l <"$shared/qb400.txt")" = $((lines_before + 20)) ] ||
        fail "the record file does not hold exactly the holder's 20 new lines"
    echo "wine-e2e: a $holder transfer kept a $other transfer out of the same folder (exit 3)"
done

# A record folder the Windows transfer may not write to, so that it cannot
# make aktarim.lock there: refused while there is none, nothing written;
# with a read-only one made there beforehand, locked through a read-only
# handle, which a Linux transfer holding the folder keeps out. Wine runs as
# an ordinary user for this (as root it writes anywhere), so only where
# this script runs as root.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    ro="$work/Salt Okunur"
    mkdir -p "$ro/program" "$ro/linux" "$ro/kayitlar" "$ro/user"
    chmod 755 "$work" "$ro"
    record_ro="$ro/kayitlar/qb400.txt"
    : >"$record_ro"
    chmod 666 "$record_ro"
    chmod 555 "$ro/kayitlar"
    for home in "$ro/program" "$ro/linux"; do
        if [ "$home" = "$ro/program" ]; then path="Z:${record_ro//\//\\}"; else path=$record_ro; fi
        {
            printf '[ayarlar]\ndosya=%s\n' "$path"
            printf '[cihaz1]\nadi=Yavaş Kapı\nbaglantitipi=Ethernet\nmakineno=1\nportno=Com1\n'
            printf 'baudrate=115200\nipadres=127.0.0.1\nipport=%s\nparola=\ngcdurum=Standart\n' \
                "$(cat "$work/slow.port")"
        } | iconv -f UTF-8 -t CP1254 | sed 's/$/\r/' >"$home/cihazlar.ini"
    done
    chown -R nobody "$ro/program" "$ro/user"
    as_user() {
        setpriv --reuid=65534 --regid=65534 --clear-groups \
            env HOME="$ro/user" WINEPREFIX="$ro/user/prefix" "$@"
    }
    ro_windows() {
        (cd "$ro/program" && as_user timeout 120 "$wine" "$exe" \
            --home "Z:${ro//\//\\}\\program" transfer --keep-log --wait 0) >"$work/ro.out" 2>&1
    }
    status=0
    ro_windows || status=$?
    cat "$work/ro.out"
    [ "$status" = 1 ] || fail "a read-only record folder without aktarim.lock: exit $status, not 1"
    grep -q 'aktarim.lock' "$work/ro.out" || fail "the refusal does not name aktarim.lock"
    [ ! -s "$record_ro" ] || fail "a refused transfer wrote to the record file"
    chmod 755 "$ro/kayitlar"
    : >"$ro/kayitlar/aktarim.lock"
    chmod 444 "$ro/kayitlar/aktarim.lock"
    chmod 555 "$ro/kayitlar"
    (cd "$ro/linux" && exec timeout 120 "$cli" --home "$ro/linux" transfer --keep-log) \
        >"$work/ro-linux.out" 2>&1 &
    holding=$!
    for _ in $(seq 300); do
        slow_connected && break
        sleep 0.1
    done
    status=0
    ro_windows || status=$?
    cat "$work/ro.out"
    [ "$status" = 3 ] || fail "beside a Linux transfer, the read-only lock file: exit $status, not 3"
    wait "$holding" || fail "the Linux transfer on the read-only folder failed"
    status=0
    ro_windows || status=$?
    cat "$work/ro.out"
    [ "$status" = 0 ] || fail "alone, through the read-only lock file: exit $status, not 0"
    [ "$(wc -l <"$record_ro")" = 40 ] || fail "the read-only folder's record file is not 2 x 20 lines"
    as_user timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    echo "wine-e2e: a read-only record folder: refused without aktarim.lock, locked through a read-only one"
fi
echo "wine-e2e: PASS"
