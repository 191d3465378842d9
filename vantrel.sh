#!/usr/bin/env bash
# Sets up a Debian or Ubuntu machine for Vantrel, builds it, and then runs it or its tests.
#   ./vantrel.sh run    install what is missing, build, start Vantrel
#   ./vantrel.sh test   install what is missing, build with warnings as errors, run every test
#   ./vantrel.sh bench  install what is missing, build, run the benchmarks
#   ./vantrel.sh package  install what is missing, build, make the .deb and check it (lintian,
#                         appstreamcli); the package lands in build-package/
# Both are idempotent: a second run installs nothing and rebuilds only what changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="${1:-run}"
shift || true

# What building and running need: the toolchain, Qt with QScintilla and Qt Help (the manual's
# reader; its SQLite driver is only recommended by Qt's SQL library), Octave with the font its
# plots use and Ghostscript for `print`.
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
          libqscintilla2-qt6-dev qt6-tools-dev libqt6sql6-sqlite octave fonts-dejavu-core
          fonts-freefont-otf ghostscript)
case "$mode" in
  run) packages+=(qt6-qpa-plugins) ;;
  # Tests also need clang for the fuzzers, clang-format, and an X server for the figure tests.
  test) packages+=(clang libclang-rt-14-dev clang-format xvfb xdotool x11-utils imagemagick) ;;
  # The on-screen benchmark: an X server, xterm and its fonts, Xlib with XTest, XShm and DAMAGE.
  bench) packages+=(xvfb xdotool xterm xfonts-base libx11-dev libxtst-dev libxext-dev
                 libxdamage-dev) ;;
  # CPack computes the Depends with dpkg-shlibdeps (dpkg-dev), which asks `file` what is a library.
  package) packages+=(dpkg-dev file lintian appstream) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
configure() { # dir, extra cmake args...
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$here" -B "$dir" -G Ninja "$@"
  fi
}

case "$mode" in
  run)
    configure "$here/build"
    cmake --build "$here/build" --parallel "$jobs" --target vantrel
    exec "$here/build/vantrel" "$@"
    ;;
  test)
    # The sources keep one format: a change that breaks it fails here, before any build.
    (cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)
    configure "$here/build-test" -DVANTREL_WERROR=ON
    cmake --build "$here/build-test" --parallel "$jobs"
    ctest --test-dir "$here/build-test" --output-on-failure --parallel "$jobs" -LE fuzz
    # Every test once more under AddressSanitizer and UndefinedBehaviorSanitizer, those that run
    # the real Octave included (Octave itself is not instrumented; the window's side of it is).
    configure "$here/build-asan" -DVANTREL_WERROR=ON -DVANTREL_SANITIZE=ON -DVANTREL_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=Debug
    cmake --build "$here/build-asan" --parallel "$jobs"
    # A sanitized window runs two to three times slower: half as many at once keep the tests'
    # waits for Octave as long, relatively, as in the plain run.
    ctest --test-dir "$here/build-asan" --output-on-failure --parallel "$(( jobs > 3 ? jobs / 2 : 2 ))" \
      -LE 'fuzz|bench'
    # The fuzzers need clang's libFuzzer; they run for a bounded time each.
    configure "$here/build-fuzz" -DVANTREL_FUZZ=ON -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build "$here/build-fuzz" --parallel "$jobs"
    ctest --test-dir "$here/build-fuzz" --output-on-failure -L fuzz
    ;;
  bench)
    configure "$here/build"
    cmake --build "$here/build" --parallel "$jobs"
    # Every benchmark runs, also after one that falls short; the status tells whether any did.
    status=0
    for b in "$here"/build/bench/*/vantrel_bench_*; do
      if [ -f "$b" ] && [ -x "$b" ]; then
        # The on-screen one starts an X server of its own and runs the window on it.
        QT_QPA_PLATFORM=offscreen "$b" "$@" || status=$?
      fi
    done
    exit "$status"
    ;;
  package)
    configure "$here/build-package" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DVANTREL_TESTS=OFF -DVANTREL_BENCH=OFF
    cmake --build "$here/build-package" --parallel "$jobs"
    rm -f "$here"/build-package/vantrel_*.deb
    (cd "$here/build-package" && cpack -G DEB)
    deb="$(ls "$here"/build-package/vantrel_*.deb)"
    appstreamcli validate --no-net "$here/resources/io.github.vantrel.Vantrel.metainfo.xml"
    # Errors fail the package; warnings are shown.
    lintian --fail-on error --tag-display-limit 0 "$deb"
    echo "Package: $deb"
    ;;
  *)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
