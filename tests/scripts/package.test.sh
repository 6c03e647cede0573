#!/usr/bin/env bash
# The Debian package on this machine, as an administrator meets it:
# scripts/package builds it (lintian errors fail it) and its contents are
# checked; dpkg -i installs it; its unit passes systemd-analyze verify and
# rates "OK" or better in systemd-analyze security; the unit's command line
# runs as the unit's user inside the unit's sandbox as far as this machine
# allows without systemd (tests/scripts/unit-sandbox), and a browser's sign-in
# and a report run as HTML and as PDF (WeasyPrint through the shipped
# adapter) go through it against the test database; the sandbox refuses what
# the unit forbids; dpkg -r keeps the home folder and the user, dpkg --purge
# leaves nothing behind.
#
# Run as root on a machine where the package is not installed (else it is
# skipped, and nothing is touched). Uses the test database of
# ORVANDEL_TESTDB_PORT, or starts one of its own. Whatever it installs is
# purged on any exit. Another process holding dpkg's lock is waited for.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PACKAGE=orvandel
UNIT=/lib/systemd/system/orvandel.service
HOME_DIR=/var/lib/orvandel

say() { printf 'package.test: %s\n' "$*"; }
die() {
  say "FAIL: $*" >&2
  exit 1
}

if [[ $(id -u) -ne 0 ]]; then
  say "SKIP: installing a package needs root"
  exit 0
fi
# One run at a time on a machine: the package and its user are the machine's.
exec 9>/run/lock/orv-package-test.lock
flock -w 1800 9 || die "another run of this test holds /run/lock/orv-package-test.lock"
if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q installed || getent passwd orvandel >/dev/null; then
  say "SKIP: $PACKAGE (or its user) is on this machine already; it stays as it is"
  exit 0
fi

WORK=$(mktemp -d)
installed=0
server=0
own_db=0
# dpkg with its arguments, waiting while another process holds dpkg's lock.
dpkg_waiting() {
  local tries=0 status out
  while :; do
    status=0
    out=$(dpkg "$@" 2>&1) || status=$?
    if ((status != 0)) && grep -qE 'frontend lock|database is locked|locked by another' <<<"$out" &&
      ((tries < 300)); then
      tries=$((tries + 1))
      sleep 2
      continue
    fi
    printf '%s\n' "$out"
    return "$status"
  done
}
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if ((server)); then
    # The program (bubblewrap's child) first: the user cannot go while it runs.
    for child in $(pgrep -P "$server"); do kill -TERM "$child" 2>/dev/null || true; done
    wait "$server" 2>/dev/null || true
  fi
  if ((installed)); then
    dpkg_waiting --purge "$PACKAGE" >/dev/null || say "could not purge $PACKAGE" >&2
  fi
  if ((own_db)); then
    ORVANDEL_TESTDB_DIR=$WORK/db "$ROOT/scripts/test-db" stop >/dev/null 2>&1 || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

if [[ -z ${ORVANDEL_TESTDB_PORT:-} ]]; then
  set -a
  eval "$(ORVANDEL_TESTDB_DIR=$WORK/db "$ROOT/scripts/test-db" start 2>"$WORK/db.log")"
  set +a
  own_db=1
fi

# ---- Build it ---------------------------------------------------------------------------
say "building the package"
if ! "$ROOT/scripts/package" >"$WORK/package.log" 2>&1; then
  tail -40 "$WORK/package.log" >&2
  die "scripts/package failed"
fi
DEB=$(tail -1 "$WORK/package.log")
[[ -f $DEB ]] || die "scripts/package named no package: $DEB"
grep '^[WI]: ' "$WORK/package.log" | sed 's/^/package.test: lintian: /' || true

# ---- What it holds ------------------------------------------------------------------------
dpkg-deb -c "$DEB" | awk '{print $1, $2, $6}' >"$WORK/contents"
for entry in \
  '-rwxr-xr-x root/root ./usr/bin/orvandel' \
  '-rwxr-xr-x root/root ./usr/lib/orvandel/render-pdf' \
  '-rw-r--r-- root/root ./usr/share/orvandel/www/login.css' \
  '-rw-r--r-- root/root ./usr/share/orvandel/www/defaults/reportstylesheet.css' \
  'lrwxrwxrwx root/root ./usr/share/orvandel/tools' \
  '-rw-r--r-- root/root ./etc/orvandel/orvandel.conf' \
  '-rw-r--r-- root/root ./lib/systemd/system/orvandel.service' \
  '-rw-r--r-- root/root ./usr/share/man/man1/orvandel.1.gz' \
  '-rw-r--r-- root/root ./usr/share/doc/orvandel/copyright' \
  '-rw-r--r-- root/root ./usr/share/doc/orvandel/changelog.gz'; do
  grep -qxF -- "$entry" "$WORK/contents" || die "the package lacks $entry"
done
if grep -q '/var/lib' "$WORK/contents"; then die "the package ships the home folder itself"; fi
[[ $(dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./conffiles) == /etc/orvandel/orvandel.conf ]] ||
  die "the configuration file is not a conffile"
