#!/usr/bin/env bash
# Builds the release, installs it under a temporary prefix, makes the Debian
# package with CPack, unpacks it into a temporary root with dpkg -x and runs
# the unpacked trawl and zvx there; checks the man pages, the completions, the
# installed documents and their links, and runs lintian on the package when it
# is installed (CI installs it): any error or warning fails.
# Exits non-zero at the first thing that is wrong.
#   scripts/package-test.sh [BUILD_DIR]     (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-build-release}

# man-db renders the pages; dpkg-dev (dpkg-shlibdeps) and file let CPack
# compute the package's dependencies.
scripts/install-deps.sh man-db dpkg-dev file ${TRAWL_LINTIAN:+lintian}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's output is shown only when it fails.
if [ "$build" = build-release ]; then
  cmake --preset release -DTRAWL_BUILD_BENCH=OFF >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
fi
cmake --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
fail() { echo "package-test: $*" >&2; exit 1; }

# The files a user gets, below the prefix.
expected_files="bin/trawl
bin/zvx
lib/zovix/commands/trawl.so
share/bash-completion/completions/trawl
share/bash-completion/completions/zvx
share/fish/vendor_completions.d/trawl.fish
share/fish/vendor_completions.d/zvx.fish
share/man/man1/trawl.1.gz
share/man/man1/zvx.1.gz
share/zsh/vendor-completions/_trawl
share/zsh/vendor-completions/_zvx"
list_files() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | grep -v '^share/doc/' | LC_ALL=C sort); }

# Runs the programs of a prefix on a small tree and a small hashed file.
check_prefix() {
  local prefix=$1 what=$2 run=$work/run-$2
  mkdir -p "$run/tree/sub"
  printf 'first line\nhello world\n' >"$run/tree/a.txt"
  printf 'nothing here\n' >"$run/tree/sub/b.txt"
  printf 'say hello\n' >"$run/tree/sub/c.txt"
  local -a env=(env -i PATH=/usr/bin:/bin COLUMNS=80 SOURCE_DATE_EPOCH=0 TZ=UTC)

  local out
  out=$(cd "$run" && "${env[@]}" "$prefix/bin/trawl" -s -l hello tree) ||
    fail "$what: trawl -s -l failed"
  [ "$out" = $'tree/a.txt\ntree/sub/c.txt' ] || fail "$what: trawl -s -l gave: $out"

  out=$(cd "$run" && "${env[@]}" "$prefix/bin/trawl" hello tree/a.txt) ||
    fail "$what: trawl (paged) failed"
  grep -qx 'For record a.txt in file tree' <<<"$out" || fail "$what: no header in: $out"
  grep -qx '0002 hello world' <<<"$out" || fail "$what: no hit line in: $out"

  (cd "$run" && "${env[@]}" "$prefix/bin/zvx" create DB &&
     printf 'one\nhello two\n' | "${env[@]}" "$prefix/bin/zvx" write DB K1) ||
    fail "$what: zvx could not make a hashed file"
  out=$(cd "$run" && "${env[@]}" "$prefix/bin/trawl" -r hello DB) ||
    fail "$what: trawl -r on a hashed file failed"
  [ "$out" = "K1:2:hello two" ] || fail "$what: trawl -r gave: $out"
  echo "$what: trawl and zvx run"
}

# 1. cmake --install under a prefix of our own.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(list_files "$prefix")" = "$expected_files" ] ||
  fail "cmake --install gave the files:"$'\n'"$(list_files "$prefix")"
check_prefix "$prefix" install

# 2. The Debian package.
rm -f "$build"/trawl_*.deb
(cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/trawl_*.deb)
[ "$(wc -l <<<"$deb")" -eq 1 ] || fail "expected one package, found: $deb"
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: trawl$' <<<"$info" || fail "package name: $info"
grep -q '^ Maintainer: trawl maintainers <[^ ]*@[^ ]*>$' <<<"$info" || fail "maintainer: $info"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "dependencies: $info"
root=$work/root
dpkg -x "$deb" "$root"
[ "$(list_files "$root/usr")" = "$expected_files" ] ||
  fail "the package holds the files:"$'\n'"$(list_files "$root/usr")"
[ -z "$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside /usr"
check_prefix "$root/usr" package

# 3. The man pages render without a warning and name the installed
# documents, which exist; the completions load.
doc=$root/usr/share/doc/trawl
for page in trawl zvx; do
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  text=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null)
  grep -q "^NAME" <<<"$text" || fail "man $page renders nothing"
  version=$(sed -n 's/^\.TH [A-Z]* 1 [0-9-]* "trawl \([^"]*\)".*/\1/p' "$top/docs/man/$page.1")
  grep -q "^ Version: $version\$" <<<"$info" || fail "man $page is of version $version, the package is not"
  named=$(grep -o '/usr/share/doc/trawl/[^ ,;)]*[^ ,;).]' <<<"$text" | sort -u)
  [ -n "$named" ] || fail "man $page names no installed document"
  for path in $named; do
    [ -e "$root$path" ] || fail "man $page names $path, which the package does not hold"
  done
done
for file in copyright changelog.gz README.md docs/hashed-file-format.md docs/host.md \
            docs/reliability.md examples/README.md; do
  [ -f "$doc/$file" ] || fail "the package has no /usr/share/doc/trawl/$file"
done
# Every relative link of the installed documents leads to a file the package holds.
while IFS= read -r -d '' md; do
  while IFS= read -r link; do
    target=${link%%#*}
    [ -n "$target" ] || continue
    [ -e "$(dirname "$md")/$target" ] || fail "${md#"$root"} links to $link, which is not installed"
  done < <(grep -o '](\([^)]*\))' "$md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:')
done < <(find "$doc" -name '*.md' -print0)
for command in trawl zvx; do
  bash -c "source '$root/usr/share/bash-completion/completions/$command' && complete -p $command" \
    >/dev/null || fail "completion of $command does not load"
done
# 4. lintian, when installed: no error and no warning.
if command -v lintian >/dev/null; then
  report=$(lintian --allow-root --fail-on none "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$report" ] || fail "lintian:"$'\n'"$report"
  echo "lintian: no error, no warning"
else
  echo "lintian not installed: not run"
fi
echo "package-test: $(basename "$deb") ok"
