# Sourced by the shell tests: `fail` reports a check that failed and counts it in `failures`,
# `skip` reports one that cannot run here.
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

skip() {
  echo "skip: $*"
}
