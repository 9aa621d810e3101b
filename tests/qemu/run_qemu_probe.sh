#!/bin/bash
# Host side of the QEMU IDE test: boots the shared harness in `custom` mode with the drive
# probe and its guest script. Exits 77 (skipped) when the harness cannot run here.
set -uo pipefail
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
harness=${TINDLE_QEMU_IDE:-$here/../../../shared/qemu-ide}
if [ ! -x "$harness/run.sh" ]; then
  echo "skipped: no QEMU IDE harness at $harness"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the QEMU IDE harness needs root"
  exit 77
fi
out=$(mktemp -d /tmp/tindle-qemu.XXXXXX)
OUT=$out QEMU_TIMEOUT=${QEMU_TIMEOUT:-600} EXTRA_FILES="$probe" GUEST_SCRIPT="$here/guest_probe.sh" \
  "$harness/run.sh" custom
status=$?
echo "---- guest output ($out/custom.log) ----"
grep -a -E '^(PROBE|T=)' "$out/custom.log" || true
if ! grep -aq '^PROBE-END failures=0' "$out/custom.log"; then
  status=1
fi
exit $status
