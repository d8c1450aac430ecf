/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Prints the hardware identifier, the value of each parameter named on the
 * command line, and then every parameter of the device; an argument of the
 * form NAME=VALUE sets the parameter through the parameter service instead.
 *
 *   kestroval-example [NAME | NAME=VALUE]...
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestroval.h>

static int print_parameter(const char *name)
{
    char *value = kestroval_get_single(name);
    if (value == NULL) {
        fflush(stdout);
        fprintf(stderr, "%s: %s\n", name, strerror(errno));
        return 1;
    }
    printf("%s=%s\n", name, value);
    free(value);
    return 0;
}

static void print_all_parameters(void)
{
    const kestroval_param *table = kestroval_get_all();
    if (table == NULL) {
        fflush(stdout);
        fprintf(stderr, "listing the parameters: %s\n", strerror(errno));
        return;
    }
    printf("all parameters:\n");
    for (const kestroval_param *p = table; p->name != NULL; p++)
        printf("  %s=%s\n", p->name, p->value);
}

/* Sets the parameter named by the text before the first "=" in `arg`. */
static int set_parameter(const char *arg)
{
    size_t name_len = strcspn(arg, "=");
    char *name = malloc(name_len + 1);
    if (name == NULL) {
        fprintf(stderr, "%s: %s\n", arg, strerror(ENOMEM));
        return 1;
    }
    memcpy(name, arg, name_len);
    name[name_len] = '\0';

    const kestroval_param request[] = {{name, arg + name_len + 1}, {NULL, NULL}};
    int result = kestroval_set(request);
    if (result != 0) {
        fflush(stdout);
        fprintf(stderr, "%s: cannot set: %s\n", name, strerror(result));
    } else {
        printf("%s set\n", name);
    }
    free(name);
    return result != 0;
}

int main(int argc, char **argv)
{
    int failed = 0;

    errno = 0;
    uint32_t hwid = kestroval_get_hwid();
    if (hwid != 0)
        printf("hardware identifier: 0x%06" PRIx32 "\n", hwid);
    else
        printf("hardware identifier: none (%s)\n",
               errno != 0 ? strerror(errno) : "not of the form MAJOR.MINOR");

    for (int i = 1; i < argc; i++)
        failed |= strchr(argv[i], '=') != NULL ? set_parameter(argv[i]) : print_parameter(argv[i]);

    print_all_parameters();
    /* The table belongs to the library; this releases it. */
    kestroval_free();
    return failed;
}
