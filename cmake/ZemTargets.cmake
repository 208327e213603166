# Warnings for our own targets only; third-party headers come in as SYSTEM.
function(zem_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Werror=format -Wno-unused-parameter)
endfunction()

# One static library per subsystem folder: every .cpp/.h of the folder, the
# entry point excepted. Includes are written from src/ ("core/SThread.h").
function(zem_subsystem_library target)
    cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    zem_set_warnings(${target})
endfunction()
