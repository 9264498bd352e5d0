#!/usr/bin/env bash
# Reads Google Benchmark CSV output (of one or more runs) on standard input
# and prints each benchmark's fastest time, one line each: name, time, unit.
# Aggregate rows (mean, median, stddev, cv) are left out.
set -euo pipefail
awk -F, '
  /^"?BM_/ {
    gsub(/"/, "", $1)
    if ($1 ~ /_(mean|median|stddev|cv)$/) next
    if (!($1 in t) || $3 + 0 < t[$1] + 0) t[$1] = $3
    u[$1] = $5
  }
  END { for (k in t) print k, t[k], u[k] }'
