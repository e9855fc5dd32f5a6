#!/usr/bin/env bash
# Prints the library's speed as a fraction of OpenSSL's. The two sides take
# turns, round after round (our benchmark, then `openssl speed`, then ours
# again ...), and each side's figure is the median of its rounds, so that a
# slow moment of a shared machine falls on both sides rather than deciding
# the ratio.
# Usage: compare_with_openssl.sh <bench_security> [rounds (default 5)] [filter]
#   filter: a regular expression of benchmark names (default: all); "rsa"
#   limits both sides to RSA.
set -euo pipefail
bench="$1"
rounds="${2:-5}"
filter="${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((r = 1; r <= rounds; r++)); do
  if [[ -n "$filter" ]]; then
    "$bench" --benchmark_format=csv --benchmark_filter="$filter" 2>/dev/null > "$work/ours.$r"
  else
    "$bench" --benchmark_format=csv 2>/dev/null > "$work/ours.$r"
  fi
  {
    if [[ "$filter" != "rsa" ]]; then
      openssl speed -seconds 1 -bytes 8192 md5 sha1 des-ede3 2>/dev/null
      openssl speed -seconds 1 -bytes 8192 -provider legacy -provider default des-cbc 2>/dev/null
    fi
    openssl speed -seconds 1 rsa1024 rsa2048 2>/dev/null
  } > "$work/theirs.$r"
done

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import re, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
ours, peer = {}, {}
for r in range(1, rounds + 1):
    for line in open('%s/ours.%d' % (work, r)):
        f = line.split(',')
        if len(f) > 7 and f[0].startswith('"BM_'):
            name = f[0].strip('"').split('/')[1]
            bytes_s, items_s = f[5], f[6]
            rate = float(bytes_s) / 1000.0 if bytes_s else float(items_s)
            ours.setdefault(name, []).append(rate)
    for line in open('%s/theirs.%d' % (work, r)):
        m = re.match(r'^(md5|sha1|des-cbc|des-ede3|des ede3)\s+([\d.]+)k', line)
        if m:
            peer.setdefault(m.group(1).replace(' ', '-'), []).append(float(m.group(2)))
        m = re.match(r'^rsa\s+(\d+) bits\s+[\d.]+s\s+[\d.]+s\s+([\d.]+)\s+([\d.]+)', line)
        if m:
            peer.setdefault('rsa%s_private' % m.group(1), []).append(float(m.group(2)))
            peer.setdefault('rsa%s_public' % m.group(1), []).append(float(m.group(3)))
pairs = [('md5', 'md5'), ('sha1', 'sha1'), ('sha1_portable', 'sha1'), ('des_cbc', 'des-cbc'), ('des_ede3_cbc', 'des-ede3'),
         ('rsa1024_private', 'rsa1024_private'), ('rsa1024_private_plain', 'rsa1024_private'),
         ('rsa1024_public', 'rsa1024_public'), ('rsa2048_private', 'rsa2048_private'),
         ('rsa2048_private_plain', 'rsa2048_private'), ('rsa2048_public', 'rsa2048_public'),
         ('rsa1024_private_portable', 'rsa1024_private'), ('rsa2048_private_portable', 'rsa2048_private')]
print('medians of %d alternated rounds' % rounds)
for ours_name, peer_name in pairs:
    if ours_name in ours and peer_name in peer:
        a, b = statistics.median(ours[ours_name]), statistics.median(peer[peer_name])
        unit = 'ops/s' if ours_name.startswith('rsa') else 'kB/s'
        print('%-26s ours %12.1f  openssl %12.1f %s  ratio %.2f' % (ours_name, a, b, unit, a / b))
PY
