# Shared by the scripts that run the Windows build under Wine beside the
# Linux terminal-sim. Sourced once `root` (the tree) and `tool` (the script's
# name for messages) are set.

# wine_builds [LINUX_BUILD [WINDOWS_BUILD]]: the two build folders (by
# default build/release and build/windows of the tree) and what the scripts
# run from them: linux_build, windows_build, sim, cli, dist, wine.
wine_builds() {
    linux_build=$(cd "$root" && cd "${1:-build/release}" && pwd)
    windows_build=$(cd "$root" && cd "${2:-build/windows}" && pwd)
    sim="$linux_build/src/sim/terminal-sim"
    cli="$linux_build/src/cli/aktarim-cli"
    dist="$windows_build/dist"
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
}

# require PROGRAM...: each is there and runs, or the script stops saying
# which is missing.
require() {
    local f
    for f in "$@"; do
        [ -x "$f" ] || { echo "$tool: $f is missing" >&2; exit 1; }
    done
}

# wine_work: a work folder with a Wine prefix of its own; on exit the
# simulators started here stop, the prefix's wineserver ends and the folder
# goes.
wine_work() {
    work=$(mktemp -d "/tmp/aktarim-$tool.XXXXXX")
    export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    pids=()
    trap wine_cleanup EXIT
}

wine_cleanup() {
    stop_sims
    timeout 20 "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}

fail() {
    echo "$tool: FAIL: $*" >&2
    exit 1
}

# start_sim NAME ARGS...: a simulator in the background, waited for (20 s at most).
start_sim() {
    local name=$1
    shift
    "$sim" --port-file "$work/$name.port" "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        grep -q '^ready$' "$work/$name.log" 2>/dev/null && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/$name.log" >&2
    fail "terminal-sim $name did not start"
}

stop_sims() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    pids=()
}

# log_size STATE: how many records the terminal of that state file holds.
log_size() { "$sim" dump --state "$1" | grep -o '"records":\[.*' | grep -o '"user"' | wc -l; }

# user_files HOME: the files a transfer left there, as ./paths. The transfer
# log holds the time of day, and only the Windows form of the transfer lock
# leaves a lock file: neither is the files' content.
user_files() {
    (cd "$1" && find . -type f ! -name cihazlar.ini ! -name aktarim.log ! -name aktarim.lock | sort)
}

# same_files LINUX_HOME LINUX_FILES WINDOWS_HOME WINDOWS_FILES: the same
# files, byte for byte, two backups among them.
same_files() {
    local linux_home=$1 linux_files=$2 windows_home=$3 windows_files=$4 f
    [ "$linux_files" = "$windows_files" ] ||
        fail "different files: Linux [$linux_files] Windows [$windows_files]"
    while IFS= read -r f; do
        cmp "$linux_home/$f" "$windows_home/$f" || fail "$f differs"
        echo "$tool: equal: ${f#./} ($(wc -c <"$linux_home/$f") bytes)"
    done <<<"$linux_files"
    [ "$(echo "$linux_files" | grep -c yedekler/)" = 2 ] || fail "expected two backups: $linux_files"
}

# logs_erased STATE...: every one of these terminals holds no record.
logs_erased() {
    local db
    for db in "$@"; do
        [ "$(log_size "$db")" = 0 ] || fail "$(basename "$db"): the terminal's log was not erased"
    done
}
