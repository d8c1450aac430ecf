/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * One writer of the flash rounds: requests of two records, NAME_A and
 * NAME_B, both "N:FILLER:N" for request N = FIRST, FIRST + 1, ..., through
 * kestroval_set, until one fails or the file STOP exists (looked for
 * between two requests: a signal would cut the call in flight short). Each
 * answered request's N is appended to ANSWERED as it comes back; at the end
 * one line goes to standard output:
 *
 *   answered LAST, then request N: failed with ERRNO-NAME
 *   answered LAST, then stopped
 *
 *   writer NAME FIRST FILLER_BYTES ANSWERED STOP
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "kestroval.h"

static const char *errno_name(int e)
{
    switch (e) {
    // clang-format off
    case EIO: return "EIO";
    case ECOMM: return "ECOMM";
    case EINVAL: return "EINVAL";
    case ENOSPC: return "ENOSPC";
    case ENOMEM: return "ENOMEM";
    default: return "other";
    }
    // clang-format on
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fputs("usage: writer NAME FIRST FILLER_BYTES ANSWERED STOP\n", stderr);
        return 2;
    }
    long first = atol(argv[2]), filler = atol(argv[3]);
    if (strlen(argv[1]) > 40 || first < 1 || filler < 0 || filler > 60000)
        return 2;
    char name_a[48], name_b[48];
    snprintf(name_a, sizeof name_a, "%s_A", argv[1]);
    snprintf(name_b, sizeof name_b, "%s_B", argv[1]);
    int answered = open(argv[4], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    char *value = malloc((size_t)filler + 48);
    if (answered < 0 || value == NULL)
        return 1;
    long last = first - 1;
    for (long n = first;; n++) {
        if (access(argv[5], F_OK) == 0) {
            printf("answered %ld, then stopped\n", last);
            return 0;
        }
        int head = snprintf(value, 24, "%ld:", n);
        memset(value + head, 'x', (size_t)filler);
        snprintf(value + head + filler, 24, ":%ld", n);
        const kestroval_param params[] = {{name_a, value}, {name_b, value}, {NULL, NULL}};
        int r = kestroval_set(params);
        if (r != 0) {
            printf("answered %ld, then request %ld: failed with %s\n", last, n, errno_name(r));
            return 0;
        }
        char line[24];
        int length = snprintf(line, sizeof line, "%ld\n", n);
        if (write(answered, line, (size_t)length) != length)
            return 1;
        last = n;
    }
}