depends=$(dpkg-deb -f "$DEB" Depends)
for needed in 'libmariadb3 (' 'libcairo2 (' 'libpangocairo-1.0-0 (' 'libutf8proc2 (' 'libc6 (' adduser \
  python3 fonts-dejavu-core fonts-liberation fonts-droid-fallback fonts-symbola; do
  [[ $depends == *"$needed"* ]] || die "Depends lacks $needed: $depends"
done
[[ $(dpkg-deb -f "$DEB" Recommends) == *weasyprint* ]] || die "WeasyPrint is not recommended"
[[ $(dpkg-deb -f "$DEB" Suggests) == *mariadb-server* ]] || die "MariaDB is not suggested"
file_of() { dpkg-deb --fsys-tarfile "$DEB" | tar -xO "./$1"; }
file_of usr/bin/orvandel >"$WORK/orvandel"
if readelf -S "$WORK/orvandel" | grep -q '\.symtab'; then die "the program is not stripped"; fi
file_of usr/share/man/man1/orvandel.1.gz | gzip -d >"$WORK/orvandel.1"
for option in --home --mysql-tls-ca --renderer --allow-folder --admin-user --out-mode \
  --check-config --password-file ORVANDEL_PASSWORD_FILE ORVANDEL_ADMIN_USER; do
  grep -qF -- "${option//-/\\-}" "$WORK/orvandel.1" || die "the manual page lacks $option"
done
file_of etc/orvandel/orvandel.conf >"$WORK/orvandel.conf"
for key in home renderer allow-folder admin-user; do
  grep -q "^#$key = " "$WORK/orvandel.conf" || die "the configuration file lacks $key"
done
if man --warnings -E UTF-8 -l -Tutf8 -Z "$WORK/orvandel.1" 2>&1 >/dev/null | grep .; then
  die "the manual page has roff warnings"
fi
say "contents, Depends and the manual page as they should be"

# ---- Installed ----------------------------------------------------------------------------
say "installing $DEB"
installed=1
dpkg_waiting -i "$DEB" >"$WORK/install.log" || { cat "$WORK/install.log" >&2; die "dpkg -i failed"; }
uid=$(id -u orvandel) || die "no user orvandel"
((uid < 1000)) || die "orvandel is not a system user (uid $uid)"
[[ $(getent passwd orvandel | cut -d: -f6) == "$HOME_DIR" ]] || die "orvandel's home is not $HOME_DIR"
[[ $(stat -c '%U %G %a' "$HOME_DIR") == "orvandel orvandel 700" ]] ||
  die "$HOME_DIR is $(stat -c '%U %G %a' "$HOME_DIR"), not the server's own"
[[ -L /etc/systemd/system/multi-user.target.wants/orvandel.service ]] || die "the service is not enabled"

systemd-analyze verify "$UNIT" || die "systemd-analyze verify found problems in the unit"
# verify opens the unit's manual page, and man keeps a formatted copy of it.
rm -f /var/cache/man/cat1/orvandel.1.gz
security=$(systemd-analyze security --offline=yes --threshold=49 "$UNIT" 2>&1) ||
  { printf '%s\n' "$security" >&2; die "systemd-analyze security rates the unit worse than OK"; }
say "$(grep 'Overall exposure level' <<<"$security")"

# The installed program reads the installed configuration file.
cat >>/etc/orvandel/orvandel.conf <<EOF
port = 0
mysql-host = 127.0.0.1
mysql-port = $ORVANDEL_TESTDB_PORT
mysql-driver = mysql-5
EOF
check=$(runuser -u orvandel -- /usr/bin/orvandel --check-config) || die "--check-config failed: $check"
grep -qF "mysql-port = $ORVANDEL_TESTDB_PORT" <<<"$check" || die "--check-config: $check"
grep -q '^home = /var/lib/orvandel  *# default$' <<<"$check" || die "--check-config: $check"

install -d -o orvandel -g orvandel -m 0700 "$HOME_DIR/reports"
install -o orvandel -g orvandel -m 0600 "$ROOT/tests/fixtures/reports/Customers.xml" "$HOME_DIR/reports/"

# ---- The unit's command line in the unit's sandbox ----------------------------------------
mapfile -t start < <(sed -n 's/^ExecStart=//p' "$UNIT" | tr ' ' '\n')
[[ ${start[0]} == /usr/bin/orvandel ]] || die "ExecStart is ${start[*]}"
SANDBOX=$ROOT/tests/scripts/unit-sandbox
"$SANDBOX" "$UNIT" -- "${start[@]}" >"$WORK/server.out" 2>"$WORK/server.err" &
server=$!
port=
for _ in $(seq 200); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$WORK/server.out")
  [[ -n $port ]] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
[[ -n $port ]] || { cat "$WORK/server.out" "$WORK/server.err" >&2; die "the server did not start"; }
say "$(grep 'not reproduced' "$WORK/server.err" || echo "every setting of the unit reproduced")"
# bubblewrap's child became the program.
program=$(pgrep -P "$server") || die "no program under the sandbox"
[[ $(ps -o user= -p "$program") == orvandel ]] || die "the server does not run as orvandel"

