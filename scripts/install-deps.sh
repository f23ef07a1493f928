#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing. Runs apt-get as root, or through sudo when not root.
#   scripts/install-deps.sh          what the default and asan builds need
#   scripts/install-deps.sh run      what ./run.sh's build alone needs
#   scripts/install-deps.sh fuzz     the default set, plus clang and its libFuzzer runtime
# Any other argument is taken as one more package name.
set -euo pipefail

# What building the programs needs (libraries the programs link go here), and
# what the tests and benchmarks need beside it.
build=(cmake g++ make ninja-build libutf8proc-dev)
testing=(libgtest-dev libgmock-dev libbenchmark-dev python3 nlohmann-json3-dev zsh fish)
packages=("${build[@]}" "${testing[@]}")
for arg in "$@"; do
  case "$arg" in
    run) packages=("${build[@]}") ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    *) packages+=("$arg") ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
