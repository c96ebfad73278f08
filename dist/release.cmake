# SPDX-License-Identifier: MIT
# The release date of this build: SOURCE_DATE_EPOCH when set, else the time of the commit it is
# built from, else now. Two builds of one commit so carry the same date, in the software-centre
# data, the Debian changelog and the manual pages.
#   CIDRELAY_RELEASE_EPOCH  seconds since 1970
#   CIDRELAY_RELEASE_DATE   2026-05-20
#   CIDRELAY_RELEASE_TIME   Wed, 20 May 2026 12:00:00 +0000 (the changelog's form)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CIDRELAY_RELEASE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    find_package(Git QUIET)
    if(Git_FOUND)
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE CIDRELAY_RELEASE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT CIDRELAY_RELEASE_EPOCH MATCHES "^[0-9]+$")
        string(TIMESTAMP CIDRELAY_RELEASE_EPOCH "%s" UTC)
    endif()
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CIDRELAY_RELEASE_EPOCH})
string(TIMESTAMP CIDRELAY_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP CIDRELAY_RELEASE_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
endif()
