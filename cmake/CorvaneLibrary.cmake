# A target sees only the headers of its own folder and of the libraries it links: its include
# root in the build tree holds nothing but a link to the folder, so that the folder's headers
# are included as <folder>/<file>.h and no other folder of the tree is on the path. So
# #include "terminal/Main.h" in link/ finds no file, and a widget header there is not on
# link's include path either: the build refuses both.
#   corvane_folder_include_root(target scope): for the folder being read; scope PUBLIC for a
#   library, PRIVATE for a program
function(corvane_folder_include_root target scope)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(root ${CMAKE_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
endfunction()

# corvane_add_library(name): the static library of the folder being read, from all of its
# sources but a program entry (main.cpp), so that adding a module needs no edit.
# Used by the terminal's build and by the fuzz targets' own.
function(corvane_add_library name)
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    corvane_folder_include_root(${name} PUBLIC)
endfunction()
