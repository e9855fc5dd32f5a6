#!/usr/bin/env bash
# Runs the library's benchmark and `openssl speed` one after the other and
# prints our speed as a fraction of OpenSSL's. Usage: compare_with_openssl.sh <bench_security>
set -euo pipefail
bench="$1"
ours=$("$bench" --benchmark_format=csv 2>/dev/null)
theirs=$(openssl speed -seconds 2 -bytes 8192 md5 sha1 des-ede3 2>/dev/null; \
         openssl speed -seconds 2 -bytes 8192 -provider legacy -provider default des-cbc 2>/dev/null; \
         openssl speed -seconds 2 rsa1024 rsa2048 2>/dev/null)
/usr/bin/python3 - "$ours" "$theirs" <<'PY'
import sys, re
ours, theirs = sys.argv[1], sys.argv[2]
rates = {}
for line in ours.splitlines():
    f = line.split(',')
    if len(f) > 7 and f[0].startswith('"BM_'):
        name = f[0].strip('"').split('/')[1]
        bytes_s, items_s = f[5], f[6]
        rates[name] = float(bytes_s) / 1000.0 if bytes_s else float(items_s)
peer = {}
for line in theirs.splitlines():
    m = re.match(r'^(md5|sha1|des-cbc|des-ede3|des ede3)\s+([\d.]+)k', line)
    if m:
        peer[m.group(1).replace(' ', '-')] = float(m.group(2))
    m = re.match(r'^rsa\s+(\d+) bits\s+[\d.]+s\s+[\d.]+s\s+([\d.]+)\s+([\d.]+)', line)
    if m:
        peer['rsa%s_private' % m.group(1)] = float(m.group(2))
        peer['rsa%s_public' % m.group(1)] = float(m.group(3))
pairs = [('md5', 'md5'), ('sha1', 'sha1'), ('sha1_portable', 'sha1'), ('des_cbc', 'des-cbc'), ('des_ede3_cbc', 'des-ede3'),
         ('rsa1024_private', 'rsa1024_private'), ('rsa1024_public', 'rsa1024_public'),
         ('rsa2048_private', 'rsa2048_private'), ('rsa2048_public', 'rsa2048_public'),
         ('rsa1024_private_portable', 'rsa1024_private'), ('rsa2048_private_portable', 'rsa2048_private')]
for ours_name, peer_name in pairs:
    if ours_name in rates and peer_name in peer:
        unit = 'kB/s' if not ours_name.startswith('rsa') else 'ops/s'
        print('%-24s ours %12.1f  openssl %12.1f %s  ratio %.2f' % (ours_name, rates[ours_name], peer[peer_name], unit, rates[ours_name] / peer[peer_name]))
PY
