// The two adaptive playout buffers Debian offers, fed the same arrivals: speexdsp's jitter
// buffer, which the network stage uses, and spandsp's playout buffer. Five minutes of 20 ms
// packets at 8 kHz on the stage's delay model, at three spreads. Prints how many packets each
// makes late, how deep it keeps the buffer, and how often it grows and shrinks: a buffer that
// never shrinks never lets the voice hurry back.

#include "network/jitter/ArrivalSchedule.h"

#include <speex/speex_jitter.h>

#include <stdint.h> // spandsp's headers use these types without including them
#include <spandsp/telephony.h>
#include <spandsp/playout.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    constexpr int rate = 8000, frame = 160;
    constexpr int64_t packets = 5 * 60 * rate / frame;

    struct Figures { int64_t late = 0; double depthSum = 0.0; int64_t grew = 0, shrank = 0; };

    // One turn of a receiver: what is due now, after the packets that have arrived are put in.
    // Returns whether the packet whose turn it is was there, and the depth (samples) it plays at.
    struct Receiver
    {
        std::function<void (int64_t packet, int64_t now)> put;
        std::function<bool (int64_t now)> play;
        std::function<int64_t (int64_t now)> depth;
    };

    Figures run (Receiver& receiver, network::ArrivalSchedule& arrivals)
    {
        Figures figures;
        std::vector<int64_t> arrival ((size_t) packets);
        for (int64_t p = 0; p < packets; ++p)
            arrival[(size_t) p] = (p + 1) * frame + arrivals.delayOf (p);

        int64_t nextToArrive = 0, lastDepth = -1;
        std::vector<bool> arrived ((size_t) packets);
        for (int64_t tick = 1; tick <= packets; ++tick)
        {
            const auto now = tick * frame;
            for (int64_t p = nextToArrive; p < packets && (p + 1) * frame <= now; ++p)
                if (! arrived[(size_t) p] && arrival[(size_t) p] <= now)
                {
                    receiver.put (p, now);
                    arrived[(size_t) p] = true;
                }
            while (nextToArrive < packets && arrived[(size_t) nextToArrive])
                ++nextToArrive;

            if (! receiver.play (now))
                ++figures.late;

            const auto depth = receiver.depth (now);
            figures.depthSum += (double) depth;
            if (lastDepth >= 0 && depth > lastDepth + frame / 2)
                ++figures.grew;
            if (lastDepth >= 0 && depth < lastDepth - frame / 2)
                ++figures.shrank;
            lastDepth = depth;
        }
        return figures;
    }

    void keep (void*) {}
    char mark = 1;

    Figures speexdsp (network::ArrivalSchedule& arrivals)
    {
        auto* buffer = jitter_buffer_init (frame);
        spx_int32_t step = frame, latePercent = 20;
        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_DESTROY_CALLBACK, (void*) &keep);
        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_CONCEALMENT_SIZE, &step);
        jitter_buffer_ctl (buffer, JITTER_BUFFER_SET_MAX_LATE_RATE, &latePercent);

        Receiver receiver {
            [buffer] (int64_t packet, int64_t)
            {
                JitterBufferPacket arriving {};
                arriving.data = &mark;
                arriving.len = 1;
                arriving.timestamp = (spx_uint32_t) (packet * frame);
                arriving.span = frame;
                jitter_buffer_put (buffer, &arriving);
            },
            [buffer] (int64_t)
            {
                JitterBufferPacket turn {};
                const auto result = jitter_buffer_get (buffer, &turn, frame, nullptr);
                jitter_buffer_tick (buffer);
                return result == JITTER_BUFFER_OK;
            },
            [buffer] (int64_t now) { return now - (int64_t) (spx_int32_t) jitter_buffer_get_pointer_timestamp (buffer); }
        };
        const auto figures = run (receiver, arrivals);
        jitter_buffer_destroy (buffer);
        return figures;
    }

    Figures spandsp (network::ArrivalSchedule& arrivals, int spread)
    {
        auto* buffer = playout_init (frame, spread + 2 * frame);
        Receiver receiver {
            [buffer] (int64_t packet, int64_t now)
            {
                playout_put (buffer, &mark, PLAYOUT_TYPE_SPEECH, frame, (timestamp_t) (packet * frame), (timestamp_t) now);
            },
            [buffer] (int64_t now)
            {
                playout_frame_t turn {};
                int result;
                while ((result = playout_get (buffer, &turn, (timestamp_t) now)) == PLAYOUT_DROP) {}
                return result == PLAYOUT_OK;
            },
            [buffer] (int64_t now) { return now - (int64_t) buffer->last_speech_sender_stamp; }
        };
        const auto figures = run (receiver, arrivals);
        while (playout_get_unconditional (buffer) != nullptr) {}
        playout_free (buffer);
        return figures;
    }

    void print (const char* name, int spread, const Figures& figures)
    {
        const auto minutes = (double) packets * frame / rate / 60.0;
        std::printf ("| %s | %d ms | %.2f %% | %.1f ms | %.1f | %.1f |\n", name, spread,
                     100.0 * (double) figures.late / (double) packets,
                     figures.depthSum / (double) packets * 1000.0 / rate,
                     (double) figures.grew / minutes, (double) figures.shrank / minutes);
    }
}

int main()
{
    std::printf ("| Buffer | spread | packets late | mean depth | grows per minute | shrinks per minute |\n"
                 "|---|---|---|---|---|---|\n");
    for (const auto spread : { 60, 120, 200 })
    {
        network::ArrivalSchedule arrivals;
        arrivals.configure (spread, frame, rate);
        print ("speexdsp jitter buffer", spread, speexdsp (arrivals));
        print ("spandsp playout", spread, spandsp (arrivals, spread * rate / 1000));
    }
}
