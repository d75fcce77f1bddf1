#pragma once

namespace network
{
    // For a coder library that Debian ships only as a shared object (libcodec2): points the
    // library's own calls to malloc, calloc and free at the coder arena's, as linking a
    // static library with them renamed does for the others (CoderArena). The library calls
    // them through its global offset table, whose three slots are set once, for the whole
    // process; the arena's functions hand every call made outside an arena to the C library,
    // so the library's other users (a host's own, say) are served as before.
    // Returns false if the library could not be found or had none of the three slots.
    bool useCoderArenaInLibraryOf (const void* functionInLibrary);
}
