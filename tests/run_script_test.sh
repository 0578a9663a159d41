#!/usr/bin/env bash
# Where tools/run.sh starts vardeko, and which vault it gets: run.sh in a
# checkout of its own whose build, package check and program are stand-ins
# (the stand-in program says where it runs and what it was given).
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checkout="$work/vardeko"
mkdir -p "$checkout/tools" "$checkout/build" "$checkout/doc" "$work/bin" "$work/home" "$work/elsewhere" \
    "$work/vardeko-other"
cp "$source_dir/tools/run.sh" "$checkout/tools/"
printf '#!/bin/sh\nexit 0\n' > "$checkout/tools/install_packages.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/cmake"
printf '#!/bin/sh\necho "in $(pwd -P); vault ${VARDEKO_VAULT-unset}; arguments $*"\n' > "$checkout/build/vardeko"
chmod +x "$checkout/tools/"*.sh "$work/bin/cmake" "$checkout/build/vardeko"
work=$(cd "$work" && pwd -P)
checkout="$work/vardeko"

failures=0
# from, HOME, VARDEKO_VAULT ("-": unset), arguments; then the line vardeko
# must print, or "status N" for run.sh's own refusal.
check() {
    local from=$1 home=$2 vault=$3 arguments=$4 expected=$5 said status
    local environment=(PATH="$work/bin:/usr/bin:/bin" HOME="$home")
    [ "$vault" = - ] || environment+=(VARDEKO_VAULT="$vault")
    # shellcheck disable=SC2086
    said=$(cd "$from" && env -i "${environment[@]}" "$checkout/tools/run.sh" $arguments 2>"$work/err") &&
        status=0 || status=$?
    if ((status != 0)); then
        said="status $status"
    fi
    if [ "$said" != "$expected" ]; then
        echo "FAILED: from $from (HOME $home, VARDEKO_VAULT $vault, arguments '$arguments')"
        echo "  expected: $expected"
        echo "  got:      $said"
        sed 's/^/  error:    /' "$work/err"
        failures=$((failures + 1))
    fi
}

home="$work/home"
check "$work/elsewhere" "$home" - "" "in $work/elsewhere; vault unset; arguments "
check "$work/elsewhere" "$home" - "show bank" "in $work/elsewhere; vault unset; arguments show bank"
# A sibling whose name begins like the checkout's is not inside it.
check "$work/vardeko-other" "$home" - "" "in $work/vardeko-other; vault unset; arguments "
check "$checkout" "$home" - "" "in $checkout; vault $home/vardeko_db; arguments "
check "$checkout/build" "$home" - "print" "in $checkout/build; vault $home/vardeko_db; arguments print"
check "$checkout/doc" "$home" - "" "in $checkout/doc; vault $home/vardeko_db; arguments "
# A vault named on purpose stays where it was named.
check "$checkout" "$home" "$checkout/mine" "" "in $checkout; vault $checkout/mine; arguments "
check "$checkout" "$home" - "--vault here show" "in $checkout; vault unset; arguments --vault here show"
check "$checkout" "$home" - "--vault=here show" "in $checkout; vault unset; arguments --vault=here show"
# No home outside the checkout to fall back on.
check "$checkout" "$checkout" - "" "status 2"
check "$checkout/doc" "$checkout/doc" - "" "status 2"

if ! (cd "$checkout" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$home" "$checkout/tools/run.sh" 2>&1 >/dev/null |
    grep -q "the vault is $home/vardeko_db"); then
    echo "FAILED: run.sh did not say where the vault goes when started inside the checkout"
    failures=$((failures + 1))
fi
((failures == 0)) && echo "run.sh starts vardeko where it should"
exit $((failures > 0))
