/* SPDX-License-Identifier: LGPL-2.1-or-later */
/* A device's program linked against the installed library, as strict C99.
 *
 *   consumer                  prints every parameter as NAME=VALUE, one a
 *                             line, then "hwid N"
 *   consumer set NAME VALUE   writes one parameter through the service,
 *                             then reads it back afresh and prints "seen"
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestroval.h>

static int list(void)
{
    const kestroval_param *param = kestroval_get_all();
    uint32_t hwid;

    if (param == NULL) {
        fprintf(stderr, "consumer: kestroval_get_all: %s\n", strerror(errno));
        return 1;
    }
    for (; param->name != NULL; param++)
        printf("%s=%s\n", param->name, param->value);
    errno = 0;
    hwid = kestroval_get_hwid();
    if (hwid == 0 && errno != 0) {
        fprintf(stderr, "consumer: kestroval_get_hwid: %s\n", strerror(errno));
        return 1;
    }
    printf("hwid %lu\n", (unsigned long)hwid);
    kestroval_free();
    return 0;
}

static int set_and_read_back(const char *name, const char *value)
{
    kestroval_param request[2] = { { NULL, NULL }, { NULL, NULL } };
    char *seen;
    int error;

    request[0].name = name;
    request[0].value = value;
    error = kestroval_set(request);
    if (error != 0) {
        fprintf(stderr, "consumer: kestroval_set: %s\n", strerror(error));
        return 1;
    }
    seen = kestroval_get_single(name);
    if (seen == NULL || strcmp(seen, value) != 0) {
        fprintf(stderr, "consumer: read back %s: %s\n", name, seen != NULL ? seen : strerror(errno));
        free(seen);
        return 1;
    }
    free(seen);
    printf("seen\n");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 1)
        return list();
    if (argc == 4 && strcmp(argv[1], "set") == 0)
        return set_and_read_back(argv[2], argv[3]);
    fprintf(stderr, "usage: consumer [set NAME VALUE]\n");
    return 2;
}
