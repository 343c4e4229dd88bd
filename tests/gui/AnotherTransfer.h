#pragma once
// aktarim-cli transferring from a program folder the way the scheduler starts
// it, held up by a terminal that takes the connection and never answers: it
// holds the folder's transfer lock until it is killed. The operating system
// lets go of the lock with the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/TransferLock.h"
#include "support/LoopbackListener.h"
#include "support/Process.h"

namespace aktarim::test {

class AnotherTransfer {
  public:
    AnotherTransfer() : listener_(ListenOnLoopback(port_)) {}
    ~AnotherTransfer() { ::close(listener_); }
    AnotherTransfer(const AnotherTransfer&) = delete;
    AnotherTransfer& operator=(const AnotherTransfer&) = delete;

    // The port of the silent terminal; the first device of the folder's
    // list must name it.
    std::string port() const { return std::to_string(port_); }

    // Starts the transfer on home and returns once it holds the lock: the
    // silent terminal keeps it waiting for a minute (its timeouts are set to
    // that in home's cihazlar.ini).
    void Start(const std::string& home) {
        IniFile ini(home + "/cihazlar.ini");
        for (const char* key : {"baglanti", "istek", "bekleme"})
            ini.WriteString("zamanasimi", key, "60000");
        process_ = std::make_unique<Process>(
            std::vector<std::string>{std::string(AKTARIM_BINARY_DIR) + "/src/cli/aktarim-cli",
                                     "--home", home, "transfer", "--wait", "30"});
        ASSERT_TRUE(process_->started());
        using namespace std::chrono_literals;
        // Our own tries may take the lock for a moment; the transfer waits.
        for (int tries = 0; tries < 500; ++tries) {
            try {
                const TransferLock probe(home, home + "/probe.txt", 0ms);
            } catch (const AppError& e) {
                if (e.kind() == ErrorKind::Busy) return;
                throw;
            }
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "the transfer never took the lock";
    }

    // Kills the transfer, as a power cut or the task manager would.
    void Kill() { process_.reset(); }

  private:
    uint16_t port_ = 0;
    int listener_;
    std::unique_ptr<Process> process_;
};

}  // namespace aktarim::test
