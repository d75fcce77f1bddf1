#include "../SharedLibraryAllocator.h"

// Windows: libcodec2 is linked statically there, its malloc, calloc and free renamed to the
// coder arena's like every other coder library's (cmake/MurmulineNetwork.cmake), so there is
// no table of a shared object to point at the arena.
namespace network
{
    bool useCoderArenaInLibraryOf (const void*)
    {
        return true;
    }
}
