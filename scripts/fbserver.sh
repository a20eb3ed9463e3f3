#!/usr/bin/env bash
# A private Firebird 3 server for the tests, the benchmarks and the demo.
#
#   scripts/fbserver.sh start HOME_DIR [PORT]
#   scripts/fbserver.sh stop HOME_DIR
#   scripts/fbserver.sh home HOME_DIR
#
# start gives the server a home of its own (configuration, security database
# and lock directory), so it depends on no system server and no system
# security database. It listens on 127.0.0.1 only. Without PORT a free port is
# picked. SYSDBA gets a random password; host, port, password and home are
# written to HOME_DIR/env (mode 600), a file a shell can source:
#
#   ORVIK_TEST_FB_HOST=127.0.0.1
#   ORVIK_TEST_FB_PORT=<port>
#   ORVIK_TEST_FB_PASSWORD=<password>
#   ORVIK_TEST_FB_HOME=<home>
#
# The server's PID goes to HOME_DIR/firebird.pid. When a server from HOME_DIR
# is already running and answers, start reuses it and changes nothing.
#
# stop sends TERM to the recorded PID, waits, and sends KILL after 10 s. The
# home is kept (it holds the security database and the env file).
#
# home only builds a home (configuration, lock directory and a security
# database with a random SYSDBA password) and starts no server: a client
# process given FIREBIRD=HOME_DIR and FIREBIRD_LOCK=HOME_DIR/lock works with
# it instead of the system's configuration, and its embedded engine would
# use that security database and lock directory.
#
# Embedded connections: a process with FIREBIRD=HOME_DIR and
# FIREBIRD_LOCK=HOME_DIR/lock (or with the system defaults) can open database
# files without a server; the server has no path restriction (it runs as
# root). The embedded engine and the server cannot open the same file at once.
set -euo pipefail

readonly FB_SERVER=/usr/sbin/firebird
readonly FB_ISQL=/usr/bin/isql-fb
readonly FB_SVCMGR=/usr/bin/fbsvcmgr
readonly FB_LIBDIR=/usr/lib/x86_64-linux-gnu/firebird/3.0
readonly FB_SECURITY_SQL=/usr/share/firebird/3.0/security.sql
readonly FB_PLUGINS_CONF=/etc/firebird/3.0/plugins.conf
readonly START_TIMEOUT=30   # seconds until a started server must answer
readonly STOP_TIMEOUT=10    # seconds between TERM and KILL

say() { printf 'fbserver: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

usage() {
    cat >&2 <<'EOF'
usage: fbserver.sh start HOME_DIR [PORT]
       fbserver.sh stop HOME_DIR
       fbserver.sh home HOME_DIR
EOF
    exit 2
}

# Absolute form of a path whose parent may not exist yet.
absolute() {
    case "$1" in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s/%s\n' "$PWD" "$1" ;;
    esac
}

# True when PID is a live (not zombie) Firebird server whose home is HOME.
is_our_server() {
    local pid=$1 home=$2 state exe
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [[ -r /proc/$pid/stat ]] || return 1
    state=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null) || return 1
    [[ -n $state && $state != Z && $state != X ]] || return 1
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
    [[ $exe == "$FB_SERVER" ]] || return 1
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "FIREBIRD=$home"
}

# PID recorded in HOME/firebird.pid when that server is still running.
running_pid() {
    local home=$1 pid
    [[ -f $home/firebird.pid ]] || return 1
    pid=$(<"$home/firebird.pid")
    is_our_server "$pid" "$home" || return 1
    printf '%s\n' "$pid"
}

