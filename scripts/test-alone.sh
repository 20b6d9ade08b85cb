#!/usr/bin/env bash
# Runs every Qt Test function of the given test programs on its own (`program function`), then
# all of a program's functions in reverse order, twice over, so that a test that leans on
# another's leftovers or on its own earlier run shows. The GoogleTest programs get the same
# from GTEST_SHUFFLE and GTEST_REPEAT (scripts/test.sh). On demand: it starts a browser per run.
# Usage: scripts/test-alone.sh BUILD_DIR/tests/.../some_test ...   (a list of Qt Test programs)
set -uo pipefail
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
failed=()
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for program in "$@"; do
  mapfile -t functions < <("$program" -functions | sed -n 's/()$//p')
  for function in "${functions[@]}"; do
    if "$program" "$function" >"$out" 2>&1; then
      echo "ok    $(basename "$program") $function"
    else
      echo "FAIL  $(basename "$program") $function"
      tail -20 "$out"
      failed+=("$(basename "$program") $function")
    fi
  done
  reversed=()
  for ((i = ${#functions[@]} - 1; i >= 0; i--)); do reversed+=("${functions[i]}"); done
  if "$program" "${reversed[@]}" "${reversed[@]}" >"$out" 2>&1; then
    echo "ok    $(basename "$program") (all, reversed, twice)"
  else
    echo "FAIL  $(basename "$program") (all, reversed, twice)"
    grep -E "^FAIL|Loc:" "$out" | head -20
    failed+=("$(basename "$program") (all, reversed, twice)")
  fi
done
echo "${#failed[@]} failed"
for f in "${failed[@]}"; do echo "  $f"; done
[ ${#failed[@]} -eq 0 ]
