# SPDX-License-Identifier: LGPL-2.1-or-later
# The commit's own time from the service's side: given the requests' windows
# (one line each: start and end, in microseconds of the real-time clock) and
# the service's strace -f -ttt -T -y output, prints for each request the sum
# of the times of the service's system calls that name the store's folder
# (-y shows each descriptor's path), in microseconds; 0 for a request none
# fell in.
#
#   awk -v store=DIR -f commit_time.awk WINDOWS TRACE
NR == FNR {
    from[NR] = $1
    to[NR] = $2
    n = NR
    next
}
index($0, store) && match($0, /<[0-9.]+>$/) {
    # "PID SECONDS.MICROS call(...) = R <TIME>", the PID only with -f.
    at = ($2 ~ /^[0-9]+\.[0-9]+$/ ? $2 : $1) * 1e6
    took = substr($0, RSTART + 1, RLENGTH - 2) * 1e6
    for (i = 1; i <= n; i++)
        if (at >= from[i] && at <= to[i]) {
            sum[i] += took
            break
        }
}
END {
    for (i = 1; i <= n; i++)
        printf "%d\n", sum[i]
}
