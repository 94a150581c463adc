#!/usr/bin/env bash
# Upload speed over TLS: `vornftp --tls required put` (active mode) against
# `curl --ssl-reqd -T` (passive mode: this curl fails to open an active data
# connection under TLS, errno 97) to one loopback peer server that
# demands TLS on the login and the data and resumed data sessions. Rounds
# interleave the two clients; each upload is checked byte for byte. The
# certificates are made for the run with the openssl command. The last
# line is the ratio of the best vornftp speed to the best curl speed.
#
#   ftp_tls_put_bench.sh [VORNFTP] [SIZE_MB] [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
vornftp=${1:-${VORNFTP:-@VORNFTP@}}
[[ -x $vornftp ]] || vornftp=$here/../tools/vornftp/vornftp
source_dir=@VORN_SOURCE_DIR@
[[ -d $source_dir/tests ]] || source_dir=$here/..
size_mb=${2:-200}
rounds=${3:-5}
server=/usr/sbin/vsftpd

[[ -x $vornftp ]] || { echo "ftp_tls_put_bench: no vornftp program (build the vornftp target)" >&2; exit 1; }
command -v curl >/dev/null || { echo "ftp_tls_put_bench: curl is not installed" >&2; exit 1; }
[[ -x $server ]] || { echo "ftp_tls_put_bench: no $server" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root" "$work/empty"
chmod 777 "$work/root"
bash "$source_dir/tests/net/make_test_certs.sh" "$work/certs" >/dev/null
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/payload.bin"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/server.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
run_as_launching_user=YES
anonymous_enable=YES
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_root=$work/root
no_anon_password=YES
connect_from_port_20=NO
port_enable=YES
pasv_enable=YES
seccomp_sandbox=NO
secure_chroot_dir=$work/empty
xferlog_enable=NO
ssl_enable=YES
allow_anon_ssl=YES
force_anon_data_ssl=YES
force_anon_logins_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
rsa_cert_file=$work/certs/good.pem
rsa_private_key_file=$work/certs/good.key
CONF
"$server" "$work/server.conf" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

source "$here/bench_lib.sh"
ours() {
    "$vornftp" --port "$port" --tls required --ca-file "$work/certs/ca.pem" 127.0.0.1 anonymous x \
        put "$work/payload.bin" "$1"
}
peer() {
    curl -s -S --ssl-reqd --cacert "$work/certs/ca.pem" -T "$work/payload.bin" \
        --user anonymous:x "ftp://127.0.0.1:$port/$1"
}
echo "TLS upload of ${size_mb} MB to the peer server on 127.0.0.1:$port, $rounds rounds"
upload_race ftp_tls_put_speed_vs_curl
