/*
 * Plays a timeline of presses, releases and requests against one UserActs and checks which
 * requests are answered. The steps share that object, so each depends on those before it and their
 * order matters. Times are passed in as offsets from a fixed start, so the test never waits.
 */
#include "shell/user_acts.hpp"

#include <gtest/gtest.h>

namespace tovalin::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(UserActs, EachPressAnswersOneRequestSoonAfterIt) {
    enum class Event { press, release, request };
    struct Step {
        const char* name;
        Event event;
        UserActs::Clock::duration at;  // since the start
        bool answered;                 // for a request
    };
    // A press is good for one request, up to and including 5 seconds after it or after its
    // release: pressed at 30 and asked at 35 is answered, pressed at 40 and asked at 45.001 is
    // not. The press at 10 is released at 20, so the request at 24 still counts. A release after
    // the press is used up renews nothing, and two presses in a row do not add up to two answers.
    const Step steps[] = {
        {"no press yet", Event::request, seconds(1), false},
        {"a press", Event::press, seconds(2), false},
        {"answered at once", Event::request, seconds(2) + milliseconds(30), true},
        {"once", Event::request, seconds(2) + milliseconds(40), false},
        {"its release grants nothing more", Event::release, seconds(3), false},
        {"still nothing", Event::request, seconds(3), false},
        {"a second press", Event::press, seconds(10), false},
        {"held long", Event::release, seconds(20), false},
        {"answered soon after the release", Event::request, seconds(24), true},
        {"a third press", Event::press, seconds(30), false},
        {"at the limit", Event::request, seconds(35), true},
        {"a fourth press", Event::press, seconds(40), false},
        {"too late", Event::request, seconds(45) + milliseconds(1), false},
        {"two presses", Event::press, seconds(50), false},
        {"", Event::press, seconds(51), false},
        {"answer one request", Event::request, seconds(51), true},
        {"not two", Event::request, seconds(51), false},
    };
    UserActs acts;
    const UserActs::Clock::time_point start{};
    for (const Step& step : steps) {
        switch (step.event) {
            case Event::press: acts.pressed(start + step.at); break;
            case Event::release: acts.released(start + step.at); break;
            case Event::request: EXPECT_EQ(acts.answer(start + step.at), step.answered) << step.name; break;
        }
    }
}

}  // namespace
}  // namespace tovalin::shell
