// Inputs on Windows: UTF-16 paths, and a handle of ours that libsndfile reads through its
// virtual I/O. (Given a C runtime descriptor, libsndfile closes the handle beneath it and the
// descriptor itself is never freed: a worker would run out of them after a couple of thousand
// files.)
#include "AudioInput.h"
#include "Batch.h"
#include "InputFile.h"
#include "WindowsError.h"

#include <sndfile.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace murmuline
{
    namespace
    {
        // Shared as libsndfile shares the files it opens itself.
        HANDLE openForReading (const juce::File& file, DWORD access)
        {
            // OPEN_EXISTING never creates a file, and FILE_SHARE_WRITE lets the open succeed while
            // another process is writing the file.
            return ::CreateFileW (file.getFullPathName().toWideCharPointer(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }

        // libsndfile passes back the user-data pointer given to sf_open_virtual, which here is the
        // HANDLE itself.
        HANDLE handleOf (void* source)
        {
            return static_cast<HANDLE> (source);
        }

        sf_count_t lengthOf (void* source)
        {
            LARGE_INTEGER size {};
            // The callback returns -1 when the size cannot be read.
            return ::GetFileSizeEx (handleOf (source), &size) ? (sf_count_t) size.QuadPart : -1;
        }

        sf_count_t seekTo (sf_count_t offset, int whence, void* source)
        {
            // Any whence other than SEEK_SET or SEEK_CUR is treated as SEEK_END. The new absolute
            // position is returned: seeking -8 from the end of a 100-byte file gives 92.
            const DWORD method = whence == SEEK_SET ? FILE_BEGIN : (whence == SEEK_CUR ? FILE_CURRENT : FILE_END);
            LARGE_INTEGER distance {}, position {};
            distance.QuadPart = offset;
            return ::SetFilePointerEx (handleOf (source), distance, &position, method) ? (sf_count_t) position.QuadPart : -1;
        }

        sf_count_t readFrom (void* destination, sf_count_t count, void* source)
        {
            auto* bytes = static_cast<char*> (destination);
            sf_count_t done = 0;

            while (done < count)
            {
                DWORD got = 0;
                // ReadFile takes a DWORD count, so a request is read in chunks of at most 2^30
                // bytes; 3 GiB takes three calls.
                const auto chunk = (DWORD) juce::jmin (count - done, (sf_count_t) 1 << 30);

                // A failed call, or a read of zero bytes at the end of the file, ends the loop.
                // The bytes read so far are returned, so a short read shows as a smaller count
                // rather than an error.
                if (! ::ReadFile (handleOf (source), bytes + done, chunk, &got, nullptr) || got == 0)
                    break;

                done += got;
            }

            return done;
        }

        // Inputs are opened only for reading, so every write reports zero bytes written.
        sf_count_t writeNothing (const void*, sf_count_t, void*)
        {
            return 0;
        }

        sf_count_t positionOf (void* source)
        {
            // Seeking 0 from the current position returns that position without moving it.
            return seekTo (0, SEEK_CUR, source);
        }
    }

    juce::String problemWithInputPath (const juce::File& file)
    {
        const auto attributes = ::GetFileAttributesW (file.getFullPathName().toWideCharPointer());

        // Any failure other than access denied is reported as "no such file".
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return ::GetLastError() == ERROR_ACCESS_DENIED ? "cannot be read (permission denied)" : "no such file";

        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return "is a folder";

        // Opening the file is the test of whether it can be read, and it gives the handle that
        // GetFileType needs to tell a disk file from a pipe or device.
        const auto handle = openForReading (file, GENERIC_READ);

        if (handle == INVALID_HANDLE_VALUE)
            return "cannot be read (" + lastWindowsError() + ")";

        const auto type = ::GetFileType (handle);
        ::CloseHandle (handle);

        if (type != FILE_TYPE_DISK)
            return "is not a regular file (a pipe, device or socket); only files can be rendered";

        return {};
    }

    std::optional<OpenedInput> openInput (const juce::File& file, SF_INFO& info, juce::String& error)
    {
        const auto handle = openForReading (file, GENERIC_READ);
        LARGE_INTEGER size {};

        // The type and size are checked on the opened handle itself, so a path that changed after
        // problemWithInputPath is still caught here.
        if (handle == INVALID_HANDLE_VALUE || ::GetFileType (handle) != FILE_TYPE_DISK || ! ::GetFileSizeEx (handle, &size))
        {
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle (handle);

            error = "cannot be opened as a regular file";
            return std::nullopt;
        }

        // The handle is closed when the last copy of this shared_ptr goes, and the SNDFILE reads
        // through it until then.
        std::shared_ptr<void> source (handle, ::CloseHandle);
        // The callbacks are in SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
        SF_VIRTUAL_IO calls { lengthOf, seekTo, readFrom, writeNothing, positionOf };
        return OpenedInput { sf_open_virtual (&calls, SFM_READ, &info, handle), (juce::int64) size.QuadPart, std::move (source) };
    }

    std::optional<FileIdentity> identityOf (const juce::File& file)
    {
        // No access asked: the file's information alone, of a folder too, following links.
        const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return std::nullopt;

        BY_HANDLE_FILE_INFORMATION information {};
        const auto known = ::GetFileInformationByHandle (handle, &information);
        ::CloseHandle (handle);

        if (! known)
            return std::nullopt;

        // The file index is built from its two 32-bit halves: high 1 and low 5 give 4294967301.
        // Together with the volume serial it identifies the file across links.
        return FileIdentity { information.dwVolumeSerialNumber,
                              ((juce::uint64) information.nFileIndexHigh << 32) | information.nFileIndexLow };
    }
}
