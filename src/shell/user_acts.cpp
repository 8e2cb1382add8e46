/*
 * Grants a request once, up to and including five seconds after last_.
 */
#include "shell/user_acts.hpp"

namespace tovalin::shell {

bool UserActs::answer(Clock::time_point now) {
    if (!unanswered_ || now - last_ > kAnswerTime) return false;
    unanswered_ = false;
    return true;
}

}  // namespace tovalin::shell
