#pragma once

namespace network
{
    // For a coder library that Debian ships only as a shared object (libcodec2): points the
    // library's own calls to malloc, calloc and free at the coder arena's, as linking a
    // static library with them renamed does for the others (CoderArena). The library calls
    // them through its global offset table, whose three slots are set once, for the whole
    // process; every call made outside an arena goes on to what the slot held before (the C
    // library, or the same functions of another binary of this plug-in, with an arena of its
    // own), so the library's other users (a host's own, say) are served as before. The slots
    // are given back when this binary is unloaded.
    // Returns false if the library could not be found or had none of the three slots.
    bool useCoderArenaInLibraryOf (const void* functionInLibrary);
}
