#!/bin/sh
# Guest side of the shared-channel test: a disk (primary master) beside a DVD drive (primary
# slave). The disk is read all along, so the kernel has commands in flight on the channel.
mkdir -p /run
( while :; do dd if=/dev/sda of=/dev/null bs=64k count=1024 2>/dev/null; done ) &
reader=$!
qemu_port_probe shared
status=$?
kill $reader
wait $reader 2>/dev/null
echo "---- kernel messages on the disk's channel ----"
dmesg | grep -E 'ata1|sda' | tail -n 20
if dmesg | grep -E 'ata1(\.0[01])?: (exception|failed command|.*error)' > /dev/null; then
  echo "PROBE FAIL the kernel reported errors on the disk's channel"
  status=1
fi
exit $status
