#!/bin/sh
# Makes the test trust material of the security tool, once; the results are
# kept in the tree. A test build enciphers the public halves into the tool
# (the CMake setting QEL_SECURITY_ANCHORS_DIR names this folder by default),
# and the host simulator signs with the private halves: a build made from
# this folder trusts whoever holds these keys.
#
#   host-anchor-1.der, host-anchor-2.der   self-signed CA certificates (the
#                                          host's trust anchors) and their keys
#   switch-key.der                         the key that signs the switch token
#   switch-constant.bin                    the 64 bytes a valid token yields
#   ip-key-1.der .. ip-key-5.der           the keys that sign IP servers'
#                                          identity certificates
set -e
cd "$(dirname "$0")"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$1.key.pem" 2>/dev/null; }
for n in 1 2; do
  key host-anchor-$n
  openssl req -x509 -new -key host-anchor-$n.key.pem -sha1 -days 8000 -set_serial $((1000 + n)) \
    -subj "/CN=Qelora Test Root $n/O=Qelora" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -outform DER -out host-anchor-$n.der
done
key switch-key
openssl pkey -in switch-key.key.pem -pubout -outform DER -out switch-key.der
for n in 1 2 3 4 5; do
  key ip-key-$n
  openssl pkey -in ip-key-$n.key.pem -pubout -outform DER -out ip-key-$n.der
done
head -c 64 /dev/urandom > switch-constant.bin

# The host simulator's own certificates (in ../host): its server key with a
# certificate under the first anchor, and an IP server's identity
# certificate signed by the first IP key, whose common name is the field
# name the IP session tests use.
mkdir -p ../host
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out ../host/server.key.pem 2>/dev/null
openssl req -new -key ../host/server.key.pem -subj "/CN=host.qelora.test/O=Qelora" -out ../host/server.csr
openssl x509 -req -in ../host/server.csr -CA host-anchor-1.der -CAform DER -CAkey host-anchor-1.key.pem \
  -sha1 -days 8000 -set_serial 2001 -outform DER -out ../host/server.der 2>/dev/null
openssl req -new -key ../host/server.key.pem -subj "/CN=secure.qelora.test/O=Qelora" -out ../host/ip.csr
openssl req -x509 -new -key ip-key-1.key.pem -sha1 -days 8000 -subj "/CN=Qelora IP Key 1/O=Qelora" \
  -out ../host/ip-key-1.pem
openssl x509 -req -in ../host/ip.csr -CA ../host/ip-key-1.pem -CAkey ip-key-1.key.pem -sha1 -days 8000 \
  -set_serial 3001 -outform DER -out ../host/ip-identity.der 2>/dev/null
rm -f ../host/server.csr ../host/ip.csr ../host/ip-key-1.pem
