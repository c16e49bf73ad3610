#!/usr/bin/env bash
# libfaketime keeps a shared-memory segment and a semaphore per process in /dev/shm, named
# after the process id, and removes them only when the process exits normally. Programs that
# the tests kill leave theirs behind, and a later program that gets the same process id under
# libfaketime can fail to start. Removes the leftovers of processes that no longer exist.
set -euo pipefail

shopt -s nullglob
removed=0
for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
  pid=${f##*_}
  [[ $pid =~ ^[0-9]+$ ]] || continue
  if [ ! -e "/proc/$pid" ]; then
    rm -f -- "$f" && removed=$((removed + 1))
  fi
done
((removed == 0)) || echo "cleared $removed stale libfaketime file(s) from /dev/shm"
