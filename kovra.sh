#!/usr/bin/env bash
# Kovra's one entry point: setup, play, test, bench.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$ROOT/build"
ASAN_BUILD="$ROOT/build-asan"
JOBS="$(nproc 2>/dev/null || echo 2)"

PACKAGES=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libgl-dev libglu1-mesa-dev libjpeg-dev libpng-dev zlib1g-dev
  libsndfile1-dev libsamplerate0-dev sox
  libfreetype-dev libtinyobjloader-dev fonts-dejavu-core xvfb xauth xdotool python3)

log() { printf '== %s\n' "$*"; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || printf '%s ' "$p"
  done
}

install_packages() {
  local missing
  missing="$(missing_packages)"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    log "installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing >/dev/null ||
      { apt-get update >/dev/null && apt-get install -y --no-install-recommends $missing >/dev/null; }
  else
    # Not root: say the one line that installs what is missing.
    echo "sudo apt-get install -y $missing" >&2
    exit 1
  fi
}

configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    log "configuring $(basename "$dir")"
    cmake -G Ninja -S "$ROOT" -B "$dir" "$@" >/dev/null
  fi
}

build_main() {
  configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  log "building"
  cmake --build "$BUILD" -j "$JOBS"
}

build_asan() {
  configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKOVRA_SANITIZE=ON -DKOVRA_FUZZ=ON -DKOVRA_BENCH=OFF -DKOVRA_GAME=OFF \
    -DKOVRA_GAME_DATA_DIR="$BUILD/game"
  log "building with sanitizers"
  cmake --build "$ASAN_BUILD" -j "$JOBS"
}

cmd_setup() {
  install_packages
  build_main
}

cmd_play() {
  cmd_setup
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    log "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the dedicated server instead"
    exec "$BUILD/kovra" -dedicated 1 -basedir "$BUILD/game" +map start "$@"
  fi
  # A window twice the 640 x 480 virtual screen, so the 2D layer scales
  # crisply, unless the arguments choose a mode themselves.
  local size=(-width 1280 -height 960) a
  for a in "$@"; do
    case "$a" in -width | -height | -mode | -current | -bpp) size=() ;; esac
  done
  exec "$BUILD/kovra" -window "${size[@]}" -basedir "$BUILD/game" "$@"
}

# Screenshots for the README, taken in a private X server.
cmd_shots() {
  cmd_setup
  "$ROOT/docs/shots.sh" "$BUILD"
}

run_fuzzers() {
  local seconds="${KOVRA_FUZZ_SECONDS:-5}" f name corpus work artifacts
  [ -d "$ASAN_BUILD/fuzz" ] || return 0
  # Inputs that fail are kept here, out of the source tree.
  artifacts="$ASAN_BUILD/fuzz-artifacts"
  mkdir -p "$artifacts"
  for f in "$ASAN_BUILD"/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    name="$(basename "$f" _fuzz)"
    corpus="$ROOT/fuzz/corpus/$name"
    work="$(mktemp -d)"
    log "fuzzing $name for ${seconds}s"
    local seeds=()
    [ -d "$corpus" ] && seeds=("$corpus")
    # Seeds that are game files are built from sources by fuzz/seeds/NAME.sh.
    if [ -x "$ROOT/fuzz/seeds/$name.sh" ]; then
      mkdir -p "$work.seeds"
      "$ROOT/fuzz/seeds/$name.sh" "$BUILD" "$work.seeds"
      seeds+=("$work.seeds")
    fi
    # New inputs go to the scratch directory, so the seed corpus stays as committed.
    if ! "$f" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
      -artifact_prefix="$artifacts/$name-" "$work" "${seeds[@]}" >"$work.log" 2>&1; then
      tail -n 40 "$work.log"
      echo "failing input kept in $artifacts" >&2
      rm -rf "$work" "$work.log" "$work.seeds"
      return 1
    fi
    rm -rf "$work" "$work.log" "$work.seeds"
  done
}

cmd_test() {
  cmd_setup
  log "tests"
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS"
  build_asan
  log "tests under AddressSanitizer and UBSan"
  # Leaks inside the display's client libraries (D-Bus, Mesa's driver) are
  # theirs, not ours: tests/lsan.supp names those libraries alone.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp" \
    ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS"
  run_fuzzers
  log "all tests passed"
}

cmd_bench() {
  cmd_setup
  local b
  for b in "$BUILD"/bench/*_bench; do
    [ -x "$b" ] || continue
    "$b"
  done
}

# docs/console.md from what the engine registers: the whole program (client
# and server, its window in a private X server) writes it through its consoledoc command in a
# scratch game folder over the built game's pack. tests/console_doc_test
# runs the same and fails while the file in docs/ differs.
make_console_doc() {
  local scratch
  scratch="$(mktemp -d)"
  mkdir -p "$scratch/xa1"
  ln -s "$BUILD/game/xa1/pak0.pak" "$scratch/xa1/pak0.pak"
  # The window's quit asks first: the program is stopped once the file is there.
  SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" \
    "$BUILD/kovra" -window -basedir "$scratch" -nolan -noudp -noipx +consoledoc console.md >/dev/null 2>&1 &
  local runner=$! i
  for i in $(seq 300); do
    [ -s "$scratch/xa1/console.md" ] && break
    sleep 0.2
  done
  sleep 0.5
  kill "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  cp "$scratch/xa1/console.md" "$ROOT/docs/console.md"
  rm -rf "$scratch"
  log "wrote docs/console.md"
}

cmd_docs() {
  cmd_setup
  make_console_doc
  python3 "$ROOT/tools/entdoc/entdoc.py" "$ROOT/game" "$ROOT/docs/entities.md"
  log "wrote docs/entities.md"
}

case "${1:-}" in
  setup) shift; cmd_setup "$@" ;;
  play) shift; cmd_play "$@" ;;
  test) shift; cmd_test "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  docs) shift; cmd_docs "$@" ;;
  shots) shift; cmd_shots "$@" ;;
  *) echo "usage: $0 setup|play [ARGS]|test|bench|shots|docs" >&2; exit 2 ;;
esac
