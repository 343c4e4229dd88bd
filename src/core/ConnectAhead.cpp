/*
 * Builds the probe list for the devices to visit and runs the probes on worker threads.
 * ProbeTargets turns connection rows into one optional target per row. ConnectAhead keeps one slot
 * per target; its workers claim waiting slots in list order under mutex_, probe outside the lock
 * and publish each result through changed_. Await, called as each device's turn comes, either
 * takes away a slot no worker has claimed or waits for the probe under way. PrebuiltLinks makes
 * every link on the calling thread, so the workers only take them from a locked pool.
 */
#include "core/ConnectAhead.h"

#include <algorithm>
#include <set>

#include "core/DeviceConnect.h"
#include "core/Errors.h"
#include "core/Text.h"

namespace aktarim {

std::vector<std::optional<ProbeTarget>> ProbeTargets(const std::vector<ConnectionTexts>& rows) {
    std::vector<std::optional<ProbeTarget>> targets;
    std::set<std::string> seen;
    for (const ConnectionTexts& row : rows) {
        // One entry per row, emplaced before any check, so targets[i] always belongs to rows[i],
        // also for rows that are passed over.
        std::optional<ProbeTarget>& target = targets.emplace_back();
        if (row.type != kEthernet) continue;
        // The same endpoint twice: only its first row is probed, before any
        // row of it is read.
        if (!seen.insert(row.ipAddress + "\n" + row.ipPort).second) continue;
        try {
            target = ProbeTarget{row.ipAddress, StrToInt(row.ipPort)};
        } catch (const AppError&) {
            // The visit in order reports the cell that does not convert.
        }
    }
    return targets;
}

std::vector<std::optional<ProbeTarget>> ProbeTargets(const DeviceTable& devices,
                                                     const std::vector<int>& deviceNumbers) {
    std::vector<ConnectionTexts> rows;
    rows.reserve(deviceNumbers.size());
    // A number outside 1..deviceCount() gives an empty row, which is not Ethernet and so gets
    // nullopt, keeping each position aligned with deviceNumbers.
    for (int number : deviceNumbers)
        rows.push_back(number >= 1 && number <= devices.deviceCount()
                           ? ConnectionTexts::FromRecord(devices.at(number))
                           : ConnectionTexts{});
    return ProbeTargets(rows);
}

ConnectAhead::ConnectAhead(std::vector<std::optional<ProbeTarget>> targets, LinkFactory makeLink,
                           size_t atOnce)
    : makeLink_(std::move(makeLink)) {
    size_t probes = 0;
    slots_.reserve(targets.size());
    for (std::optional<ProbeTarget>& target : targets) {
        Slot& slot = slots_.emplace_back();
        slot.target = std::move(target);
        if (slot.target) ++probes;
    }
    // The first device's turn is now: a probe would only knock twice.
    if (!slots_.empty()) {
        if (slots_.front().target) --probes;
        slots_.front().state = State::Skipped;
    }
    // No more threads than targets left to probe. For example, 3 probed targets with the first
    // skipped and atOnce 128 give 2 workers. With atOnce 0 no worker starts, and every Await then
    // returns nullopt.
    const size_t workers = std::min(atOnce, probes);
    workers_.reserve(workers);
    for (size_t k = 0; k < workers; ++k) workers_.emplace_back([this] { Work(); });
}

ConnectAhead::~ConnectAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Workers read stopping_ only when they look for their next slot, so a probe under way
        // runs to its end before join returns.
        stopping_ = true;
    }
    for (std::thread& worker : workers_) worker.join();
}

std::optional<LinkFailure> ConnectAhead::Await(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (i >= slots_.size()) return std::nullopt;
    Slot& slot = slots_[i];
    // A slot no worker has claimed becomes Skipped, which Work passes over, so the device is not
    // probed while it is read; its result stays nullopt.
    if (slot.state == State::Waiting) slot.state = State::Skipped;
    changed_.wait(lock, [&slot] { return slot.state != State::Running; });
    return slot.result;
}

void ConnectAhead::Work() {
    for (;;) {
        size_t i = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // next_ only grows: a slot passed over once, because it has no target or is no longer
            // Waiting, is never looked at again.
            while (next_ < slots_.size() &&
                   (!slots_[next_].target || slots_[next_].state != State::Waiting))
                ++next_;
            if (stopping_ || next_ >= slots_.size()) return;
            i = next_++;
            slots_[i].state = State::Running;
        }
        // The target is read without the lock; a Running slot is changed by no one but the worker
        // that claimed it.
        std::optional<LinkFailure> result = Probe(*slots_[i].target);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[i].result = std::move(result);
            slots_[i].state = State::Done;
        }
        // Every waiter is woken, since each Await waits for its own slot.
        changed_.notify_all();
    }
}

std::optional<LinkFailure> ConnectAhead::Probe(const ProbeTarget& target) {
    try {
        const std::unique_ptr<TerminalLink> link = makeLink_();
        if (!link) return std::nullopt;
        const bool connected = link->ConnectNetwork(target.ipAddress, target.port);
        // A default LinkFailure stands for a terminal that connected.
        LinkFailure failure = connected ? LinkFailure{} : link->LastFailure();
        link->Disconnect();
        // A failure the link cannot name is left to the visit in order.
        if (!connected && !failure) return std::nullopt;
        return failure;
    } catch (const std::exception&) {
        // The machinery failed, not the terminal: the visit in order will
        // meet the same and report it.
        return std::nullopt;
    }
}

ConnectAhead::LinkFactory PrebuiltLinks(const std::vector<std::optional<ProbeTarget>>& targets,
                                        const ConnectAhead::LinkFactory& make) {
    const auto count = static_cast<size_t>(
        std::count_if(targets.begin(), targets.end(), [](const auto& t) { return t.has_value(); }));
    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<TerminalLink>> links;
    };
    auto pool = std::make_shared<Pool>();
    pool->links.reserve(count);
    for (size_t k = 0; k < count; ++k) pool->links.push_back(make());
    // The pool is shared by every copy of the factory and lives as long as any of them; links are
    // handed out from the back, one per call.
    return [pool]() -> std::unique_ptr<TerminalLink> {
        const std::lock_guard<std::mutex> lock(pool->mutex);
        if (pool->links.empty()) return nullptr;
        std::unique_ptr<TerminalLink> link = std::move(pool->links.back());
        pool->links.pop_back();
        return link;
    };
}

}  // namespace aktarim
