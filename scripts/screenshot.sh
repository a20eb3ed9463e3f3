#!/usr/bin/env bash
# Takes docs/screenshot.png: the window on a virtual X server after a short
# run against the private test server.
#
#   scripts/screenshot.sh [BUILD_DIR] [OUTPUT]
#
# BUILD_DIR defaults to build/ (it must hold src/console/orvik-console);
# OUTPUT defaults to docs/screenshot.png. The test server of BUILD_DIR/fbtest
# (or of $ORVIK_TEST_HOME) is started when it is not running. The program is
# copied to a temporary folder together with its settings file, two small
# databases and an empty change dictionary, so nothing of the build folder
# changes. The boxes for the two databases, the kind boxes, the records box
# and the table box are filled by typing and clicking (xdotool); then
# "Processar" runs, the final message box is answered and the screen is
# taken (ImageMagick), cut to the window.
#
# Needs: xvfb (xvfb-run), xdotool, imagemagick, isql-fb.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath "${1:-$ROOT/build}")
OUTPUT=$(realpath -m "${2:-$ROOT/docs/screenshot.png}")
PROGRAM=$BUILD/src/console/orvik-console
FB_HOME=${ORVIK_TEST_HOME:-$BUILD/fbtest}
ISQL=/usr/bin/isql-fb

say() { printf 'screenshot: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

[[ -x $PROGRAM ]] || die "no program at $PROGRAM (build the target orvik-console first)"
for tool in xvfb-run xdotool import "$ISQL"; do
    command -v "$tool" >/dev/null || die "$tool is not installed"
done

# The test server (reused when it already runs).
"$ROOT/scripts/fbserver.sh" start "$FB_HOME" >/dev/null
# shellcheck disable=SC1091
source "$FB_HOME/env"

WORK=$(mktemp -d /tmp/orvik-screenshot-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
cp "$PROGRAM" "$WORK/"

isql() {
    ISC_USER=SYSDBA ISC_PASSWORD=$ORVIK_TEST_FB_PASSWORD "$ISQL" -q -b -i "$1" >"$WORK/isql.log" 2>&1 ||
        die "isql-fb failed: $(cat "$WORK/isql.log")"
}
SERVER=$ORVIK_TEST_FB_HOST/$ORVIK_TEST_FB_PORT

cat >"$WORK/source.sql" <<SQL
SET SQL DIALECT 3;
CREATE DATABASE '$SERVER:$WORK/source.fdb' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;
CREATE DOMAIN DM_NOME AS VARCHAR(60);
CREATE TABLE CLIENTES (ID INTEGER NOT NULL PRIMARY KEY, NOME DM_NOME, CIDADE VARCHAR(40));
CREATE TABLE PEDIDOS (ID INTEGER NOT NULL PRIMARY KEY, CLIENTE INTEGER REFERENCES CLIENTES (ID),
                      TOTAL NUMERIC(15,2), EMISSAO DATE);
CREATE GENERATOR GEN_PEDIDOS;
INSERT INTO CLIENTES VALUES (1, 'Ana', 'Recife');
INSERT INTO CLIENTES VALUES (2, 'Bruno', 'Curitiba');
INSERT INTO PEDIDOS VALUES (1, 1, 150.25, '2024-03-05');
INSERT INTO PEDIDOS VALUES (2, 2, 89.90, '2024-03-06');
COMMIT;
SQL
cat >"$WORK/target.sql" <<SQL
SET SQL DIALECT 3;
CREATE DATABASE '$SERVER:$WORK/target.fdb' PAGE_SIZE 16384 DEFAULT CHARACTER SET ISO8859_1;
COMMIT;
SQL
isql "$WORK/source.sql"
isql "$WORK/target.sql"

# Connection settings come from the settings file; the rest is typed.
cat >"$WORK/orvik-console.ini" <<INI
[Edit]
HostOrigem=$ORVIK_TEST_FB_HOST
PortaOrigem=$ORVIK_TEST_FB_PORT
SenhaOrigem=$ORVIK_TEST_FB_PASSWORD
HostDestino=$ORVIK_TEST_FB_HOST
PortaDestino=$ORVIK_TEST_FB_PORT
SenhaDestino=$ORVIK_TEST_FB_PASSWORD
INI
chmod 600 "$WORK/orvik-console.ini"
: >"$WORK/ChangeTypesERP.txt"

# What happens on the virtual screen. Positions are relative to the window's
# top-left corner (the window has a fixed size; there is no window manager).
cat >"$WORK/drive.sh" <<'DRIVE'
set -euo pipefail
cd "$WORK"
ORVIK_NO_KEYCHAIN=1 ./orvik-console &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
wid=$(xdotool search --sync --onlyvisible --name "Conversor de banco de dados firebird")
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 1
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.2; }
type_into() {
    click "$1" "$2"
    xdotool key ctrl+a
    xdotool type --delay 15 "$3"
    sleep 0.2
}
type_into 162 62 "$WORK/source.fdb"      # source database
type_into 524 62 "$WORK/target.fdb"      # target database
click 24 297                              # "All" off: every kind box unchecked
click 70 297                              # Domains
click 253 297                             # Tables
click 322 297                             # Views
type_into 54 643 "500"                    # records per batch
type_into 241 642 "todas"                 # table box (turns upper case)
click 929 633                             # Processar

# The final message box, then the window as it was left.
box=$(xdotool search --sync --onlyvisible --name "^OrvikConverterFirebird$")
sleep 1
xdotool windowfocus --sync "$box" key Return
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$OUTPUT"
DRIVE

mkdir -p "$(dirname "$OUTPUT")"
WORK=$WORK OUTPUT=$OUTPUT timeout 120 \
    xvfb-run -a -s "-screen 0 1280x900x24" bash "$WORK/drive.sh"
say "wrote $OUTPUT"
