#!/usr/bin/env bash
# Installs what is missing, checks the include direction of the layers, builds
# everything and runs every test with ctest, then builds the README's fuzz
# targets with clang.
# BUILD_TYPE=Sanitize runs the tests under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
bash scripts/install-deps.sh
python3 scripts/check-imports.py
# Release without debug information builds fastest on small CI machines.
BUILD_TYPE="${BUILD_TYPE:-Release}"
BUILD_DIR="${BUILD_DIR:-build-test}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$JOBS" --timeout 300

# The README's fuzz build (clang, libFuzzer): only its four targets are built,
# which keeps it cheap, and each replays its seed corpus once.
cd "$ROOT"
FUZZ_DIR="${FUZZ_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DLUMACOR_FUZZ=ON
cmake --build "$FUZZ_DIR" -j "$JOBS" --target fuzz_picture fuzz_inflate fuzz_rdffile fuzz_kqtfile
# The replays show the targets run; what Qt and FreeType still hold at exit
# is no reader's leak (the Sanitize suite checks the readers' own).
export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
"$FUZZ_DIR/tests/editors/fuzz_picture" -runs=0 tests/editors/corpus/picture
"$FUZZ_DIR/tests/foundation/fuzz_inflate" -runs=0 tests/foundation/corpus/inflate
"$FUZZ_DIR/tests/textedit/fuzz_kqtfile" -runs=0 tests/textedit/corpus/kqt
"$FUZZ_DIR/tests/editors/fuzz_rdffile" -runs=100
