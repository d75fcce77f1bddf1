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
    return { { audio_in = -1, audio_out = -1 } }   -- as many outputs as inputs, mono or stereo
end

local lines = {}
local at = 0

function dsp_init (rate)
end

function dsp_latency ()
    return length
end

function dsp_run (ins, outs, n_samples)
    local start = at
    for c = 1, #ins do
        local input, output = ins[c], outs[c]
        if lines[c] == nil then
            lines[c] = {}
            for i = 0, length do lines[c][i] = 0 end
        end
        local line = lines[c]
        at = start
        for i = 1, n_samples do
            line[at] = input[i]
            at = (at + 1) % (length + 1)
            output[i] = line[at]
        end
    end
end
