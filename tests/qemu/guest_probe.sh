#!/bin/sh
# Guest side of the QEMU IDE test: runs the drive probe with a command trace and shows it.
export TINDLE_TRACE=/tmp/tindle-trace.txt
qemu_drive_probe
status=$?
echo "---- trace ----"
cat /tmp/tindle-trace.txt
exit $status
