#!/usr/bin/env bash
# One start and quit of the monitor built with AddressSanitizer in Debug: LeakSanitizer
# finds no leak outside libX11, and JUCE's leak detector reports no leaked object.
source "$(dirname "$0")/lib.sh"
start_virtual_display

# JUCE opens libX11 itself and closes it before the leak check, which would leave the
# library's own allocations without a name; loaded up front, it stays, and is named.
export LD_PRELOAD
# awk reads to the end: leaving early can end ldconfig with SIGPIPE, fatal under pipefail.
LD_PRELOAD=$(ldconfig -p | awk '/libX11.so.6 .*x86-64|libX11.so.6 / && ! found { print $NF; found = 1 }')
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1"

start_monitor
close_window "$window" "$monitorPid"
unset LD_PRELOAD

check "no leak reported" bash -c "! grep -q LeakSanitizer '$workFolder/monitor.log'"
check "JUCE's leak detector is silent" bash -c "! grep -q 'Leaked objects' '$workFolder/monitor.log'"