url=http://127.0.0.1:$port/
curl -sS -c "$WORK/jar" -b "$WORK/jar" -o "$WORK/signin.html" \
  --data 'username=clerk&userother=clerk-pass&login=Login' "$url" || die "the sign-in failed"
grep -q 'Customers' "$WORK/signin.html" || die "the report list after the sign-in lacks Customers"
curl -sS -b "$WORK/jar" -o "$WORK/run.html" \
  "${url}?reportname=Customers.xml&previewtype=print&outputformat=html" || die "the HTML run failed"
grep -q 'Alice Thornton' "$WORK/run.html" || die "the HTML run lacks the data"
type=$(curl -sS -b "$WORK/jar" -o "$WORK/run.pdf" -w '%{content_type}' \
  "${url}?reportname=Customers.xml&previewtype=print&outputformat=pdf") || die "the PDF run failed"
[[ $type == application/pdf ]] || die "the PDF run answered $type: $(head -c 400 "$WORK/run.pdf")"
pdfinfo "$WORK/run.pdf" | grep -q 'Producer: *WeasyPrint' || die "the PDF was not made by WeasyPrint"
pdftotext "$WORK/run.pdf" - | grep -q 'Alice Thornton' || die "the PDF lacks the data"
say "signed in and ran a report as HTML and as PDF as orvandel under the unit's sandbox"
kill -TERM "$program"
wait "$server" || die "the server did not stop cleanly on SIGTERM"
server=0

# The sandbox itself refuses what the unit forbids, so the runs above say something.
probe=$("$SANDBOX" "$UNIT" -- /usr/bin/python3 -c '
import ctypes, errno, os, socket
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
def result(name, failed, code):
    print(name, errno.errorcode.get(code, code) if failed else "allowed")
result("mmap-wx", libc.mmap(None, 4096, 7, 0x22, -1, 0) in (None, 2**64 - 1), ctypes.get_errno())
for name, family in (("socket-packet", socket.AF_PACKET), ("socket-inet", socket.AF_INET)):
    try:
        socket.socket(family, socket.SOCK_DGRAM if family == socket.AF_INET else socket.SOCK_RAW).close()
        result(name, False, 0)
    except OSError as e:
        result(name, True, e.errno)
result("unshare", libc.unshare(0x04000000) != 0, ctypes.get_errno())
result("swapoff", libc.swapoff(b"/nonexistent") != 0 and ctypes.get_errno() != errno.ENOENT, ctypes.get_errno())
try:
    open("/usr/lib/orvandel/written", "w")
    result("write-usr", False, 0)
except OSError as e:
    result("write-usr", True, e.errno)
print("umask", oct(os.umask(0)), "uid", os.getuid())
' 2>/dev/null) || die "the sandbox probe failed"
for expected in "mmap-wx EPERM" "socket-packet EAFNOSUPPORT" "socket-inet allowed" "unshare EPERM" \
  "swapoff EPERM" "write-usr EROFS" "umask 0o77 uid $uid"; do
  grep -qxF "$expected" <<<"$probe" || die "the sandbox probe: expected \"$expected\" in: $probe"
done
say "the sandbox refuses write-execute memory, other address families, namespaces, privileged calls and writes outside the home folder"

# ---- Removed, then purged -------------------------------------------------------------------
dpkg -L "$PACKAGE" >"$WORK/files"
dpkg_waiting -r "$PACKAGE" >/dev/null || die "dpkg -r failed"
[[ -f $HOME_DIR/settings.ini ]] || die "dpkg -r removed the home folder"
getent passwd orvandel >/dev/null || die "dpkg -r removed the user"
[[ -f /etc/orvandel/orvandel.conf ]] || die "dpkg -r removed the configuration file"
[[ ! -e /usr/bin/orvandel ]] || die "dpkg -r left the program"

dpkg_waiting --purge "$PACKAGE" >/dev/null || die "dpkg --purge failed"
installed=0
left=()
while read -r path; do
  if [[ -e $path || -L $path ]] && [[ ! -d $path || $path == */orvandel* ]]; then left+=("$path"); fi
done <"$WORK/files"
for path in "$HOME_DIR" /etc/orvandel /etc/systemd/system/multi-user.target.wants/orvandel.service \
  /etc/systemd/system/orvandel.service /var/lib/systemd/deb-systemd-helper-enabled/orvandel.service.dsh-also \
  /var/lib/systemd/deb-systemd-helper-masked/orvandel.service; do
  if [[ -e $path || -L $path ]]; then left+=("$path"); fi
done
mapfile -t -O "${#left[@]}" left < <(find /etc /var /usr /run /tmp -xdev \( -uid "$uid" -o -name '*orvandel*' \) \
  ! -path "$ROOT/*" ! -path '/tmp/*' -print 2>/dev/null)
((${#left[@]} == 0)) || die "dpkg --purge left: ${left[*]}"
if getent passwd orvandel >/dev/null; then die "dpkg --purge left the user orvandel"; fi
if getent group orvandel >/dev/null; then die "dpkg --purge left the group orvandel"; fi
say "removing kept the home folder, the user and the configuration; purging left nothing"
say "all passed"
exit 0
