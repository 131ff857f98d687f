#!/usr/bin/env bash
# Fetches Fathom, the Syzygy tablebase prober, as Debian's source package and
# prints the folder that holds its unpacked source (src/tbprobe.c). The cross
# builds (Windows, ARM64, WebAssembly) and the release packages compile it into
# the engine: they cannot link Debian's native libfathom.
#
#   scripts/fetch_fathom.sh [CACHE_DIR]     (default: .cache/fathom, ignored by git)
#   cmake ... -DKESTRUNE_FATHOM_SOURCE_DIR="$(scripts/fetch_fathom.sh)"
#
# Needs apt-get and dpkg-source (package dpkg-dev). When apt knows no source
# package, a deb-src entry for Debian bookworm is added to the apt sources.
# Fathom's code is never committed: it is fetched into the cache.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="$(mkdir -p "${1:-$root/.cache/fathom}" && cd "${1:-$root/.cache/fathom}" && pwd)"

find_source() {
  local probe
  for probe in "$cache"/fathom-*/src/tbprobe.c; do
    [[ -f $probe ]] && { dirname "$(dirname "$probe")"; return 0; }
  done
  return 1
}

if dir=$(find_source); then
  echo "$dir"
  exit 0
fi

sources_file=/etc/apt/sources.list.d/kestrune-debian-src.sources
if ! apt-get source --print-uris fathom >/dev/null 2>&1; then
  if [[ ! -f $sources_file ]]; then
    echo "fetch_fathom: adding a deb-src entry for bookworm ($sources_file)" >&2
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' 'Suites: bookworm' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' > "$sources_file"
  fi
  apt-get update -qq >&2
fi
command -v dpkg-source >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dpkg-dev >&2
(cd "$cache" && apt-get source -qq fathom >&2)

dir=$(find_source) || { echo "fetch_fathom: no src/tbprobe.c under $cache" >&2; exit 1; }
echo "$dir"
