# SPDX-License-Identifier: LGPL-2.1-or-later
# KESTROVAL_DATE: the date of the newest released entry of NEWS.md, a
# heading "## VERSION (YYYY-MM-DD)", which must name this version; an
# "## Unreleased" entry above it gathers what comes next. The manual pages
# carry it, so their bytes come from the source alone: the same on every
# build machine and in both architectures' packages.
# kestroval_require_newest(FILE VERSION): FILE's newest entry, VERSION, must
# be this version, or the configure fails: a new version comes with its
# entry in NEWS.md and in the Debian changelog.
function(kestroval_require_newest file version)
    if(NOT version STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${file}: the newest entry is ${version}, this is version ${PROJECT_VERSION}")
    endif()
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS.md)
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md kestroval_news_heading REGEX "^## [0-9]" LIMIT_COUNT 1)
if(NOT kestroval_news_heading MATCHES "^## ([0-9.]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    message(FATAL_ERROR "NEWS.md: the newest entry's heading is not '## VERSION (YYYY-MM-DD)': '${kestroval_news_heading}'")
endif()
set(KESTROVAL_DATE ${CMAKE_MATCH_2})
kestroval_require_newest(NEWS.md ${CMAKE_MATCH_1})