# True when some socket listens on TCP port PORT (any address, IPv4 or IPv6).
port_in_use() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port="$hex" '
        FNR > 1 { split($2, a, ":"); if (a[length(a)] == port && $4 == "0A") found = 1 }
        END { exit found ? 0 : 1 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

pick_free_port() {
    local tries port
    for ((tries = 0; tries < 200; tries++)); do
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
        if ! port_in_use "$port"; then
            printf '%s\n' "$port"
            return 0
        fi
    done
    die "found no free TCP port between 20000 and 31999"
}

random_password() {
    local pw=""
    while ((${#pw} < 20)); do
        pw+=$(head -c 256 /dev/urandom | tr -dc 'A-Za-z0-9')
    done
    printf '%s\n' "${pw:0:20}"
}

# Runs isql-fb through the embedded engine of HOME (no server involved).
embedded_isql() {
    local home=$1
    shift
    FIREBIRD=$home FIREBIRD_LOCK=$home/lock ISC_USER=SYSDBA ISC_PASSWORD='' \
        "$FB_ISQL" -q -b "$@" </dev/null
}

server_answers() {
    local port=$1 password=$2
    "$FB_SVCMGR" "127.0.0.1/$port:service_mgr" -user SYSDBA -password "$password" \
        -info_server_version >/dev/null 2>&1 </dev/null
}

# Without PORT: a home for clients only.
write_config() {
    local home=$1 port=${2:-}
    mkdir -p "$home/lock"
    {
        printf '# Written by scripts/fbserver.sh; rewritten at every start.\n'
        if [[ -n $port ]]; then
            printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\n' "$port"
        fi
        printf 'SecurityDatabase = %s\n' "$home/security3.fdb"
        # External functions (UDFs) of the libraries Firebird ships: the tests
        # declare and call them. Debian's system configuration says None.
        printf 'UdfAccess = Restrict %s\n' "$FB_LIBDIR/UDF"
    } >"$home/firebird.conf"
    cp "$FB_PLUGINS_CONF" "$home/plugins.conf"
    : >"$home/databases.conf"
    ln -sfn "$FB_LIBDIR/firebird.msg" "$home/firebird.msg"
    # Character sets other than NONE, OCTETS, ASCII and UTF8 come from
    # $(root)/intl/libfbintl.so, and the engine accepts only a real file there
    # (through a symbolic link every such character set is "not installed").
    rm -rf "$home/intl"
    mkdir -p "$home/intl"
    cp "$FB_LIBDIR/intl/libfbintl.so" "$home/intl/libfbintl.so"
    ln -sfn "$FB_LIBDIR/intl/fbintl.conf" "$home/intl/fbintl.conf"
}

# A fresh security database with SYSDBA and PASSWORD (Srp).
build_security_db() {
    local home=$1 password=$2
    local log=$home/setup.log
    rm -f "$home/security3.fdb"
    {
        printf "create database '%s' user 'SYSDBA';\n" "$home/security3.fdb"
        cat "$FB_SECURITY_SQL"
        printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password"
    } >"$home/security-setup.sql"
    if ! embedded_isql "$home" -i "$home/security-setup.sql" >"$log" 2>&1; then
        cat "$log" >&2
        die "could not build $home/security3.fdb (see above)"
    fi
    rm -f "$home/security-setup.sql"
}

write_env() {
    local home=$1 port=$2 password=$3 tmp
    tmp=$(mktemp "$home/env.XXXXXX")
    chmod 600 "$tmp"
    cat >"$tmp" <<EOF
ORVIK_TEST_FB_HOST=127.0.0.1
ORVIK_TEST_FB_PORT=$port
ORVIK_TEST_FB_PASSWORD=$password
ORVIK_TEST_FB_HOME=$home
EOF
    mv -f "$tmp" "$home/env"
}

# Value of KEY in HOME/env.
env_value() {
    sed -n "s/^$2=//p" "$1/env" 2>/dev/null | head -n 1
}

# Launches the server and waits until it answers. Returns 1 when it died
# (e.g. the port was taken in the meantime), 2 when it never answered.
launch() {
    local home=$1 port=$2 password=$3 pid waited
    # fd 9 holds the start/stop lock: the server must not inherit it.
    # A UTF-8 locale, whatever the caller has: the server converts file names
    # it is given (as UTF-8) to its locale's character set, and in the C
    # locale it refuses every name with a letter beyond ASCII ("Cannot
    # transliterate character between character sets").
    FIREBIRD=$home FIREBIRD_LOCK=$home/lock LC_ALL=C.UTF-8 "$FB_SERVER" </dev/null >>"$home/server.out" 2>&1 9>&- &
    pid=$!
    printf '%s\n' "$pid" >"$home/firebird.pid"
    for ((waited = 0; waited < START_TIMEOUT * 10; waited++)); do
        if ! is_our_server "$pid" "$home"; then
            rm -f "$home/firebird.pid"
            return 1
        fi
        if server_answers "$port" "$password"; then
            # A stale server could answer on the port; ours must still live.
            is_our_server "$pid" "$home" && return 0
            rm -f "$home/firebird.pid"
            return 1
        fi
        sleep 0.1
    done
    return 2
}

# Ends the server PID of HOME: TERM, then KILL after STOP_TIMEOUT seconds.
# Firebird 3.0.11 loses SIGTERM for good in about half of its launches (the
# thread that would act on it sometimes ends right at start, whatever the
# server's age). So when the server still answers the service manager 2 s
# after the TERM, it is not shutting down at all and gets KILL at once.
terminate() {
    local pid=$1 home=$2 waited port password
    port=$(env_value "$home" ORVIK_TEST_FB_PORT)
    password=$(env_value "$home" ORVIK_TEST_FB_PASSWORD)
    kill -TERM "$pid" 2>/dev/null || true
    for ((waited = 0; waited < STOP_TIMEOUT * 10; waited++)); do
        is_our_server "$pid" "$home" || return 0
        if ((waited == 20)) && [[ -n $port && -n $password ]] && server_answers "$port" "$password"; then
            is_our_server "$pid" "$home" || return 0
            say "server $pid ignored TERM (still answering); sending KILL"
            break
        fi
        sleep 0.1
    done
    if ((waited >= STOP_TIMEOUT * 10)); then
        say "server $pid did not end within ${STOP_TIMEOUT}s; sending KILL"
    fi
    kill -KILL "$pid" 2>/dev/null || true
    for ((waited = 0; waited < 50; waited++)); do
        is_our_server "$pid" "$home" || return 0
        sleep 0.1
    done
    die "server $pid is still running after KILL"
}

lock_home() {
    local home=$1
    exec 9>"$home/fbserver.lock"
    flock -w 120 9 || die "another fbserver.sh holds $home/fbserver.lock for more than 120 s"
}

cmd_start() {
    local home port_arg=${2:-} port password pid attempt rc
    home=$(absolute "$1")
    if [[ -n $port_arg ]]; then
        if ! [[ $port_arg =~ ^[0-9]{1,5}$ ]] || ((10#$port_arg < 1 || 10#$port_arg > 65535)); then
            die "PORT must be a number from 1 to 65535, not '$port_arg'"
        fi
        port_arg=$((10#$port_arg))
    fi
    for f in "$FB_SERVER" "$FB_ISQL" "$FB_SVCMGR" "$FB_SECURITY_SQL" "$FB_PLUGINS_CONF" "$FB_LIBDIR/firebird.msg" "$FB_LIBDIR/intl/libfbintl.so"; do
        [[ -e $f ]] || die "$f is missing; install firebird3.0-server and firebird3.0-utils (scripts/install-deps.sh)"
    done
    mkdir -p "$home" || die "cannot create $home"
    home=$(cd "$home" && pwd -P)
    lock_home "$home"

    if pid=$(running_pid "$home"); then
        port=$(env_value "$home" ORVIK_TEST_FB_PORT)
        password=$(env_value "$home" ORVIK_TEST_FB_PASSWORD)
        if [[ -n $port_arg && $port_arg != "$port" ]]; then
            die "a server from $home already runs on port ${port:-?} (PID $pid), not on $port_arg; stop it first"
        fi
        local waited
        for ((waited = 0; waited < START_TIMEOUT * 10; waited++)); do
            if [[ -n $port && -n $password ]] && server_answers "$port" "$password"; then
                say "reusing the server from $home: PID $pid, 127.0.0.1/$port"
                return 0
            fi
            is_our_server "$pid" "$home" || break
            sleep 0.1
        done
        die "a server from $home runs (PID $pid) but does not answer on port ${port:-?}; run 'fbserver.sh stop $home'"
    fi

    rm -f "$home/firebird.pid" "$home/env"
    password=$(random_password)
    for ((attempt = 1; attempt <= 3; attempt++)); do
        if [[ -n $port_arg ]]; then
            port=$port_arg
            port_in_use "$port" && die "TCP port $port is already in use; choose another or give no PORT"
        else
            port=$(pick_free_port)
        fi
        write_config "$home" "$port"
        if ((attempt == 1)); then
            build_security_db "$home" "$password"
        fi
        rc=0
        launch "$home" "$port" "$password" || rc=$?
        if ((rc == 0)); then
            write_env "$home" "$port" "$password"
            say "started server PID $(<"$home/firebird.pid") on 127.0.0.1/$port, home $home"
            return 0
        fi
        if ((rc == 2)); then
            tail -n 20 "$home/server.out" >&2 2>/dev/null || true
            terminate "$(<"$home/firebird.pid")" "$home"
            rm -f "$home/firebird.pid"
            die "the server did not answer on 127.0.0.1/$port within ${START_TIMEOUT}s"
        fi
        # The server ended at once: most likely the port was taken meanwhile.
        [[ -n $port_arg ]] && break
        say "the server ended at start on port $port; trying another port"
    done
    tail -n 20 "$home/server.out" >&2 2>/dev/null || true
    die "the server did not start (output above, full log in $home/server.out)"
}

cmd_home() {
    local home
    local f
    for f in "$FB_ISQL" "$FB_SECURITY_SQL" "$FB_PLUGINS_CONF" "$FB_LIBDIR/firebird.msg" \
        "$FB_LIBDIR/intl/libfbintl.so"; do
        [[ -e $f ]] || die "$f is missing; install firebird3.0-server and firebird3.0-utils (scripts/install-deps.sh)"
    done
    home=$(absolute "$1")
    mkdir -p "$home" || die "cannot create $home"
    home=$(cd "$home" && pwd -P)
    lock_home "$home"
    running_pid "$home" >/dev/null && die "a server from $home is running; a client home needs one of its own"
    write_config "$home"
    build_security_db "$home" "$(random_password)"
    # The embedded engine that built the security database left its lock
    # files: a client home starts with an empty lock directory.
    rm -rf "${home:?}/lock"
    mkdir -p "$home/lock"
}

cmd_stop() {
    local home pid
    home=$(absolute "$1")
    if [[ ! -d $home ]]; then
        say "no server home at $home; nothing to stop"
        return 0
    fi
    home=$(cd "$home" && pwd -P)
    lock_home "$home"
    if ! pid=$(running_pid "$home"); then
        rm -f "$home/firebird.pid"
        say "no running server from $home"
        return 0
    fi
    terminate "$pid" "$home"
    rm -f "$home/firebird.pid"
    say "stopped server PID $pid (home $home)"
}

main() {
    (($# >= 1)) || usage
    local command=$1
    shift
    case $command in
        start) (($# == 1 || $# == 2)) || usage; cmd_start "$@" ;;
        stop) (($# == 1)) || usage; cmd_stop "$@" ;;
        home) (($# == 1)) || usage; cmd_home "$@" ;;
        *) usage ;;
    esac
}

main "$@"
