/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The floor under a write as a whole process: the same durable call that
 * `kestroval set NAME=VALUE` makes, from a program that does nothing else.
 * It links libsystemd (the tool loads it on its first write), opens a new
 * connection to the system bus and calls SetParameters with one record.
 *
 *   write-floor NAME VALUE
 *
 * 0 when the service answered with success, 1 with its error on stderr.
 */
#include <stdio.h>

#include <systemd/sd-bus.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    sd_bus *bus = NULL;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        fprintf(stderr, "write-floor: system bus: %d\n", r);
        return 1;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = NULL;
    r = sd_bus_call_method(bus, "com.vurn.KestrovalParameters1", "/com/vurn/KestrovalParameters1",
                           "com.vurn.KestrovalParameters1", "SetParameters", &error, &reply, "a{ss}", 1, argv[1],
                           argv[2]);
    if (r < 0)
        fprintf(stderr, "write-floor: %s: %s\n", error.name != NULL ? error.name : "",
                error.message != NULL ? error.message : "");
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return r < 0;
}
