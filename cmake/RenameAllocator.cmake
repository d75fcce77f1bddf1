# Run with `cmake -P` at build time: copies a static library's objects (OBJECTS, or all of
# them when empty) into OUTPUT with malloc, calloc, free and stderr renamed to the coder
# arena's (source/network/CoderArena.h), so that the library's states can be made in memory
# of our own and put back as they were made. stderr is renamed too because the objects are
# built position-dependent for an executable: a shared plug-in can reach a variable of ours,
# not one of the C library. memcpy becomes memmove, the same copy where the ranges do not
# overlap and a correct one where a library's do.
# Variables: ARCHIVE, OUTPUT, OBJECTS (separated by commas), AR, OBJCOPY, and LOCALIZE:
# symbols (separated by commas) made local to the objects that define them, for a function
# the project defines in place of the library's own (codec2_rand on Windows).

get_filename_component(work "${OUTPUT}" DIRECTORY)
set(objects_dir "${work}/objects")
file(REMOVE_RECURSE "${objects_dir}")
file(MAKE_DIRECTORY "${objects_dir}")

string(REPLACE "," ";" OBJECTS "${OBJECTS}")
if(NOT OBJECTS)
    execute_process(COMMAND "${AR}" t "${ARCHIVE}" OUTPUT_VARIABLE members COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" members "${members}")
    string(REPLACE "\n" ";" OBJECTS "${members}")
endif()

execute_process(COMMAND "${AR}" x "${ARCHIVE}" ${OBJECTS} WORKING_DIRECTORY "${objects_dir}" COMMAND_ERROR_IS_FATAL ANY)

string(REPLACE "," ";" LOCALIZE "${LOCALIZE}")
set(localize_options)
foreach(symbol IN LISTS LOCALIZE)
    list(APPEND localize_options --localize-symbol "${symbol}")
endforeach()

foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND "${OBJCOPY}" ${localize_options}
            --redefine-sym malloc=murmuline_arena_malloc
            --redefine-sym calloc=murmuline_arena_calloc
            --redefine-sym free=murmuline_arena_free
            --redefine-sym stderr=murmuline_arena_stderr
            --redefine-sym memcpy=memmove
            "${object}"
        WORKING_DIRECTORY "${objects_dir}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${AR}" rcs "${OUTPUT}" ${OBJECTS} WORKING_DIRECTORY "${objects_dir}" COMMAND_ERROR_IS_FATAL ANY)
