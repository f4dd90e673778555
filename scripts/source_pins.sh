# Sourced by scripts/static-deps and scripts/windows-curl: the Debian source packages they build,
# at the versions pinned in scripts/source-pins, each file checked against its pinned sha256. The
# same commit so builds the same sources for as long as the mirror serves them.
# scripts/pin-sources moves a pin. The caller defines say().

source_pins="$(dirname "${BASH_SOURCE[0]}")/source-pins"

# The pinned version of a source package; fails, saying so, when none is pinned.
pinned_version() {
  local version
  version="$(awk -v p="$1" '$1 == p { print $2; exit }' "$source_pins")"
  if [[ -z "$version" ]]; then
    say "no version of $1 is pinned in scripts/source-pins: pin one with scripts/pin-sources $1"
    return 1
  fi
  echo "$version"
}

# Fetches the pinned source package $1 into the folder $2 and unpacks it there (Debian's patches
# applied), after checking every file against its pin: a file the pins do not name, or one that
# differs, fails.
fetch_pinned() {
  local package="$1" dir="$2" version file sum pinned
  version="$(pinned_version "$package")" || return 1
  mkdir -p "$dir"
  if ! (cd "$dir" && apt-get source --only-source --download-only -qq "$package=$version" \
    >"$dir/.fetch.log" 2>&1); then
    say "the mirror no longer serves $package $version, pinned in scripts/source-pins: move the pin with scripts/pin-sources $package (after apt-get update) and commit scripts/source-pins"
    return 1
  fi
  rm -f "$dir/.fetch.log"
  for file in "$dir"/*; do
    [[ -f "$file" ]] || continue
    sum="$(sha256sum "$file" | cut -d' ' -f1)"
    pinned="$(awk -v p="$package" -v v="$version" -v f="$(basename "$file")" \
      '$1 == p && $2 == v && $4 == f { print $3; exit }' "$source_pins")"
    if [[ "$sum" != "$pinned" ]]; then
      say "$(basename "$file") of $package $version is not the file pinned in scripts/source-pins (sha256 $sum, pinned ${pinned:-none})"
      return 1
    fi
  done
  # Checked above, against the pins; dpkg-source need not look for a signature.
  (cd "$dir" && dpkg-source --no-check -x ./*.dsc >/dev/null 2>&1) || {
    say "dpkg-source could not unpack $package $version"
    return 1
  }
}
