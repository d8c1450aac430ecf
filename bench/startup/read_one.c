/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The smallest reading program: one parameter through the library, printed.
 * The whole process is what is measured. With "--stop" it stops itself once
 * it has read, so that its memory can be looked at.
 *
 *   read-one NAME [--stop]
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestroval.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char *value = kestroval_get_single(argv[1]);
    if (value == NULL)
        return 1;
    fputs(value, stdout);
    fflush(stdout);
    free(value);
    if (argc > 2 && strcmp(argv[2], "--stop") == 0)
        raise(SIGSTOP);
    return 0;
}
