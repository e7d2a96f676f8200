# The screen's translations: translations/corvane_<language>.ts in the repository, each made into
# a .qm by Qt's lrelease at build time. The texts in the code are the Chinese screen's, so the
# default screen needs none of them.
set(CORVANE_TRANSLATIONS en)

set(corvane_qt_bins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} /usr/lib/qt6/bin)
find_program(CORVANE_LRELEASE NAMES lrelease lrelease-qt6 HINTS ${corvane_qt_bins} REQUIRED)
find_program(CORVANE_LUPDATE NAMES lupdate lupdate-qt6 HINTS ${corvane_qt_bins} REQUIRED)

# corvane_add_translations(target): the .qm files built into `target` as the resources
# :/translations/corvane_<language>.qm.
function(corvane_add_translations target)
    set(qm_files)
    foreach(language ${CORVANE_TRANSLATIONS})
        set(ts ${CMAKE_SOURCE_DIR}/translations/corvane_${language}.ts)
        set(qm ${CMAKE_CURRENT_BINARY_DIR}/translations/corvane_${language}.qm)
        add_custom_command(OUTPUT ${qm}
            COMMAND ${CORVANE_LRELEASE} -silent -nounfinished ${ts} -qm ${qm}
            DEPENDS ${ts}
            COMMENT "Making the ${language} translation")
        list(APPEND qm_files ${qm})
    endforeach()
    qt_add_resources(${target} corvane_translations PREFIX /translations
        BASE ${CMAKE_CURRENT_BINARY_DIR}/translations FILES ${qm_files})
endfunction()
