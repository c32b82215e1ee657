#pragma once

#include "feed/SocketThread.h"
#include "feed/WireFormat.h"

#include <atomic>
#include <thread>
#include <vector>

/** The baseline of the receiver benchmarks: a bare wait-and-read loop on the same kind of socket, on a
    thread of its own, counting what it takes. */
class BareReceiver final
{
public:
    BareReceiver()
    {
        juce::DatagramSocket probe;
        probe.bindToPort (0, "127.0.0.1");
        port = probe.getBoundPort();
        probe.shutdown();

        thread = std::thread ([this]
                              {
                                  juce::DatagramSocket socket (true);
                                  socket.bindToPort (port, "127.0.0.1");
                                  std::vector<uint8_t> buffer (WireFormat::maximumDatagramSize + 1);
                                  ready = true;
                                  while (! stop)
                                      if (socket.waitUntilReady (true, SocketThread::receiveWaitMs) > 0
                                          && socket.read (buffer.data(), (int) buffer.size(), false) > 0)
                                          count.fetch_add (1);
                              });
        while (! ready)
            std::this_thread::yield();
    }

    ~BareReceiver()
    {
        stop = true;
        thread.join();
    }

    int getPort() const { return port; }
    uint64_t received() const { return count.load(); }

private:
    int port = 0;
    std::atomic<uint64_t> count { 0 };
    std::atomic<bool> stop { false }, ready { false };
    std::thread thread;
};
