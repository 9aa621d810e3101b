#!/bin/sh
# Guest side of the QEMU IDE test (both DVD drives on channels of their own): the drive probe
# with a command trace, the device manager, port I/O and port-level layer probe with its own
# trace, a run that takes the drives away and is killed, after which a second start gives
# them back, and the packed program sent SIGTERM while it flashes.
export TINDLE_TRACE=/tmp/tindle-trace.txt
mkdir -p /run
status=0
qemu_drive_probe || status=1
echo "---- trace ----"
cat /tmp/tindle-trace.txt

echo "---- device manager, port I/O and the port-level layer ----"
TINDLE_TRACE=/tmp/port-trace.txt qemu_port_probe channels || status=1
echo "---- port trace ----"
cat /tmp/port-trace.txt

echo "---- a run killed with the drives taken, then a second start ----"
qemu_port_probe take > /tmp/take.log 2>&1 &
taker=$!
i=0
while ! grep -q '^PROBE-TAKEN' /tmp/take.log && kill -0 $taker 2>/dev/null && [ $i -lt 300 ]; do
  usleep 100000
  i=$((i+1))
done
kill -9 $taker
wait $taker
cat /tmp/take.log
grep -q '^PROBE-TAKEN' /tmp/take.log || { echo "PROBE FAIL the run to be killed never took the drives"; status=1; }
grep -q '^PROBE FAIL' /tmp/take.log && status=1
qemu_port_probe restore || status=1

echo "---- SIGTERM to the packed program during a flash ----"
# QEMU's drives refuse WRITE BUFFER and the vendor commands, so the flash can only fail; it
# still holds each drive (exclusive open, media polling 0) from before the first download
# command to the end of the refused writes, which the program sends several times over, each
# refusal taking tens of milliseconds through libata. The trace goes through a FIFO read here,
# so the polling is read after every command the program sends: the first command seen with
# sr0's polling at 0 was sent inside the hold, and SIGTERM goes out at once, with the rest of
# the download still to run. A subshell writes the exit status into the same FIFO.
failures=0
probe() {
  if [ "$1" = ok ]; then echo "PROBE ok $2"; else echo "PROBE FAIL $2"; failures=$((failures+1)); fi
}
for d in sr0 sr1; do echo 1500 > /sys/block/$d/events_poll_msecs; done
rm -f /tmp/flash-trace /tmp/flash.pid
mkfifo /tmp/flash-trace
exec 3<>/tmp/flash-trace
(
  TINDLE_UI=headless TINDLE_TRACE=/tmp/flash-trace tindle-qemu </dev/null >/tmp/flash.out 2>/tmp/flash.err &
  echo $! > /tmp/flash.pid
  wait $!
  echo "EXIT $?" > /tmp/flash-trace
) &
signalled=
exit_status=
while read -r line <&3; do
  case "$line" in
    "EXIT "*) exit_status=${line#EXIT }; break ;;
  esac
  if [ -z "$signalled" ]; then
    read -r poll < /sys/block/sr0/events_poll_msecs
    if [ "$poll" = 0 ]; then
      kill -TERM "$(cat /tmp/flash.pid)" && signalled=yes
      echo "SIGTERM sent after: $line"
    fi
  fi
done
exec 3<&-
cat /tmp/flash.out
cat /tmp/flash.err
[ -n "$signalled" ] && probe ok "SIGTERM sent while sr0 was held" || probe FAIL "SIGTERM sent while sr0 was held"
[ "$exit_status" = 3 ] && probe ok "a failed flash ends with status 3" || probe FAIL "exit status 3: $exit_status"
grep -qx "tindle: SIGTERM: the flash goes on to its end; the program ends when it is done" /tmp/flash.err &&
  probe ok "the signal came during the flash" || probe FAIL "the signal came during the flash"
# Both drives qualify and are started one after the other: the signal ends the run either with
# sr1 not started yet or after its flash failed too. Either way nothing was flashed.
grep -qx -e "tindle: the flash failed; the program ends as it was asked to" \
  -e "tindle: not every drive was flashed; the program ends as it was asked to" /tmp/flash.err &&
  probe ok "the end says the drives were not flashed" || probe FAIL "the end says the drives were not flashed"
for d in sr0 sr1; do
  read -r poll < /sys/block/$d/events_poll_msecs
  [ "$poll" = 1500 ] && probe ok "$d media polling as before the run" || probe FAIL "$d media polling $poll, was 1500"
done
left=$(ls /run/tindle 2>/dev/null | grep -c '\.change$')
[ "$left" = 0 ] && probe ok "no change left recorded" || probe FAIL "$left changes left recorded"
echo "PROBE-END failures=$failures"
[ "$failures" = 0 ] || status=1
exit $status
