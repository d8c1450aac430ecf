# SPDX-License-Identifier: LGPL-2.1-or-later
# kestroval_gzip(TARGET SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian
# ships manual pages and documentation, with gzip -9n: no name and no time
# stamp, so one source gives the same bytes on every machine, as the
# Multi-Arch: same packages of two architectures must.
function(kestroval_gzip target source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
