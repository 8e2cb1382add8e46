#pragma once
// The user's own presses on the window's page, each of which may answer one request of the page to
// have the system open an address (plugin:shell|open).
//
// A script in the page can click, but it cannot press a button or a key of the X server: a press
// reaches the view only from the user. As browsers let a page open a window only in answer to such
// an act, the page gets one opening per press, asked within a few seconds of it.

#include <chrono>

namespace tovalin::shell {

class UserActs {
public:
    using Clock = std::chrono::steady_clock;
    // How long after a press (or its release) the page may still answer it.
    static constexpr Clock::duration kAnswerTime = std::chrono::seconds(5);

    // A pointer button or a key pressed on the view.
    void pressed(Clock::time_point now) {
        last_ = now;
        unanswered_ = true;
    }
    // Its release: a press held long is answered after it.
    void released(Clock::time_point now) {
        if (unanswered_) last_ = now;
    }

    // True once for the last press, when it came within kAnswerTime.
    bool answer(Clock::time_point now);

private:
    Clock::time_point last_{};
    bool unanswered_ = false;
};

}  // namespace tovalin::shell
