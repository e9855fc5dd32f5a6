#!/bin/sh
# Certificate chains for the chain evaluation tests, made with openssl:
#   make_chains.sh <anchors folder> <output folder>
# Every certificate is DER; keys are 1024-bit RSA, signatures SHA-1 unless
# the name says otherwise.
set -e
A="$1"
mkdir -p "$2"
cd "$2"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$1.key" 2>/dev/null; }
# issue <name> <subject> <issuer certificate> <issuer key> [extensions] [digest]
issue() {
  key "$1"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  ext=""
  if [ -n "$5" ]; then printf '%b\n' "$5" > "$1.ext"; ext="-extfile $1.ext"; fi
  openssl x509 -req -in "$1.csr" -CA "$3" -CAform DER -CAkey "$4" -set_serial "0x$(od -An -N6 -tx1 /dev/urandom | tr -d ' ')" \
    -days 3650 -"${6:-sha1}" $ext -outform DER -out "$1.der" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
# selfsigned <name> <subject> [extensions]
selfsigned() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -sha1 -days 3650 -subj "$2" ${3:+-addext "$3"} -outform DER -out "$1.der"
}
ROOT="$A/host-anchor-1.der"
ROOTKEY="$A/host-anchor-1.key.pem"
CA='basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign'

issue leaf "/CN=leaf.qelora.test" "$ROOT" "$ROOTKEY"
issue leaf-sha256 "/CN=sha256.qelora.test" "$ROOT" "$ROOTKEY" "" sha256
issue inter "/CN=Qelora Test Intermediate" "$ROOT" "$ROOTKEY" "$CA"
issue via "/CN=via.qelora.test" inter.der inter.key
# A second certificate with the intermediate's name and another key: a
# path through it does not verify, the one through the real one does.
issue twin "/CN=Qelora Test Intermediate" "$ROOT" "$ROOTKEY" "$CA"
issue noca "/CN=Qelora Not A CA" "$ROOT" "$ROOTKEY" 'basicConstraints=critical,CA:FALSE'
issue under-noca "/CN=under-noca.qelora.test" noca.der noca.key
issue nosign "/CN=Qelora Signs No Certificates" "$ROOT" "$ROOTKEY" 'basicConstraints=critical,CA:TRUE\nkeyUsage=digitalSignature'
issue under-nosign "/CN=under-nosign.qelora.test" nosign.der nosign.key
# A self-signed certificate under the anchor's own name and another key.
selfsigned fake-root "/CN=Qelora Test Root 1/O=Qelora" "basicConstraints=critical,CA:TRUE"
issue wrong-issuer "/CN=wrong.qelora.test" fake-root.der fake-root.key
selfsigned self "/CN=self.qelora.test"
# Identity certificates: under the second built-in IP key, and under a key
# that is not built in.
openssl req -x509 -new -key "$A/ip-key-2.key.pem" -sha1 -days 3650 -subj "/CN=Qelora IP Key 2" -outform DER -out ip-key-2.der
issue identity "/CN=field.qelora.test" ip-key-2.der "$A/ip-key-2.key.pem"
selfsigned other-ip "/CN=Qelora Other Key"
issue identity-other "/CN=field.qelora.test" other-ip.der other-ip.key
echo 1 > ready
