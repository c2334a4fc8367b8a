# SPDX-License-Identifier: MIT
# docs/tlds.md, the table of how each TLD is decided, made from the bundled registry data by
# the program itself, with no user file and no cache of this machine in the way:
#   cmake -DCLI=<namewick-cli> -DDOC=<docs/tlds.md> -DWORK=<scratch folder> [-DCHECK=ON] -P tldsdoc.cmake
# Without CHECK it writes the file (target tlds-doc); with CHECK it fails unless the file
# is what the data makes now (test tlds_doc).
foreach(var CLI DOC WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "tldsdoc.cmake needs -D${var}=...")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/config ${WORK}/cache)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${WORK}/config XDG_CACHE_HOME=${WORK}/cache
            NAMEWICK_IANA_WHOIS= ${CLI} registry --all --format markdown
    OUTPUT_VARIABLE table
    ERROR_VARIABLE problem
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CLI} registry --all --format markdown failed (${status}): ${problem}")
endif()
if(CHECK)
    file(READ ${DOC} current)
    if(NOT current STREQUAL table)
        file(WRITE ${WORK}/tlds.md "${table}")
        message(FATAL_ERROR
            "${DOC} is not what the registry data makes now (see ${WORK}/tlds.md): "
            "regenerate it with `cmake --build build --target tlds-doc` and commit it")
    endif()
else()
    # Replaced whole: a reader never sees half a table.
    file(WRITE ${DOC}.new "${table}")
    file(RENAME ${DOC}.new ${DOC})
endif()
