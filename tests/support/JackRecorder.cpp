/*
 * Records JACK inputs into preallocated buffers and stamps each process cycle with the JACK time.
 * The constructor opens a client on a named, already running server; start and stop switch
 * recording, connect wires another client's output to an input, and timeRecorded maps a recorded
 * frame to its cycle's time. If the client could not be opened, queries return 0, empty or false.
 */
#include "tests/support/JackRecorder.h"

#include <algorithm>
#include <cstring>
#include <iterator>

JackRecorder::JackRecorder (const std::string& serverName, int capacityFrames)
{
    for (auto& channel : recorded)
        channel.assign ((size_t) capacityFrames, 0.0f);
    // Each recorded cycle stores at least one frame, so no more than capacityFrames cycles can
    // ever be written.
    cycles.resize ((size_t) capacityFrames); // enough even for one-frame periods

    jack_status_t status {};
    // JackNoStartServer makes a missing server a failure instead of starting one.
    client = jack_client_open ("kestrin-recorder", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                               serverName.c_str());
    if (client == nullptr)
        return;

    for (int c = 0; c < channels; ++c)
        inputs[c] = jack_port_register (client, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsInput, 0);

    // If the callback or activation fails, the client is closed so every method treats the
    // recorder as unopened.
    if (jack_set_process_callback (client, process, this) != 0 || jack_activate (client) != 0)
    {
        jack_client_close (client);
        client = nullptr;
    }
}

JackRecorder::~JackRecorder()
{
    if (client != nullptr)
        jack_client_close (client);
}

int JackRecorder::sampleRate() const
{
    return client != nullptr ? (int) jack_get_sample_rate (client) : 0;
}

std::vector<std::string> JackRecorder::otherClientsOutputs() const
{
    std::vector<std::string> found;
    if (client == nullptr)
        return found;

    const std::string own = std::string (jack_get_client_name (client)) + ":";
    if (const char** ports = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
    {
        for (const char** port = ports; *port != nullptr; ++port)
        {
            const std::string name (*port);
            // Hardware ports and the recorder's own ports are skipped; the sorted result gives
            // tests a fixed order.
            if (name.rfind ("system:", 0) != 0 && name.rfind (own, 0) != 0)
                found.push_back (name);
        }
        jack_free (ports);
    }
    std::sort (found.begin(), found.end());
    return found;
}

bool JackRecorder::connect (const std::string& outputPort, int channel)
{
    // channel must be a valid input index; it is not checked.
    return client != nullptr && jack_connect (client, outputPort.c_str(), jack_port_name (inputs[channel])) == 0;
}

void JackRecorder::start()
{
    recording.store (true, std::memory_order_release);
}

void JackRecorder::stop()
{
    recording.store (false, std::memory_order_release);
}

jack_time_t JackRecorder::now() const
{
    return jack_get_time();
}

jack_time_t JackRecorder::timeRecorded (int frame) const
{
    const auto end = cycles.begin() + cycleCount.load (std::memory_order_acquire);
    // Cycles are appended in rising firstFrame order, so the one holding the frame is the last
    // starting at or before it. With cycles at 0 and 512, frame 700 gives the 512 cycle's time and
    // frame 100 the first cycle's time; before any cycle the result is 0.
    const auto after = std::upper_bound (cycles.begin(), end, frame,
                                         [] (int f, const Cycle& cycle) { return f < cycle.firstFrame; });
    return after == cycles.begin() ? 0 : std::prev (after)->time;
}

int JackRecorder::process (jack_nframes_t frames, void* self)
{
    auto& recorder = *static_cast<JackRecorder*> (self);
    if (! recorder.recording.load (std::memory_order_acquire))
        return 0;

    const int at = recorder.written.load (std::memory_order_relaxed);
    const int capacity = (int) recorder.recorded[0].size();
    // Once the buffers are full, the count is 0 and later cycles are dropped.
    const int count = std::min ((int) frames, capacity - at);
    if (count <= 0)
        return 0;

    // Only this callback writes cycleCount and written, so relaxed loads read its own last values.
    const int cycle = recorder.cycleCount.load (std::memory_order_relaxed);
    recorder.cycles[(size_t) cycle] = { at, jack_get_time() };

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (recorder.inputs[c], frames));
        std::memcpy (recorder.recorded[c].data() + at, in, (size_t) count * sizeof (float));
    }
    // The release store publishes the cycle entry and samples, so a reader that acquires
    // cycleCount sees them complete.
    recorder.cycleCount.store (cycle + 1, std::memory_order_release);
    recorder.written.store (at + count, std::memory_order_release);
    return 0;
}
