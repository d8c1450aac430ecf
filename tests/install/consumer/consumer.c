/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A program built against an installed kestroval, as strict C99. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <kestroval.h>

int main(void)
{
    char *value;

    errno = 0;
    value = kestroval_get_single(".invalid");
    if (value != NULL || errno != EINVAL) {
        fprintf(stderr, "consumer: expected EINVAL, got %s (errno %d)\n",
                value != NULL ? value : "NULL", errno);
        free(value);
        return 1;
    }
    printf("consumer: linked and running\n");
    return 0;
}
