# SPDX-License-Identifier: MIT
# The release date of this build: SOURCE_DATE_EPOCH when set (dpkg-buildpackage sets it from
# debian/changelog), else the date of the newest entry of debian/changelog. Every build of one
# source so carries the same date, in the software-centre data and the manual pages.
#   CIDRELAY_RELEASE_EPOCH  seconds since 1970
#   CIDRELAY_RELEASE_DATE   2026-12-18
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(CIDRELAY_RELEASE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND date -u -d "${CIDRELAY_CHANGELOG_TIME}" +%s
                    OUTPUT_VARIABLE CIDRELAY_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
# string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CIDRELAY_RELEASE_EPOCH})
string(TIMESTAMP CIDRELAY_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
if(saved_epoch STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
endif()
