#!/usr/bin/env bash
# 100 `vardeko show` calls on a sealed vault (vardeko's own key derivation),
# as a script makes them: each with the master password on a descriptor,
# deriving the key every time, then after one `vardeko unlock`, through the
# session. Wall-clock seconds for each hundred.
#
#   bench/session_shows.sh [VARDEKO]
set -euo pipefail
vardeko=$(realpath "${1:-build-bench/vardeko}")
work=$(mktemp -d)
trap '"$vardeko" lock >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# A runtime directory of its own: the sessions of whoever runs it stay out.
export XDG_RUNTIME_DIR="$work/run" VARDEKO_VAULT="$work/vault"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'Bench-master1\n' > "$work/password"
"$vardeko" --password-fd 3 create --sealed 3<"$work/password" 2>/dev/null
printf 's3cret\n' | "$vardeko" --password-fd 3 set bank 3<"$work/password" 2>/dev/null

hundred() {
    local started ended
    started=$(date +%s.%N)
    for _ in $(seq 100); do
        "$@" >/dev/null 2>&1
    done
    ended=$(date +%s.%N)
    echo "$started $ended" | awk '{ printf "%.2f s (%.1f ms a call)\n", $2 - $1, ($2 - $1) * 10 }'
}

echo -n "100 shows, the password each time: "
hundred sh -c '"$0" --no-session --password-fd 3 show bank 3<"$1"' "$vardeko" "$work/password"
"$vardeko" --password-fd 3 unlock 3<"$work/password" 2>/dev/null
echo -n "100 shows through the session:     "
hundred "$vardeko" show bank
