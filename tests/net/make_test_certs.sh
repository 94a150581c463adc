#!/usr/bin/env bash
# Makes the TLS tests' certificate authority and server certificates in DIR
# (keys never live in the repository): good.pem (127.0.0.1, 127.0.0.2,
# localhost), other.pem (another host's name), expired.pem (right names, out
# of date) and stranger.pem (right names, an issuer nobody trusts); each
# with its .key, and ca.pem to trust.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
names="IP:127.0.0.1,IP:127.0.0.2,DNS:localhost"
quiet() { "$@" >/dev/null 2>&1 || { "$@"; exit 1; }; }

quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 3 -subj "/CN=Vorn Test CA"
quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout stranger-ca.key -out stranger-ca.pem -days 3 -subj "/CN=Stranger CA"

# Signs NAME for SAN with ISSUER, valid from START to END (ca's dates).
sign() {
    local name=$1 san=$2 issuer=$3 start=$4 end=$5
    quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$name"
    mkdir -p "ca-$name/new"
    : >"ca-$name/index.txt"
    echo 01 >"ca-$name/serial"
    cat >"ca-$name.cnf" <<CNF
[ca]
default_ca = here
[here]
dir = ca-$name
database = \$dir/index.txt
new_certs_dir = \$dir/new
serial = \$dir/serial
default_md = sha256
policy = anything
copy_extensions = none
x509_extensions = ext
[anything]
commonName = supplied
[ext]
subjectAltName = $san
basicConstraints = CA:FALSE
CNF
    quiet openssl ca -batch -config "ca-$name.cnf" -cert "$issuer.pem" -keyfile "$issuer.key" \
        -startdate "$start" -enddate "$end" -in "$name.csr" -out "$name.pem" -notext
    rm -rf "ca-$name" "ca-$name.cnf" "$name.csr"
}

now=$(date -u -d "-1 hour" +%Y%m%d%H%M%SZ)
later=$(date -u -d '+2 days' +%Y%m%d%H%M%SZ)
sign good "$names" ca "$now" "$later"
sign other "DNS:other.example" ca "$now" "$later"
sign expired "$names" ca 20200101000000Z 20200201000000Z
sign stranger "$names" stranger-ca "$now" "$later"
