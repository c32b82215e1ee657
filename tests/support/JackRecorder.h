#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

/** A JACK client that records what other clients send to its two input ports, into memory reserved up
    front (its process callback only copies). It also notes the time of each of its process cycles: the
    clients that feed it have rendered that cycle's block before then. */
class JackRecorder final
{
public:
    static constexpr int channels = 2;

    /** Connects to the named server (never starts one) with room for capacityFrames per channel. */
    JackRecorder (const std::string& serverName, int capacityFrames);
    ~JackRecorder();
    JackRecorder (const JackRecorder&) = delete;
    JackRecorder& operator= (const JackRecorder&) = delete;

    bool isOpen() const { return client != nullptr; }
    int sampleRate() const;

    /** Audio output ports of every client but the server's own ("system") and this one. */
    std::vector<std::string> otherClientsOutputs() const;

    /** Feeds the named output port into input channel 0 or 1. */
    bool connect (const std::string& outputPort, int channel);

    /** Starts recording at the next period; stops after capacity frames or at stop(). */
    void start();
    void stop();

    /** Whole periods recorded so far; the samples below that count are final. */
    int recordedFrames() const { return written.load (std::memory_order_acquire); }
    const std::vector<float>& samples (int channel) const { return recorded[(size_t) channel]; }


    /** JACK's clock in microseconds. */
    jack_time_t now() const;

    /** When this client received the recorded frame: the block holding it was rendered before that. */
    jack_time_t timeRecorded (int frame) const;

private:
    static int process (jack_nframes_t frames, void* self);

    jack_client_t* client = nullptr;
    jack_port_t* inputs[channels] = {};
    std::vector<float> recorded[channels];
    std::atomic<bool> recording { false };
    std::atomic<int> written { 0 };
    // Per process cycle: the first recorded frame and the time the cycle reached this client.
    struct Cycle
    {
        int firstFrame;
        jack_time_t time;
    };
    std::vector<Cycle> cycles;
    std::atomic<int> cycleCount { 0 };

};
