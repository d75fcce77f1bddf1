// juce::dsp::FFT makes four FFTW plans for every transform object, and the convolution makes a
// transform object for each channel of each engine it builds: in every prepareToPlay and for
// every new response. Planning costs tens of microseconds a plan, where JUCE's own fallback
// only filled a table. The link wraps FFTW's planner entry points that JUCE calls
// (--wrap, see cmake/MurmulineCore.cmake) so that equal requests share one plan, counted by its
// users: a new engine built while the old one still lives, as every preparation does, plans
// nothing. Sharing is safe because JUCE only runs plans through FFTW's new-array execute
// functions, which FFTW allows on one plan from several threads, and only plans made for
// unaligned arrays are shared, so no caller's alignment can differ from the plan's.

#include <fftw3.h>

#include <mutex>
#include <vector>

namespace
{
    enum class Kind { complexToComplex, realToComplex, complexToReal };

    struct SharedPlan
    {
        Kind kind;
        int size;
        int sign;
        unsigned flags;
        bool inPlace;
        fftwf_plan plan;
        int users;
    };

    class PlanRegistry
    {
    public:
        template <typename MakePlan>
        fftwf_plan share (Kind kind, int size, int sign, unsigned flags, bool inPlace, MakePlan&& makePlan)
        {
            if ((flags & FFTW_UNALIGNED) == 0)
                return makePlan();

            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& shared : plans)
            {
                if (shared.kind == kind && shared.size == size && shared.sign == sign
                    && shared.flags == flags && shared.inPlace == inPlace)
                {
                    ++shared.users;
                    return shared.plan;
                }
            }

            auto* plan = makePlan();

            if (plan != nullptr)
                plans.push_back ({ kind, size, sign, flags, inPlace, plan, 1 });

            return plan;
        }

        // False for a plan that was never shared, which the caller destroys itself.
        bool release (fftwf_plan plan, void (*destroy) (fftwf_plan))
        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto it = plans.begin(); it != plans.end(); ++it)
            {
                if (it->plan != plan)
                    continue;

                if (--it->users == 0)
                {
                    destroy (plan);
                    plans.erase (it);
                }

                return true;
            }

            return false;
        }

    private:
        std::mutex mutex;
        std::vector<SharedPlan> plans;
    };

    PlanRegistry& registry()
    {
        static PlanRegistry instance;
        return instance;
    }
}

// JUCE calls the planner through pointers of its own declaring (juce_FFT.cpp), whose types
// differ from FFTW's. clang's function sanitizer checks such calls only where the callee is
// instrumented, which FFTW's own functions never were; the wrappers are left out of that
// check alike, so that sanitizer builds see what they saw before.
#if defined (__clang__)
 #define MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS __attribute__ ((no_sanitize ("function")))
#else
 #define MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS
#endif

extern "C"
{
    fftwf_plan __real_fftwf_plan_dft_1d (int, fftwf_complex*, fftwf_complex*, int, unsigned);
    fftwf_plan __real_fftwf_plan_dft_r2c_1d (int, float*, fftwf_complex*, unsigned);
    fftwf_plan __real_fftwf_plan_dft_c2r_1d (int, fftwf_complex*, float*, unsigned);
    void __real_fftwf_destroy_plan (fftwf_plan);

    fftwf_plan __wrap_fftwf_plan_dft_1d (int, fftwf_complex*, fftwf_complex*, int, unsigned);
    fftwf_plan __wrap_fftwf_plan_dft_r2c_1d (int, float*, fftwf_complex*, unsigned);
    fftwf_plan __wrap_fftwf_plan_dft_c2r_1d (int, fftwf_complex*, float*, unsigned);
    void __wrap_fftwf_destroy_plan (fftwf_plan);

    // Protected: calls from this binary always reach its own copy, so that two plug-ins in one
    // host keep their plans apart, while a library linked beside it that calls a shared FFTW
    // (zita-convolver in the benchmarks) still links.
    __attribute__ ((visibility ("protected"))) MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS
    fftwf_plan __wrap_fftwf_plan_dft_1d (int size, fftwf_complex* in, fftwf_complex* out, int sign, unsigned flags)
    {
        return registry().share (Kind::complexToComplex, size, sign, flags, in == out,
                                 [&] { return __real_fftwf_plan_dft_1d (size, in, out, sign, flags); });
    }

    __attribute__ ((visibility ("protected"))) MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS
    fftwf_plan __wrap_fftwf_plan_dft_r2c_1d (int size, float* in, fftwf_complex* out, unsigned flags)
    {
        return registry().share (Kind::realToComplex, size, 0, flags, static_cast<void*> (in) == static_cast<void*> (out),
                                 [&] { return __real_fftwf_plan_dft_r2c_1d (size, in, out, flags); });
    }

    __attribute__ ((visibility ("protected"))) MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS
    fftwf_plan __wrap_fftwf_plan_dft_c2r_1d (int size, fftwf_complex* in, float* out, unsigned flags)
    {
        return registry().share (Kind::complexToReal, size, 0, flags, static_cast<void*> (in) == static_cast<void*> (out),
                                 [&] { return __real_fftwf_plan_dft_c2r_1d (size, in, out, flags); });
    }

    __attribute__ ((visibility ("protected"))) MURMULINE_CALLED_THROUGH_FOREIGN_POINTERS
    void __wrap_fftwf_destroy_plan (fftwf_plan plan)
    {
        if (plan != nullptr && ! registry().release (plan, __real_fftwf_destroy_plan))
            __real_fftwf_destroy_plan (plan);
    }
}
