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
# A list's entries, one a line, comments and the blanks around an entry left out.
packages_of() { sed 's/#.*//; s/^[[:space:]]*//; s/[[:space:]]*$//; /^$/d' "tools/packages/$1.txt"; }

# Each entry goes to apt-get as root, so each must be a Debian package name (lower-case letters,
# digits and "+-.", starting with a letter or digit): never an option, a pattern or two names.
all=()
for list in "$@"; do
  mapfile -t entries < <(packages_of "$list")
  for entry in "${entries[@]}"; do
    if [[ ! $entry =~ ^[a-z0-9][a-z0-9+.-]+$ ]]; then
      echo "install-deps.sh: tools/packages/$list.txt: '$entry' is not a Debian package name" >&2
      exit 2
    fi
  done
  all+=("${entries[@]}")
done

# One query for all of them: the packages dpkg knows as installed.
installed=" $(dpkg-query -W -f='${Package}\t${Status}\n' -- "${all[@]}" 2>/dev/null |
             awk -F'\t' '$2 == "install ok installed" { printf "%s ", $1 }' || true)"

missing=() wanted=()
for list in "$@"; do
  names=()
  mapfile -t entries < <(packages_of "$list")
  for package in "${entries[@]}"; do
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
       DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends -- "${missing[@]}"
     } >"$log" 2>&1; then
  echo "install-deps.sh: installing ${missing[*]} failed; the last lines of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
