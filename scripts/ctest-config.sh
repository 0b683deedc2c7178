# Sourced by the test scripts: how one configuration is tested.
# Quick and slow tests in the normal build, quick tests under the sanitizers, the fuzz targets in
# the clang build. Sets CTEST_LABELS and CTEST_ARGS for configuration $1.
ctest_config() {
  local jobs=${TEVALO_JOBS:-$(nproc)}
  case "$1" in
    normal) CTEST_LABELS='quick|slow' ;;
    fuzz)   CTEST_LABELS='fuzz' ;;
    *)      CTEST_LABELS='quick' ;;
  esac
  CTEST_ARGS=(-L "$CTEST_LABELS" -j "$jobs" --output-on-failure)
  # Only the normal build must hold tests; the others may be built without some.
  if [ "$1" = normal ]; then CTEST_ARGS+=(--no-tests=error); else CTEST_ARGS+=(--no-tests=ignore); fi
}
