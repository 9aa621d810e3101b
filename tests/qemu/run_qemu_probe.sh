#!/bin/bash
# Host side of the QEMU IDE tests: boots the shared harness in `custom` mode with the probes
# and a guest script. Passes when the script exits 0, no check failed and PROBE_RUNS probes
# ended with every check passed. When CUSTOM_DRIVES names @DISK@, the disk image must still
# hold its pattern in every sector afterwards. Exits 77 (skipped) when the harness cannot run.
#   run_qemu_probe.sh GUEST_SCRIPT PROBE_RUNS FILE...
set -uo pipefail
script=$1
runs=$2
shift 2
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
OUT=$out QEMU_TIMEOUT=${QEMU_TIMEOUT:-600} EXTRA_FILES="$*" GUEST_SCRIPT="$script" "$harness/run.sh" custom
status=$?
log=$out/custom.log
echo "---- guest output ($log) ----"
grep -a -E '^(PROBE|T=|tindle:)' "$log" || true
ended=$(grep -ac '^PROBE-END failures=0' "$log")
if [ "$ended" -ne "$runs" ]; then
  echo "expected $runs probe runs to end with every check passed, saw $ended"
  status=1
fi
if grep -aq -E '^(PROBE FAIL|PROBE-END failures=[1-9])' "$log"; then
  status=1
fi
case "${CUSTOM_DRIVES:-}" in
  *@DISK@*)
    python3 - "$out/test-disk.img" <<'PY' || status=1
import sys
sectors = changed = 0
with open(sys.argv[1], "rb") as disk:
    while True:
        sector = disk.read(512)
        if not sector:
            break
        if sector != (b"QAT-DISK-SECTOR-%08d" % sectors).ljust(512, b"\0"):
            changed += 1
        sectors += 1
print("disk image: %d sectors, %d changed" % (sectors, changed))
sys.exit(0 if sectors == 131072 and changed == 0 else 1)
PY
    ;;
esac
exit $status
