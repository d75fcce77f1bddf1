ardour {
    ["type"]    = "dsp",
    name        = "Murmuline check delay",
    license     = "GPL-3.0-or-later",
    author      = "Murmuline",
    description = [[A pure delay that reports its length as latency: what a latency-compensating
host does with a plug-in's delay, measured without the plug-in's own processing.]]
}

-- check.sh writes the length in before the session is made: a control's value reaches
-- dsp_latency too late for Ardour's latency compensation.
local length = 0

function dsp_ioconfig ()
    return { { audio_in = 1, audio_out = 1 } }
end

local line = {}
local at = 0

function dsp_init (rate)
    for i = 0, length do line[i] = 0 end
end

function dsp_latency ()
    return length
end

function dsp_run (ins, outs, n_samples)
    local input, output = ins[1], outs[1]
    for i = 1, n_samples do
        line[at] = input[i]
        at = (at + 1) % (length + 1)
        output[i] = line[at]
    end
end
