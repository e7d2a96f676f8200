# Each translation has every marked text of the sources, each finished, and none left over: the
# translation file brought up to date from the sources (in a copy) is checked for texts lupdate
# had to add (unfinished) or found gone (vanished, obsolete).
#   cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -DLANGUAGES="en" -P CheckTranslations.cmake
set(folders terminal link history metrics platform)
set(failed OFF)
foreach(language ${LANGUAGES})
    set(ts ${SOURCE_DIR}/translations/corvane_${language}.ts)
    set(copy ${WORK_DIR}/corvane_${language}.ts)
    file(MAKE_DIRECTORY ${WORK_DIR})
    file(COPY_FILE ${ts} ${copy})
    execute_process(COMMAND ${LUPDATE} -I ${SOURCE_DIR} -locations none -no-ui-lines ${folders}
            -ts ${copy}
        WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(SEND_ERROR "lupdate failed on ${ts}:\n${output}")
        set(failed ON)
        continue()
    endif()
    # lupdate's own warnings (a tr() it cannot place) are faults of the sources too.
    string(REGEX MATCHALL "[^\n]*: [^\n]*(unknown|Cannot|cannot|Discarding)[^\n]*" warnings "${output}")
    foreach(warning ${warnings})
        message(SEND_ERROR "${language}: ${warning}")
        set(failed ON)
    endforeach()
    file(READ ${copy} text)
    string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?(<extracomment>[^<]*</extracomment>[^<]*)?<translation type=\"(unfinished|vanished|obsolete)\"" open "${text}")
    foreach(entry ${open})
        string(REGEX REPLACE "^<source>([^<]*)</source>.*type=\"([a-z]+)\"$" "\\2: \\1" entry "${entry}")
        message(SEND_ERROR "corvane_${language}.ts: ${entry}")
        set(failed ON)
    endforeach()
    if(NOT text MATCHES "<translation>")
        message(SEND_ERROR "corvane_${language}.ts has no finished translation at all")
        set(failed ON)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "translations out of step with the sources: update them with\n"
        "  lupdate -I . -locations none ${folders} -ts translations/corvane_<language>.ts\n"
        "and translate what it marks unfinished, drop what it marks vanished")
endif()
message(STATUS "translations complete: ${LANGUAGES}")
