#!/bin/sh
# Guest side of the QEMU MTK route test (a DVD drive on each channel's master position): the
# MTK port driver's requests and a whole MtkDriver run on the real Linux backends.
mkdir -p /run
qemu_mtk_probe
