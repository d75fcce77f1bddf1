// Inputs on Linux: stat(2), and a descriptor that libsndfile reads and closes.
#include "AudioInput.h"
#include "Batch.h"
#include "InputFile.h"

#include <sndfile.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmuline
{
    juce::String problemWithInputPath (const juce::File& file)
    {
        struct stat status {};

        // stat follows symbolic links, so a link to a readable regular file passes. Any failure
        // other than EACCES is reported as "no such file".
        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return errno == EACCES ? "cannot be read (permission denied)" : "no such file";

        if (S_ISDIR (status.st_mode))
            return "is a folder";

        if (! S_ISREG (status.st_mode))
            return "is not a regular file (a pipe, device or socket); only files can be rendered";

        // stat needs no read permission on the file itself, so readability is checked separately,
        // with access.
        if (::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
            return "cannot be read (permission denied)";

        return {};
    }

    std::optional<OpenedInput> openInput (const juce::File& file, SF_INFO& info, juce::String& error)
    {
        // O_NONBLOCK keeps the open from waiting for a writer if the path is now a FIFO; the fstat
        // below then rejects it.
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status {};

        if (descriptor < 0 || ::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        {
            if (descriptor >= 0)
                ::close (descriptor);

            error = "cannot be opened as a regular file";
            return std::nullopt;
        }

        // SF_TRUE has libsndfile close the descriptor with the SNDFILE, so no handle is kept
        // alongside it. A null SNDFILE is returned inside the OpenedInput, not as nullopt.
        return OpenedInput { sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE), (juce::int64) status.st_size, {} };
    }

    std::optional<FileIdentity> identityOf (const juce::File& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;

        // The device and inode pair identifies the file whatever path or hard link names it.
        return FileIdentity { info.st_dev, info.st_ino };
    }
}
