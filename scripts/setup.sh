#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: prints nothing when everything is already present.
set -euo pipefail

DEPS="${RUDIVEDAVA_DEPS:-$HOME/.cache/rudivedava-deps}"

APT_PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 clang-format-14 libclang-rt-14-dev
  nlohmann-json3-dev libpugixml-dev libexpat1-dev libzip-dev zipcmp zipmerge ziptool
  libturbojpeg0-dev libjpeg62-turbo-dev libpng-dev libssl-dev libfmt-dev libhowardhinnant-date-dev tzdata
  libusb-1.0-0-dev libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11 libsane-dev libsane1 sane-utils
  libcurl4-openssl-dev libsimdjson-dev
  ffmpeg
  qt6-base-dev qt6-svg-dev libgl-dev libxcb1-dev xvfb xauth openbox
  libvulkan-dev libegl-dev libgles-dev libgl1-mesa-dri
  libharfbuzz-dev libicu-dev fonts-noto-core fonts-noto-extra fonts-dejavu-core dbus-daemon at-spi2-core python3-pyatspi xdotool xclip python3-botocore
  tshark iproute2 socat
  prometheus librsvg2-bin
  aravis-tools-cli aravis-tools libglib2.0-bin gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-x gstreamer1.0-gl nftables
  bash zsh fish elvish
  dpkg-dev fakeroot file desktop-file-utils appstream lintian devscripts mmdebstrap
  emscripten chromium
)
# The machine's own Node.js may come with npm outside Debian's packages.
if ! command -v npm >/dev/null 2>&1; then APT_PACKAGES+=(nodejs npm); fi

