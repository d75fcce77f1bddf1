// The worker processes on Windows: the tool started again from its own executable, each in a
// job object of its own that holds its limits and kills it when the parent's handle closes,
// the parent dying included.
#include "WorkerProcess.h"

#include "TemporaryOutput.h"
#include "WindowsError.h"

#include <mutex>
#include <string>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace murmuline
{
    namespace
    {
        constexpr juce::int64 ticksPerSecond = 10'000'000;   // FILETIME's 100 ns

        juce::String exceptionName (DWORD code)
        {
            switch (code)
            {
                case STATUS_ACCESS_VIOLATION:         return "access violation";
                case STATUS_IN_PAGE_ERROR:            return "in-page error";
                case STATUS_ILLEGAL_INSTRUCTION:      return "illegal instruction";
                case STATUS_PRIVILEGED_INSTRUCTION:   return "privileged instruction";
                case STATUS_INTEGER_DIVIDE_BY_ZERO:   return "integer division by zero";
                case STATUS_INTEGER_OVERFLOW:         return "integer overflow";
                case STATUS_FLOAT_DIVIDE_BY_ZERO:     return "floating-point division by zero";
                case STATUS_ARRAY_BOUNDS_EXCEEDED:    return "array bounds exceeded";
                case STATUS_STACK_OVERFLOW:           return "stack overflow";
                case STATUS_HEAP_CORRUPTION:          return "heap corruption";
                case STATUS_STACK_BUFFER_OVERRUN:     return "stack buffer overrun";
                default:                              return "exception 0x" + juce::String::toHexString ((int) code).toUpperCase();
            }
        }

        juce::int64 userTicksOf (HANDLE process)
        {
            FILETIME creation {}, exit {}, kernel {}, user {};

            if (! ::GetProcessTimes (process, &creation, &exit, &kernel, &user))
                return 0;

            return (juce::int64) (((ULONGLONG) user.dwHighDateTime << 32) | user.dwLowDateTime);
        }

        // Inheritable handles exist only while a worker is being started, under this lock, so
        // that a worker started on another thread inherits none of this one's pipes (which
        // would keep them open after this worker ended).
        std::mutex starting;

        struct Handle
        {
            HANDLE value = nullptr;

            Handle() = default;
            explicit Handle (HANDLE h) : value (h == INVALID_HANDLE_VALUE ? nullptr : h) {}
            Handle (Handle&& other) noexcept : value (std::exchange (other.value, nullptr)) {}
            ~Handle() { close(); }
            Handle& operator= (Handle&& other) noexcept { close(); value = std::exchange (other.value, nullptr); return *this; }

            void close()
            {
                if (value != nullptr)
                    ::CloseHandle (std::exchange (value, nullptr));
            }

            explicit operator bool() const noexcept   { return value != nullptr; }
        };

        class WindowsWorker final : public WorkerProcess
        {
        public:
            WindowsWorker (Handle workerJob, Handle workerProcess, Handle toWorker, Handle fromWorker)
                : job (std::move (workerJob)), process (std::move (workerProcess)),
                  input (std::move (toWorker)), output (std::move (fromWorker)),
                  pid ((pid_t) ::GetProcessId (process.value))
            {
                registerWorker (pid);
            }

            ~WindowsWorker() override
            {
                stop (false);
            }

            // A worker that died has no reader left: the write fails, nothing is signalled.
            bool send (const juce::MemoryBlock& message) override
            {
                const auto* bytes = static_cast<const char*> (message.getData());

                for (size_t sent = 0; sent < message.getSize();)
                {
                    DWORD written = 0;
                    const auto chunk = (DWORD) juce::jmin (message.getSize() - sent, (size_t) 1 << 20);

                    if (! ::WriteFile (input.value, bytes + sent, chunk, &written, nullptr) || written == 0)
                        return false;

                    sent += written;
                }

                return true;
            }

            int receive (char* buffer, int size) override
            {
                DWORD got = 0;

                if (! ::ReadFile (output.value, buffer, (DWORD) size, &got, nullptr))
                    return 0;

                return (int) got;
            }

            // The job's limit is on user time alone, beyond which the system ends the worker.
            void allowProcessorTime (double audioSeconds) override
            {
                limitTicks = userTicksOf (process.value) + ticksPerSecond
                           + (juce::int64) ((baseProcessorSeconds + processorSecondsPerAudioSecond * audioSeconds) * (double) ticksPerSecond);

                JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
                limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION
                                                        | JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME;
                limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = limitTicks;
                limits.ProcessMemoryLimit = (SIZE_T) workerMemoryBytes;
                ::SetInformationJobObject (job.value, JobObjectExtendedLimitInformation, &limits, sizeof (limits));
            }

            juce::String stop (bool kill) override
            {
                if (! process)
                    return {};

                if (kill)
                    ::TerminateProcess (process.value, 1);

                input.close();
                ::WaitForSingleObject (process.value, INFINITE);
                output.close();
                unregisterWorker (pid);

                DWORD code = 0;
                ::GetExitCodeProcess (process.value, &code);
                const auto overTime = limitTicks > 0 && userTicksOf (process.value) >= limitTicks;
                process.close();
                job.close();

                if (overTime)
                    return "took more processor time than any file of its length needs, and was stopped: it is likely damaged";

                // An exception's code is an NTSTATUS of error severity; exit codes of our own are small.
                if ((code & 0xF0000000u) == 0xC0000000u)
                    return "reading it crashed the decoder (" + exceptionName (code) + "): the file is damaged; nothing was written for it";

                return "could not be rendered (its worker ended with status " + juce::String ((juce::uint32) code) + ")";
            }

        private:
            Handle job, process, input, output;
            pid_t pid;
            juce::int64 limitTicks = 0;
        };

        juce::String thisExecutable()
        {
            std::wstring path (MAX_PATH, L'\0');

            for (;;)
            {
                const auto length = ::GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size());

                if (length == 0)
                    return {};

                if (length < path.size())
                    return juce::String (path.c_str(), length);

                path.resize (path.size() * 2);
            }
        }
    }

    std::unique_ptr<WorkerProcess> startWorkerProcess (juce::String& error)
    {
        const auto executable = thisExecutable();
        std::wstring commandLine (("\"" + executable + "\" render-worker").toWideCharPointer());

        Handle job (::CreateJobObjectW (nullptr, nullptr));

        if (executable.isEmpty() || ! job)
        {
            error = lastWindowsError();
            return {};
        }

        Handle toWorker, fromWorker;
        PROCESS_INFORMATION started {};
        {
            const std::lock_guard<std::mutex> guard (starting);

            SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
            HANDLE workerInput = nullptr, parentInput = nullptr, parentOutput = nullptr, workerOutput = nullptr;

            if (! ::CreatePipe (&workerInput, &parentInput, &inheritable, 0))
            {
                error = lastWindowsError();
                return {};
            }

            Handle workerEnds[] { Handle (workerInput), Handle() };
            toWorker = Handle (parentInput);

            if (! ::CreatePipe (&parentOutput, &workerOutput, &inheritable, 0))
            {
                error = lastWindowsError();
                return {};
            }

            workerEnds[1] = Handle (workerOutput);
            fromWorker = Handle (parentOutput);
            ::SetHandleInformation (toWorker.value, HANDLE_FLAG_INHERIT, 0);
            ::SetHandleInformation (fromWorker.value, HANDLE_FLAG_INHERIT, 0);

            // The worker's messages of its own (none but a library's) go where ours go.
            Handle errors;
            HANDLE ourErrors = ::GetStdHandle (STD_ERROR_HANDLE);
            HANDLE inheritedErrors = nullptr;

            if (ourErrors != nullptr && ourErrors != INVALID_HANDLE_VALUE
                && ::DuplicateHandle (::GetCurrentProcess(), ourErrors, ::GetCurrentProcess(), &inheritedErrors, 0, TRUE, DUPLICATE_SAME_ACCESS))
                errors = Handle (inheritedErrors);

            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = workerEnds[0].value;
            startup.hStdOutput = workerEnds[1].value;
            startup.hStdError = errors.value;

            // Suspended until it is in its job, so that it never runs outside its limits.
            if (! ::CreateProcessW (executable.toWideCharPointer(), commandLine.data(), nullptr, nullptr, TRUE,
                                    CREATE_SUSPENDED, nullptr, nullptr, &startup, &started))
            {
                error = lastWindowsError();
                return {};
            }
        }

        Handle process (started.hProcess), thread (started.hThread);

        if (! ::AssignProcessToJobObject (job.value, process.value))
        {
            error = lastWindowsError();
            ::TerminateProcess (process.value, 1);
            return {};
        }

        auto worker = std::make_unique<WindowsWorker> (std::move (job), std::move (process), std::move (toWorker), std::move (fromWorker));
        worker->allowProcessorTime (0.0);
        ::ResumeThread (thread.value);
        return worker;
    }

    namespace ThisWorker
    {
        void setUp()
        {
            // Jobs and reports are bytes (WorkerWire): the C library's text mode would turn
            // line ends into two bytes and take a 0x1A in a job for its end.
            _setmode (_fileno (stdin), _O_BINARY);
            _setmode (_fileno (stdout), _O_BINARY);

            // A decoder's crash ends the worker at once, with the exception as its exit code,
            // where it would otherwise wait on an error dialog or a debugger.
            ::SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        }

        // The parent holds the limit, on the worker's job.
        void allowProcessorTime (double) {}
    }
}
