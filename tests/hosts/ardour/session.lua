-- Builds one Ardour session for check.sh, run by ardour7-lua (its engine the dummy backend):
-- a mono or stereo track holding a silent region of LENGTH samples, whose files check.sh then
-- fills with the test signal, and one processor on the track: Murmuline Effects (VST3 or LV2)
-- with the given parameter values and automation, or the pure-delay reference. Or loads such
-- a session again and saves it as it loaded.
-- Settings come from the environment:
--   SESSION_DIR, SESSION_NAME, LENGTH        where, and how long the line is
--   MODE = "make" | "resave"                 make a new session, or load a saved one and save it
--   CHANNELS = 1 | 2                         the track's channels
--   PROCESSOR = "murmuline" | "delay"        what the track runs
--   FORMAT = "VST3" | "LV2"                  the plug-in's format
--   PARAMETERS = "key=value,..."             the plug-in's values, a key being Ardour's index of
--                                            the parameter or its name as Ardour shows it; VST3
--                                            values are normalised 0 to 1, LV2 values the ports' own
--   AUTOMATION = "key=sample:value/...;..."  automation lanes, played back; a stepped
--                                            parameter (integer, enumeration, switch) steps
--   STEPPED_LANES = "key,..."                lanes that step whatever Ardour thinks of them
--   SETTLE_MS = N                            how long the engine runs the plug-in before the
--                                            session is saved
-- Prints "source=PATH" for each of the region's files, channel by channel, "latency=N" (the
-- processor's, as Ardour sees it once the session is loaded again), and for each parameter in
-- PARAMETERS "set index=N port=P value=V name=KEY" as Ardour holds it before the save, and
-- "loaded ..." the same once the session is loaded again.

local dir = os.getenv ("SESSION_DIR")
local name = os.getenv ("SESSION_NAME")
local mode = os.getenv ("MODE") or "make"
local parameters = os.getenv ("PARAMETERS") or ""

-- Ardour numbers a plug-in's parameters (for LV2, its control ports, input and output) from 0:
-- a key is that index, or the name Ardour shows for the parameter.
local function parameter_index (processor, key)
    if tonumber (key) then return tonumber (key) end
    local plugin = processor:to_insert ():plugin (0)
    for index = 0, plugin:parameter_count () - 1 do
        local port, arguments = plugin:nth_parameter (index, true)
        if not arguments[2] then break end
        if plugin:parameter_label (port) == key then return index end
    end
    error ("the plug-in has no parameter " .. key)
end

-- The plug-in's parameters named in PARAMETERS, as Ardour holds them.
local function print_values (processor, label)
    local plugin = processor:to_insert ():plugin (0)
    for key in string.gmatch (parameters, "([^=,]+)=") do
        local index = parameter_index (processor, key)
        print (string.format ("%s index=%d port=%d value=%.9g name=%s", label, index, plugin:nth_parameter (index, true),
                              ARDOUR.LuaAPI.get_processor_param (processor, index, true), key))
    end
end

local function line_route ()
    for route in Session:get_routes ():iter () do
        if route:name () == "Line" then return route end
    end
end

-- The plug-in reports its latency once it has been prepared: a loaded session shows it.
local function load_and_report ()
    assert (load_session (dir, name), "the session could not be loaded")
    local processor = line_route ():nth_plugin (0)
    print ("latency=" .. processor:signal_latency ())
    print_values (processor, "loaded")
end

if mode == "resave" then
    load_and_report ()
    Session:save_state ("", false, false, false, false, false)
    Session:close ()
    return
end

local length = tonumber (os.getenv ("LENGTH"))
local processorKind = os.getenv ("PROCESSOR")
local channels = tonumber (os.getenv ("CHANNELS") or "1")
local format = os.getenv ("FORMAT") or "VST3"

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
    processor = ARDOUR.LuaAPI.new_plugin (Session, "Murmuline Effects", ARDOUR.PluginType[format], "")
end
assert (not processor:isnil (), "the processor could not be made")
assert (track:add_processor_by_index (processor, 0, nil, true) == 0, "the processor could not be inserted")

for key, value in string.gmatch (parameters, "([^=,]+)=([%d%.%-]+)") do
    assert (ARDOUR.LuaAPI.set_processor_param (processor, parameter_index (processor, key), tonumber (value)),
            "parameter " .. key .. " refused " .. value)
end

local stepped_lanes = {}
for key in string.gmatch (os.getenv ("STEPPED_LANES") or "", "[^,]+") do stepped_lanes[key] = true end

for key, points in string.gmatch (os.getenv ("AUTOMATION") or "", "([^=;]+)=([^;]+)") do
    local index = parameter_index (processor, key)
    local port = processor:to_insert ():plugin (0):nth_parameter (index, true)
    local list, control_list, descriptor = ARDOUR.LuaAPI.plugin_automation (processor, index)
    local control = processor:to_automatable ():automation_control (
        Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, port), false)
    assert (not list:isnil () and not control:isnil (), "parameter " .. key .. " cannot be automated")
    -- Ardour makes every plug-in lane linear, which would pass a stepped parameter through the
    -- values between two points (a VST3's list, which its descriptor does not call stepped, is
    -- named in STEPPED_LANES).
    if descriptor.toggled or descriptor.enumeration or descriptor.integer_step or stepped_lanes[key] then
        control_list:set_interpolation (Evoral.InterpolationStyle.Discrete)
    end
    for at, value in string.gmatch (points, "(%d+):([%d%.]+)") do
        list:add (Temporal.timepos_t (tonumber (at)), tonumber (value), false, false)
    end
    control:set_automation_state (ARDOUR.AutoState.Play)
end

-- The engine runs while the script does: a plug-in that takes its values as it processes has
-- them before the save only if it is given the time.
local settle = tonumber (os.getenv ("SETTLE_MS") or "0")
if settle > 0 then ARDOUR.LuaAPI.usleep (settle * 1000) end
print_values (processor, "set")

Session:save_state ("", false, false, false, false, false)
Session:close ()

load_and_report ()
Session:close ()
