# shellcheck shell=bash
# Sourced by every script that runs sanitizer builds (tests and fuzzing):
# what AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer do on
# a finding. A leak or undefined behaviour is a failure like a crash, and the
# first one ends the run with its stack.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
