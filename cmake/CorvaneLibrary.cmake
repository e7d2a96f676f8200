# The folders are layers, platform <- link <- metrics, history <- terminal, and the build keeps them so:
# - a target sees only the headers of its own folder and of the libraries it links: its include
#   root in the build tree holds nothing but a link to the folder, so that the folder's headers
#   are included as <folder>/<file>.h and no other folder of the tree is on the path;
# - Qt's include root holds every module's folder, and QtCore's targets would put it on the
#   path of whoever links QtCore: they are given a root that holds QtCore alone, so that below
#   terminal/ no Gui or Widgets header is found (those who link Gui, Widgets or Test get the
#   whole root back from those modules);
# - a step before each folder's compilation reads the includes of every file in the folder,
#   whatever its name, and stops the build on what an include path cannot refuse
#   (cmake/CheckIncludes.cmake): ../ and absolute paths, a folder the layer may not use however
#   it is spelt, a Qt module it may not use however its header is reached (the system's own
#   include folder holds Qt's root too);
# - at the end of the configuration each folder's library is checked to link no library of a
#   higher folder and no Qt module beyond its own;
# - each folder's library is linked on its own into a shared object that may leave no symbol
#   undefined, with nothing but what it links itself: a call into a higher folder through a
#   declaration written by hand finds no definition there and stops the build, although the
#   program, which links every folder, would have found one.

