#pragma once
// Connections tried ahead. The devices are still visited one at a time, in
// order; meanwhile the network terminals further down the list are reached
// for concurrently, a bounded number at once, so that terminals that are
// switched off cost their connect timeouts side by side instead of one after
// the other. A probe connects (handshake included) and hangs up at once: it
// never holds a terminal's connection when that terminal's turn comes, and
// an endpoint named by several rows is probed for the first of them only,
// so that a probe never knocks at a terminal that is being read. Serial
// devices are not probed: their line is shared by the devices on it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/DeviceConfig.h"
#include "core/DeviceConnect.h"
#include "core/TerminalLink.h"

namespace aktarim {

// Probes under way at once: each is a thread that mostly waits on a socket.
inline constexpr size_t kProbesAtOnce = 128;

struct ProbeTarget {
    std::string ipAddress;
    int32_t port = 0;
};

// The probe of each device to visit, in order: its network endpoint, or
// nullopt for a device that is not probed (not exactly "Ethernet", a port
// that is no number, or an endpoint an earlier row names).
std::vector<std::optional<ProbeTarget>> ProbeTargets(const std::vector<ConnectionTexts>& rows);
std::vector<std::optional<ProbeTarget>> ProbeTargets(const DeviceTable& devices,
                                                     const std::vector<int>& deviceNumbers);

class ConnectAhead {
  public:
    using LinkFactory = std::function<std::unique_ptr<TerminalLink>()>;

    ConnectAhead(std::vector<std::optional<ProbeTarget>> targets, LinkFactory makeLink,
                 size_t atOnce = kProbesAtOnce);
    // Starts no more probes and waits for those under way (each ends within
    // the link's connect timeout).
    ~ConnectAhead();
    ConnectAhead(const ConnectAhead&) = delete;
    ConnectAhead& operator=(const ConnectAhead&) = delete;

    // What the probe of target i found, waiting for it when it is under way:
    // a failure of kind None when the terminal answered, the link's failure
    // when it did not; nullopt when target i was not probed (none, the first
    // target, whose turn is at once, or one whose turn came before its probe
    // began: it is then never probed).
    std::optional<LinkFailure> Await(size_t i);

  private:
    enum class State { Waiting, Running, Done, Skipped };
    struct Slot {
        std::optional<ProbeTarget> target;
        State state = State::Waiting;
        std::optional<LinkFailure> result;
    };

    void Work();
    std::optional<LinkFailure> Probe(const ProbeTarget& target);

    LinkFactory makeLink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    size_t next_ = 0;  // the first slot no worker has looked at
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// A factory for the probes of `targets` that hands out one link per target
// that is probed, all made at once, here and now, by `make` (which need not
// be callable from other threads), one per call from any thread; nullptr
// once they are used up.
ConnectAhead::LinkFactory PrebuiltLinks(const std::vector<std::optional<ProbeTarget>>& targets,
                                        const ConnectAhead::LinkFactory& make);

}  // namespace aktarim
