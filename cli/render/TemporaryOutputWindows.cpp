// Temporary outputs on Windows: MoveFileExW into place, and a console control handler that
// clears up on Ctrl+C, Ctrl+Break and the console closing.
#include "TemporaryOutput.h"
#include "TemporaryOutputPlatform.h"
#include "WindowsError.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace murmuline
{
    namespace
    {
        constexpr int longestWidePath = 4096;

        // A worker writing a temporary output holds it open, and an open file cannot be
        // removed: the workers end first.
        void stopWorker (pid_t worker)
        {
            if (const auto process = ::OpenProcess (PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD) worker); process != nullptr)
            {
                ::TerminateProcess (process, STATUS_CONTROL_C_EXIT);
                ::WaitForSingleObject (process, 5000);
                ::CloseHandle (process);
            }
        }

        void removeTemporary (const char* path)
        {
            wchar_t wide[longestWidePath];

            if (::MultiByteToWideChar (CP_UTF8, 0, path, -1, wide, longestWidePath) > 0)
                ::DeleteFileW (wide);
        }

        // Runs on a thread of its own, which the system starts for the event.
        BOOL WINAPI removeTemporariesAndStop (DWORD)
        {
            forEachRegisteredWorker (stopWorker);
            forEachLiveTemporary (removeTemporary);

            // Not handled: the next handler, the system's, ends the process as the event would have.
            return FALSE;
        }

        // Opened without following a link, for what the path itself is.
        DWORD fileTypeOf (const juce::File& file)
        {
            const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);

            if (handle == INVALID_HANDLE_VALUE)
                return FILE_TYPE_UNKNOWN;

            const auto type = ::GetFileType (handle);
            ::CloseHandle (handle);
            return type;
        }
    }

    std::optional<juce::String> renameOver (const juce::File& from, const juce::File& target)
    {
        if (! ::MoveFileExW (from.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return lastWindowsError();

        return std::nullopt;
    }

    // A link (a reparse point) is replaced as a symbolic link is elsewhere; a folder, a device
    // or a pipe never is.
    bool isReplaceable (const juce::File& target)
    {
        const auto attributes = ::GetFileAttributesW (target.getFullPathName().toWideCharPointer());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return true;

        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return false;

        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || fileTypeOf (target) == FILE_TYPE_DISK;
    }

    void removeTemporaryOutputsOnInterrupt()
    {
        ::SetConsoleCtrlHandler (removeTemporariesAndStop, TRUE);
    }
}
