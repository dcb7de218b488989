#!/usr/bin/env bash
# Installs the missing Debian packages of the named lists (tools/packages/<list>.txt: suite,
# counted, tests; each one's first line says what it is for), with one line naming them and why.
# apt's output goes to build/install-deps.log; when installing fails, its last lines are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
log=build/install-deps.log
if (($# == 0)); then
  echo "install-deps.sh: name the package lists to install (suite, counted, tests)" >&2
  exit 2
fi
for list in "$@"; do
  if [[ ! -f tools/packages/$list.txt ]]; then
    echo "install-deps.sh: no package list '$list' (tools/packages/$list.txt)" >&2
    exit 2
  fi
done
packages_of() { sed 's/#.*//; s/[[:space:]]//g; /^$/d' "tools/packages/$1.txt"; }

# One query for all of them: the packages dpkg knows as installed.
installed=" $(for list in "$@"; do packages_of "$list"; done |
             xargs dpkg-query -W -f='${Package}\t${Status}\n' 2>/dev/null |
             awk -F'\t' '$2 == "install ok installed" { printf "%s ", $1 }' || true)"

missing=() wanted=()
for list in "$@"; do
  names=()
  for package in $(packages_of "$list"); do
    if [[ $installed != *" $package "* && " ${missing[*]} " != *" $package "* ]]; then
      names+=("$package")
    fi
  done
  if ((${#names[@]})); then
    missing+=("${names[@]}")
    wanted+=("${names[*]} ($(sed -n '1s/^# *//p' "tools/packages/$list.txt"))")
  fi
done
((${#missing[@]})) || exit 0

mkdir -p build
joined=$(printf '%s, ' "${wanted[@]}")
echo "installing ${joined%, }; apt's output goes to $log"
if ! { apt-get update &&
       DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
     } >"$log" 2>&1; then
  echo "install-deps.sh: installing ${missing[*]} failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
