#!/bin/sh
# Guest side of the QEMU IDE test (both DVD drives on channels of their own): the drive probe
# with a command trace, the device manager, port I/O and port-level layer probe with its own
# trace, and a run that takes the drives away and is killed, after which a second start gives
# them back.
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
exit $status
