# SPDX-License-Identifier: LGPL-2.1-or-later
# The commit's own time from the service's side: given the requests' windows
# (one line each: start and end, in microseconds of the real-time clock) and
# the service's strace -f -ttt -T -y output, prints for each request the sum
# of the times of the service's system calls that name the store's folder
# (-y shows each descriptor's path), the sum of those that flush (fsync,
# fdatasync) and the sum of the others, in microseconds, and the number of
# the others; 0 0 0 0 for a request none fell in. The others cost microseconds of their own: their
# times are mostly strace's cost of stopping the service at each call.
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
    call = ($2 ~ /^[0-9]+\.[0-9]+$/ ? $3 : $2)
    for (i = 1; i <= n; i++)
        if (at >= from[i] && at <= to[i]) {
            sum[i] += took
            if (call ~ /^f(data)?sync\(/)
                flush[i] += took
            else {
                rest[i] += took
                others[i]++
            }
            break
        }
}
END {
    for (i = 1; i <= n; i++)
        printf "%d %d %d %d\n", sum[i], flush[i], rest[i], others[i]
}
