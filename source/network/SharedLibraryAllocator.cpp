/*
 * Redirects the `malloc`, `calloc` and `free` calls of one already-loaded shared library to the
 * coder arena's functions. It finds the library's link map from an address inside it, reads the
 * dynamic section's symbol and relocation tables, and overwrites each matching jump or data slot,
 * making RELRO pages writable just for the write. The previous targets go to `passUnservedTo`, and
 * every slot set is recorded so the static `setSlots` can put it back when this binary unloads. A
 * mutex and a list of library bases make each library be redirected at most once.
 */
#include "SharedLibraryAllocator.h"
#include "CoderArena.h"

#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace network
{
    namespace
    {
        // The arena's functions for the three slots, which pass on what no arena takes to
        // what the slot held before.
        void* replacementFor (const char* name) noexcept
        {
            // Any other symbol name gives null, so its slot is left alone.
            if (std::strcmp (name, "malloc") == 0) return reinterpret_cast<void*> (&murmuline_arena_malloc);
            if (std::strcmp (name, "calloc") == 0) return reinterpret_cast<void*> (&murmuline_arena_calloc);
            if (std::strcmp (name, "free") == 0)   return reinterpret_cast<void*> (&murmuline_arena_free);
            return nullptr;
        }

        struct DynamicTables
        {
            const ElfW(Sym)* symbols = nullptr;
            const char* names = nullptr;
            const ElfW(Rela)* plt = nullptr;
            size_t pltBytes = 0;
            const ElfW(Rela)* data = nullptr;
            size_t dataBytes = 0;
        };

        // Reads the pointers from the library's dynamic section, which ends at `DT_NULL`. A table
        // that is absent stays null with a size of zero, and `redirect` checks for this.
        DynamicTables tablesOf (const link_map& library)
        {
            // The loader has already added the load address to these on this platform, but
            // not on every one: an address below it is still an offset.
            const auto at = [&library] (ElfW(Addr) pointer) { return pointer < library.l_addr ? pointer + library.l_addr : pointer; };

            DynamicTables tables;
            for (const auto* entry = library.l_ld; entry->d_tag != DT_NULL; ++entry)
            {
                switch (entry->d_tag)
                {
                    case DT_SYMTAB:   tables.symbols = reinterpret_cast<const ElfW(Sym)*> (at (entry->d_un.d_ptr)); break;
                    case DT_STRTAB:   tables.names = reinterpret_cast<const char*> (at (entry->d_un.d_ptr)); break;
                    case DT_JMPREL:   tables.plt = reinterpret_cast<const ElfW(Rela)*> (at (entry->d_un.d_ptr)); break;
                    case DT_PLTRELSZ: tables.pltBytes = entry->d_un.d_val; break;
                    case DT_RELA:     tables.data = reinterpret_cast<const ElfW(Rela)*> (at (entry->d_un.d_ptr)); break;
                    case DT_RELASZ:   tables.dataBytes = entry->d_un.d_val; break;
                    default: break;
                }
            }
            return tables;
        }

       #if defined (__x86_64__)
        constexpr unsigned jumpSlot = R_X86_64_JUMP_SLOT, dataSlot = R_X86_64_GLOB_DAT;
       #elif defined (__aarch64__)
        constexpr unsigned jumpSlot = R_AARCH64_JUMP_SLOT, dataSlot = R_AARCH64_GLOB_DAT;
       #else
        #error "the relocation types of this processor are not known here"
       #endif

        uintptr_t pageSize() noexcept { return (uintptr_t) sysconf (_SC_PAGESIZE); }

        // The pages the loader made read-only once it had relocated the library (RELRO): from
        // the page the segment starts in to the last page it fills.
        struct ReadOnlyRange { uintptr_t start = 0, end = 0; };

        // Matches the loaded object by its load address. The callback returns 1 for that object,
        // which stops the iteration. A library without `PT_GNU_RELRO` gives the range 0 to 0, so
        // `writeSlot` writes directly.
        ReadOnlyRange readOnlyAfterRelocation (const link_map& library)
        {
            struct Search { ElfW(Addr) base; ReadOnlyRange found; } search { library.l_addr, {} };

            dl_iterate_phdr ([] (dl_phdr_info* object, size_t, void* data)
            {
                auto& wanted = *static_cast<Search*> (data);
                if (object->dlpi_addr != wanted.base)
                    return 0;

                for (int i = 0; i < object->dlpi_phnum; ++i)
                    if (const auto& header = object->dlpi_phdr[i]; header.p_type == PT_GNU_RELRO)
                    {
                        const auto start = object->dlpi_addr + header.p_vaddr;
                        // Both ends are rounded down to page boundaries. With 4096-byte pages, a
                        // start of 0x1234F0 and a size of 0x2000 give pages 0x123000 to 0x125000,
                        // the last partial page being left out of the range.
                        wanted.found = { start & ~(pageSize() - 1), (start + header.p_memsz) & ~(pageSize() - 1) };
                    }
                return 1;
            }, &search);

            return search.found;
        }

        // A slot outside the read-only range is written in place. Inside it, only the one page
        // holding the slot is made writable, then read-only again. If `mprotect` fails, the slot
        // is not written.
        void writeSlot (void** slot, void* function, const ReadOnlyRange& readOnly) noexcept
        {
            const auto address = reinterpret_cast<uintptr_t> (slot);
            if (address < readOnly.start || address >= readOnly.end)
            {
                *slot = function;
                return;
            }

            auto* page = reinterpret_cast<void*> (address & ~(pageSize() - 1));
            if (mprotect (page, pageSize(), PROT_READ | PROT_WRITE) != 0)
            {
                jassertfalse;
                return;
            }

            *slot = function;
            mprotect (page, pageSize(), PROT_READ);
        }

        // Every slot set, given back when this binary is unloaded (a host closing the plug-in
        // while the library stays for another of its users), unless another binary has set it
        // again since.
        struct SetSlot { void** slot; void* held; void* ours; ReadOnlyRange readOnly; };

        struct SetSlots
        {
            // Runs at static destruction. A slot that no longer holds our function was changed by
            // someone else since, and is left as it is.
            ~SetSlots()
            {
                for (const auto& set : slots)
                    if (*set.slot == set.ours)
                        writeSlot (set.slot, set.held, set.readOnly);
            }

            std::vector<SetSlot> slots;
        };

        SetSlots setSlots;

        int redirect (const link_map& library)
        {
            const auto tables = tablesOf (library);
            // Without the symbol and string tables, relocations cannot be matched to names, so
            // nothing is redirected.
            if (tables.symbols == nullptr || tables.names == nullptr)
                return 0;

            const auto readOnly = readOnlyAfterRelocation (library);
            int redirected = 0;
            const auto redirectIn = [&] (const ElfW(Rela)* relocations, size_t numBytes, unsigned type)
            {
                for (size_t i = 0; relocations != nullptr && i < numBytes / sizeof (ElfW(Rela)); ++i)
                {
                    const auto& relocation = relocations[i];
                    // `ELF64_R_TYPE` and `ELF64_R_SYM` suit both supported processors, as each is
                    // 64-bit.
                    if (ELF64_R_TYPE (relocation.r_info) != type)
                        continue;

                    const auto* name = tables.names + tables.symbols[ELF64_R_SYM (relocation.r_info)].st_name;
                    auto** slot = reinterpret_cast<void**> (library.l_addr + relocation.r_offset);
                    // A slot already pointing at the arena is skipped, so its earlier target is
                    // not recorded a second time as the fallback.
                    if (auto* ours = replacementFor (name); ours != nullptr && *slot != ours)
                    {
                        // The slot's old target is handed over and recorded before the slot is
                        // switched, so it can be restored later and receives what the arena does
                        // not serve.
                        passUnservedTo (name, *slot);
                        setSlots.slots.push_back ({ slot, *slot, ours, readOnly });
                        writeSlot (slot, ours, readOnly);
                        ++redirected;
                    }
                }
            };

            // Both tables are searched: calls through the PLT use jump slots, and code that takes
            // the functions' addresses goes through data slots.
            redirectIn (tables.plt, tables.pltBytes, jumpSlot);
            redirectIn (tables.data, tables.dataBytes, dataSlot);
            return redirected;
        }
    }

    // Returns true when the library was redirected now or earlier. It returns false when no
    // library holds the address or no slot matched, and such a library is not marked done, so a
    // later call tries it again.
    bool useCoderArenaInLibraryOf (const void* functionInLibrary)
    {
        static std::mutex lock;
        static juce::Array<const void*> done;
        const std::lock_guard<std::mutex> guard (lock);

        Dl_info info {};
        link_map* library = nullptr;
        // `RTLD_DL_LINKMAP` makes `dladdr1` also give the library's link map, which holds its load
        // address and dynamic section.
        if (dladdr1 (functionInLibrary, &info, reinterpret_cast<void**> (&library), RTLD_DL_LINKMAP) == 0 || library == nullptr)
            return false;

        // The library's base address identifies it in `done`.
        if (done.contains (info.dli_fbase))
            return true;

        if (redirect (*library) == 0)
            return false;

        done.add (info.dli_fbase);
        return true;
    }
}
