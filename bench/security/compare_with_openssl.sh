#!/usr/bin/env bash
# Prints the library's time as a multiple of OpenSSL's (lower is better).
# The two sides take turns, round after round (our benchmark and `openssl
# speed`, which goes first alternating); each side's figure is the median of
# its rounds, the ratio the median of the rounds' ratios with its range, so that
# a slow moment of a shared machine falls on both sides rather than deciding
# the ratio. Rows whose two sides do different work (our portable code or
# our private key without CRT beside openssl's fastest) are printed apart.
# Usage: compare_with_openssl.sh <bench_security> [rounds (default 5)] [filter]
#   filter: a regular expression of benchmark names (default: all); "rsa"
#   limits both sides to RSA.
set -euo pipefail
bench="$1"
rounds="${2:-5}"
filter="${3:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours() {
  if [[ -n "$filter" ]]; then
    "$bench" --benchmark_format=csv --benchmark_filter="$filter" 2>/dev/null > "$work/ours.$1"
  else
    "$bench" --benchmark_format=csv 2>/dev/null > "$work/ours.$1"
  fi
}
theirs() {
  {
    if [[ "$filter" != "rsa" ]]; then
      openssl speed -seconds 1 -bytes 8192 md5 sha1 des-ede3 2>/dev/null
      openssl speed -seconds 1 -bytes 8192 -provider legacy -provider default des-cbc 2>/dev/null
    fi
    openssl speed -seconds 1 rsa1024 rsa2048 2>/dev/null
  } > "$work/theirs.$1"
}
# Which side goes first alternates from one round to the next.
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then
    ours "$r"
    theirs "$r"
  else
    theirs "$r"
    ours "$r"
  fi
done

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import re, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
ours, peer = {}, {}  # per round: rate (kB/s or ops/s), None where a round lacks it
for r in range(1, rounds + 1):
    got_ours, got_peer = {}, {}
    for line in open('%s/ours.%d' % (work, r)):
        f = line.split(',')
        if len(f) > 7 and f[0].startswith('"BM_'):
            name = f[0].strip('"').split('/')[1]
            bytes_s, items_s = f[5], f[6]
            got_ours[name] = float(bytes_s) / 1000.0 if bytes_s else float(items_s)
    for line in open('%s/theirs.%d' % (work, r)):
        m = re.match(r'^(md5|sha1|des-cbc|des-ede3|des ede3)\s+([\d.]+)k', line)
        if m:
            got_peer[m.group(1).replace(' ', '-')] = float(m.group(2))
        m = re.match(r'^rsa\s+(\d+) bits\s+[\d.]+s\s+[\d.]+s\s+([\d.]+)\s+([\d.]+)', line)
        if m:
            got_peer['rsa%s_private' % m.group(1)] = float(m.group(2))
            got_peer['rsa%s_public' % m.group(1)] = float(m.group(3))
    for k, v in got_ours.items(): ours.setdefault(k, []).append((r, v))
    for k, v in got_peer.items(): peer.setdefault(k, []).append((r, v))
# Rows that do the same work on both sides, and rows whose two sides differ
# (printed apart, with the reason, and left out of any summary).
pairs = [('md5', 'md5'), ('sha1', 'sha1'), ('des_cbc', 'des-cbc'), ('des_ede3_cbc', 'des-ede3'),
         ('rsa1024_private', 'rsa1024_private'), ('rsa1024_public', 'rsa1024_public'),
         ('rsa2048_private', 'rsa2048_private'), ('rsa2048_public', 'rsa2048_public')]
apart = [('sha1_portable', 'sha1', 'portable code; openssl uses the SHA instructions'),
         ('rsa1024_private_plain', 'rsa1024_private', 'no CRT (d over the whole modulus); openssl uses CRT'),
         ('rsa2048_private_plain', 'rsa2048_private', 'no CRT (d over the whole modulus); openssl uses CRT'),
         ('rsa1024_private_portable', 'rsa1024_private', 'portable loops; openssl uses its MULX/ADX code'),
         ('rsa2048_private_portable', 'rsa2048_private', 'portable loops; openssl uses its MULX/ADX code')]
def row(ours_name, peer_name, note=''):
    a, b = dict(ours.get(ours_name, [])), dict(peer.get(peer_name, []))
    turns = sorted(set(a) & set(b))
    if not turns:
        return
    # Time of ours / time of openssl's, per round: the rates inverted.
    ratios = [b[t] / a[t] for t in turns if a[t] > 0]
    unit = 'ops/s' if ours_name.startswith('rsa') else 'kB/s'
    print('%-26s %12.1f %12.1f %-5s %6.2f  %.2f-%.2f%s' % (
        ours_name, statistics.median(a[t] for t in turns), statistics.median(b[t] for t in turns), unit,
        statistics.median(ratios), min(ratios), max(ratios), '  (' + note + ')' if note else ''))
print('medians of %d rounds, the two sides in turns; ratio = our time / openssl\'s (its rate / ours), '
      'lower is better, with its range' % rounds)
print('%-26s %12s %12s %-5s %6s  %s' % ('case', 'ours', 'openssl', '', 'ratio', 'range'))
for o, p in pairs:
    row(o, p)
print('not comparable (the two sides do different work):')
for o, p, why in apart:
    row(o, p, why)
PY
