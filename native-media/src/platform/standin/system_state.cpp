#include "platform/standin/system_state.h"

#include "platform/standin/system_control.h"

namespace quorvel::media::platform::standin {

SystemControl& system_control() {
    // Never destroyed: detached artwork threads may still call in at exit.
    static auto* control = new SystemControl();
    return *control;
}

bool system_available() { return system_control().available.load(); }

void record_call(std::string_view receiver, std::string_view call) {
    SystemControl& control = system_control();
    // The open flag is checked before building the entry, so a closed journal costs no allocation
    // and no lock.
    if (!control.journal_open.load()) {
        return;
    }
    std::string entry(receiver);
    entry.append(" ").append(call);
    std::lock_guard lock(control.journal_mutex);
    control.journal.push_back(std::move(entry));
}

}  // namespace quorvel::media::platform::standin
