#include "platform/standin/simulator.h"

#include <thread>
#include <utility>

#include "platform/standin/now_playing_info_center.h"
#include "platform/standin/remote_command_center.h"
#include "platform/standin/system_control.h"

namespace quorvel::media::platform::standin {

std::optional<std::size_t> fire_remote_command(std::string_view getter,
                                               const RemoteCommandEvent& event) {
    auto command = command_center().command_by_getter(getter);
    if (!command) {
        return std::nullopt;
    }
    std::size_t ran = 0;
    // The handler list is taken inside the thread, so the enabled check and the snapshot happen
    // there. The join before returning keeps the captured references to ran, command and event
    // valid.
    std::thread system_thread([&] {
        for (const auto& handler : command->handlers_to_fire()) {
            (*handler)(event);
            ++ran;
        }
    });
    system_thread.join();
    return ran;
}

std::optional<RemoteCommandView> remote_command_view(std::string_view getter) {
    auto command = command_center().command_by_getter(getter);
    if (!command) {
        return std::nullopt;
    }
    return RemoteCommandView{command->enabled(), command->target_count()};
}

NowPlayingView now_playing_view() {
    const StandInNowPlayingInfoCenter& centre = now_playing_center();
    return NowPlayingView{centre.playbackState(), centre.nowPlayingInfo()};
}

void set_system_available(bool available) { system_control().available.store(available); }

void open_call_journal() {
    SystemControl& control = system_control();
    std::lock_guard lock(control.journal_mutex);
    // Clearing under the journal mutex before opening drops any entries left from an earlier
    // session.
    control.journal.clear();
    control.journal_open.store(true);
}

std::vector<std::string> close_call_journal() {
    SystemControl& control = system_control();
    std::lock_guard lock(control.journal_mutex);
    control.journal_open.store(false);
    // The journal is closed under the same lock, and the exchange leaves it empty for the next
    // opening.
    return std::exchange(control.journal, {});
}

}  // namespace quorvel::media::platform::standin