need_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# One query for all packages: one per package costs a second.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query --show --showformat='${Package}\t${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # tshark asks whether non-root users may capture; answer no without a prompt.
  echo "wireshark-common wireshark-common/install-setuid boolean false" | need_root debconf-set-selections
  log=$(mktemp)
  # apt's own chatter goes to a log that is shown only when it fails.
  if ! { need_root apt-get update -qq && need_root apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "setup: installing Debian packages failed" >&2
    exit 1
  fi
  rm -f "$log"
  echo "setup: Debian packages installed"
fi

# Refuses a downloaded package whose digest is not the one recorded here.
check() {
  local file="$1" want="$2" got
  got=$(sha256sum "$file" | cut -d' ' -f1)
  if [ "$got" != "$want" ]; then
    echo "setup: $file has SHA-256 $got, expected $want; refusing to unpack it" >&2
    exit 1
  fi
}

# DuckDB: headers from the duckdb npm package, the prebuilt shared library
# from DuckDB's own node bindings package. Both tarballs are checked by digest.
DUCKDB_VERSION=1.4.4
DUCKDB_DIR="$DEPS/duckdb-$DUCKDB_VERSION"
if [ ! -f "$DUCKDB_DIR/.complete" ]; then
  echo "setup: fetching DuckDB $DUCKDB_VERSION into $DUCKDB_DIR"
  rm -rf "$DUCKDB_DIR"
  mkdir -p "$DUCKDB_DIR/pack" "$DUCKDB_DIR/include" "$DUCKDB_DIR/lib"
  # npm's own words are the reason when the fetch fails; they stay out of
  # sight when it works.
  if ! (cd "$DUCKDB_DIR/pack" &&
          npm pack "duckdb@$DUCKDB_VERSION" &&
          npm pack "@duckdb/node-bindings-linux-x64@$DUCKDB_VERSION-r.4") >"$DEPS/npm.log" 2>&1; then
    cat "$DEPS/npm.log" >&2
    rm -f "$DEPS/npm.log"
    echo "setup: fetching DuckDB $DUCKDB_VERSION with npm failed; npm's output above says why" >&2
    exit 1
  fi
  rm -f "$DEPS/npm.log"
  check "$DUCKDB_DIR/pack/duckdb-$DUCKDB_VERSION.tgz" 5bb967dcbcd517670ba5f169f238fb9d6787e53752c60ebe24386169d76941ed
  check "$DUCKDB_DIR/pack/duckdb-node-bindings-linux-x64-$DUCKDB_VERSION-r.4.tgz" 732fac4dc6b8f198870b9c4bb6ddf13544466daca00ad28ba2f1d80de5d7aa4b
  tmp="$DUCKDB_DIR/unpack"
  mkdir -p "$tmp/h" "$tmp/l"
  tar -xzf "$DUCKDB_DIR/pack/duckdb-$DUCKDB_VERSION.tgz" -C "$tmp/h" package/src/duckdb/src/include
  tar -xzf "$DUCKDB_DIR/pack/duckdb-node-bindings-linux-x64-$DUCKDB_VERSION-r.4.tgz" -C "$tmp/l"
  cp -a "$tmp/h/package/src/duckdb/src/include/." "$DUCKDB_DIR/include/"
  so=$(find "$tmp/l" -name 'libduckdb.so' | head -n1)
  if [ -z "$so" ]; then
    echo "setup: libduckdb.so not found in the node bindings package" >&2
    exit 1
  fi
  cp "$so" "$DUCKDB_DIR/lib/libduckdb.so"
  rm -rf "$tmp" "$DUCKDB_DIR/pack"
  touch "$DUCKDB_DIR/.complete"
  echo "setup: DuckDB ready"
fi

# The workbench's icon fonts, Phosphor regular and fill (MIT), from the
# @phosphor-icons/web package; the build compiles them into the program.
PHOSPHOR_VERSION=2.1.2
PHOSPHOR_DIR="$DEPS/phosphor-$PHOSPHOR_VERSION"
if [ ! -f "$PHOSPHOR_DIR/.complete" ]; then
  echo "setup: fetching the Phosphor $PHOSPHOR_VERSION icon fonts into $PHOSPHOR_DIR"
  rm -rf "$PHOSPHOR_DIR"
  mkdir -p "$PHOSPHOR_DIR/pack"
  if ! (cd "$PHOSPHOR_DIR/pack" && npm pack "@phosphor-icons/web@$PHOSPHOR_VERSION") >"$DEPS/npm.log" 2>&1; then
    cat "$DEPS/npm.log" >&2
    rm -f "$DEPS/npm.log"
    echo "setup: fetching the Phosphor icon fonts with npm failed; npm's output above says why" >&2
    exit 1
  fi
  rm -f "$DEPS/npm.log"
  check "$PHOSPHOR_DIR/pack/phosphor-icons-web-$PHOSPHOR_VERSION.tgz" 40e3096099ca818c047979cece6a3764944d5200c67b64092f7bcd8bcd1d2b08
  tar -xzf "$PHOSPHOR_DIR/pack/phosphor-icons-web-$PHOSPHOR_VERSION.tgz" -C "$PHOSPHOR_DIR" --strip-components=1 \
    package/LICENSE package/src/regular/Phosphor.ttf package/src/fill/Phosphor-Fill.ttf
  rm -rf "$PHOSPHOR_DIR/pack"
  touch "$PHOSPHOR_DIR/.complete"
  echo "setup: Phosphor icon fonts ready"
fi

# playwright-core drives Debian's Chromium in the browser tests; it never
# downloads a browser of its own.
PLAYWRIGHT_VERSION=1.66.1
PLAYWRIGHT_DIR="$DEPS/playwright"
if [ "$(cat "$PLAYWRIGHT_DIR/.complete" 2>/dev/null)" != "$PLAYWRIGHT_VERSION" ]; then
  echo "setup: installing playwright-core $PLAYWRIGHT_VERSION into $PLAYWRIGHT_DIR"
  mkdir -p "$PLAYWRIGHT_DIR"
  if ! PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$PLAYWRIGHT_DIR" --no-audit --no-fund \
         "playwright-core@$PLAYWRIGHT_VERSION" >"$DEPS/npm.log" 2>&1; then
    cat "$DEPS/npm.log" >&2
    rm -f "$DEPS/npm.log"
    echo "setup: installing playwright-core $PLAYWRIGHT_VERSION with npm failed; npm's output above says why" >&2
    exit 1
  fi
  rm -f "$DEPS/npm.log"
  echo "$PLAYWRIGHT_VERSION" >"$PLAYWRIGHT_DIR/.complete"
  echo "setup: playwright-core ready"
fi

# The clean Debian 12 root the install test puts the package into, made here
# so that the tests download nothing (as root with mmdebstrap only; the test
# skips elsewhere, saying why).
/usr/bin/python3 "$(dirname "$0")/../packaging/linux/clean_root.py" "$DEPS"
