-- Builds one Ardour session for check.sh, run by ardour7-lua (no audio engine needed):
-- a mono or stereo track holding a silent region of LENGTH samples, whose files check.sh then
-- fills with the test signal, and one processor on the track: Murmuline Effects (VST3) with
-- the given normalised parameter values, or the pure-delay reference.
-- Settings come from the environment:
--   SESSION_DIR, SESSION_NAME, LENGTH        where, and how long the line is
--   CHANNELS = 1 | 2                         the track's channels
--   PROCESSOR = "murmuline" | "delay"        what the track runs
--   PARAMETERS = "index=value,..."           the plug-in's normalised values
-- Prints "source=PATH" for each of the region's files, channel by channel, and "latency=N"
-- (the processor's, as Ardour sees it).

local dir = os.getenv ("SESSION_DIR")
local name = os.getenv ("SESSION_NAME")
local length = tonumber (os.getenv ("LENGTH"))
local processorKind = os.getenv ("PROCESSOR")
local channels = tonumber (os.getenv ("CHANNELS") or "1")

assert (create_session (dir, name, 48000), "the session could not be made")

local track = Session:new_audio_track (channels, channels, nil, 1, "Line", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()

-- Headless Ardour cannot import: a bounced region of silence gives a file of the right length.
local region = track:bounce_range (0, length, ARDOUR.InterThreadInfo (), track:main_outs (), false, "line")
-- A region fades in and out over 64 samples by default, which would hide the line's ends;
-- the playlist takes a copy, so the fades go first.
region:to_audioregion ():set_fade_in_active (false)
region:to_audioregion ():set_fade_out_active (false)
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
for r in track:playlist ():region_list ():iter () do
    r:to_audioregion ():set_fade_in_active (false)
    r:to_audioregion ():set_fade_out_active (false)
end
for channel = 0, channels - 1 do
    print ("source=" .. region:source (channel):to_filesource ():path ())
end

local processor
if processorKind == "delay" then
    processor = ARDOUR.LuaAPI.new_luaproc (Session, "Murmuline check delay")
else
    processor = ARDOUR.LuaAPI.new_plugin (Session, "Murmuline Effects", ARDOUR.PluginType.VST3, "")
end
assert (not processor:isnil (), "the processor could not be made")
assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "the processor could not be inserted")

for index, value in string.gmatch (os.getenv ("PARAMETERS") or "", "(%d+)=([%d%.]+)") do
    ARDOUR.LuaAPI.set_processor_param (processor, tonumber (index), tonumber (value))
end

Session:save_state ("", false, false, false, false, false)
Session:close ()

-- The plug-in reports its latency once it has been prepared: a reloaded session shows it.
assert (load_session (dir, name), "the session could not be reloaded")
for route in Session:get_routes ():iter () do
    if route:name () == "Line" then
        print ("latency=" .. route:nth_plugin (0):signal_latency ())
    end
end
Session:close ()
