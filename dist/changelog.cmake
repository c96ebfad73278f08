# SPDX-License-Identifier: MIT
# The release comes from one place, debian/changelog: its newest entry gives the version and the
# release time of the programs, the software-centre data, the manual pages and the packages.
#   CIDRELAY_CHANGELOG_VERSION  0.2.0
#   CIDRELAY_CHANGELOG_TIME     Fri, 18 Dec 2026 06:00:00 +0000
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog changelog_lines)
foreach(line IN LISTS changelog_lines)
    if(NOT CIDRELAY_CHANGELOG_VERSION AND line MATCHES "^cidrelay \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\)")
        set(CIDRELAY_CHANGELOG_VERSION ${CMAKE_MATCH_1})
    elseif(NOT CIDRELAY_CHANGELOG_TIME AND line MATCHES "^ -- .*>  (.+)$")
        set(CIDRELAY_CHANGELOG_TIME ${CMAKE_MATCH_1})
    endif()
endforeach()
if(NOT CIDRELAY_CHANGELOG_VERSION OR NOT CIDRELAY_CHANGELOG_TIME)
    message(FATAL_ERROR "debian/changelog: the newest entry has no version or no date")
endif()
