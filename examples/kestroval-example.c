/*
 * Prints the hardware identifier, the value of each parameter named on the
 * command line, and then every parameter of the device.
 *
 *   kestroval-example [NAME...]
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
        failed |= print_parameter(argv[i]);

    print_all_parameters();
    /* The table belongs to the library; this releases it. */
    kestroval_free();
    return failed;
}
