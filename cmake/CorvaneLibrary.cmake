# corvane_add_library(name): the static library of the folder being read, from all of its
# sources but a program entry (main.cpp); adding a module needs no edit.
# A library sees only the headers of itself and of what it links: its include root in the build
# tree holds nothing but a link to its own folder. So #include "terminal/Main.h" in link/ finds
# no file, and a widget header there is not on link's include path: the build refuses both.
# Used by the terminal's build and by the fuzz targets' own.
function(corvane_add_library name)
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${root})
endfunction()