get_filename_component(CORVANE_TOP ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(CORVANE_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake)

# corvane_qt_core_only(): after find_package(Qt6): QtCore's targets see QtCore alone.
function(corvane_qt_core_only)
    get_target_property(dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
    set(root "")
    foreach(dir IN LISTS dirs)
        if(IS_DIRECTORY ${dir}/QtCore AND NOT dir MATCHES "/QtCore$")
            set(root ${dir})
        endif()
    endforeach()
    if(NOT root)
        message(FATAL_ERROR "Qt's include root is not among QtCore's folders: ${dirs}")
    endif()
    set(core_root ${CMAKE_BINARY_DIR}/include/qt-core)
    file(MAKE_DIRECTORY ${core_root})
    file(CREATE_LINK ${root}/QtCore ${core_root}/QtCore SYMBOLIC)
    foreach(target Qt6::Core Qt6::Platform Qt6::GlobalConfig)
        if(TARGET ${target})
            get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
            list(TRANSFORM dirs REPLACE "^${root}$" ${core_root})
            set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
        endif()
    endforeach()
    set(CORVANE_QT_ROOT ${root} CACHE INTERNAL "Qt's include root, for the includes' check")
endfunction()

# The sources of the folder being read.
macro(_corvane_folder_sources out)
    file(GLOB ${out} CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
endmacro()

# Every file of the folder being read: what the includes' check reads.
macro(_corvane_folder_files out)
    file(GLOB_RECURSE ${out} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
endmacro()

# corvane_folder_include_root(target scope): for the folder being read; scope PUBLIC for a
# library, PRIVATE for a program
function(corvane_folder_include_root target scope)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${CMAKE_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
endfunction()

# corvane_check_layer(target [BELOW folders...] [QT modules...]): `target`, built from the folder
# being read, includes only its own folder and the folders BELOW, and of Qt only the modules
# named (Core, Gui, Widgets); the build stops before it compiles otherwise.
function(corvane_check_layer target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;QT")
    file(RELATIVE_PATH folder ${CORVANE_TOP} ${CMAKE_CURRENT_SOURCE_DIR})
    set(may_include ${folder} ${arg_BELOW})
    list(TRANSFORM arg_QT PREPEND Qt OUTPUT_VARIABLE qt_modules)
    string(JOIN "," may_include_arg ${may_include})
    string(JOIN "," qt_arg ${qt_modules})

    _corvane_folder_files(files)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DTOP=${CORVANE_TOP} -DFOLDER=${folder}
            -DMAY_INCLUDE=${may_include_arg} -DQT_MODULES=${qt_arg}
            -DQT_ROOT=${CORVANE_QT_ROOT} -DSTAMP=${stamp} -P ${CORVANE_CHECK_INCLUDES}
        DEPENDS ${files} ${CORVANE_CHECK_INCLUDES}
        COMMENT "Checking the includes of ${folder}/"
        VERBATIM)
    add_custom_target(${target}_includes DEPENDS ${stamp})
    add_dependencies(${target} ${target}_includes)

    # A deferred call reads its arguments when it runs: they are written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
        CALL _corvane_check_links [[${target}]] [[${arg_BELOW}]] [[${qt_modules}]])")
endfunction()

# The targets `target` links, directly or through others.
function(_corvane_linked target out)
    set(seen "")
    set(pending ${target})
    while(pending)
        list(POP_FRONT pending current)
        set(items "")
        get_target_property(imported ${current} IMPORTED)
        get_target_property(type ${current} TYPE)
        if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND items ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND items ${interface})
        endif()
        foreach(item IN LISTS items)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
            # Markers of the directory a link was made in come as items of their own.
            if(item MATCHES "^::@")
                continue()
            endif()
            if(TARGET ${item} AND NOT item IN_LIST seen)
                list(APPEND seen ${item})
                list(APPEND pending ${item})
            endif()
        endforeach()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_corvane_check_links target below qt_modules)
    _corvane_linked(${target} linked)
    get_property(layers GLOBAL PROPERTY CORVANE_LAYERS)
    foreach(item IN LISTS linked)
        get_target_property(item_name ${item} NAME)
        if(item_name IN_LIST layers AND NOT item_name IN_LIST below)
            message(FATAL_ERROR "${target} links ${item_name}, which is not below it")
        endif()
        if(item MATCHES "^Qt6::(.+)$")
            set(module Qt${CMAKE_MATCH_1})
            if(IS_DIRECTORY ${CORVANE_QT_ROOT}/${module} AND NOT module IN_LIST qt_modules)
                message(FATAL_ERROR "${target} links ${item}, which is not for its layer")
            endif()
        endif()
    endforeach()
endfunction()

# corvane_add_library(name [BELOW folders...] [QT modules...]): the static library of the folder
# being read, from all of its sources but a program entry (main.cpp), so that adding a module
# needs no edit, with its layer checked (corvane_check_layer) and, unless CORVANE_LINK_CHECK is
# off, its link on its own (<name>_alone). QT names Qt's modules as their folders do without the
# Qt (Core, Sql, Widgets), each found by the project. Used by the terminal's build and by the
# fuzz targets' own.
function(corvane_add_library name)
    _corvane_folder_sources(sources)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    corvane_folder_include_root(${name} PUBLIC)
    corvane_check_layer(${name} ${ARGN})
    set_property(GLOBAL APPEND PROPERTY CORVANE_LAYERS ${name})
    if(NOT DEFINED CORVANE_LINK_CHECK OR CORVANE_LINK_CHECK)
        # The library's objects, and through it what it links, whatever the folder adds later.
        add_library(${name}_alone SHARED $<TARGET_OBJECTS:${name}>)
        target_link_libraries(${name}_alone PRIVATE ${name})
        target_link_options(${name}_alone PRIVATE LINKER:--no-undefined)
        # A shared object takes position-independent code. The x86-64 linker also takes the
        # programs' (PIE) code into one; the aarch64 linker does not.
        if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
            set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
        set_target_properties(${name}_alone PROPERTIES
            OUTPUT_NAME corvane-${name}-alone LINKER_LANGUAGE CXX
            AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    endif()
endfunction()

# corvane_link_checked(program): `program` is linked only once each folder library it uses has
# linked on its own, so that building the program alone stops on an undefined symbol as the
# whole build does.
function(corvane_link_checked program)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
        CALL _corvane_link_checked [[${program}]])")
endfunction()

function(_corvane_link_checked program)
    _corvane_linked(${program} linked)
    foreach(item IN LISTS linked)
        if(TARGET ${item}_alone)
            add_dependencies(${program} ${item}_alone)
        endif()
    endforeach()
endfunction()
